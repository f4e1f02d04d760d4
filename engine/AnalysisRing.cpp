/*
 * Keeps the newest stereo frames in two circular buffers: one writer appends through push, and
 * readers take a time-ordered snapshot with copyLatest. The two sides meet at the write index,
 * stored with release after the samples and loaded with acquire before they are read.
 */
#include "engine/AnalysisRing.h"

namespace kaldra
{
AnalysisRing::AnalysisRing() noexcept
{
    for (auto& channel : channels)
        for (auto& sample : channel)
            sample.store (0.0f, std::memory_order_relaxed);
}

void AnalysisRing::push (const float* left, const float* right, int n) noexcept
{
    int position = writeIndex.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        channels[0][position].store (left[i], std::memory_order_relaxed);
        channels[1][position].store (right[i], std::memory_order_relaxed);
        position = (position + 1) & mask;
    }
    writeIndex.store (position, std::memory_order_release);
}

void AnalysisRing::copyLatest (float* leftOut, float* rightOut, int count) const noexcept
{
    if (count <= 0)
        return;
    if (count > length)
        count = length;

    // Masking wraps a negative start: index 100 with count 300 gives -200 & 16383 = 16184.
    const int start = (writeIndex.load (std::memory_order_acquire) - count) & mask;
    for (int i = 0; i < count; ++i)
    {
        const int position = (start + i) & mask;
        leftOut[i] = channels[0][position].load (std::memory_order_relaxed);
        rightOut[i] = channels[1][position].load (std::memory_order_relaxed);
    }
}
} // namespace kaldra
