#pragma once

namespace kaldra
{
/** Stand-in until the ring lands. */
class AnalysisRing
{
public:
    static constexpr int size = 16384;
    void push (const float* left, const float* right, int n) noexcept { (void) left; (void) right; (void) n; }
};
} // namespace kaldra
