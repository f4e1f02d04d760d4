#include "engine/ExciterModule.h"

#include "engine/FastMath.h"
#include "engine/Parameters.h"

#include <cmath>

namespace kaldra
{
ExciterModule::ExciterModule()
{
    crossover.reset();
}

void ExciterModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    params.xover1.bind (state, Param::excXover1);
    params.xover2.bind (state, Param::excXover2);
    params.mix.bind (state, Param::excMix);
    params.chan.bind (state, Param::excChan);
    for (int k = 0; k < numBands; ++k)
    {
        params.amount[k].bind (state, excBandParams[(size_t) k].amount);
        params.mode[k].bind (state, excBandParams[(size_t) k].mode);
    }
}

void ExciterModule::prepare (double sampleRate, int maxBlockSize)
{
    stage.prepare (1, sampleRate, maxBlockSize);
    refresh.forget();
    workingRate = 2.0 * sampleRate;
    crossover.prepare (workingRate);
    // An 8 Hz corner at the working rate.
    dcCoefficient = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 8.0 / workingRate);
    clearHistory();
}

void ExciterModule::clearHistory() noexcept
{
    crossover.clearState();
    for (int c = 0; c < 2; ++c)
        dcPreviousInput[c] = dcPreviousOutput[c] = 0.0f;
}

void ExciterModule::reset() noexcept
{
    stage.reset();
    clearHistory();
}

void ExciterModule::updateFromParameters() noexcept
{
    Settings s;
    s.xover1 = params.xover1.get();
    s.xover2 = params.xover2.get();
    s.mixPercent = params.mix.get();
    s.channel = params.chan.choice();
    for (int k = 0; k < numBands; ++k)
    {
        s.amountPercent[k] = params.amount[k].get();
        s.mode[k] = params.mode[k].choice();
    }
    if (refresh.changed (s))
        applySettings (s);
}

void ExciterModule::applySettings (const Settings& s) noexcept
{
    crossover.setFrequencies (s.xover1, s.xover2);
    mix = s.mixPercent * 0.01f;
    for (int k = 0; k < numBands; ++k)
    {
        amount[k] = s.amountPercent[k] * 0.01f;
        // 100 % drives the curve 12 dB harder.
        drive[k] = decibelsToGain (0.12f * s.amountPercent[k]);
        blend[k] = amount[k] * mix;
        mode[k] = s.mode[k];
    }
    processFirst = s.channel != 2;
    processSecond = s.channel != 1;
}

float ExciterModule::saturate (int curve, float e) noexcept
{
    switch (curve)
    {
        case warm:
            return tanhFloat (e);
        case tube:
        {
            // Negative half-waves see 1.6 times the drive; a select instead of a branch, since
            // the sign of programme material is unpredictable (x 1 and / 1 are exact).
            const float k = e >= 0.0f ? 1.0f : 1.6f;
            return tanhFloat (k * e) / k;
        }
        case tape:
            return std::atan (1.5707963f * e) * 0.63661975f;
        default:
        {
            const float c = juce::jlimit (-1.0f, 1.0f, e);
            return (c - c * c * c / 3.0f) * 1.5f;
        }
    }
}

float ExciterModule::processSample (int channel, float x) noexcept
{
    float band[numBands];
    crossover.split (channel & 1, x, band[0], band[1], band[2]);
    return shapeAndSum (channel & 1, band);
}

float ExciterModule::shapeAndSum (int c, const float* band) noexcept
{
    const bool on = c == 0 ? processFirst : processSecond;
    float sum = 0.0f;
    for (int k = 0; k < numBands; ++k)
    {
        float b = band[k];
        if (on && amount[k] > 0.0f)
        {
            // Dividing by the drive keeps the band's small-signal level: the amount sets how much
            // of the curve's harmonics is blended in, not the level.
            const float y = saturate (mode[k], drive[k] * b);
            b += (y / drive[k] - b) * blend[k];
        }
        sum += b;
    }

    const float out = sum - dcPreviousInput[c] + dcCoefficient * dcPreviousOutput[c];
    dcPreviousInput[c] = sum;
    dcPreviousOutput[c] = out;
    return out;
}

void ExciterModule::process (float* first, float* second, int n, bool switchOn) noexcept
{
    stage.processPairs (
        first, second, n, switchOn && processFirst, switchOn && processSecond,
        [this] (float* a, float* b, int count) noexcept {
            // Both channels split side by side; each gets what processSample gives it.
            for (int i = 0; i < count; ++i)
            {
                float bandsA[numBands], bandsB[numBands];
                crossover.splitStereo (a[i], b[i], bandsA, bandsB);
                a[i] = shapeAndSum (0, bandsA);
                b[i] = shapeAndSum (1, bandsB);
            }
        },
        [this] { clearHistory(); });
}
} // namespace kaldra
