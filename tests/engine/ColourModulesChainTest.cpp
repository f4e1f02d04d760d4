// The match EQ, resonance tamer, transient shaper, tape and vintage compressor as the chain drives
// them: parameters read through the tree, switches and channel choices applied by the dispatch.

#include "engine/KaldraMasterProcessor.h"
#include "support/ProcessorHarness.h"
#include "ToneProbe.h"
#include <gtest/gtest.h>

using kaldra::KaldraMasterProcessor;
using kaldra::ModuleType;
using namespace toneprobe;

namespace
{
constexpr double fs = 48000.0;
// Serves both as the size given to prepareToPlay and as the block length of the slot runner, so
// the two stay in step when it changes.
constexpr int block = 256;

void setParam (KaldraMasterProcessor& p, const juce::String& id, float plainValue)
{
    kaldra::test::setPlain (p, id, plainValue);
}

// One module slot over whole signals, the settings read once per block as the chain does.
void runSlot (KaldraMasterProcessor& p, int type, std::vector<float>& l, std::vector<float>& r)
{
    kaldra::test::runModuleSlot (p, type, l, r, block);
}

struct Setting
{
    const char* id;
    float value;
};

// Settings far from neutral for every parameter of the five modules except their switches.
const Setting heavySettings[] = {
    { "match_amount", 100.0f },
    { "match_chan", 0.0f },
    { "res_amount", 100.0f },
    { "res_sens", 100.0f },
    { "res_focus", 0.0f },
    { "res_speed", 100.0f },
    { "res_lo", 100.0f },
    { "res_hi", 15000.0f },
    { "tr_xover1", 200.0f },
    { "tr_xover2", 3000.0f },
    { "tr1_attack", 100.0f },
    { "tr1_sustain", -100.0f },
    { "tr2_attack", 100.0f },
    { "tr2_sustain", 100.0f },
    { "tr3_attack", -100.0f },
    { "tr3_sustain", 100.0f },
    { "tape_drive", 100.0f },
    { "tape_speed", 0.0f },
    { "tape_bump", 100.0f },
    { "tape_high", 100.0f },
    { "tape_mix", 100.0f },
    { "vc_mode", 2.0f },
    { "vc_thresh", -50.0f },
    { "vc_ratio", 10.0f },
    { "vc_attack", 0.3f },
    { "vc_release", 50.0f },
    { "vc_makeup", 12.0f },
    { "vc_mix", 100.0f },
    { "vc_hpf", 300.0f },
};

// Indexed by the ModuleType value, so the order of entries must follow that enum. The first seven
// slots are null because these tests look up only the five colour modules; using another type here
// would pass a null id on.
const char* const switchOf[] = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 "match_on", "res_on", "tr_on", "tape_on", "vc_on" };

// Leaves the five switches alone, so each test sets the one it needs. The bell gains do not go
// through setParam: they are published straight to the match EQ, alternating +6 and -6 dB so that
// neighbouring bells pull against each other.
std::unique_ptr<KaldraMasterProcessor> heavyProcessor()
{
    auto p = std::make_unique<KaldraMasterProcessor>();
    p->prepareToPlay (fs, block);
    for (const auto& s : heavySettings)
        setParam (*p, s.id, s.value);
    float gains[kaldra::MatchEqModule::numBells];
    for (int k = 0; k < kaldra::MatchEqModule::numBells; ++k)
        gains[k] = k % 2 == 0 ? 6.0f : -6.0f;
    p->chain.matchEq.publishGains (gains);
    return p;
}
} // namespace

// The heavy settings matter here: a switched-off module that still let any of them through would
// break the exact comparison below.
TEST (ColourModulesInChain, OffIsAPureDelayOfTheModulesLatency)
{
    auto p = heavyProcessor();
    struct Case
    {
        int type;
        int latency;
    };
    const Case cases[] = { { ModuleType::match, 0 }, { ModuleType::res, p->chain.resonance.getLatencySamples() }, { ModuleType::tr, 0 }, { ModuleType::tape, p->chain.tape.getLatencySamples() }, { ModuleType::vc, 0 } };
    EXPECT_EQ (p->chain.resonance.getLatencySamples(), 2048);
    // The exact tape delay is not fixed here, only that there is one; the loop then holds the
    // output to whatever latency the module reports.
    EXPECT_GT (p->chain.tape.getLatencySamples(), 0);
    for (const auto& c : cases)
    {
        setParam (*p, switchOf[c.type], 0.0f);
        // The two seeds differ within a case, so the channels carry different noise and a swap or
        // a mix of left and right would show.
        const auto x = noise (12000, 0.9, (std::uint32_t) c.type + 1), y = noise (12000, 0.9, (std::uint32_t) c.type + 9);
        auto l = x, r = y;
        runSlot (*p, c.type, l, r);
        for (size_t i = 0; i < x.size(); ++i)
        {
            // With the tamer's 2048 samples, outputs 0 to 2047 must be exactly zero and output
            // 2048 must equal x[0]. The comparison is exact, so the off path may only move
            // samples, not scale or filter them.
            const float wantL = (int) i < c.latency ? 0.0f : x[i - (size_t) c.latency];
            const float wantR = (int) i < c.latency ? 0.0f : y[i - (size_t) c.latency];
            ASSERT_EQ (l[i], wantL) << "type " << c.type << " at " << i;
            ASSERT_EQ (r[i], wantR) << "type " << c.type << " at " << i;
        }
    }
}

TEST (ColourModulesInChain, EachSwitchBringsItsModuleIn)
{
    // With the switch on, the module's parameters from the tree change the sound.
    for (int type : { (int) ModuleType::match, (int) ModuleType::res, (int) ModuleType::tr, (int) ModuleType::tape, (int) ModuleType::vc })
    {
        // A new processor for each type keeps filter state and switches of one case out of the
        // next.
        auto p = heavyProcessor();
        setParam (*p, switchOf[type], 1.0f);
        auto x = sine (24000, 1000.0, fs, 0.5);
        const auto n = noise (24000, 0.05, 3);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += n[i];
        auto l = x, r = x;
        runSlot (*p, type, l, r);
        // The input is lined up with the module's own delay before subtracting; otherwise a late
        // but unchanged signal would already count as a difference.
        const int latency = type == ModuleType::res ? p->chain.resonance.getLatencySamples() : (type == ModuleType::tape ? p->chain.tape.getLatencySamples() : 0);
        double diff = 0.0, energy = 0.0;
        // Starts a quarter of a second in, past the settling of the modules. The start must also
        // stay above the latency, or i - latency would wrap below zero.
        for (size_t i = 12000; i < x.size(); ++i)
        {
            const double d = (double) l[i] - x[i - (size_t) latency];
            diff += d * d;
            energy += (double) x[i] * x[i];
        }
        // The threshold asks for a change of at least a thousandth of the input energy, that is, a
        // difference no more than 30 dB below the input.
        EXPECT_GT (diff / energy, 1e-3) << "type " << type;
    }
}

TEST (ColourModulesInChain, ChannelChoiceSideLeavesTheMidAlone)
{
    // Identical channels are pure mid: a side-only module must return them (delayed) untouched.
    for (int type : { (int) ModuleType::match, (int) ModuleType::res, (int) ModuleType::tr, (int) ModuleType::tape, (int) ModuleType::vc })
    {
        auto p = heavyProcessor();
        setParam (*p, switchOf[type], 1.0f);
        // Builds the channel parameter from the switch name: "match_on" is cut to "match" and
        // becomes "match_chan". For the match EQ this replaces the 0 that the heavy settings put
        // there.
        const juce::String chan = juce::String (switchOf[type]).upToFirstOccurrenceOf ("_", false, false) + "_chan";
        setParam (*p, chan, 2.0f);
        const auto x = noise (12000, 0.5, 21);
        auto l = x, r = x;
        runSlot (*p, type, l, r);
        const int latency = type == ModuleType::res ? p->chain.resonance.getLatencySamples() : (type == ModuleType::tape ? p->chain.tape.getLatencySamples() : 0);
        // The transient shaper's mid still passes its crossover, an all-pass.
        auto want = x;
        if (type == ModuleType::tr)
        {
            kaldra::ThreeBandCrossover xover;
            xover.prepare (fs);
            // Must repeat tr_xover1 and tr_xover2 from heavySettings, or the expected phase no
            // longer fits the module's and the comparison fails.
            xover.setFrequencies (200.0f, 3000.0f);
            for (auto& v : want)
            {
                float lo, mid, hi;
                // One crossover channel is enough, since left and right hold the same samples and
                // share the expected signal.
                xover.split (0, v, lo, mid, hi);
                v = lo + mid + hi;
            }
        }
        for (size_t i = (size_t) latency; i < x.size(); ++i)
        {
            ASSERT_NEAR (l[i], want[i - (size_t) latency], 1e-6f) << "type " << type << " at " << i;
            ASSERT_NEAR (r[i], want[i - (size_t) latency], 1e-6f) << "type " << type << " at " << i;
        }
    }
}

TEST (ColourModulesInChain, OfflineRenderingNeverPlaysWhatTheTamerRemoves)
{
    // Only the tamer is on; the delta switch is set from the editor side.
    auto render = [] (bool offline, bool delta) {
        KaldraMasterProcessor p;
        p.setNonRealtime (offline);
        p.prepareToPlay (fs, block);
        setParam (p, "res_on", 1.0f);
        setParam (p, "res_amount", 100.0f);
        // The delta switch is a value on the chain and not a parameter, so it is stored directly
        // instead of through setParam.
        p.chain.resonanceDeltaListen.store (delta);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto x = sine (block * 80, 1500.0, fs, 0.3);
        std::vector<float> out;
        // 80 blocks of 256 make 20480 samples, ten times the tamer's latency, so most of the
        // render holds processed sound and not the initial delay.
        for (int b = 0; b < 80; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, x.data() + b * block, block);
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return out;
    };
    // A host may switch to offline rendering between blocks without preparing again: the very first
    // offline block must already carry the master. Its first part still holds realtime audio from the
    // modules after the tamer (their delays), so only the rest is compared.
    constexpr int longBlock = 8192;
    auto switchMidway = [] (bool delta, int& downstreamLatency) {
        KaldraMasterProcessor p;
        p.prepareToPlay (fs, longBlock);
        setParam (p, "res_on", 1.0f);
        setParam (p, "res_amount", 100.0f);
        p.chain.resonanceDeltaListen.store (delta);
        juce::AudioBuffer<float> buffer (2, longBlock);
        juce::MidiBuffer midi;
        const auto x = sine (longBlock * 4, 1500.0, fs, 0.3);
        for (int b = 0; b < 4; ++b)
        {
            // Only the last of the four blocks runs offline, and prepareToPlay is not called
            // again, so the tamer enters it with state built up in realtime.
            if (b == 3)
                p.setNonRealtime (true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, x.data() + b * longBlock, longBlock);
            p.processBlock (buffer, midi);
        }
        // The total latency less the tamer's own is how far realtime audio can still reach into
        // the offline block.
        downstreamLatency = p.getLatencySamples() - p.chain.resonance.getLatencySamples();
        return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + longBlock);
    };
    int downstream = 0;
    const auto withDelta = switchMidway (true, downstream);
    const auto withoutDelta = switchMidway (false, downstream);
    // Makes sure that at least half of the block is compared; with a larger delay the loop below
    // could shrink to nothing and pass without testing.
    ASSERT_LT (downstream, longBlock / 2);
    for (int i = downstream; i < longBlock; ++i)
        ASSERT_EQ (withDelta[(size_t) i], withoutDelta[(size_t) i]) << i;

    const auto offlinePlain = render (true, false);
    EXPECT_EQ (render (true, true), offlinePlain);
    // Shows that the delta switch is heard in realtime. Without this line the offline equality
    // above would also hold if the switch did nothing at all.
    EXPECT_NE (render (false, true), render (false, false));
    EXPECT_EQ (render (false, false), offlinePlain);
}

TEST (ColourModulesInChain, MatchGainsPublishedOnTheProcessorReachTheChain)
{
    auto p = heavyProcessor();
    setParam (*p, "match_on", 1.0f);
    setParam (*p, "match_amount", 50.0f);
    std::vector<float> l (1 << 15, 0.0f), r (1 << 15, 0.0f);
    // A unit impulse on both channels, so the left output is the impulse response, from which the
    // level at any frequency can be read.
    l[0] = r[0] = 1.0f;
    runSlot (*p, ModuleType::match, l, r);
    float gains[kaldra::MatchEqModule::numBells];
    p->chain.matchEq.copyPublishedGains (gains);
    for (double f : { 62.5, 1000.0, 4000.0 })
    {
        double want = 0.0;
        for (int k = 0; k < kaldra::MatchEqModule::numBells; ++k)
            want += cookbookBellDb (1000.0 * std::pow (2.0, (2.0 * k - 16.0) / 3.0), 1.6, gains[k] * 0.5, f, fs);
        EXPECT_NEAR (responseDbFromImpulse (l, f, fs), want, 0.02) << f;
    }
}

TEST (ColourModulesInChain, AllTwelveModulesRunTogether)
{
    // Every module on, default settings, random host blocks: the master stays finite and under full
    // scale, every module with an activity value shows it worked, and the latency does not move.
    for (double rate : { 48000.0, 96000.0 })
    {
        KaldraMasterProcessor p;
        p.prepareToPlay (rate, 512);
        // Read before any switch is turned on, so the check at the end compares the latency of the
        // starting state with that of all modules running.
        const int latency = p.getLatencySamples();
        for (auto* id : { "eq_on", "le_on", "dyn_on", "exc_on", "img_on", "clip_on", "max_on", "match_on", "res_on", "tr_on", "tape_on", "vc_on" })
            setParam (p, id, 1.0f);
        // Gives the first band of the transient shaper work to do, which the bandGainDb[0] check
        // below relies on.
        setParam (p, "tr1_attack", 50.0f);
        float gains[kaldra::MatchEqModule::numBells];
        for (int k = 0; k < kaldra::MatchEqModule::numBells; ++k)
            gains[k] = k % 2 == 0 ? 3.0f : -3.0f;
        p.chain.matchEq.publishGains (gains);

        const int total = (int) (1.5 * rate);
        juce::AudioBuffer<float> buffer (2, total);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto tone = sine (total, ch == 0 ? 1500.0 : 110.0, rate, 0.5);
            const auto hiss = noise (total, 0.2, (std::uint32_t) ch + 5);
            for (int i = 0; i < total; ++i)
                buffer.setSample (ch, i, tone[(size_t) i] + hiss[(size_t) i]);
        }
        // Keeps a copy, because processBlock overwrites the buffer in place and the input is
        // needed again for the difference.
        const juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        juce::Random sizes (11);
        for (int pos = 0; pos < total;)
        {
            // Block sizes range from 1 to 700, so they can exceed the 512 announced in
            // prepareToPlay. The last block is cut to the samples left, and the fixed seed makes
            // the sequence repeatable.
            const int n = juce::jmin (1 + sizes.nextInt (700), total - pos);
            // The view refers to the memory of the large buffer, so no copying back is needed.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, pos, n);
            p.processBlock (view, midi);
            pos += n;
        }

        double diff = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < total; ++i)
            {
                const float y = buffer.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (y)) << rate << " ch " << ch << " at " << i;
                ASSERT_LE (std::abs (y), 1.0f) << rate << " ch " << ch << " at " << i;
                diff += std::abs ((double) y - input.getSample (ch, i - latency));
            }
        // Mean absolute difference per sample over both channels, which rules out a chain that
        // merely delays its input.
        EXPECT_GT (diff / (2.0 * (total - latency)), 1e-3) << rate;
        EXPECT_GT (p.chain.vintageComp.gainReductionDb.load(), 0.0f) << rate;
        EXPECT_GT (p.chain.tape.driveLevel.load(), 0.0f) << rate;
        EXPECT_NE (p.chain.transients.bandGainDb[0].load(), 0.0f) << rate;
        EXPECT_EQ (p.chain.matchEq.getNumActiveBells(), 15) << rate; // every bell, 16 kHz included, sits below 0.45 x rate
        EXPECT_EQ (p.computeTotalLatency(), latency) << rate;
    }
}
