#pragma once

namespace kaldra
{
/** Stand-in until the ring lands. */
class AnalysisRing
{
public:
    static constexpr int size = 16384;
    static void copyLatest (const AnalysisRing& ring, float* left, float* right, int count) noexcept
    {
        (void) ring;
        for (int i = 0; i < count; ++i)
            left[i] = right[i] = 0.0f;
    }
    void push (const float* left, const float* right, int n) noexcept { (void) left; (void) right; (void) n; }
};
} // namespace kaldra
