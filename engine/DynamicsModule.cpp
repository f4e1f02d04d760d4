#include "engine/DynamicsModule.h"

#include "engine/BandSplit.h"
#include "engine/FastMath.h"
#include "engine/Levels.h"
#include "engine/Parameters.h"

#include <algorithm>

#include <cmath>

namespace kaldra
{
DynamicsModule::DynamicsModule()
{
    crossover.reset();
}

void DynamicsModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    params.xover1.bind (state, Param::dynXover1);
    params.xover2.bind (state, Param::dynXover2);
    params.knee.bind (state, Param::dynKnee);
    params.mix.bind (state, Param::dynMix);
    params.chan.bind (state, Param::dynChan);
    for (int k = 0; k < numBands; ++k)
    {
        const auto& d = dynBandParams[(size_t) k];
        auto& b = params.bands[k];
        b.thresh.bind (state, d.thresh);
        b.ratio.bind (state, d.ratio);
        b.attack.bind (state, d.attack);
        b.release.bind (state, d.release);
        b.gain.bind (state, d.gain);
    }
}

void DynamicsModule::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    refresh.forget();
    crossover.prepare (sampleRate);
    for (int k = 0; k < numBands; ++k)
    {
        bands[k].envelope.value = 0.0f;
        gainReductionDb[k].store (0.0f);
    }
}

void DynamicsModule::reset() noexcept
{
    crossover.clearState();
    for (auto& b : bands)
        b.envelope.value = 0.0f;
    primeRemaining = chunkLength;
    for (auto& l : primeLevel)
        l = 0.0f;
}

void DynamicsModule::updateFromParameters() noexcept
{
    Settings s;
    s.xover1 = params.xover1.get();
    s.xover2 = params.xover2.get();
    s.kneeDb = params.knee.get();
    s.mixPercent = params.mix.get();
    s.channel = params.chan.choice();
    for (int k = 0; k < numBands; ++k)
    {
        auto& b = params.bands[k];
        s.bands[k] = { b.thresh.get(), b.ratio.get(), b.attack.get(), b.release.get(), b.gain.get() };
    }
    if (refresh.changed (s))
        applySettings (s);
}

void DynamicsModule::applySettings (const Settings& s) noexcept
{
    crossover.setFrequencies (s.xover1, s.xover2);
    knee = s.kneeDb;
    mix = s.mixPercent * 0.01f;
    const float fs = (float) sampleRate;
    for (int k = 0; k < numBands; ++k)
    {
        const auto& in = s.bands[k];
        auto& b = bands[k];
        b.threshold = in.thresholdDb;
        // The share of the overshoot to remove: ratio 1 gives 0, ratio 2 gives 0.5 and ratio 4
        // gives 0.75.
        b.slope = 1.0f - 1.0f / in.ratio;
        b.envelope.attack = std::exp (-1.0f / (in.attackMs * 0.001f * fs));
        b.envelope.release = std::exp (-1.0f / (in.releaseMs * 0.001f * fs));
        b.makeup = decibelsToGain (in.makeupDb);
    }
    // Choice 1 compresses only the first channel, 2 only the second, and other values both.
    processFirst = s.channel != 2;
    processSecond = s.channel != 1;
}

void DynamicsModule::process (float* first, float* second, int n) noexcept
{
    float blockMax[numBands] {};
    for (int start = 0; start < n; start += chunkLength)
        processChunk (first + start, second + start, std::min (chunkLength, n - start), blockMax);
    for (int k = 0; k < numBands; ++k)
        publishPeak (gainReductionDb[k], blockMax[k]);
}

// Over a chunk, so only the envelopes run sample by sample (the three bands side by side): the
// detector's dB level and static curve before them and the gain after them are free of state and
// vectorise.
void DynamicsModule::processChunk (float* first, float* second, int n, float* blockMax) noexcept
{
    const std::uint32_t firstMask = fastmath::magnitudeMask (processFirst), secondMask = fastmath::magnitudeMask (processSecond);
    processBandsInChunk<chunkLength> (
        crossover, first, second, n, processFirst, processSecond,
        [&] (const float (&in1)[numBands][chunkLength], const float (&in2)[numBands][chunkLength], float (&level)[numBands][chunkLength]) {
            for (int k = 0; k < numBands; ++k)
            {
                const auto& band = bands[k];
                for (int i = 0; i < n; ++i)
                {
                    const float e = std::max (fastmath::magnitudeOrZero (in1[k][i], firstMask), fastmath::magnitudeOrZero (in2[k][i], secondMask));
                    level[k][i] = staticReduction (fastmath::amplitudeToDb (e) - band.threshold, band.slope, knee);
                }
            }

            // One envelope's samples wait on each other; the three bands' chains overlap. Their
            // state is in locals so it stays in registers across the stores.
            AttackReleaseFollower envelope[numBands] { bands[0].envelope, bands[1].envelope, bands[2].envelope };
            float peak[numBands] { blockMax[0], blockMax[1], blockMax[2] };
            // Switched in on running audio: through the first samples the envelopes start from the
            // largest reduction asked for so far rather than attacking it as if it had just begun.
            // Counted in samples, so the host's call sizes do not matter.
            const int primed = std::min (n, primeRemaining);
            for (int i = 0; i < primed; ++i)
                for (int k = 0; k < numBands; ++k)
                {
                    primeLevel[k] = std::max (primeLevel[k], level[k][i]);
                    envelope[k].value = primeLevel[k];
                    level[k][i] = envelope[k].process (level[k][i]);
                    peak[k] = std::max (peak[k], level[k][i]);
                }
            primeRemaining -= primed;
            for (int i = primed; i < n; ++i)
                for (int k = 0; k < numBands; ++k)
                {
                    level[k][i] = envelope[k].process (level[k][i]);
                    peak[k] = std::max (peak[k], level[k][i]);
                }
            for (int k = 0; k < numBands; ++k)
            {
                bands[k].envelope = envelope[k];
                blockMax[k] = peak[k];
                const float makeup = bands[k].makeup;
                for (int i = 0; i < n; ++i)
                    level[k][i] = fastmath::decibelsToGain (-level[k][i]) * makeup * mix + (1.0f - mix);
            }
        });
}
} // namespace kaldra
