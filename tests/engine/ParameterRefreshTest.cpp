// A module's per-block refresh skips its coefficient maths while no parameter moved. Checked against a
// twin module that is handed its settings explicitly before every block: the outputs must stay bit
// for bit the same through changes, unchanged stretches and a prepare at a new rate.
#include "engine/DynamicsModule.h"
#include "engine/EqModule.h"
#include "engine/ExciterModule.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/Parameters.h"
#include "engine/ResonanceTamer.h"
#include "engine/TapeModule.h"
#include "engine/VintageCompressor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace kaldra;

namespace
{
constexpr int blockSize = 64;

// The processor serves here just as the owner of a real parameter tree; its own processBlock is
// not called. The modules under test are bound to that tree from outside.
struct Tree
{
    KaldraMasterProcessor processor;

    // Returns the value in plain units, with switches and choices as floats. The id must exist,
    // since the pointer from the tree is dereferenced unchecked.
    float raw (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }
    void set (const juce::String& id, float plain)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
};

// One module kind: bind the gated one, hand the plain twin the tree's current values, process.
struct Subject
{
    // Has to run before refreshGated, which gets no tree of its own. The tree must also outlive
    // the bound module; the test declares it ahead of the subject for that.
    std::function<void (Tree&)> bind;
    std::function<void (double)> prepareBoth;
    std::function<void()> refreshGated;
    // Reads all of the module's settings from the tree and hands them over regardless of whether
    // one moved, which makes the plain twin the reference.
    std::function<void (Tree&)> applyPlain;
    // The first two pointers are the gated module's left and right, the last two the plain twin's.
    // Both pairs are overwritten in place, so they need separate buffers with equal content.
    std::function<void (float*, float*, float*, float*, int)> processBoth;
};

// Two modules of one type that differ just in how they get their settings, so a difference in
// output can come from the skipping alone.
template <typename Module>
struct Pair
{
    Module gated, plain;
};

// The pair lives in a shared_ptr that each lambda copies: it outlives this function, stays at one
// address when the Subject is moved, and meets std::function's demand for copyable captures. The
// other subjects are built the same way.
Subject dynamicsSubject()
{
    auto m = std::make_shared<Pair<DynamicsModule>>();
    Subject s;
    s.bind = [m] (Tree& t) { m->gated.bindParameters (t.processor.parameters); };
    s.prepareBoth = [m] (double fs) { m->gated.prepare (fs, blockSize); m->plain.prepare (fs, blockSize); };
    s.refreshGated = [m] { m->gated.updateFromParameters(); };
    s.applyPlain = [m] (Tree& t) {
        DynamicsModule::Settings v;
        v.xover1 = t.raw (ParamID::dynXover1);
        v.xover2 = t.raw (ParamID::dynXover2);
        v.kneeDb = t.raw (ParamID::dynKnee);
        v.mixPercent = t.raw (ParamID::dynMix);
        v.channel = (int) t.raw (ParamID::dynChan);
        // The braces fill a band by position: threshold, ratio, attack, release, gain. They are
        // all floats, so a swapped pair would compile and show up as a mismatch between the twins.
        for (int k = 0; k < DynamicsModule::numBands; ++k)
            v.bands[k] = { t.raw (dynBandParamID (k, "thresh")), t.raw (dynBandParamID (k, "ratio")),
                           t.raw (dynBandParamID (k, "attack")), t.raw (dynBandParamID (k, "release")),
                           t.raw (dynBandParamID (k, "gain")) };
        m->plain.applySettings (v);
    };
    s.processBoth = [m] (float* a, float* b, float* c, float* d, int n) { m->gated.process (a, b, n); m->plain.process (c, d, n); };
    return s;
}

Subject exciterSubject()
{
    auto m = std::make_shared<Pair<ExciterModule>>();
    Subject s;
    s.bind = [m] (Tree& t) { m->gated.bindParameters (t.processor.parameters); };
    s.prepareBoth = [m] (double fs) { m->gated.prepare (fs, blockSize); m->plain.prepare (fs, blockSize); };
    s.refreshGated = [m] { m->gated.updateFromParameters(); };
    s.applyPlain = [m] (Tree& t) {
        ExciterModule::Settings v;
        v.xover1 = t.raw (ParamID::excXover1);
        v.xover2 = t.raw (ParamID::excXover2);
        v.mixPercent = t.raw (ParamID::excMix);
        v.channel = (int) t.raw (ParamID::excChan);
        for (int k = 0; k < ExciterModule::numBands; ++k)
        {
            v.amountPercent[k] = t.raw (excBandParamID (k, "amount"));
            // The raw value of a choice is its index held as a float, so the cast loses nothing.
            v.mode[k] = (int) t.raw (excBandParamID (k, "mode"));
        }
        m->plain.applySettings (v);
    };
    // The extra argument is the module's on switch; both twins are kept on, as a bypassed module
    // would hide stale coefficients.
    s.processBoth = [m] (float* a, float* b, float* c, float* d, int n) { m->gated.process (a, b, n, true); m->plain.process (c, d, n, true); };
    return s;
}

Subject vintageSubject()
{
    auto m = std::make_shared<Pair<VintageCompressor>>();
    Subject s;
    s.bind = [m] (Tree& t) { m->gated.bindParameters (t.processor.parameters); };
    s.prepareBoth = [m] (double fs) { m->gated.prepare (fs, blockSize); m->plain.prepare (fs, blockSize); };
    s.refreshGated = [m] { m->gated.updateFromParameters(); };
    s.applyPlain = [m] (Tree& t) {
        // Seven floats in a row after the mode, matched by position only. The channel choice is
        // not among them and needs the separate call below, or the plain twin would keep its old
        // channel.
        m->plain.update ((int) t.raw (ParamID::vcMode), t.raw (ParamID::vcThresh), t.raw (ParamID::vcRatio),
                         t.raw (ParamID::vcAttack), t.raw (ParamID::vcRelease), t.raw (ParamID::vcMakeup),
                         t.raw (ParamID::vcMix), t.raw (ParamID::vcHpf));
        m->plain.setChannelMode ((int) t.raw (ParamID::vcChan));
    };
    s.processBoth = [m] (float* a, float* b, float* c, float* d, int n) { m->gated.process (a, b, n); m->plain.process (c, d, n); };
    return s;
}

Subject tapeSubject()
{
    auto m = std::make_shared<Pair<TapeModule>>();
    Subject s;
    s.bind = [m] (Tree& t) { m->gated.bindParameters (t.processor.parameters); };
    s.prepareBoth = [m] (double fs) { m->gated.prepare (fs, blockSize); m->plain.prepare (fs, blockSize); };
    s.refreshGated = [m] { m->gated.updateFromParameters(); };
    s.applyPlain = [m] (Tree& t) {
        m->plain.update (t.raw (ParamID::tapeDrive), (int) t.raw (ParamID::tapeSpeed), t.raw (ParamID::tapeBump),
                         t.raw (ParamID::tapeHigh), t.raw (ParamID::tapeMix));
        m->plain.setChannelMode ((int) t.raw (ParamID::tapeChan));
    };
    s.processBoth = [m] (float* a, float* b, float* c, float* d, int n) { m->gated.process (a, b, n, true); m->plain.process (c, d, n, true); };
    return s;
}

Subject tamerSubject()
{
    auto m = std::make_shared<Pair<ResonanceTamer>>();
    Subject s;
    s.bind = [m] (Tree& t) { m->gated.bindParameters (t.processor.parameters); };
    s.prepareBoth = [m] (double fs) { m->gated.prepare (fs, blockSize); m->plain.prepare (fs, blockSize); };
    s.refreshGated = [m] { m->gated.updateFromParameters(); };
    s.applyPlain = [m] (Tree& t) {
        m->plain.setSettings (t.raw (ParamID::resAmount), t.raw (ParamID::resSens), t.raw (ParamID::resFocus),
                              t.raw (ParamID::resSpeed), t.raw (ParamID::resLo), t.raw (ParamID::resHi));
        m->plain.setChannelMode ((int) t.raw (ParamID::resChan));
    };
    s.processBoth = [m] (float* a, float* b, float* c, float* d, int n) { m->gated.process (a, b, n, true); m->plain.process (c, d, n, true); };
    return s;
}

Subject eqSubject()
{
    auto m = std::make_shared<Pair<EqModule>>();
    Subject s;
    s.bind = [m] (Tree& t) { m->gated.bindParameters (t.processor.parameters); };
    s.prepareBoth = [m] (double fs) { m->gated.prepare (fs, blockSize); m->plain.prepare (fs, blockSize); };
    s.refreshGated = [m] { m->gated.updateFromParameters(); };
    s.applyPlain = [m] (Tree& t) {
        // The plain EQ takes its settings band by band, so all bands are handed over again before
        // each block, including those that did not move.
        for (int b = 0; b < EqModule::numBands; ++b)
        {
            const auto raw = [&t, b] (const char* suffix) { return t.raw (eqBandParamID (b, suffix)); };
            EqBandSettings v;
            // Switches come out of the tree as floats and count as on above one half, the rule
            // isParameterOn follows too.
            v.on = raw ("on") > 0.5f;
            v.type = (int) raw ("type");
            v.channel = (int) raw ("chan");
            v.freq = raw ("freq");
            v.gain = raw ("gain");
            v.q = raw ("q");
            v.dynamic = raw ("dyn") > 0.5f;
            v.threshold = raw ("thresh");
            v.range = raw ("range");
            m->plain.updateBand (b, v);
        }
    };
    s.processBoth = [m] (float* a, float* b, float* c, float* d, int n) { m->gated.process (a, b, n); m->plain.process (c, d, n); };
    return s;
}

struct Move
{
    const char* id;
    float first, second; // set at block 40, then at block 120
};

struct Case
{
    const char* name;
    // A plain function rather than a ready Subject, so the modules are built inside the loop and
    // start each case without history.
    Subject (*make)();
    Move moves[2];
};
} // namespace

TEST (ParameterRefresh, SkippingUnchangedBlocksSoundsLikeRefreshingEveryBlock)
{
    // The second value of each move differs from the first, so both change points really alter a
    // setting. The ids belong to the module of that row; a foreign id would leave both twins
    // unmoved and the case would prove nothing.
    const Case cases[] = {
        { "dynamics", dynamicsSubject, { { "dyn2_attack", 1.0f, 80.0f }, { "dyn_knee", 0.0f, 12.0f } } },
        { "exciter", exciterSubject, { { "exc3_amount", 90.0f, 10.0f }, { "exc_mix", 40.0f, 100.0f } } },
        { "vintage", vintageSubject, { { "vc_thresh", -30.0f, -10.0f }, { "vc_release", 40.0f, 600.0f } } },
        { "tape", tapeSubject, { { "tape_drive", 80.0f, 20.0f }, { "tape_high", 60.0f, -40.0f } } },
        { "eq", eqSubject, { { "eq3_gain", 6.0f, -4.0f }, { "eq3_dyn", 1.0f, 0.0f } } },
        { "tamer", tamerSubject, { { "res_speed", 90.0f, 10.0f }, { "res_amount", 100.0f, 30.0f } } },
    };

    for (const auto& c : cases)
    {
        Tree tree;
        auto subject = c.make();
        subject.bind (tree);

        juce::Random rng (3);
        std::vector<float> a (blockSize), b (blockSize), pa (blockSize), pb (blockSize);
        double fs = 48000.0;
        subject.prepareBoth (fs);
        // The run has four stretches: blocks 0 to 39 on the defaults, 40 to 119 on the first
        // values, 120 to 179 on the second, and 180 to 239 at the new rate.
        for (int block = 0; block < 240; ++block)
        {
            if (block == 40 || block == 120)
                for (const auto& move : c.moves)
                    tree.set (move.id, block == 40 ? move.first : move.second);
            if (block == 180)
            {
                // A new rate must redo the coefficients even though no parameter moved.
                fs = 96000.0;
                // The signal clock jumps here, from 0.24 s to 0.12 s at sample 11520, because t is
                // worked out with the new rate. Both twins get the same samples, so the comparison
                // is not affected.
                subject.prepareBoth (fs);
            }

            for (int i = 0; i < blockSize; ++i)
            {
                const double t = (double) (block * blockSize + i) / fs;
                // A 60 Hz burst that decays with a 50 ms time constant and restarts every quarter
                // second, so level-dependent modules keep moving. The right channel is quieter and
                // has its own noise, which gives the signal side content as well.
                const float kick = (float) (0.8 * std::sin (2.0 * 3.14159265358979 * 60.0 * t) * std::exp (-std::fmod (t, 0.25) / 0.05));
                a[(size_t) i] = pa[(size_t) i] = kick + 0.2f * (rng.nextFloat() - 0.5f);
                b[(size_t) i] = pb[(size_t) i] = 0.7f * kick + 0.2f * (rng.nextFloat() - 0.5f);
            }
            // Both refreshes must come after the parameter moves and before processing, so the
            // twins take a change in the same block.
            subject.refreshGated();
            subject.applyPlain (tree);
            subject.processBoth (a.data(), b.data(), pa.data(), pb.data(), blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                // Exact equality is possible because both twins run the same code on the same
                // input. The first mismatch ends the test, leaving the remaining cases unrun.
                ASSERT_EQ (a[(size_t) i], pa[(size_t) i]) << c.name << ", block " << block << ", sample " << i;
                ASSERT_EQ (b[(size_t) i], pb[(size_t) i]) << c.name << ", block " << block << ", sample " << i;
            }
        }
    }
}
