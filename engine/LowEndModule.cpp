/*
 * Splits a sample pair into low and high bands, shapes the level of the low band, lifts or cuts
 * its bottom with a shelf, adds harmonics made from it and sums the bands again. Settings flow
 * from the bound parameters through updateFromParameters and applySettings into update, which
 * redesigns filters only when their setting moves. After prepare, an update has to come before
 * process, because that is where the filters are designed for the new rate.
 */
#include "engine/LowEndModule.h"

#include "engine/Levels.h"
#include "engine/Parameters.h"

#include <cmath>

namespace kaldra
{
namespace
{
    // The low band's envelopes: a 13 ms hold, 0.3/30 ms fast and 20/400 ms slow.
    const TransientGainFollower::Timing lowEndTiming { 0.013, 0.0003, 0.03, 0.02, 0.4 };
} // namespace

LowEndModule::LowEndModule()
{
    shaper.prepare (sampleRate, lowEndTiming);
}

void LowEndModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    params.freq.bind (state, Param::leFreq);
    params.punch.bind (state, Param::lePunch);
    params.sustain.bind (state, Param::leSustain);
    params.sub.bind (state, Param::leSub);
    params.harm.bind (state, Param::leHarm);
    params.chan.bind (state, Param::leChan);
}

void LowEndModule::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    for (int k = 0; k < 2; ++k)
    {
        lowPass[k].clearState();
        highPass[k].clearState();
        subShelf[k].clearState();
    }
    harmHighPass.clearState();
    harmLowPass.clearState();
    // Values chosen to differ from any normal setting, so the next update designs the filters
    // again even if the knobs have not moved; otherwise they would keep coefficients made for the
    // old rate.
    cachedFreq = -1.0f;
    cachedSub = -100.0f;
    shaper.prepare (sampleRate, lowEndTiming);
    gainDb.store (0.0f);
}

// Clears only the running state: coefficients and cached settings stay valid because the rate is
// unchanged.
void LowEndModule::reset() noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        lowPass[k].clearState();
        highPass[k].clearState();
        subShelf[k].clearState();
    }
    harmHighPass.clearState();
    harmLowPass.clearState();
    shaper.restart();
}

void LowEndModule::updateFromParameters() noexcept
{
    Settings s;
    s.freq = params.freq.get();
    s.punch = params.punch.get();
    s.sustain = params.sustain.get();
    s.subDb = params.sub.get();
    s.harmonics = params.harm.get();
    s.channel = params.chan.choice();
    applySettings (s);
}

void LowEndModule::applySettings (const Settings& s) noexcept
{
    update (s.freq, s.punch, s.sustain, s.subDb, s.harmonics);
    // Channel 1 processes the first channel alone, 2 the second alone, and any other value both.
    processFirst = s.channel != 2;
    processSecond = s.channel != 1;
}

void LowEndModule::update (float freq, float punchPercent, float sustainPercent, float subDb, float harmonicsPercent) noexcept
{
    if (! (freq == cachedFreq))
    {
        cachedFreq = freq;
        const auto lp = designBiquad (FilterType::highCut, sampleRate, freq, butterworthQ, 0.0);
        const auto hp = designBiquad (FilterType::lowCut, sampleRate, freq, butterworthQ, 0.0);
        for (int k = 0; k < 2; ++k)
        {
            lowPass[k].setCoefficients (lp);
            highPass[k].setCoefficients (hp);
        }
        // The rectified low band doubles its frequencies; keep half to two and a half times the crossover.
        harmHighPass.setCoefficients (designBiquad (FilterType::lowCut, sampleRate, 0.5 * freq, butterworthQ, 0.0));
        // With freq at 100 Hz the harmonics keep roughly 50 to 250 Hz; the low cut also removes
        // the constant offset that rectifying leaves.
        harmLowPass.setCoefficients (designBiquad (FilterType::highCut, sampleRate, 2.5 * freq, butterworthQ, 0.0));
        ++crossoverDesigns;
    }

    if (! (subDb == cachedSub))
    {
        cachedSub = subDb;
        const auto shelf = designBiquad (FilterType::lowShelf, sampleRate, 50.0, 0.71, subDb);
        subShelf[0].setCoefficients (shelf);
        subShelf[1].setCoefficients (shelf);
        ++shelfDesigns;
    }

    punch = punchPercent * 0.01f;
    sustain = sustainPercent * 0.01f;
    harmonics = harmonicsPercent * 0.01f;
}

void LowEndModule::process (float* first, float* second, int n) noexcept
{
    float blockMax = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float low1 = first[i], low2 = second[i];
        lowPass[0].process (low1, low2);
        lowPass[1].process (low1, low2);
        float high1 = first[i], high2 = second[i];
        highPass[0].process (high1, high2);
        highPass[1].process (high1, high2);

        // One detector drives both channels, so they get the same gain and the stereo balance of
        // the lows holds.
        const float d = (processFirst && processSecond) ? (low1 + low2) * 0.5f : (processFirst ? low1 : low2);
        const float g = shaper.process (std::abs (d) + 1.0e-7f, punch, sustain);
        // The magnitude is kept, so gains of -4 and 3 dB in one block give 4.
        blockMax = juce::jmax (blockMax, std::abs (g));
        const float linear = decibelsToGain (g);

        // A channel left out still passes through the crossover, only without gain, shelf or
        // harmonics.
        if (processFirst)
            low1 = subShelf[0].process (low1 * linear);
        if (processSecond)
            low2 = subShelf[1].process (low2 * linear);

        float hm = 0.0f;
        // Made from the detector signal before the gain, so punch and sustain do not change the
        // harmonics; at 50 percent the scale is 0.5 * 0.7 = 0.35.
        if (harmonics > 0.0f)
            hm = harmLowPass.process (harmHighPass.process (std::abs (d))) * harmonics * 0.7f;

        first[i] = high1 + low1 + (processFirst ? hm : 0.0f);
        second[i] = high2 + low2 + (processSecond ? hm : 0.0f);
    }
    publishPeak (gainDb, blockMax);
}
} // namespace kaldra
