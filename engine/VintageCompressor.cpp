/*
 * Turns the louder of two channels into one gain reduction in dB and applies it equally to both,
 * so the stereo image stays put. Samples pass through a sidechain filter, a peak or RMS level, a
 * static curve and an attack/release envelope before gain, colour, makeup and mix. Settings arrive
 * through updateFromParameters, which must run after prepare because the coefficients depend on
 * the sample rate. A model change is noticed at the start of process, where the running state is
 * carried over. Smoothing coefficients here weigh the old value: near 1 is slow, 0 is immediate.
 */
#include "engine/VintageCompressor.h"
#include "engine/Parameters.h"

#include "engine/EnvelopeFollower.h"
#include "engine/Levels.h"

#include <cmath>

namespace kaldra
{
namespace
{
    inline float timeCoeff (double seconds, double sampleRate) noexcept { return timeConstantCoefficient (seconds, sampleRate); }
} // namespace

void VintageCompressor::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    params.mode.bind (state, Param::vcMode);
    params.thresh.bind (state, Param::vcThresh);
    params.ratio.bind (state, Param::vcRatio);
    params.attack.bind (state, Param::vcAttack);
    params.release.bind (state, Param::vcRelease);
    params.makeup.bind (state, Param::vcMakeup);
    params.mix.bind (state, Param::vcMix);
    params.hpf.bind (state, Param::vcHpf);
    params.chan.bind (state, Param::vcChan);
}

void VintageCompressor::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    refresh.forget();
    reset();
    rmsCoeff = timeCoeff (0.01, sampleRate);
    // Feedback of the one-pole DC blocker in process, with its corner at 8 Hz: about 0.99895 at 48
    // kHz.
    dcCoeff = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 8.0 / sampleRate);
    // Shared by the colour fade and the gain glide: 1/384 a sample at 48 kHz, so both last 8 ms.
    colourStep = (float) (1.0 / (0.008 * sampleRate));
    // No real frequency equals -1, so the next update redesigns the filter for the new rate even
    // if the setting is unchanged.
    sidechainHz = -1.0f;
    gainReductionDb.store (0.0f);
}

void VintageCompressor::reset() noexcept
{
    for (auto& s : sidechain)
        s.clearState();
    envelopeDb = glueDb = rmsState = 0.0f;
    for (int c = 0; c < 2; ++c)
        previousReduced[c] = previousColoured[c] = previousDcOut[c] = 0.0f;
    // With no model owning the state, the next process call adopts the current one without a
    // glide; colourAmount is set there too.
    runningModel = -1;
    appliedDb = gainFromDb = 0.0f;
    gainGlide = 1.0f;
    primeRemaining = 0;
}

void VintageCompressor::restart() noexcept
{
    reset();
    startPriming();
}

void VintageCompressor::startPriming() noexcept
{
    // 48 samples at 48 kHz, and at least one, so very low rates still prime.
    primeRemaining = std::max (1, (int) (0.001 * sampleRate));
    primePeak = 0.0f;
}

void VintageCompressor::carryStateInto (int newModel) noexcept
{
    if (runningModel < 0)
    {
        colourAmount = newModel == variMu ? 1.0f : 0.0f;
        runningModel = newModel;
        return;
    }
    // The new model's detectors start at the level playing now, and the reduction glides from the
    // one applied so far over 8 ms, so a model change does not step the gain or the waveform.
    gainFromDb = appliedDb;
    gainGlide = 0.0f;
    startPriming();
    // Seeds the DC blocker from the last reduced sample so the colour path continues from the
    // plain signal. If an earlier colour fade has not ended, that filter is still running and its
    // state must stay.
    if (newModel == variMu && colourAmount <= 0.0f)
    {
        const float depth = std::min (0.02f * envelopeDb, 0.25f);
        for (int c = 0; c < 2; ++c)
        {
            const float y = previousReduced[c];
            previousColoured[c] = depth * y * y + y;
            previousDcOut[c] = y;
        }
    }
    runningModel = newModel;
}

// The quadratic knee meets the straight line at both ends. With slope 0.75 and knee 6, a level at
// the threshold gives 0.75 * 9 / 12 = 0.56 dB, and 3 dB over gives 2.25 dB, the same as 0.75 * 3.
// Silence is floored at -120 dB to keep zero out of the logarithm.
float VintageCompressor::reductionDb (float level, float slope, float knee) const noexcept
{
    const float levelDb = level > 0.0f ? std::max (20.0f * std::log10 (level), -120.0f) : -120.0f;
    const float over = levelDb - threshold;
    float r = 0.0f;
    if (knee >= 2.0f * std::abs (over))
        r = slope * (over + knee * 0.5f) * (over + knee * 0.5f) / (2.0f * knee);
    else if (over > 0.0f)
        r = slope * over;
    return model == variMu ? r * 1.6f : r;
}

void VintageCompressor::primeWith (float a, float b) noexcept
{
    // Switched in on running audio: through the first millisecond the detectors sit at the level
    // heard so far rather than attacking it as if it had just begun. Sample by sample, so the
    // host's call sizes do not matter.
    primePeak = std::max ({ primePeak, processFirst ? std::abs (a) : 0.0f, processSecond ? std::abs (b) : 0.0f });
    // Half the squared peak is a sine's mean square, so the RMS path, which scales by the square
    // root of 2, reads primePeak back.
    rmsState = 0.5f * primePeak * primePeak;
    envelopeDb = glueDb = reductionDb (primePeak, 1.0f - 1.0f / ratio, kneeWidth);
    --primeRemaining;
}

void VintageCompressor::updateFromParameters() noexcept
{
    // The order here must match the indices passed to update and setChannelMode below.
    const std::array<float, 9> raw { params.mode.get(), params.thresh.get(), params.ratio.get(),
                                     params.attack.get(), params.release.get(), params.makeup.get(),
                                     params.mix.get(), params.hpf.get(), params.chan.get() };
    if (! refresh.changed (raw))
        return;
    update ((int) raw[0], raw[1], raw[2], raw[3], raw[4], raw[5], raw[6], raw[7]);
    setChannelMode ((int) raw[8]);
}

void VintageCompressor::update (int mode, float thresholdDb, float newRatio, float attackMs, float releaseMs,
                                float makeupDb, float mixPercent, float newSidechainHz) noexcept
{
    // Set first, since the knee width and the attack floor below depend on it.
    model = juce::jlimit (0, 2, mode);
    threshold = thresholdDb;
    ratio = newRatio;
    kneeWidth = model == glue ? 6.0f : (model == opto ? 12.0f : 24.0f);

    // The optical cell cannot react faster than 8 ms.
    const double a = (model == opto && attackMs < 8.0f) ? 8.0 : (double) attackMs;
    attackCoeff = timeCoeff (a * 0.001, sampleRate);
    const double r = releaseMs * 0.001;
    releaseCoeff = timeCoeff (r, sampleRate);
    // Opto's two release speeds: a 100 ms setting gives 25 ms and 500 ms. Glue's slow detector
    // also falls at the slower one.
    fastReleaseCoeff = timeCoeff (0.25 * r, sampleRate);
    slowReleaseCoeff = timeCoeff (5.0 * r, sampleRate);
    coeff400ms = timeCoeff (0.4, sampleRate);
    makeupGain = decibelsToGain (makeupDb);
    mix = mixPercent * 0.01f;

    if (newSidechainHz != sidechainHz)
    {
        sidechainHz = newSidechainHz;
        // The corner is held below Nyquist, at most 21609 Hz at 44.1 kHz.
        const auto c = designBiquad (FilterType::lowCut, sampleRate, std::min ((double) newSidechainHz, 0.49 * sampleRate), 0.71, 0.0);
        for (auto& s : sidechain)
            s.setCoefficients (c);
    }
}

void VintageCompressor::setChannelMode (int mode) noexcept
{
    // Mode 1 leaves the second channel untouched and mode 2 the first; other values process both.
    processFirst = mode != 2;
    processSecond = mode != 1;
}

void VintageCompressor::process (float* first, float* second, int n) noexcept
{
    if (model != runningModel)
        carryStateInto (model);

    float* const x[2] = { first, second };
    const bool processed[2] = { processFirst, processSecond };
    const bool rmsDetect = model != glue;
    const float slope = 1.0f - 1.0f / ratio;
    const float w = kneeWidth;
    // Vari-Mu's colouring comes and goes over 8 ms when the model changes.
    const float colourTarget = model == variMu ? 1.0f : 0.0f;
    float blockMax = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // Priming reads both pointers, so both must be valid even when one channel is skipped.
        if (primeRemaining > 0)
            primeWith (first[i], second[i]);
        float f = 0.0f;
        for (int c = 0; c < 2; ++c)
        {
            if (! processed[c])
                continue;
            // Vari-Mu listens to its own output (feedback detection).
            const float source = model == variMu ? previousReduced[c] : x[c][i];
            const float level = std::abs (sidechain[c].process (source));
            if (level > f) // a NaN compares false and so counts as 0
                f = level;
        }

        if (rmsDetect)
        {
            const float sq = f * f;
            rmsState = sq + (rmsState - sq) * rmsCoeff;
            // Scaled so a steady sine reads as its peak, which keeps the threshold comparable with
            // Glue's peak detection.
            f = std::sqrt (rmsState) * 1.4142135f;
        }

        const float r = reductionDb (f, slope, w);

        // Opto lets go quickly until 3 dB of reduction remains, then trails off slowly.
        float c;
        if (r > envelopeDb)
            c = attackCoeff;
        else if (model == opto)
            c = envelopeDb > 3.0f ? fastReleaseCoeff : slowReleaseCoeff;
        else
            c = releaseCoeff;
        envelopeDb = r + (envelopeDb - r) * c;

        float g = envelopeDb;
        if (model == glue)
        {
            // A slow second detector keeps some reduction between hits.
            glueDb = envelopeDb + (glueDb - envelopeDb) * (envelopeDb > glueDb ? coeff400ms : slowReleaseCoeff);
            // After a long passage at 6 dB, the reduction falls no lower than 3 dB at first, and
            // that floor then decays.
            g = std::max (envelopeDb, 0.5f * glueDb);
        }

        if (gainGlide < 1.0f)
        {
            gainGlide = std::min (gainGlide + colourStep, 1.0f);
            // A smoothstep with no slope at either end: halfway from 4 to 8 dB it gives 6 dB.
            g = gainFromDb + (g - gainFromDb) * gainGlide * gainGlide * (3.0f - 2.0f * gainGlide);
        }
        // Stored after the glide, so another model change midway starts from the reduction really
        // applied.
        appliedDb = g;
        blockMax = std::max (blockMax, g);
        if (colourAmount != colourTarget)
            colourAmount = colourAmount < colourTarget ? std::min (colourAmount + colourStep, colourTarget)
                                                       : std::max (colourAmount - colourStep, colourTarget);
        const float gain = decibelsToGain (-g);
        // Colour deepens with reduction: 0.2 at 10 dB, capped at 0.25 from 12.5 dB.
        const float depth = std::min (0.02f * g, 0.25f);

        for (int ch = 0; ch < 2; ++ch)
        {
            if (! processed[ch])
                continue;
            const float in = x[ch][i];
            float y = in * gain;
            // Taken before colour and makeup, so neither feeds Vari-Mu's detector. Kept up to date
            // in the other models too, ready for a switch.
            previousReduced[ch] = y;
            if (colourAmount > 0.0f)
            {
                // The squared term adds even harmonics but also an offset, which the DC blocker on
                // the next line removes.
                const float u = depth * y * y + y;
                const float coloured = previousDcOut[ch] * dcCoeff + (u - previousColoured[ch]);
                previousColoured[ch] = u;
                previousDcOut[ch] = coloured;
                const float blend = colourAmount * colourAmount * (3.0f - 2.0f * colourAmount);
                y = colourAmount >= 1.0f ? coloured : y + (coloured - y) * blend;
            }
            // Makeup acts on the wet signal alone; at mix 0 the input comes through at its own
            // level.
            x[ch][i] = in + (y * makeupGain - in) * mix;
        }
    }

    publishPeak (gainReductionDb, blockMax);
}
} // namespace kaldra
