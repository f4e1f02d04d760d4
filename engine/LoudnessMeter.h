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
    static constexpr int numTaps = TruePeakDetector::numTaps;
    static constexpr int numPhases = TruePeakDetector::numPhases;
    static constexpr int older = numTaps - 1;
    void closeBlock() noexcept;
    void updateIntegrated() noexcept;

    double sampleRate = 44100.0;
    // Both channels side by side.
    StereoBiquadSection shelfStage;
    StereoBiquadSection highPassStage;
    /** Measures one chunk that closes no block: its true peak into tp, its K-weighted power into
        blockSum. */
    void measureChunk (const float* left, const float* right, int count, float& tp) noexcept;
    /** The largest finite true-peak reading of count sample pairs if it exceeds floor (else at
        most floor): first[i] and second[i] are sample i, readable back to index -older, levels[i]
        the larger magnitude of the pair. A sample is read only where a bound on its reading, from
        the levels, exceeds floor; the bounds go eight samples at a time where the processor has
        the vectors. The readings are the estimator's own to the bit: its weights, its sums in its
        order. */
    float largestReading (const float* first, const float* second, const float* levels, int count, float floor) const noexcept;

    // The estimator's weights by age, phases side by side, and per age the largest of them in magnitude.
    alignas (16) float weightsByAge[numTaps][numPhases] {};
    float boundWeights[numTaps] {};
    /** measureChunk for chunks below shortChunk, sample by sample. */
    void measureShort (const float* left, const float* right, int count, float& tp) noexcept;
    /** Writes one sample pair and its larger magnitude into the history. */
    void remember (float first, float second, float level) noexcept
    {
        const float values[3] = { first, second, level };
        for (int c = 0; c < 3; ++c)
            history[c][historyWrite] = history[c][historyWrite + numTaps] = values[c];
        historyWrite = historyWrite + 1 == numTaps ? 0 : historyWrite + 1;
    }

    // The newest numTaps samples of each channel, then their larger magnitudes, written twice
    // (at i and i + numTaps) so the window ending at any of them reads as one contiguous run;
    // historyWrite is the next i, so the newest older run from historyWrite + 1.
    float history[3][2 * numTaps] {};
    int historyWrite = 0;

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
