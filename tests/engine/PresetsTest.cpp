/*
 * Rebuilds, from the rows in presetfixture, the parameter values a factory program should give and
 * compares them with a live KaldraMasterProcessor. expectRecipe and expectTarget turn a row into a
 * map of plain values, expectedByProgram gathers the maps by program index, and expectState reads
 * the processor against one of them. A parameter absent from a map is expected at its default, so
 * leaving an id out is a demand as well. The later tests pin chosen programs to literal numbers
 * and count what a host listener hears when the program changes.
 */
#include "engine/KaldraMasterProcessor.h"
#include "engine/Presets.h"
#include "engine/PresetFixture.h"
#include "assistant/GenreTargets.h"

#include <gtest/gtest.h>
#include <climits>
#include <map>
#include <set>
#include <thread>

using namespace kaldra;

namespace
{
using Expected = std::map<juce::String, float>;

// What a recipe row must turn into, rule by rule.
Expected expectRecipe (const presetfixture::Recipe& r)
{
    // These ids are expected whatever the row holds, and a gain of zero is still compared as an
    // explicit value. A block under an if below that is skipped leaves its ids to the default
    // check in expectState.
    Expected e { { "eq_on", 1 }, { "eq1_on", 1 }, { "eq1_freq", r.lowCut }, { "eq2_gain", r.lowShelf }, { "eq3_gain", r.lowMid }, { "eq5_gain", r.presence }, { "eq7_gain", r.highShelf } };
    if (r.presenceDyn != 0)
        e.insert ({ { "eq5_dyn", 1 }, { "eq5_thresh", -34 }, { "eq5_range", r.presenceDyn } });
    if (r.resonance > 0)
        e.insert ({ { "res_on", 1 }, { "res_amount", r.resonance }, { "res_lo", 1500 }, { "res_hi", 12000 } });
    e.insert ({ { "le_on", 1 }, { "le_freq", 120 }, { "le_punch", r.punch }, { "le_sustain", r.sustain }, { "le_sub", r.sub }, { "le_harm", r.harmonics } });
    // One band with a nonzero attack switches the stage on, and then the three attacks are listed
    // together, zeros included.
    if (r.attackLow != 0 || r.attackMid != 0 || r.attackHigh != 0)
        e.insert ({ { "tr_on", 1 }, { "tr1_attack", r.attackLow }, { "tr2_attack", r.attackMid }, { "tr3_attack", r.attackHigh } });
    // At a ratio of 1 or less the stage stays off. Otherwise the three bands share the ratio and
    // their gain grows with it: 1.5 gives 2 * 0.5 = 1, and 1.2 gives 0.4.
    if (r.ratio > 1)
    {
        e.insert ({ { "dyn_on", 1 }, { "dyn_knee", 10 }, { "dyn_xover1", 150 } });
        const float thresholds[] = { -18, -20, -26 }, attacks[] = { 40, 20, 20 }, releases[] = { 200, 120, 120 };
        for (int b = 0; b < 3; ++b)
        {
            const auto band = "dyn" + juce::String (b + 1) + "_";
            e.insert ({ { band + "thresh", thresholds[b] }, { band + "ratio", r.ratio }, { band + "attack", attacks[b] }, { band + "release", releases[b] }, { band + "gain", 2 * (r.ratio - 1) } });
        }
    }
    // Model 0 is a real choice, so a row without this stage carries a negative number.
    if (r.vcModel >= 0)
    {
        // Half the reduction a level of -14 would get, plus 1.5 for any model but 0. Threshold -20
        // with ratio 2 gives 0.5 * 0.5 * 6 = 1.5, so 1.5 for model 0 and 3 for the others.
        const float makeup = 0.5f * (1 - 1 / r.vcRatio) * (-r.vcThreshold - 14) + (r.vcModel != 0 ? 1.5f : 0.0f);
        // The makeup is held within 0 to 6: threshold -10, ratio 2 and model 0 give -1, which
        // becomes 0. Model 0 alone has the 30 attack, and model 1 alone has the 500 release.
        e.insert ({ { "vc_on", 1 }, { "vc_mode", (float) r.vcModel }, { "vc_thresh", r.vcThreshold }, { "vc_ratio", r.vcRatio }, { "vc_attack", r.vcModel == 0 ? 30.0f : 15.0f }, { "vc_release", r.vcModel == 1 ? 500.0f : 250.0f }, { "vc_hpf", 110 }, { "vc_makeup", std::min (6.0f, std::max (0.0f, makeup)) } });
    }
    if (r.tapeDrive > 0)
        e.insert ({ { "tape_on", 1 }, { "tape_drive", r.tapeDrive }, { "tape_speed", (float) r.tapeSpeed }, { "tape_bump", 40 }, { "tape_high", r.tapeHigh } });
    // exc1_amount is spelled out as 0 because, if left out, it would be compared with its default
    // instead.
    if (r.air > 0)
        e.insert ({ { "exc_on", 1 }, { "exc1_amount", 0 }, { "exc3_amount", r.air }, { "exc3_mode", 0 } });
    e.insert ({ { "img_on", 1 }, { "img_mono_on", 1 }, { "img_mono_freq", r.mono }, { "img2_width", r.midWidth }, { "img3_width", r.highWidth } });
    // The depth is turned round, held within 1 to 3.5, shifted by the limiter ceiling and capped
    // at 3. Depth 2 with ceiling -1 gives 2 - 1 = 1; depth 0.2 with ceiling -0.3 gives 3.5 - 0.3 =
    // 3.2, capped to 3.
    if (r.clipDepth > 0)
        e.insert ({ { "clip_on", 1 }, { "clip_drive", 0 }, { "clip_soft", r.clipSoft }, { "clip_ceiling", std::min (std::min (3.5f, std::max (1.0f, 4 - r.clipDepth)) + r.ceiling, 3.0f) } });
    // The threshold is the distance of the loudness above -16, negated and limited to 20: -8 gives
    // -8, while -18 would give a distance of -2, which is held at 0.
    e.insert ({ { "max_on", 1 }, { "max_threshold", -std::min (20.0f, std::max (0.0f, r.lufs + 16)) }, { "max_ceiling", r.ceiling }, { "max_truepeak", 1 }, { "max_mode", (float) r.limiterMode }, { "max_release", r.limiterRelease } });
    return e;
}

// Differs from a recipe in that the dynamics stage is on for any row, the limiter ceiling is fixed
// at -1, and the limiter release follows from the loudness. Ids such as max_mode or the band gains
// are not listed, so they must stay at their defaults.
Expected expectTarget (const presetfixture::Target& t)
{
    // A vinyl row raises the low cut from 22 to 30 and turns the high shelf from a small lift into
    // a small cut.
    Expected e { { "eq_on", 1 }, { "eq1_on", 1 }, { "eq1_freq", t.vinyl ? 30.0f : 22.0f }, { "eq7_gain", t.vinyl ? -0.5f : 0.5f }, { "le_on", 1 }, { "le_freq", 120 }, { "le_punch", t.punch }, { "le_sustain", t.sustain }, { "le_harm", t.harmonics }, { "dyn_on", 1 }, { "dyn_knee", 10 }, { "dyn_xover1", 150 } };
    const float thresholds[] = { -18, -20, -26 }, attacks[] = { 40, 20, 20 }, releases[] = { 200, 120, 120 };
    for (int b = 0; b < 3; ++b)
    {
        const auto band = "dyn" + juce::String (b + 1) + "_";
        e.insert ({ { band + "thresh", thresholds[b] }, { band + "ratio", t.ratio }, { band + "attack", attacks[b] }, { band + "release", releases[b] } });
    }
    if (t.air > 0)
        e.insert ({ { "exc_on", 1 }, { "exc1_amount", 0 }, { "exc3_amount", t.air }, { "exc3_mode", 0 } });
    e.insert ({ { "img_on", 1 }, { "img_mono_on", 1 }, { "img_mono_freq", t.mono }, { "img2_width", t.midWidth }, { "img3_width", t.highWidth } });
    // Same rule as for recipes with the ceiling fixed at -1: depth 1.5 gives 2.5 - 1 = 1.5.
    if (t.clipDepth > 0)
        e.insert ({ { "clip_on", 1 }, { "clip_drive", 0 }, { "clip_soft", t.clipSoft }, { "clip_ceiling", std::min (std::min (3.5f, std::max (1.0f, 4 - t.clipDepth)) - 1.0f, 3.0f) } });
    // A loudness above -9.5 gets the short release, so -7 gives 60 and -14 gives 100; exactly -9.5
    // still gives 100.
    e.insert ({ { "max_on", 1 }, { "max_threshold", -std::min (20.0f, std::max (0.0f, t.lufs + 16)) }, { "max_ceiling", -1 }, { "max_truepeak", 1 }, { "max_release", t.lufs > -9.5f ? 60.0f : 100.0f } });
    return e;
}

// Program 0 gets an empty map, meaning defaults throughout. Targets and recipes replace the entry
// of their program, while the fixes add value by value, so a fix row without values would create
// no entry and the check for 29 programs would fail.
std::map<int, Expected> expectedByProgram()
{
    std::map<int, Expected> all { { 0, {} } };
    for (const auto& t : presetfixture::targets)
        all[t.program] = expectTarget (t);
    for (const auto& f : presetfixture::fixes)
        for (const auto& v : f.values)
            all[f.program][v.id] = v.value;
    for (const auto& r : presetfixture::recipes)
        all[r.program] = expectRecipe (r);
    return all;
}

// Presets leave these two levels to the user, so expectState skips them and the reset test checks
// them separately.
bool isGain (const juce::String& id) { return id == "input_gain" || id == "output_gain"; }

// Every parameter but the gains holds the expected value, or its default when the preset leaves it alone.
void expectState (KaldraMasterProcessor& p, const Expected& expected, const juce::String& label)
{
    for (auto* prm : p.getParameters())
    {
        // The result is used without a test, so the comparison needs parameters that derive from
        // RangedAudioParameter.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (prm);
        const auto id = ranged->paramID;
        if (isGain (id))
            continue;
        const auto& range = ranged->getNormalisableRange();
        // The tolerance follows the width of the range: a 0 to 1 switch may be off by 0.0001, a 20
        // to 20000 range by about 2.
        const float tolerance = 1e-4f * (range.end - range.start);
        const auto it = expected.find (id);
        // Expected values go through the parameter's own limits and steps first, since the
        // processor can hold only legal values. The default is stored as 0 to 1 and has to be
        // converted to plain units.
        const float want = it != expected.end() ? range.snapToLegalValue (it->second)
                                                : ranged->convertFrom0to1 (ranged->getDefaultValue());
        EXPECT_NEAR (p.getParameterValue (id), want, tolerance) << label << ": " << id;
    }
}

// Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
// expects 0 to 1.
void setPlain (KaldraMasterProcessor& p, const juce::String& id, float plain)
{
    auto* prm = p.parameters.getParameter (id);
    prm->setValueNotifyingHost (prm->convertTo0to1 (plain));
}

// Counts what a host would be told. A begun and ended gesture counts as two, and programChanged
// adds 1 only when the flag is set, so other change reports leave programChanges alone. The
// counters are plain ints, so a test that calls from another thread must join it before reading
// them.
struct HostSpy : juce::AudioProcessorListener
{
    int parameterChanges = 0, gestures = 0, programChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { programChanges += details.programChanged; }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
};
} // namespace

//==============================================================================
TEST (FactoryPresets, NamesGroupsAndCount)
{
    const auto& presets = getPresets();
    // The loop below indexes the list by program, so a wrong size has to stop the test here.
    ASSERT_EQ (presets.size(), 29u);
    KaldraMasterProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 29);
    for (int i = 0; i < 29; ++i)
    {
        EXPECT_EQ (presets[(size_t) i].name, juce::String (presetfixture::programs[i].name)) << i;
        EXPECT_EQ (presets[(size_t) i].group, juce::String (presetfixture::programs[i].group)) << i;
        EXPECT_EQ (p.getProgramName (i), juce::String (presetfixture::programs[i].name)) << i;
    }
    // 29 is the first index past the end; the integer limits would expose an index that is used in
    // arithmetic before it is checked.
    for (int bad : { 29, 30, -1, INT_MIN, INT_MAX })
        EXPECT_TRUE (p.getProgramName (bad).isEmpty()) << bad;
    EXPECT_TRUE (presets[0].values.empty());
}

TEST (FactoryPresets, FixesListTheirValuesInOrder)
{
    const auto& presets = getPresets();
    for (const auto& fix : presetfixture::fixes)
    {
        const auto& values = presets[(size_t) fix.program].values;
        // Both lists are read with the same index below, so unequal lengths must end the test
        // first.
        ASSERT_EQ (values.size(), fix.values.size()) << fix.program;
        for (size_t k = 0; k < values.size(); ++k)
        {
            EXPECT_EQ (values[k].first, juce::String (fix.values[k].id)) << fix.program;
            EXPECT_FLOAT_EQ (values[k].second, fix.values[k].value) << fix.program << " " << fix.values[k].id;
        }
    }
}

TEST (FactoryPresets, EveryPairNamesOneParameterOnce)
{
    KaldraMasterProcessor p;
    for (const auto& preset : getPresets())
    {
        // A fresh set per preset: insert reports false for an id already seen, which would mean
        // that one of two values silently wins.
        std::set<juce::String> seen;
        for (const auto& [id, value] : preset.values)
        {
            EXPECT_NE (p.parameters.getParameter (id), nullptr) << preset.name << ": " << id;
            EXPECT_TRUE (seen.insert (id).second) << preset.name << " repeats " << id;
            EXPECT_TRUE (std::isfinite (value)) << preset.name << ": " << id;
        }
    }
}

TEST (FactoryPresets, EachProgramOnAFreshProcessorGivesItsValues)
{
    const auto expected = expectedByProgram();
    // Proves that the fixture covers 29 different programs; a missing one would otherwise just not
    // be tested.
    ASSERT_EQ (expected.size(), 29u);
    for (const auto& [program, values] : expected)
    {
        KaldraMasterProcessor p;
        p.setCurrentProgram (program);
        EXPECT_EQ (p.getCurrentProgram(), program);
        expectState (p, values, presetfixture::programs[program].name);
    }
}

TEST (FactoryPresets, ProgramChangeResetsEverythingButTheGains)
{
    KaldraMasterProcessor p;
    setPlain (p, "input_gain", 3.0f);
    setPlain (p, "output_gain", -2.0f);
    // Moves the rest of the parameters to 0.3 of their range, so one that a program change forgets
    // to reset shows up.
    for (auto* prm : p.getParameters())
        if (! isGain (dynamic_cast<juce::RangedAudioParameter*> (prm)->paramID))
            prm->setValueNotifyingHost (0.3f);

    const auto expected = expectedByProgram();
    // The programs run on one processor, so what an earlier one set and a later one does not
    // mention must return to its default. Program 0 in the middle has to clear everything left by
    // 14 and 17.
    for (int program : { 17, 14, 0, 28, 5 })
    {
        p.setCurrentProgram (program);
        expectState (p, expected.at (program), presetfixture::programs[program].name);
        EXPECT_FLOAT_EQ (p.getParameterValue ("input_gain"), 3.0f);
        EXPECT_FLOAT_EQ (p.getParameterValue ("output_gain"), -2.0f);
    }
}

TEST (FactoryPresets, LimiterOnlyAfterFestivalLeavesTheRestOff)
{
    KaldraMasterProcessor p;
    p.setCurrentProgram (17);
    // Without these two stages on after program 17, finding them off after 14 would prove nothing.
    ASSERT_TRUE (p.isParameterOn ("clip_on"));
    ASSERT_TRUE (p.isParameterOn ("tape_on"));
    p.setCurrentProgram (14);
    for (auto* id : { "clip_on", "tape_on", "dyn_on", "res_on", "eq_on" })
        EXPECT_FALSE (p.isParameterOn (id)) << id;
    EXPECT_FLOAT_EQ (p.getParameterValue ("max_threshold"), -3.0f);
    EXPECT_FLOAT_EQ (p.getParameterValue ("max_ceiling"), -1.0f);
    EXPECT_NEAR (p.getParameterValue ("max_release"), 200.0f, 1e-3f);
    EXPECT_EQ (p.getParameterValue ("max_mode"), 0.0f);
    EXPECT_NEAR (p.getParameterValue ("clip_ceiling"), 1.0f, 1e-5f);
}

TEST (FactoryPresets, ClubAndStudioAsPublished)
{
    // The figures here are literals, not results of expectRecipe, so an error shared by its
    // formulas and the presets would show.
    KaldraMasterProcessor p;
    p.setCurrentProgram (16);
    EXPECT_NEAR (p.getParameterValue ("max_threshold"), -8.0f, 1e-5f);
    EXPECT_NEAR (p.getParameterValue ("clip_ceiling"), 1.0f, 1e-5f);
    EXPECT_NEAR (p.getParameterValue ("vc_makeup"), 1.5f, 1e-5f);
    for (int b = 1; b <= 3; ++b)
    {
        EXPECT_NEAR (p.getParameterValue ("dyn" + juce::String (b) + "_ratio"), 1.5f, 1e-5f);
        EXPECT_NEAR (p.getParameterValue ("dyn" + juce::String (b) + "_gain"), 1.0f, 1e-5f);
    }
    EXPECT_FALSE (p.isParameterOn ("tape_on"));

    // Program 15 follows 16 on the same processor, so the stages listed next must be switched off
    // and not merely left untouched.
    p.setCurrentProgram (15);
    for (auto* id : { "vc_on", "tr_on", "tape_on", "exc_on", "clip_on" })
        EXPECT_FALSE (p.isParameterOn (id)) << id;
    EXPECT_TRUE (p.isParameterOn ("dyn_on"));
    EXPECT_NEAR (p.getParameterValue ("dyn2_ratio"), 1.2f, 1e-5f);
    EXPECT_TRUE (p.isParameterOn ("res_on"));
    EXPECT_NEAR (p.getParameterValue ("res_amount"), 20.0f, 1e-4f);
}

TEST (FactoryPresets, TargetLoudnessSetsThresholdAndRelease)
{
    KaldraMasterProcessor p;
    p.setCurrentProgram (2); // Hard / Industrial, -7 LUFS
    // -7 lies 9 above -16, hence -9, and is louder than -9.5, hence the release of 60.
    EXPECT_NEAR (p.getParameterValue ("max_threshold"), -9.0f, 1e-5f);
    EXPECT_NEAR (p.getParameterValue ("max_release"), 60.0f, 1e-4f);
    p.setCurrentProgram (10); // Streaming Version, -14 LUFS
    EXPECT_NEAR (p.getParameterValue ("max_threshold"), -2.0f, 1e-5f);
    EXPECT_NEAR (p.getParameterValue ("max_release"), 100.0f, 1e-4f);

    // This is a copy, so changing the loudness leaves the shared table as it is. -18 + 16 = -2 is
    // held at 0; the comparison below also accepts a negative zero.
    GenreTarget quiet = getGenreTargets()[0];
    quiet.targetLufs = -18.0f;
    const auto preset = presetFromTarget (quiet);
    const auto it = std::find_if (preset.values.begin(), preset.values.end(),
                                  [] (const auto& v) { return v.first == "max_threshold"; });
    ASSERT_NE (it, preset.values.end());
    EXPECT_EQ (it->second, 0.0f);
    EXPECT_TRUE (preset.group.isEmpty());
}

TEST (FactoryPresets, ApplyingTwiceEqualsOnce)
{
    for (int program : { 12, 21 })
    {
        KaldraMasterProcessor once, twice;
        once.setCurrentProgram (program);
        twice.setCurrentProgram (program);
        twice.setCurrentProgram (program);
        // Compared exactly, so a value worked out from the current state and not from the preset
        // would be caught on the second pass.
        for (auto* prm : once.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (prm)->paramID;
            EXPECT_EQ (once.getParameterValue (id), twice.getParameterValue (id)) << program << " " << id;
        }
    }
}

TEST (Programs, OutOfRangeIndexChangesNothing)
{
    KaldraMasterProcessor p;
    p.setCurrentProgram (16);
    // A value that program 16 did not set: if a bad index reapplied the program, this edit would
    // be lost even though the index still read 16.
    setPlain (p, "eq3_gain", 2.5f);
    for (int bad : { 29, -1, INT_MIN, INT_MAX })
    {
        p.setCurrentProgram (bad);
        EXPECT_EQ (p.getCurrentProgram(), 16);
        EXPECT_NEAR (p.getParameterValue ("eq3_gain"), 2.5f, 1e-5f);
        EXPECT_NEAR (p.getParameterValue ("max_threshold"), -8.0f, 1e-5f);
    }
}

TEST (Programs, IndexStaysWhenAParameterMovesAndNamesAreFixed)
{
    KaldraMasterProcessor p;
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (24);
    setPlain (p, "max_ceiling", -2.0f);
    EXPECT_EQ (p.getCurrentProgram(), 24);
    p.changeProgramName (24, "Mine");
    EXPECT_EQ (p.getProgramName (24), juce::String ("Peak Time Techno"));
}

// A host that asks for a program must not be called back about it from inside its own call: a host
// waiting in that call freezes. Only a program the product chooses itself is reported, once, from
// the message thread after the choosing call has returned.
TEST (Programs, HostAskedChangeIsNotReportedBackAndOwnChoiceIsReportedLater)
{
    struct ReportSpy : HostSpy
    {
        bool insideCall = false;
        int reportsInsideCall = 0, reportsOffMessageThread = 0;
        void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
        {
            // The base count has to go on, since the test reads programChanges as well.
            HostSpy::audioProcessorChanged (p, details);
            if (! details.programChanged)
                return;
            reportsInsideCall += insideCall ? 1 : 0;
            reportsOffMessageThread += juce::MessageManager::getInstance()->isThisTheMessageThread() ? 0 : 1;
        }
    };
    // Runs the message loop for 50 ms, so that reports queued for the message thread arrive before
    // the counters are read.
    auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); };

    KaldraMasterProcessor p;
    // Delivers whatever the constructor may have queued before the spy is attached, so it is not
    // counted.
    settle();
    ReportSpy host;
    p.addListener (&host);

    host.insideCall = true;
    p.setCurrentProgram (16);
    host.insideCall = false;
    settle();
    EXPECT_EQ (host.gestures, 0);
    EXPECT_EQ (host.programChanges, 0);
    EXPECT_GE (host.parameterChanges, 175); // every reset plus the preset's own values
    EXPECT_EQ (p.getCurrentProgram(), 16);

    // From another thread too, as some hosts call.
    std::thread hostThread ([&] { p.setCurrentProgram (3); });
    // The join comes first, so the counters are no longer being written; settle then brings out a
    // report the thread may have queued.
    hostThread.join();
    settle();
    EXPECT_EQ (host.programChanges, 0);

    host.insideCall = true;
    p.chooseProgram (5);
    host.insideCall = false;
    // Still zero directly after the call and one after the loop has run: that is how the delay of
    // the report is seen.
    EXPECT_EQ (host.programChanges, 0);
    settle();
    EXPECT_EQ (host.programChanges, 1);
    EXPECT_EQ (host.reportsInsideCall, 0);
    EXPECT_EQ (host.reportsOffMessageThread, 0);
    EXPECT_EQ (p.getCurrentProgram(), 5);

    // Compared with the count so far, because the valid changes above have already raised it.
    const int changesBefore = host.parameterChanges;
    for (int bad : { 99, -1 })
    {
        p.setCurrentProgram (bad);
        p.chooseProgram (bad);
    }
    settle();
    EXPECT_EQ (host.parameterChanges, changesBefore);
    EXPECT_EQ (host.programChanges, 1);
    // The spy is declared after the processor and so is destroyed first; left attached, it would
    // be a dangling listener.
    p.removeListener (&host);
}
