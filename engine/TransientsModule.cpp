/*
 * Splits the signal into three bands, derives one gain per band from the louder of the enabled
 * channels and applies it to shape attack and sustain. process cuts the block into chunks; in
 * processChunk the followers turn band levels into gains in dB, which are converted to linear for
 * the band splitter. The crossover and followers keep their state between chunks, so prepare has
 * to run before process. The strongest gain of each band is published in bandGainDb for the
 * editor.
 */
#include "engine/TransientsModule.h"
#include "engine/BandSplit.h"
#include "engine/Parameters.h"
#include "engine/FastMath.h"

#include <algorithm>

#include <cmath>

namespace kaldra
{
namespace
{
    // Band time constants shorten from low to high so a kick's body is not chopped and hats stay crisp.
    const TransientGainFollower::Timing bandTiming[TransientsModule::numBands] = {
        { 0.013, 0.0003, 0.030, 0.020, 0.400 },
        { 0.003, 0.0003, 0.014, 0.020, 0.220 },
        { 0.0008, 0.0003, 0.007, 0.020, 0.120 },
    };
} // namespace

TransientsModule::TransientsModule()
{
    crossover.reset();
}

void TransientsModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    params.xover1.bind (state, Param::trXover1);
    params.xover2.bind (state, Param::trXover2);
    for (int k = 0; k < numBands; ++k)
    {
        params.attack[k].bind (state, trBandParams[(size_t) k].attack);
        params.sustain[k].bind (state, trBandParams[(size_t) k].sustain);
    }
    params.chan.bind (state, Param::trChan);
}

void TransientsModule::prepare (double newSampleRate, int maxBlockSize)
{
    // Audio is worked through in chunks of fixed length, so no buffer depends on the block size.
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    crossover.prepare (sampleRate);
    for (int k = 0; k < numBands; ++k)
    {
        followers[k].prepare (sampleRate, bandTiming[k]);
        bandGainDb[k].store (0.0f);
    }
}

// Settings and the published bandGainDb values stay as they are.
void TransientsModule::reset() noexcept
{
    crossover.clearState();
    for (auto& f : followers)
        f.restart();
}

void TransientsModule::updateFromParameters() noexcept
{
    setCrossover (params.xover1.get(), params.xover2.get());
    // Percent to signed fraction: -50 becomes -0.5.
    for (int k = 0; k < numBands; ++k)
        setBandAmounts (k, params.attack[k].get() * 0.01f, params.sustain[k].get() * 0.01f);
    setChannelMode (params.chan.choice());
}

void TransientsModule::setBandAmounts (int band, float attack, float sustain) noexcept
{
    if (band < 0 || band >= numBands)
        return;
    attackAmount[band] = attack;
    sustainAmount[band] = sustain;
}

// Mode 1 processes the first channel alone, 2 the second alone, any other value both. A channel
// left out also has no say in the detection.
void TransientsModule::setChannelMode (int mode) noexcept
{
    processFirst = mode != 2;
    processSecond = mode != 1;
}

// Over a chunk: only the followers' envelopes go sample by sample (the three bands side by side),
// the level and gain maths around them vectorises.
void TransientsModule::processChunk (float* first, float* second, int n, float* blockValue) noexcept
{
    const std::uint32_t firstMask = fastmath::magnitudeMask (processFirst), secondMask = fastmath::magnitudeMask (processSecond);
    // The callback's g holds three things in turn: the detected level, the follower's gain in dB,
    // and finally the linear gain handed back to the splitter. The small offset added to the level
    // keeps it above zero in silence.
    processBandsInChunk<chunkLength> (
        crossover, first, second, n, processFirst, processSecond,
        [&] (const float (&b1)[numBands][chunkLength], const float (&b2)[numBands][chunkLength], float (&g)[numBands][chunkLength]) {
            // Linked detection: both channels of a band share one gain.
            for (int k = 0; k < numBands; ++k)
                for (int i = 0; i < n; ++i)
                    g[k][i] = std::max (fastmath::magnitudeOrZero (b1[k][i], firstMask), fastmath::magnitudeOrZero (b2[k][i], secondMask)) + 1e-7f;
            TransientGainFollower* const each[numBands] { &followers[0], &followers[1], &followers[2] };
            float* const levels[numBands] { g[0], g[1], g[2] };
            TransientGainFollower::processBlocks (each, levels, n, attackAmount, sustainAmount);

            for (int k = 0; k < numBands; ++k)
            {
                // Picks up the extreme of the earlier chunks. Magnitudes are compared but the sign
                // is kept, so -6 dB followed by +4 dB leaves -6.
                float value = blockValue[k];
                for (int i = 0; i < n; ++i)
                    value = std::abs (g[k][i]) > std::abs (value) ? g[k][i] : value;
                blockValue[k] = value;

                // Has to follow the search above, which needs the values still in dB.
                for (int i = 0; i < n; ++i)
                    g[k][i] = fastmath::decibelsToGain (g[k][i]);
            }
        });
}

void TransientsModule::process (float* first, float* second, int n) noexcept
{
    // Collects across all chunks, so the atomics are touched once per block and not per chunk.
    float blockValue[numBands] {};
    for (int start = 0; start < n; start += chunkLength)
        processChunk (first + start, second + start, std::min (chunkLength, n - start), blockValue);

    // A weaker block leaves the stored gain alone, so a short peak remains until the editor takes
    // it.
    for (int k = 0; k < numBands; ++k)
        if (std::abs (blockValue[k]) > std::abs (bandGainDb[k].load()))
            bandGainDb[k].store (blockValue[k]);
}
} // namespace kaldra
