/*
 * Saturates both channels at twice the host rate between two opposite high shelves, then adds the
 * head bump, rolls off the highs, blocks DC and blends with the dry signal. updateFromParameters
 * feeds update and setChannelMode, which set the gains, coefficients and channel flags that
 * process relies on. process hands the audio to the oversampled stage, which calls back into
 * processOversampled and so into processChunk. prepare comes first, because the filter designs
 * depend on workRate. Filter and DC state carries over between chunks and blocks until
 * clearHistory.
 */
#include "engine/TapeModule.h"
#include "engine/FastMath.h"
#include "engine/Levels.h"
#include "engine/Parameters.h"

#include <algorithm>
#include <cmath>

namespace kaldra
{
namespace
{
    // 7.5, 15 and 30 ips: a faster tape moves the head bump up and the high-frequency loss out.
    constexpr double bumpCentres[3] = { 42.0, 62.0, 105.0 };
    constexpr double lossCorners[3] = { 12500.0, 19000.0, 27000.0 };
} // namespace

double TapeModule::bumpCentreHz (int speed) noexcept { return bumpCentres[juce::jlimit (0, 2, speed)]; }
double TapeModule::lossCornerHz (int speed) noexcept { return lossCorners[juce::jlimit (0, 2, speed)]; }

void TapeModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    params.drive.bind (state, Param::tapeDrive);
    params.speed.bind (state, Param::tapeSpeed);
    params.bump.bind (state, Param::tapeBump);
    params.high.bind (state, Param::tapeHigh);
    params.mix.bind (state, Param::tapeMix);
    params.chan.bind (state, Param::tapeChan);
}

void TapeModule::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    // Has to match the stage's oversampling, since the filters and the DC blocker run at that
    // rate.
    workRate = 2.0 * sampleRate;
    refresh.forget();
    stage.prepare (1, sampleRate, maxBlockSize);
    clearHistory();
    // Feedback coefficient for a 6 Hz corner, about 0.99957 at a workRate of 88200.
    dcCoeff = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 6.0 / workRate);
    // Matches no speed choice, so the next update redesigns for the new workRate even if the
    // settings are the same.
    cachedSpeed = -1;
    numRedesigns = 0;
    driveLevel.store (0.0f);
}

void TapeModule::reset() noexcept
{
    stage.reset();
    clearHistory();
}

void TapeModule::updateFromParameters() noexcept
{
    const std::array<float, 6> raw { params.drive.get(), params.speed.get(), params.bump.get(),
                                     params.high.get(), params.mix.get(), params.chan.get() };
    if (! refresh.changed (raw))
        return;
    update (raw[0], (int) raw[1], raw[2], raw[3], raw[4]);
    setChannelMode ((int) raw[5]);
}

void TapeModule::update (float drivePercent, int speed, float bumpPercent, float highPercent, float mixPercent) noexcept
{
    // 0 to 100 % becomes 0 to 16 dB, a gain of about 6.3 at the top.
    const float driveDb = 0.16f * drivePercent;
    driveGain = decibelsToGainByDivision (driveDb);
    bias = juce::jlimit (0.0f, 1.0f, drivePercent * 0.01f) * 0.12f;
    mix = mixPercent * 0.01f;

    // Drive, bias and mix are already set by now, so changing them costs no redesign.
    if (speed == cachedSpeed && bumpPercent == cachedBump && highPercent == cachedHigh)
        return;

    cachedSpeed = speed;
    cachedBump = bumpPercent;
    cachedHigh = highPercent;
    ++numRedesigns;

    // At 100 % the shelves are +7 and -7 dB: the boost ahead of the curve is taken back after it.
    const auto pre = designBiquad (FilterType::highShelf, workRate, 3500.0, 0.6, 0.07 * highPercent);
    const auto de = designBiquad (FilterType::highShelf, workRate, 3500.0, 0.6, -0.07 * highPercent);
    const auto bump = designBiquad (FilterType::bell, workRate, bumpCentreHz (speed), 0.9, 0.03 * bumpPercent);
    // The limit keeps the corner below Nyquist; it touches the 27 kHz choice only at host rates
    // under about 27.6 kHz.
    const auto loss = designBiquad (FilterType::highCut, workRate, std::min (lossCornerHz (speed), 0.49 * workRate), 0.6, 0.0);
    sections[preEmphasis].setCoefficients (pre);
    sections[deEmphasis].setCoefficients (de);
    sections[headBump].setCoefficients (bump);
    sections[highLoss].setCoefficients (loss);
}

// Mode 1 processes the first channel alone, 2 the second alone, any other value both.
void TapeModule::setChannelMode (int mode) noexcept
{
    processFirst = mode != 2;
    processSecond = mode != 1;
}

void TapeModule::processOversampled (float* first, float* second, int n) noexcept
{
    for (int start = 0; start < n; start += chunkLength)
        processChunk (first + start, second + start, std::min (chunkLength, n - start));
}

void TapeModule::processChunk (float* first, float* second, int n) noexcept
{
    auto* s = sections;

    // The bias offset is subtracted and the slope at the bias point divided out, so small signals
    // pass at unity and only the (asymmetric) curvature remains.
    const float tb = fastmath::tanh (bias);
    // At full drive tb is about 0.119 and scale about 0.643; with inGain about 1.577 the
    // small-signal gain is 1.577 x 0.986 x 0.643 = 1.
    const float scale = 4.0f / ((1.0f - tb * tb) * driveGain);
    const float inGain = driveGain * 0.25f;

    // Both channels go through the filters side by side; each lane computes what a single
    // channel's sections would. The curve between the filters runs over the chunk on its own, so
    // it vectorises.
    float yA[chunkLength], yB[chunkLength];
    for (int i = 0; i < n; ++i)
    {
        float a = first[i], b = second[i];
        s[preEmphasis].process (a, b);
        yA[i] = a * inGain;
        yB[i] = b * inGain;
    }
    // Continues from the block's earlier chunks, so the level covers the whole block.
    float peak = blockDriveLevel;
    for (int i = 0; i < n; ++i)
        peak = std::max (std::max (peak, std::abs (yA[i])), std::abs (yB[i]));
    blockDriveLevel = peak;
    for (int i = 0; i < n; ++i)
    {
        yA[i] = (fastmath::tanh (yA[i] + bias) - tb) * scale;
        yB[i] = (fastmath::tanh (yB[i] + bias) - tb) * scale;
    }
    for (int i = 0; i < n; ++i)
    {
        // The input buffers stay untouched until here, so the dry signal is the same oversampled
        // sample the wet path started from.
        const float in[2] = { first[i], second[i] };
        float y[2] = { yA[i], yB[i] };
        s[deEmphasis].process (y[0], y[1]);
        s[headBump].process (y[0], y[1]);
        s[highLoss].process (y[0], y[1]);
        float out[2];
        for (int c = 0; c < 2; ++c)
        {
            // The biased curve is asymmetric and turns loud signals partly into DC, which this
            // removes from the wet path before the mix.
            const float z = y[c] - dcPreviousIn[c] + dcCoeff * dcPreviousOut[c];
            dcPreviousIn[c] = y[c];
            dcPreviousOut[c] = z;
            out[c] = in[c] + (z - in[c]) * mix;
        }
        first[i] = out[0];
        second[i] = out[1];
    }
}

void TapeModule::clearHistory() noexcept
{
    for (auto& s : sections)
        s.clearState();
    for (int c = 0; c < 2; ++c)
        dcPreviousIn[c] = dcPreviousOut[c] = 0.0f;
}

void TapeModule::process (float* first, float* second, int n, bool switchOn) noexcept
{
    // Stays 0 if the stage skips the processing, and then driveLevel is left as it was.
    blockDriveLevel = 0.0f;
    stage.processPairs (
        first, second, n, switchOn && processFirst, switchOn && processSecond,
        [this] (float* a, float* b, int count) { processOversampled (a, b, count); },
        [this] { clearHistory(); });
    if (blockDriveLevel > driveLevel.load())
        driveLevel.store (blockDriveLevel);
}
} // namespace kaldra
