// One frame of finite but absurd samples, or a module whose state has gone non-finite, must not
// leave the chain poisoned: the output is finite at once and the chain carries on as if the bad
// frame had been silence.
#include "support/ProcessorHarness.h"

#include <cfloat>
#include <cmath>

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
enum class Chain
{
    defaults,
    allOn
};

void configure (KaldraMasterProcessor& p, Chain chain)
{
    if (chain == Chain::allOn)
        for (auto& id : moduleSwitchIds())
            setPlain (p, id, 1.0f);
    setPlain (p, "dither_on", 0.0f); // the dither's noise is seeded by the clock
}

bool allFinite (const juce::AudioBuffer<float>& b, int& firstBad)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
            {
                firstBad = i;
                return false;
            }
    return true;
}

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int hugeAt = 5 * block + 100;
} // namespace

// The truth is a second processor fed the same programme with the bad frame silenced: the
// output must match it sample for sample, from the bad frame's own block on.
TEST (HugeSamples, OneFrameOfHugeSamplesActsLikeSilence)
{
    struct Case
    {
        float value;
        Chain chain;
    };
    const Case cases[] = {
        { 1.0e38f, Chain::defaults },
        { 3.4e38f, Chain::defaults },
        { -FLT_MAX, Chain::defaults },
        { 2.0e5f, Chain::defaults },
        { 1.0e38f, Chain::allOn },
        { 3.4e38f, Chain::allOn },
        { -FLT_MAX, Chain::allOn },
        { 2.0e5f, Chain::allOn },
    };
    const auto programme = makeProgramme (block * 40, rate);
    for (const auto& c : cases)
    {
        const char* chainName = c.chain == Chain::allOn ? "all modules on" : "defaults";
        KaldraMasterProcessor hit, clean;
        for (auto* p : { &hit, &clean })
        {
            configure (*p, c.chain);
            p->prepareToPlay (rate, block);
        }
        auto input = programme;
        auto silenced = programme;
        for (int ch = 0; ch < 2; ++ch)
        {
            input.setSample (ch, hugeAt, c.value);
            silenced.setSample (ch, hugeAt, 0.0f);
        }
        const auto out = render (hit, input, block);
        const auto expected = render (clean, silenced, block);

        int bad = -1;
        EXPECT_TRUE (allFinite (out, bad)) << c.value << ", " << chainName << ": first non-finite sample at " << bad;
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (out.getSample (ch, i) - expected.getSample (ch, i)));
        EXPECT_EQ (worst, 0.0f) << c.value << ", " << chainName;
    }
}

TEST (HugeSamples, SamplesUpToTheUsableLimitPassUntouched)
{
    // Hot but plausible material (+60 dBFS) is still audio: a transparent chain delays it unchanged.
    KaldraMasterProcessor p;
    makeTransparent (p);
    p.prepareToPlay (rate, block);
    auto input = makeProgramme (block * 8, rate);
    input.applyGain (1000.0f / input.getMagnitude (0, input.getNumSamples()));
    const auto out = render (p, input, block);
    const int latency = p.getLatencySamples();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i - latency)) << ch << " " << i;
}

// Infinite samples fed straight into a module, past the input guard, poison its state as an
// overflow inside it would: the module finds it in that same block and starts afresh, so its
// block comes out finite and it carries on normally.
TEST (HugeSamples, AModuleWithNonFiniteStateResetsItselfWithinTheBlock)
{
    const auto programme = makeProgramme (block * 30, rate);
    for (int type = 0; type < kaldra::numModuleTypes; ++type)
    {
        KaldraMasterProcessor p;
        configure (p, Chain::allOn);
        p.prepareToPlay (rate, block);
        render (p, programme, block);

        std::vector<float> l ((size_t) block, std::numeric_limits<float>::infinity()), r = l;
        p.updateModulesFromParameters();
        p.processModule (type, l.data(), r.data(), block);
        for (int i = 0; i < block; ++i)
            ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i])) << "module " << type << " at " << i;

        const auto out = render (p, programme, block);
        int bad = -1;
        EXPECT_TRUE (allFinite (out, bad)) << "module " << type << ": first non-finite sample at " << bad;
        // After the reset the module carries the programme again rather than silence.
        const int tail = 10 * block;
        EXPECT_GT (out.getRMSLevel (0, out.getNumSamples() - tail, tail), 0.01f) << "module " << type;
    }
}
