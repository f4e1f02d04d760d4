/*
 * Turns compact tuning tables into the list of named presets, each one a set of parameter id and
 * value pairs. Genre targets and recipe rows go through separate builders that share small helpers
 * for the compressor, exciter, imager, clipper and limiter threshold, while the short fixes are
 * spelled out id by id. Optional stages with a neutral amount in the source row are left out of
 * the preset rather than written as switched off. The finished list is assembled once, in a fixed
 * order that the grouping step relies on, and is then handed out by reference.
 */
#include "engine/Presets.h"

#include "assistant/GenreTargets.h"
#include "assistant/TargetSettings.h"
#include "engine/Parameters.h"

#include <optional>

namespace kaldra
{
// Appends without looking for an earlier entry, so writing the same id twice leaves two entries in
// call order. The value is neither range-checked nor normalised: callers pass it in the
// parameter's own units, such as 12000 for a frequency in Hz.
void Preset::addValue (const juce::String& parameterId, float plainValue)
{
    values.emplace_back (parameterId, plainValue);
}

// clang-format off
const PresetRecipe presetRecipes[14] = {
    //                                                   LUFS  ceil  cut  shelf  lowmid pres  high  presDyn res | punch sust  sub  harm  atkL atkM atkH ratio | vcM  vcThr vcRat tape spd  tHigh air | mono mid  high clip clipSoft mode rel
    { "Studio (clean reference)", "Where it plays",           -12,  -1,   20,  0,    0,     0,    0,    0,    20,   5,   0,    0,   0,    0,   0,   0,   1.2f, -1,  0,   2,     0,   1,   0,   0,   100, 0,   0,   0,    50,  3, 150 },
    { "Club (big system)", "Where it plays",                  -8,   -1,   28,  0.5f, -1,    0,   -0.5f, -2,   35,  20, -15,    0,  10,   10,   0,   0,   1.5f,  0, -20,   2,     0,   1,   0,   5,   130, 5,   10,  2,    30,  1,  60 },
    { "Festival (outdoor, loudest)", "Where it plays",        -7,   -1,   32,  0,   -1.5f,  0.5f, -1,  -3,   45,  30, -25,    0,  15,   20,  10,   0,   1.7f,  0, -20,   2.5f, 20,   2,  30,   0,   150, 0,   5,   3,    20,  2,  50 },
    { "Radio (broadcast, small speakers)", "Where it plays",  -12,  -1.5f, 35, -1,   -1,     1,    0.5f, -2,   30,  10, -10,   -1,  35,    0,   0,   0,   1.6f,  0, -22,   2.5f,  0,   1,   0,   8,   150, -10, 0,   0,    50,  4, 120 },
    { "Stereo (home hi-fi, headphones)", "Where it plays",    -11,  -1,   22,  0.5f,  0,     0,    1,    0,    20,   5,   5,  0.5f,  5,    0,   0,   0,   1.3f,  1, -18,   1.8f, 20,   2,  20,  10,    90, 15,  30,  0,    50,  3, 150 },
    { "Hypnotic Techno", "Genre",                             -9,   -1,   24,  0.5f, -0.5f,  0,   -0.5f,  0,   25,  15,   0,    0,   5,    0,   0,   0,   1.4f,  1, -18,   2,    25,   1,  40,   0,   120, 5,   12,  1.5f, 40,  4, 140 },
    { "Dark Techno", "Genre",                                 -8.5f, -1,  24,  1,   -0.5f, -0.5f, -1.5f,  0,   30,  15,   5,  0.5f, 15,    0,   0,   0,   1.5f,  0, -20,   2,    40,   0,  60,   0,   120, 0,   5,   1.5f, 35,  0,  90 },
    { "Minimal Techno", "Genre",                              -10,  -1,   24,  0,   -1,     0,    0.5f,  0,   20,  25, -20,    0,   5,   10,  10,  20,   1.3f, -1,   0,   2,     0,   1,   0,   8,   120, 5,   10,  1,    50,  3, 120 },
    { "Raw Techno", "Genre",                                  -8,   -1,   26,  0.5f,  0,     1,    0,   -2,   30,  20,  -5,    0,  20,   10,  10,   0,   1.6f,  0, -20,   3,    60,   1,  30,   0,   120, 0,   8,   2.5f, 15,  5,  60 },
    { "Peak Time Techno", "Genre",                            -8,   -1,   26,  0.5f, -1,     0,    0.5f, -2,   30,  20, -10,    0,  10,   10,   0,   0,   1.5f,  0, -20,   2,    15,   2,  20,  10,   120, 5,   10,  2,    30,  1,  60 },
    { "Hard Techno", "Genre",                                 -7,   -1,   30,  0,   -1,     0.5f, 0,   -3,   40,  30, -15,    0,  20,   15,  10,   0,   2,     0, -22,   3,    30,   1,  30,  10,   130, 0,   10,  3,    15,  2,  50 },
    { "Dark Driving Techno", "Genre",                         -8,   -1,   26,  1,   -1,     0,   -1,   -2,   30,  25,  -5,  0.5f, 15,   15,   5,   0,   1.6f,  0, -20,   2.5f, 45,   0,  50,   0,   125, 0,   8,   2,    25,  1,  70 },
    { "Groove Techno", "Genre",                               -9.5f, -1,  24,  0.5f, -0.5f,  0.5f, 0.5f,  0,   20,  10,   0,    0,  10,    5,  15,  10,   1.3f,  2, -18,   1.8f, 20,   1,  30,   5,   115, 8,   15,  1,    45,  3, 110 },
    { "Deep Techno", "Genre",                                 -10.5f, -1, 22,  1,    0,    -0.5f, -0.5f,  0,   20,   5,  10,    1,   5,    0,   0,   0,   1.3f,  1, -18,   1.8f, 30,   1,  45,   0,   100, 10,  20,  0,    60,  4, 160 },
};
// clang-format on

namespace
{
    // Shared by recipes and targets: the crossover, knee and per-band shape of the three-band compressor,
    // written band by band; a target leaves the makeup alone.
    void addCompressorBands (Preset& p, float ratio, std::optional<float> makeup)
    {
        // Indexed like dynBandParams, so the threshold falls from -18 on the first band to -26 on
        // the third. The ratio, by contrast, is the same on all three bands.
        static constexpr float thresholds[3] = { -18.0f, -20.0f, -26.0f };

        p.addValue (ParamID::dynOn, 1);
        p.addValue (ParamID::dynKnee, 10);
        p.addValue (ParamID::dynXover1, 150);
        for (int b = 0; b < 3; ++b)
        {
            // The band index must mean the same band in four tables: the parameters, these
            // thresholds, and the attack and release times that come from the assistant's headers.
            // Changing those times there also changes every preset built through this helper.
            p.addValue (dynBandParams[(size_t) b].thresh.id, thresholds[b]);
            p.addValue (dynBandParams[(size_t) b].ratio.id, ratio);
            p.addValue (dynBandParams[(size_t) b].attack.id, targetCompressorAttackMs[(size_t) b]);
            p.addValue (dynBandParams[(size_t) b].release.id, targetCompressorReleaseMs[(size_t) b]);
            if (makeup)
                p.addValue (dynBandParams[(size_t) b].gain.id, *makeup);
        }
    }

    // Writes an explicit zero on band 0 and puts the air amount on band 2. Band 1 is not written
    // at all. Both callers check that the amount is above zero first, because this helper switches
    // the exciter on regardless.
    void addExciterAir (Preset& p, float air)
    {
        p.addValue (ParamID::excOn, 1);
        p.addValue (excBandParams[0].amount.id, 0);
        p.addValue (excBandParams[2].amount.id, air);
        p.addValue (excBandParams[2].mode.id, 0);
    }

    // Called without a condition by both builders, so mono bass is part of every recipe and target
    // preset even when both widths are 0. Only width bands 1 and 2 are written.
    void addImager (Preset& p, float monoBelowHz, float midWidth, float highWidth)
    {
        p.addValue (ParamID::imgOn, 1);
        p.addValue (ParamID::imgMonoOn, 1);
        p.addValue (ParamID::imgMonoFreq, monoBelowHz);
        p.addValue (imgWidthParams[1].id, midWidth);
        p.addValue (imgWidthParams[2].id, highWidth);
    }

    // Drive stays at 0, so how hard the clipper works is set by the ceiling the caller passes in,
    // not by gain into it.
    void addClipper (Preset& p, float softness, float clipCeilingDb)
    {
        p.addValue (ParamID::clipOn, 1);
        p.addValue (ParamID::clipDrive, 0);
        p.addValue (ParamID::clipSoft, softness);
        p.addValue (ParamID::clipCeiling, clipCeilingDb);
    }

    // The limiter threshold that lifts a -16 LUFS mix to the target loudness.
    float limiterThreshold (float targetLufs)
    {
        // A target of -8 LUFS needs 8 dB of lift, giving a threshold of -8; -12 LUFS gives -4. The
        // clamp keeps the result between -20 and 0, so a target quieter than -16 LUFS leaves the
        // threshold at 0 instead of going positive.
        return -juce::jlimit (0.0f, 20.0f, targetLufs + 16.0f);
    }

    // Leaves the group unset; buildPresets assigns it afterwards by list position.
    void addFix (std::vector<Preset>& list, const char* name, std::initializer_list<std::pair<const juce::String&, float>> values)
    {
        Preset p;
        p.name = name;
        for (const auto& [id, value] : values)
            p.addValue (id, value);
        list.push_back (std::move (p));
    }
} // namespace

// Walks the row stage by stage and skips those whose amount is neutral. The "Studio (clean
// reference)" row, for example, yields only EQ, resonance, low end, compressor, imager and
// limiter, since its dynamic presence, attacks, tape, air and clip are 0 and its vintage model is
// -1.
Preset presetFromRecipe (const PresetRecipe& r)
{
    Preset p;
    p.name = r.name;
    p.group = r.group;

    p.addValue (ParamID::eqOn, 1);
    p.addValue (eqBandParams[0].on.id, 1);
    p.addValue (eqBandParams[0].freq.id, r.lowCutHz);
    p.addValue (eqBandParams[1].gain.id, r.lowShelfDb);
    p.addValue (eqBandParams[2].gain.id, r.lowMidDb);
    p.addValue (eqBandParams[4].gain.id, r.presenceDb);
    p.addValue (eqBandParams[6].gain.id, r.highShelfDb);

    // Tested against zero rather than for a positive value because the table's dynamic ranges are
    // negative, such as -2 for the club row.
    if (r.presenceDynamicDb != 0.0f)
    {
        p.addValue (eqBandParams[4].dyn.id, 1);
        p.addValue (eqBandParams[4].thresh.id, -34);
        p.addValue (eqBandParams[4].range.id, r.presenceDynamicDb);
    }

    if (r.resonanceAmount > 0.0f)
    {
        p.addValue (ParamID::resOn, 1);
        p.addValue (ParamID::resAmount, r.resonanceAmount);
        p.addValue (ParamID::resLo, 1500);
        p.addValue (ParamID::resHi, 12000);
    }

    p.addValue (ParamID::leOn, 1);
    p.addValue (ParamID::leFreq, 120);
    p.addValue (ParamID::lePunch, r.lowEndPunch);
    p.addValue (ParamID::leSustain, r.lowEndSustain);
    p.addValue (ParamID::leSub, r.lowEndSubDb);
    p.addValue (ParamID::leHarm, r.lowEndHarmonics);

    // One non-zero attack is enough to write all three bands, so the zeros are stored as well: the
    // club row gives 10, 0 and 0.
    if (r.attackLow != 0.0f || r.attackMid != 0.0f || r.attackHigh != 0.0f)
    {
        p.addValue (ParamID::trOn, 1);
        p.addValue (trBandParams[0].attack.id, r.attackLow);
        p.addValue (trBandParams[1].attack.id, r.attackMid);
        p.addValue (trBandParams[2].attack.id, r.attackHigh);
    }

    // A ratio of 1 means no compression, so the stage is skipped. Above that, makeup grows by 2 dB
    // per unit of ratio: 1.5 gives 1 dB and 2 gives 2 dB.
    if (r.dynamicsRatio > 1.0f)
        addCompressorBands (p, r.dynamicsRatio, 2.0f * (r.dynamicsRatio - 1.0f));

    // Model 0 is a valid choice, so a negative number is what marks the stage as unused.
    if (r.vintageModel >= 0)
    {
        // Estimates the gain lost for a level of -14 dB and restores half of it, with 1.5 dB extra
        // for models other than 0. Threshold -20 at ratio 2 on model 0 gives 0.5 * 0.5 * 6 = 1.5
        // dB; threshold -18 at ratio 2 on model 1 gives 1 + 1.5 = 2.5 dB. A threshold above -14
        // makes the first term negative, which the 0 to 6 clamp below keeps from becoming a cut.
        // The ratio is a divisor, so it must not be 0.
        const float makeup = 0.5f * (1.0f - 1.0f / r.vintageRatio) * (-r.vintageThresholdDb - 14.0f)
                           + (r.vintageModel != 0 ? 1.5f : 0.0f);
        p.addValue (ParamID::vcOn, 1);
        p.addValue (ParamID::vcMode, (float) r.vintageModel);
        p.addValue (ParamID::vcThresh, r.vintageThresholdDb);
        p.addValue (ParamID::vcRatio, r.vintageRatio);
        // Attack singles out model 0 and release singles out model 1, so model 2 gets the short
        // attack of 15 together with the short release of 250.
        p.addValue (ParamID::vcAttack, r.vintageModel == 0 ? 30.0f : 15.0f);
        p.addValue (ParamID::vcRelease, r.vintageModel == 1 ? 500.0f : 250.0f);
        p.addValue (ParamID::vcHpf, 110);
        p.addValue (ParamID::vcMakeup, juce::jlimit (0.0f, 6.0f, makeup));
    }

    if (r.tapeDrive > 0.0f)
    {
        p.addValue (ParamID::tapeOn, 1);
        p.addValue (ParamID::tapeDrive, r.tapeDrive);
        p.addValue (ParamID::tapeSpeed, (float) r.tapeSpeed);
        p.addValue (ParamID::tapeBump, 40);
        p.addValue (ParamID::tapeHigh, r.tapeHigh);
    }

    if (r.exciterAir > 0.0f)
        addExciterAir (p, r.exciterAir);

    addImager (p, r.monoBelowHz, r.midWidth, r.highWidth);

    // The ceiling is derived from both the clip depth and the limiter ceiling, so changing either
    // column in a row moves the clipper.
    if (r.clipDepth > 0.0f)
        addClipper (p, r.clipSoftness, clipCeilingFor (r.clipDepth, r.ceilingDb));

    p.addValue (ParamID::maxOn, 1);
    p.addValue (ParamID::maxThreshold, limiterThreshold (r.targetLufs));
    p.addValue (ParamID::maxCeiling, r.ceilingDb);
    p.addValue (ParamID::maxTruepeak, 1);
    p.addValue (ParamID::maxMode, (float) r.limiterMode);
    p.addValue (ParamID::maxRelease, r.limiterReleaseMs);
    return p;
}

// Follows the same stage order as presetFromRecipe but writes fewer parameters; the limiter mode
// and low-end sub level, for instance, are not set. The group is also left for the caller to fill
// in.
Preset presetFromTarget (const GenreTarget& t)
{
    // Low cut, clip ceiling and limiter release are taken from the assistant's own conversion of
    // the target, so preset and assistant start from the same figures. The remaining values are
    // read from the target directly.
    const auto fixed = settingsFromTarget (t);
    Preset p;
    p.name = t.name;

    p.addValue (ParamID::eqOn, 1);
    p.addValue (eqBandParams[0].on.id, 1);
    p.addValue (eqBandParams[0].freq.id, fixed.lowCutHz);
    p.addValue (eqBandParams[6].gain.id, t.forVinyl ? -0.5f : 0.5f);

    p.addValue (ParamID::leOn, 1);
    p.addValue (ParamID::leFreq, 120);
    p.addValue (ParamID::lePunch, t.lowEndPunch);
    p.addValue (ParamID::leSustain, t.lowEndSustain);
    p.addValue (ParamID::leHarm, t.lowEndHarmonics);

    // The target's ratio on every band and no makeup: the assistant refines both from the track itself.
    addCompressorBands (p, t.dynamicsRatio, std::nullopt);

    if (t.exciterAir > 0.0f)
        addExciterAir (p, t.exciterAir);

    addImager (p, t.monoBelowHz, t.midWidth, t.highWidth);

    if (t.clipDepth > 0.0f)
        addClipper (p, t.clipSoftness, fixed.clipCeilingDb);

    p.addValue (ParamID::maxOn, 1);
    p.addValue (ParamID::maxThreshold, limiterThreshold (t.targetLufs));
    p.addValue (ParamID::maxCeiling, t.ceilingDbtp);
    p.addValue (ParamID::maxTruepeak, 1);
    p.addValue (ParamID::maxRelease, fixed.limiterReleaseMs);
    return p;
}

std::vector<Preset> buildPresets()
{
    std::vector<Preset> list;

    // Carries a name and no values, and takes index 0, which shifts everything after it by one.
    Preset defaults;
    defaults.name = "Default";
    list.push_back (std::move (defaults));

    for (const auto& target : getGenreTargets())
    {
        list.push_back (presetFromTarget (target));
        list.back().group = "Techno targets";
    }

    addFix (list, "Kick Punch Only",
            { { ParamID::eqOn, 0 }, { ParamID::leOn, 1 }, { ParamID::lePunch, 40 }, { ParamID::leSustain, -20 }, { ParamID::maxOn, 1 }, { ParamID::maxThreshold, 0 } });
    // These names count bands from 1 while the array counts from 0, so eq3 is index 2, the band
    // that recipes use for their low-mid gain.
    const auto& eq1 = eqBandParams[0];
    const auto& eq3 = eqBandParams[2];
    addFix (list, "Club Low-End Fix (mono + tight)",
            { { ParamID::eqOn, 1 }, { eq1.on.id, 1 }, { eq1.freq.id, 25 }, { eq3.gain.id, -1.5f }, { eq3.freq.id, 220 }, { ParamID::leOn, 1 }, { ParamID::lePunch, 15 }, { ParamID::leSustain, -25 }, { ParamID::imgOn, 1 }, { ParamID::imgMonoOn, 1 }, { ParamID::imgMonoFreq, 130 }, { ParamID::maxOn, 1 }, { ParamID::maxThreshold, -2 } });
    addFix (list, "Clip + Limit (loud, transparent)",
            { { ParamID::eqOn, 0 }, { ParamID::clipOn, 1 }, { ParamID::clipDrive, 0 }, { ParamID::clipCeiling, 0.5f }, { ParamID::clipSoft, 25 }, { ParamID::maxOn, 1 }, { ParamID::maxThreshold, -5 }, { ParamID::maxCeiling, -1 }, { ParamID::maxRelease, 60 } });
    addFix (list, "Transparent Limiter Only",
            { { ParamID::eqOn, 0 }, { ParamID::maxOn, 1 }, { ParamID::maxThreshold, -3 }, { ParamID::maxCeiling, -1 }, { ParamID::maxRelease, 200 }, { ParamID::maxMode, 0 }, { ParamID::maxTruepeak, 1 } });
    // Relies on position: one default at index 0 and ten genre targets at 1 to 10 put the four
    // fixes at 11 to 14. Adding or removing a target, or a fix, means changing these bounds. The
    // loop must also run before the recipes are appended, since they bring their own group from
    // the table.
    for (size_t i = 11; i <= 14 && i < list.size(); ++i)
        list[i].group = "Fixes";

    for (const auto& recipe : presetRecipes)
        list.push_back (presetFromRecipe (recipe));

    return list;
}

const std::vector<Preset>& getPresets()
{
    // Built on the first call and kept for the life of the program. Initialisation of a local
    // static is thread-safe, and later calls return the same vector, so references into it stay
    // valid.
    static const std::vector<Preset> presets = buildPresets();
    return presets;
}
} // namespace kaldra
