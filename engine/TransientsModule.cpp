/*
 * Splits each sample pair into three bands, scales each band by its own changing gain and sums the
 * bands again. Parameters arrive once per block, with percentages turned into fractions; process
 * then works per sample through crossover, level detection, follower and gain. prepare comes
 * first, since it gives the crossover and followers their sample rate. Follower state is kept per
 * band, not per channel.
 */
#include "engine/TransientsModule.h"
#include "engine/Parameters.h"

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
    params.xover1.bind (state, ParamID::trXover1, 150.0f);
    params.xover2.bind (state, ParamID::trXover2, 4000.0f);
    for (int k = 0; k < numBands; ++k)
    {
        params.attack[k].bind (state, trBandParamID (k, "attack"), 0.0f);
        params.sustain[k].bind (state, trBandParamID (k, "sustain"), 0.0f);
    }
    params.chan.bind (state, ParamID::trChan, 0.0f);
}

void TransientsModule::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    crossover.prepare (sampleRate);
    for (int k = 0; k < numBands; ++k)
    {
        followers[k].prepare (sampleRate, bandTiming[k]);
        bandGainDb[k].store (0.0f);
    }
}

void TransientsModule::updateFromParameters() noexcept
{
    setCrossover (params.xover1.get(), params.xover2.get());
    for (int k = 0; k < numBands; ++k)
        setBandAmounts (k, params.attack[k].get() * 0.01f, params.sustain[k].get() * 0.01f);
    setChannelMode (params.chan.choice());
}

void TransientsModule::setBandAmounts (int band, float attack, float sustain) noexcept
{
    // Other bands are ignored, so the writes stay inside the arrays.
    if (band < 0 || band >= numBands)
        return;
    attackAmount[band] = attack;
    sustainAmount[band] = sustain;
}

void TransientsModule::setChannelMode (int mode) noexcept
{
    // Mode 1 shapes only the first channel, mode 2 only the second, and other values both.
    processFirst = mode != 2;
    processSecond = mode != 1;
}

void TransientsModule::process (float* first, float* second, int n) noexcept
{
    float blockValue[numBands] {};

    for (int i = 0; i < n; ++i)
    {
        float b1[numBands], b2[numBands];
        // A channel that is switched off is split too: its bands are summed at unity gain below,
        // so it takes the same crossover path as a shaped one.
        crossover.splitStereo (first[i], second[i], b1, b2);
        float out1 = 0.0f, out2 = 0.0f;

        for (int k = 0; k < numBands; ++k)
        {
            // Linked detection: both channels of a band share one gain.
            const float s = std::max (processFirst ? std::abs (b1[k]) : 0.0f, processSecond ? std::abs (b2[k]) : 0.0f) + 1e-7f;
            // Silence enters as 1e-7, about -140 dB, rather than zero.
            const float g = followers[k].process (s, attackAmount[k], sustainAmount[k]);
            // Magnitudes are compared but the sign is stored, so -6 dB replaces +4 dB.
            if (std::abs (g) > std::abs (blockValue[k]))
                blockValue[k] = g;

            // The constant is ln(10)/20, so 6 dB gives about 1.995; a NaN gain fails the test and
            // gives 0.
            const float a = g > -100.0f ? std::exp (g * 0.11512925f) : 0.0f; // 10^(g/20)
            out1 += processFirst ? b1[k] * a : b1[k];
            out2 += processSecond ? b2[k] * a : b2[k];
        }
        first[i] = out1;
        second[i] = out2;
    }

    for (int k = 0; k < numBands; ++k)
        if (std::abs (blockValue[k]) > std::abs (bandGainDb[k].load()))
            bandGainDb[k].store (blockValue[k]);
}
} // namespace kaldra
