/*
 * Adds harmonics in three frequency bands by passing each band through a saturating curve and
 * blending the result back in. updateFromParameters gathers plain values, and applySettings turns
 * a changed set into the drives, blends and channel flags the audio path reads. process hands the
 * oversampled stage a callback that feeds processChunk: split, shape, sum, remove DC. Crossover
 * and DC-blocker states carry over from chunk to chunk, so prepare has to set their rate and clear
 * them first.
 */
#include "engine/ExciterModule.h"

#include "engine/BandSplit.h"
#include "engine/FastMath.h"
#include "engine/Parameters.h"

#include <cmath>

namespace kaldra
{
ExciterModule::ExciterModule()
{
    // The sections hold identity coefficients until applySettings designs real ones.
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
    // crossover.prepare below only marks its frequencies as stale; the redesign is reached through
    // applySettings. Without this, unchanged parameters would leave the filters designed for the
    // old rate.
    refresh.forget();
    // A 48 kHz host rate gives 96000 here and a DC coefficient of about 0.99948 below.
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
        // The amount acts twice, as drive and as blend: 50 % with an 80 % mix gives 6 dB of drive
        // and a blend of 0.4.
        blend[k] = amount[k] * mix;
        mode[k] = s.mode[k];
    }
    // Choice 1 shapes the first channel only, 2 the second only, and any other value both.
    processFirst = s.channel != 2;
    processSecond = s.channel != 1;
}

template <int curve>
float ExciterModule::curveOf (float e) noexcept
{
    if constexpr (curve == warm)
    {
        return fastmath::tanh (e);
    }
    else if constexpr (curve == tube)
    {
        // Negative half-waves see 1.6 times the drive; a select instead of a branch, since
        // the sign of programme material is unpredictable (x 1 and / 1 are exact).
        const float k = e >= 0.0f ? 1.0f : 1.6f;
        // The negative side levels off at -1 / 1.6 = -0.625, the positive at 1. This asymmetry
        // adds even harmonics and an offset, which the DC blocker in processChunk takes out.
        return fastmath::tanh (k * e) / k;
    }
    else if constexpr (curve == tape)
    {
        // 2/pi times atan (pi/2 x e): slope one at zero and limits of +-1.
        return std::atan (1.5707963f * e) * 0.63661975f;
    }
    else
    {
        const float c = juce::jlimit (-1.0f, 1.0f, e);
        // At the clamp this reads (1 - 1/3) x 1.5 = 1 with zero slope, so the curve meets its flat
        // top without a corner.
        return (c - c * c * c / 3.0f) * 1.5f;
    }
}

float ExciterModule::saturate (int curve, float e) noexcept
{
    switch (curve)
    {
        case warm: return curveOf<warm> (e);
        case tube: return curveOf<tube> (e);
        case tape: return curveOf<tape> (e);
        default: return curveOf<retro> (e);
    }
}

template <int curve>
void ExciterModule::shapeBandAs (float* band, int n, float bandDrive, float bandBlend) noexcept
{
    // Dividing by the drive keeps the band's small-signal level: the amount sets how much of the
    // curve's harmonics is blended in, not the level.
    for (int i = 0; i < n; ++i)
    {
        const float y = curveOf<curve> (bandDrive * band[i]);
        // With warm, drive 2, blend 0.5 and a sample of 0.5: tanh (1) / 2 = 0.381, so the sample
        // becomes 0.440.
        band[i] += (y / bandDrive - band[i]) * bandBlend;
    }
}

void ExciterModule::shapeBand (int k, float* band, int n) noexcept
{
    switch (mode[k])
    {
        case warm: shapeBandAs<warm> (band, n, drive[k], blend[k]); break;
        case tube: shapeBandAs<tube> (band, n, drive[k], blend[k]); break;
        case tape: shapeBandAs<tape> (band, n, drive[k], blend[k]); break;
        default: shapeBandAs<retro> (band, n, drive[k], blend[k]); break;
    }
}

void ExciterModule::processChunk (float* first, float* second, int n) noexcept
{
    float bandsA[numBands][chunkLength], bandsB[numBands][chunkLength];
    splitIntoBands (crossover, first, second, n, bandsA, bandsB);
    // Band by band, so each curve runs over a plain array and vectorises.
    for (int k = 0; k < numBands; ++k)
        if (amount[k] > 0.0f)
        {
            // A channel left unshaped still goes through the split, the sum and the DC blocker.
            if (processFirst)
                shapeBand (k, bandsA[k], n);
            if (processSecond)
                shapeBand (k, bandsB[k], n);
        }

    // Sum and DC blocker, both channels side by side so their recursions overlap.
    float inA = dcPreviousInput[0], outA = dcPreviousOutput[0], inB = dcPreviousInput[1], outB = dcPreviousOutput[1];
    for (int i = 0; i < n; ++i)
    {
        const float sumA = 0.0f + bandsA[0][i] + bandsA[1][i] + bandsA[2][i];
        const float sumB = 0.0f + bandsB[0][i] + bandsB[1][i] + bandsB[2][i];
        // A constant sum of 1 gives 1, then r, then r squared, and so decays to zero (r is
        // dcCoefficient).
        outA = sumA - inA + dcCoefficient * outA;
        outB = sumB - inB + dcCoefficient * outB;
        inA = sumA;
        inB = sumB;
        first[i] = outA;
        second[i] = outB;
    }
    dcPreviousInput[0] = inA;
    dcPreviousOutput[0] = outA;
    dcPreviousInput[1] = inB;
    dcPreviousOutput[1] = outB;
}

void ExciterModule::process (float* first, float* second, int n, bool switchOn) noexcept
{
    stage.processPairs (
        first, second, n, switchOn && processFirst, switchOn && processSecond,
        [this] (float* a, float* b, int count) noexcept {
            // The band arrays in processChunk hold chunkLength samples, so a count of 200 runs as
            // 64, 64, 64 and 8.
            for (int start = 0; start < count; start += chunkLength)
                processChunk (a + start, b + start, std::min (chunkLength, count - start));
        },
        [this] { clearHistory(); });
}
} // namespace kaldra
