#pragma once

#include "engine/FilterKit.h"
#include "engine/TruePeakDetector.h"

#include <atomic>

namespace kaldra
{
/** Stereo loudness after BS.1770: K-weighting, 100 ms blocks, momentary (400 ms), short-term (3 s),
    gated integrated loudness and the largest true peak. One thread measures; every thread may read
    the published values and ask for a reset, which happens at the start of the next process call. */
class LoudnessMeter
{
public:
    LoudnessMeter() noexcept;

    /** Designs the K-weighting for the rate, clears the filter and peak history, then resets. */
    void prepare (double newSampleRate) noexcept;

    /** Starts a new measurement; the filters keep their state. Only the measuring thread may call it. */
    void reset() noexcept;

    /** Asks for a reset from any thread; requests made before the next process call merge into one. */
    void requestReset() noexcept { resetRequested.store (true); }

    /** Measures n stereo samples; the buffers are not changed. Non-finite samples count as silence. */
    void process (const float* left, const float* right, int n) noexcept;

    /** Mean power of the newest min(count, completed) blocks; 0 when none is complete. */
    double meanOfLastBlocks (int count) const noexcept;

    int getBlockLength() const noexcept { return blockLength; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** Copies of one channel's K-weighting stages. */
    BiquadSection getShelfStage (int channel) const noexcept { return shelfStage.getLane (channel); }
    BiquadSection getHighPassStage (int channel) const noexcept { return highPassStage.getLane (channel); }

    /** Published values: -100 means no value yet (or silence); the true peak is linear, 1.0 = 0 dBTP. */
    std::atomic<float> momentaryLufs { -100.0f };
    std::atomic<float> shortTermLufs { -100.0f };
    std::atomic<float> integratedLufs { -100.0f };
    std::atomic<float> truePeakMax { 0.0f };
    std::atomic<bool> resetRequested { false };

    static constexpr int numBlocks = 30;
    static constexpr int numGateBins = 800;

private:
    static constexpr int chunkLength = 64;
    static constexpr int shortChunk = 8;
    void closeBlock() noexcept;
    void updateIntegrated() noexcept;

    double sampleRate = 44100.0;
    // Both channels side by side.
    StereoBiquadSection shelfStage;
    StereoBiquadSection highPassStage;
    TruePeakDetector truePeakDetector;
    /** Measures one chunk that closes no block: its true peak into tp, its K-weighted power into
        blockSum. measureShort does the same sample by sample, for chunks below shortChunk. */
    void measureChunk (const float* left, const float* right, int count, float& tp) noexcept;
    void measureShort (const float* left, const float* right, int count, float& tp) noexcept;
    /** The estimator's reading of one sample pair, raising tp if it is higher. */
    void readTruePeak (float x, float y, float& tp) noexcept;
    /** Fills bound[i]: no reading at sample i of the chunk can exceed it, from the largest channel
        magnitude of each sample in the estimator's window. Carries the window across calls. */
    void boundReadings (const float* l, const float* r, int n, float* bound) noexcept;
    /** boundReadings for one sample, given its larger channel magnitude. */
    float boundReading (float level) noexcept;
    // Per age in the estimator's window, the largest weight any phase gives it (with a rounding margin).
    float weightByAge[TruePeakDetector::numTaps] {};
    // The larger channel magnitude of the newest numTaps samples, written twice (at i and i + numTaps)
    // so the window ending at any sample reads as one contiguous run; levelWrite is the next i.
    float levelRing[2 * TruePeakDetector::numTaps] {};
    int levelWrite = 0;

    double blockPowers[numBlocks] {};
    int blockIndex = 0;
    int blockLength = 4410;
    int blockSamples = 0;
    double blockSum = 0.0;
    int blocksCompleted = 0;

    int gateCounts[numGateBins] {};
    double gateEnergy[numGateBins] {};
};
} // namespace kaldra
