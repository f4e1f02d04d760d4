/*
 * Runs audio through a series of bell filters at fixed centres, with gains that another thread can
 * replace at run time. publishGains stores a new set under a spin lock and raises a version
 * number; process first calls rebuildIfChanged, which compares that version and the amount with
 * the applied ones and redesigns the bells if either differs. Bells with almost no gain are left
 * off the active list, so they cost nothing per sample. designResponse and responseDb work out the
 * curve separately from gains passed in and touch no audio state.
 */
#include "engine/MatchEqModule.h"
#include "engine/Parameters.h"

#include <cmath>
#include <complex>

namespace kaldra
{
MatchEqModule::MatchEqModule() = default;

// Bells lie two thirds of an octave apart: k = 0 gives about 24.8 Hz, k = 8 gives 1000 Hz and k =
// 14 gives 16000 Hz.
float MatchEqModule::centreHz (int k) noexcept
{
    return 1000.0f * std::pow (2.0f, (float) (2 * k - 16) / 3.0f);
}

double MatchEqModule::responseDb (const float* gainsDb, float amount, double freqHz, double sampleRate) noexcept
{
    return responseDb (designResponse (gainsDb, amount, sampleRate), freqHz);
}

MatchEqModule::Response MatchEqModule::designResponse (const float* gainsDb, float amount, double sampleRate) noexcept
{
    Response r;
    // Written as a negation so a NaN rate is refused too; the empty result then reads as 0 dB.
    if (gainsDb == nullptr || ! (sampleRate > 0.0))
        return r;
    r.sampleRate = sampleRate;

    for (int k = 0; k < numBells; ++k)
    {
        const double fc = centreHz (k);
        // At 32 kHz the limit is 14400 Hz, so the 16 kHz bell drops out.
        if (! (std::abs (gainsDb[k]) > 0.01f) || ! (0.45 * sampleRate > fc))
            continue;

        // Dividing by 40 gives the square root of the linear gain, because the numerator uses a
        // and the denominator 1/a. For 6 dB at full amount a is about 1.41, and the centre gain a
        // * a about 2.
        const double a = std::pow (10.0, (double) gainsDb[k] * (double) amount / 40.0);
        const double w0 = 2.0 * juce::MathConstants<double>::pi * std::min (fc, 0.49 * sampleRate) / sampleRate;
        const double alpha = std::sin (w0) / (2.0 * bellQ);
        // Bells are packed without gaps, so i is not the bell number.
        const int i = r.count++;
        r.n0[i] = 1.0 + alpha * a;
        r.n1[i] = -2.0 * std::cos (w0); // the same middle coefficient above and below
        r.n2[i] = 1.0 - alpha * a;
        r.d0[i] = 1.0 + alpha / a;
        r.d2[i] = 1.0 - alpha / a;
    }
    return r;
}

double MatchEqModule::responseDb (const Response& bells, double freqHz) noexcept
{
    // Also keeps the division below away from the zero rate of an empty response.
    if (bells.count == 0)
        return 0.0;

    const double wz = 2.0 * juce::MathConstants<double>::pi * freqHz / bells.sampleRate;
    const double c1 = std::cos (wz), s1 = std::sin (wz), c2 = std::cos (2.0 * wz), s2 = std::sin (2.0 * wz);

    // Squared magnitudes multiply, so one logarithm serves every bell; each bell keeps its own
    // -180 dB floor as before.
    double product = 1.0;
    for (int i = 0; i < bells.count; ++i)
    {
        const double nr = bells.n0[i] + bells.n1[i] * c1 + bells.n2[i] * c2, ni = bells.n1[i] * s1 + bells.n2[i] * s2;
        const double dr = bells.d0[i] + bells.n1[i] * c1 + bells.d2[i] * c2, di = bells.n1[i] * s1 + bells.d2[i] * s2;
        // Fifteen bells at the floor give 1e-270, which a double still holds, so the logarithm
        // never sees zero.
        product *= std::max ((nr * nr + ni * ni) / (dr * dr + di * di), 1e-18);
    }
    return 10.0 * std::log10 (product);
}

void MatchEqModule::publishGains (const float* gainsDb) noexcept
{
    const juce::SpinLock::ScopedLockType lock (gainLock);
    for (int k = 0; k < numBells; ++k)
        publishedGains[k] = gainsDb[k];
    // Raised while the lock is held, so a reader inside the lock sees gains and version that
    // belong together.
    gainVersion.fetch_add (1);
}

void MatchEqModule::copyPublishedGains (float* destination) const noexcept
{
    const juce::SpinLock::ScopedLockType lock (gainLock);
    for (int k = 0; k < numBells; ++k)
        destination[k] = publishedGains[k];
}

void MatchEqModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    amountParam.bind (state, Param::matchAmount);
    channelParam.bind (state, Param::matchChan);
}

void MatchEqModule::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    for (auto& s : sections)
        s.clearState();
    // Published versions count up from 0 so -1 matches none, and the next process call redesigns
    // for the new rate.
    appliedVersion = -1;
    appliedAmount = -1.0f;
}

void MatchEqModule::reset() noexcept
{
    for (auto& s : sections)
        s.clearState();
}

void MatchEqModule::setChannelMode (int mode) noexcept
{
    // Mode 1 processes the first channel alone, mode 2 the second alone, other values both.
    processFirst = mode != 2;
    processSecond = mode != 1;
}

void MatchEqModule::updateFromParameters() noexcept
{
    setAmount (amountParam.get() * 0.01f);
    setChannelMode (channelParam.choice());
}

void MatchEqModule::rebuildIfChanged() noexcept
{
    const int version = gainVersion.load();
    if (version == appliedVersion && amount == appliedAmount)
        return;

    // One attempt per slice: if the designer holds the lock, keep the current filters.
    if (! gainLock.tryEnter())
        return;

    for (int k = 0; k < numBells; ++k)
        appliedGains[k] = publishedGains[k];
    // Read again under the lock, as a publication may have landed since the first load. After a
    // failed try neither marker moves, so the next call tries again.
    appliedVersion = gainVersion.load();
    appliedAmount = amount;
    gainLock.exit();

    // The design works from the private copy, so the lock is not held during it.
    numActive = 0;
    for (int k = 0; k < numBells; ++k)
    {
        const float r = amount * appliedGains[k];
        const float fc = centreHz (k);
        if (! (std::abs (r) >= 0.02f) || fc >= 0.45 * sampleRate)
            continue;

        const auto c = designBiquad (FilterType::bell, sampleRate, fc, bellQ, r);
        sections[k].setCoefficients (c);
        activeList[numActive++] = k;
    }
}

void MatchEqModule::process (float* first, float* second, int n) noexcept
{
    rebuildIfChanged();

    if (processFirst && processSecond)
    {
        // Both channels side by side; each lane computes what the single-channel loop below does.
        StereoBiquadSection* active[numBells];
        for (int a = 0; a < numActive; ++a)
            active[a] = &sections[activeList[a]];
        processStereoCascade (active, numActive, first, second, n);
        return;
    }

    float* const buffers[2] = { first, second };
    const bool processed[2] = { processFirst, processSecond };
    for (int ch = 0; ch < 2; ++ch)
    {
        // A channel left out keeps its samples unchanged.
        if (! processed[ch])
            continue;
        float* x = buffers[ch];
        for (int a = 0; a < numActive; ++a)
        {
            // A plain copy of the lane keeps its state in registers over the block.
            auto& s = sections[activeList[a]];
            auto lane = s.getLane (ch);
            for (int i = 0; i < n; ++i)
                x[i] = lane.process (x[i]);
            // Without this write-back the next slice would start from stale filter state.
            s.setLaneState (ch, lane);
        }
    }
}
} // namespace kaldra
