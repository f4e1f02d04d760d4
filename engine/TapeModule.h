#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "engine/BoundParameter.h"
#include "engine/FilterKit.h"
#include "engine/OversampledStage.h"

namespace kaldra
{
/** Tape machine at twice the host rate: pre-emphasis, biased saturation with unity small-signal
    gain, de-emphasis, head bump, high-frequency loss, DC blocker and dry/wet mix. */
class TapeModule
{
public:
    /** Head-bump centre and high-frequency loss corner of a speed choice (clamped to 0-2). */
    static double bumpCentreHz (int speed) noexcept;
    static double lossCornerHz (int speed) noexcept;

    void bindParameters (juce::AudioProcessorValueTreeState& state);
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the oversampler, filter and DC state; the settings stay. */
    void reset() noexcept;
    /** Audio thread, once per block. */
    void updateFromParameters() noexcept;

    /** Every block; the filters are redesigned only when speed, bump or high changed. */
    void update (float drivePercent, int speed, float bumpPercent, float highPercent, float mixPercent) noexcept;
    void setChannelMode (int mode) noexcept;

    /** Runs whether the switch is on or not: it carries the oversampler's latency. */
    void process (float* first, float* second, int n, bool switchOn) noexcept;
    /** The oversampler's latency rounded to host samples. */
    int getLatencySamples() const noexcept { return stage.getLatencySamples(); }

    /** Filter redesigns since prepare; lets tests see that only the mix changed. */
    int getNumRedesigns() const noexcept { return numRedesigns; }
    /** True when the last block did not run the oversampler. */
    bool isIdle() const noexcept { return stage.isOversamplerIdle(); }

    /** Largest linear level entering the saturation since the editor last took it. */
    std::atomic<float> driveLevel { 0.0f };

private:
    /** Filter and DC-blocker state back to zero: at prepare, and when the stage comes back from a skip. */
    void clearHistory() noexcept;
    /** Both oversampled channels side by side. */
    void processOversampled (float* first, float* second, int n) noexcept;
    static constexpr int chunkLength = 64;
    /** Up to chunkLength oversampled samples of both channels. */
    void processChunk (float* first, float* second, int n) noexcept;

    enum Section
    {
        preEmphasis = 0,
        deEmphasis,
        headBump,
        highLoss,
        numSections
    };

    double sampleRate = 44100.0, workRate = 88200.0;
    OversampledStage stage;
    StereoBiquadSection sections[numSections];
    float dcPreviousIn[2] {}, dcPreviousOut[2] {};
    float dcCoeff = 0.0f;

    float driveGain = 1.0f, bias = 0.0f, mix = 1.0f;
    int cachedSpeed = -1;
    float cachedBump = -1.0f, cachedHigh = -1.0f;
    int numRedesigns = 0;
    float blockDriveLevel = 0.0f;
    bool processFirst = true, processSecond = true;

    struct Params
    {
        BoundParameter drive, speed, bump, high, mix, chan;
    } params;
    RefreshGate<std::array<float, 6>> refresh;
};
} // namespace kaldra
