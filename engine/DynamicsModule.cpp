#include "engine/DynamicsModule.h"

#include "engine/Parameters.h"

#include <cmath>

namespace kaldra
{
namespace
{
    inline void raiseTo (std::atomic<float>& target, float value) noexcept
    {
        if (value > target.load())
            target.exchange (value);
    }
} // namespace

DynamicsModule::DynamicsModule()
{
    crossover.reset();
}

void DynamicsModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    const Settings defaults;
    params.xover1.bind (state, ParamID::dynXover1, defaults.xover1);
    params.xover2.bind (state, ParamID::dynXover2, defaults.xover2);
    params.knee.bind (state, ParamID::dynKnee, defaults.kneeDb);
    params.mix.bind (state, ParamID::dynMix, defaults.mixPercent);
    params.chan.bind (state, ParamID::dynChan, (float) defaults.channel);
    for (int k = 0; k < numBands; ++k)
    {
        const auto& d = defaults.bands[k];
        auto& b = params.bands[k];
        b.thresh.bind (state, dynBandParamID (k, "thresh"), d.thresholdDb);
        b.ratio.bind (state, dynBandParamID (k, "ratio"), d.ratio);
        b.attack.bind (state, dynBandParamID (k, "attack"), d.attackMs);
        b.release.bind (state, dynBandParamID (k, "release"), d.releaseMs);
        b.gain.bind (state, dynBandParamID (k, "gain"), d.makeupDb);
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
        b.slope = 1.0f - 1.0f / in.ratio;
        b.envelope.attack = std::exp (-1.0f / (in.attackMs * 0.001f * fs));
        b.envelope.release = std::exp (-1.0f / (in.releaseMs * 0.001f * fs));
        b.makeup = decibelsToGain (in.makeupDb);
    }
    processFirst = s.channel != 2;
    processSecond = s.channel != 1;
}

float DynamicsModule::staticReduction (float over, float slope, float kneeDb) noexcept
{
    if (kneeDb > 0.0f && kneeDb >= 2.0f * std::abs (over))
    {
        const float x = over + kneeDb * 0.5f;
        return slope * x * x / (2.0f * kneeDb);
    }
    return over > 0.0f ? slope * over : 0.0f;
}

void DynamicsModule::process (float* first, float* second, int n) noexcept
{
    float blockMax[numBands] {};
    for (int i = 0; i < n; ++i)
    {
        float in1[numBands], in2[numBands];
        crossover.splitStereo (first[i], second[i], in1, in2);
        float out1 = 0.0f, out2 = 0.0f;

        for (int k = 0; k < numBands; ++k)
        {
            auto& band = bands[k];
            const float e = juce::jmax (processFirst ? std::abs (in1[k]) : 0.0f, processSecond ? std::abs (in2[k]) : 0.0f);
            const float x = e > 0.0f ? juce::jmax (20.0f * std::log10 (e), -120.0f) : -120.0f;
            const float r = staticReduction (x - band.threshold, band.slope, knee);
            const float env = band.envelope.process (r);
            blockMax[k] = juce::jmax (blockMax[k], env);

            const float g = decibelsToGain (-env);
            const float a = g * band.makeup * mix + (1.0f - mix);
            out1 += processFirst ? in1[k] * a : in1[k];
            out2 += processSecond ? in2[k] * a : in2[k];
        }
        first[i] = out1;
        second[i] = out2;
    }
    for (int k = 0; k < numBands; ++k)
        raiseTo (gainReductionDb[k], blockMax[k]);
}
} // namespace kaldra
