/*
 * Splits each stereo sample into three bands, scales each band's side signal by its width gain and
 * rebuilds left and right from the summed mid and side. Settings reach the audio loop only through
 * applySettings, which turns them into gains and filter coefficients. After prepare it must run
 * before process, so that the filters match the new rate.
 */
#include "engine/ImagerModule.h"

#include "engine/Parameters.h"

namespace kaldra
{
ImagerModule::ImagerModule()
{
    crossover.reset();
}

void ImagerModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    params.xover1.bind (state, Param::imgXover1);
    params.xover2.bind (state, Param::imgXover2);
    for (int k = 0; k < numBands; ++k)
        params.width[k].bind (state, imgWidthParams[(size_t) k]);
    params.monoOn.bind (state, Param::imgMonoOn);
    params.monoFreq.bind (state, Param::imgMonoFreq);
}

void ImagerModule::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    crossover.prepare (sampleRate);
    sideHighPass[0].clearState();
    sideHighPass[1].clearState();
    // No real frequency equals -1, so the next applySettings redesigns the high-pass even if the
    // setting is unchanged; its coefficients depend on the sample rate.
    cachedMonoFreq = -1.0f;
}

void ImagerModule::reset() noexcept
{
    crossover.clearState();
    sideHighPass[0].clearState();
    sideHighPass[1].clearState();
}

void ImagerModule::updateFromParameters() noexcept
{
    Settings s;
    s.xover1 = params.xover1.get();
    s.xover2 = params.xover2.get();
    for (int k = 0; k < numBands; ++k)
        s.widthPercent[k] = params.width[k].get();
    s.monoOn = params.monoOn.isOn();
    s.monoFreq = params.monoFreq.get();
    applySettings (s);
}

float ImagerModule::sideGainForWidth (float widthPercent) noexcept
{
    // -100 % gives 0, 0 % gives 1 and 100 % gives 2; values beyond that are clamped.
    return juce::jlimit (0.0f, 2.0f, 1.0f + widthPercent * 0.01f);
}

void ImagerModule::applySettings (const Settings& s) noexcept
{
    crossover.setFrequencies (s.xover1, s.xover2);
    for (int k = 0; k < numBands; ++k)
        sideGain[k] = sideGainForWidth (s.widthPercent[k]);

    // Redesigned even while mono is off, so switching it on needs no redesign.
    if (! (s.monoFreq == cachedMonoFreq))
    {
        cachedMonoFreq = s.monoFreq;
        const auto hp = designBiquad (FilterType::lowCut, sampleRate, juce::jmin ((double) s.monoFreq, 0.49 * sampleRate), butterworthQ, 0.0);
        // Two identical Butterworth sections in series make the fourth-order slope, 6 dB down at
        // the mono frequency.
        sideHighPass[0].setCoefficients (hp);
        sideHighPass[1].setCoefficients (hp);
    }
    monoOn = s.monoOn;
}

void ImagerModule::process (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float l[numBands], r[numBands];
        crossover.splitStereo (left[i], right[i], l, r);
        float side = (l[0] - r[0]) * 0.5f * sideGain[0]
                   + (l[1] - r[1]) * 0.5f * sideGain[1]
                   + (l[2] - r[2]) * 0.5f * sideGain[2];
        if (monoOn)
            side = sideHighPass[1].process (sideHighPass[0].process (side));
        // Mid takes no width gain, so left + right stays 2 x mid at any width.
        const float mid = (l[0] + r[0]) * 0.5f + (l[1] + r[1]) * 0.5f + (l[2] + r[2]) * 0.5f;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}
} // namespace kaldra
