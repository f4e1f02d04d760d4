#pragma once

#include <atomic>

namespace kaldra
{
/** Stereo history of the newest 16384 frames. The audio thread is the only writer;
    any thread may copy the newest frames without a lock. Samples are relaxed atomics
    (plain loads and stores on the target) so that a reader racing the writer is
    well defined: a frame overwritten during a copy simply shows its new value. */
class AnalysisRing
{
public:
    static constexpr int length = 16384;
    static constexpr int mask = length - 1;

    AnalysisRing() noexcept;

    /** Appends n frames; audio thread only. The write index is published once, after the slice. */
    void push (const float* left, const float* right, int n) noexcept;

    /** Copies the newest count frames of both channels, oldest first; count is clamped to 0..length. */
    void copyLatest (float* leftOut, float* rightOut, int count) const noexcept;

    /** Position the next frame goes to, 0..length-1. */
    int getWriteIndex() const noexcept { return writeIndex.load (std::memory_order_acquire); }

private:
    std::atomic<float> channels[2][length];
    std::atomic<int> writeIndex { 0 };
};
} // namespace kaldra
