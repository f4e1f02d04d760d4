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
    startAtFirstLevels = true;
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

void DynamicsModule::process (float* first, float* second, int n) noexcept
{
    float blockMax[numBands] {};
    for (int start = 0; start < n; start += chunkLength)
        processChunk (first + start, second + start, std::min (chunkLength, n - start), blockMax);
    for (int k = 0; k < numBands; ++k)
        publishPeak (gainReductionDb[k], blockMax[k]);
}

// Band by band over a chunk, so only the envelope runs sample by sample: the detector's dB level and
// static curve before it and the gain after it are free of state and vectorise.
void DynamicsModule::processChunk (float* first, float* second, int n, float* blockMax) noexcept
{
    const std::uint32_t firstMask = fastmath::magnitudeMask (processFirst), secondMask = fastmath::magnitudeMask (processSecond);
    processBandsInChunk<chunkLength> (crossover, first, second, n, processFirst, processSecond,
                                      [&] (int k, const float* in1, const float* in2, float* level) {
                                          auto& band = bands[k];
                                          for (int i = 0; i < n; ++i)
                                          {
                                              const float e = std::max (fastmath::magnitudeOrZero (in1[i], firstMask), fastmath::magnitudeOrZero (in2[i], secondMask));
                                              level[i] = staticReduction (fastmath::amplitudeToDb (e) - band.threshold, band.slope, knee);
                                          }
                                          if (startAtFirstLevels)
                                          {
                                              // Switched in on running audio: start at the reduction its first samples ask for
                                              // rather than attacking them as if they had just begun.
                                              float start = 0.0f;
                                              for (int i = 0; i < n; ++i)
                                                  start = std::max (start, level[i]);
                                              band.envelope.value = start;
                                          }
                                          float peak = blockMax[k];
                                          for (int i = 0; i < n; ++i)
                                          {
                                              level[i] = band.envelope.process (level[i]);
                                              peak = std::max (peak, level[i]);
                                          }
                                          blockMax[k] = peak;

                                          for (int i = 0; i < n; ++i)
                                              level[i] = fastmath::decibelsToGain (-level[i]) * band.makeup * mix + (1.0f - mix);
                                      });
    startAtFirstLevels = false;
}
} // namespace kaldra
