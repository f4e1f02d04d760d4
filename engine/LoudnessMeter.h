#pragma once

#include <atomic>

namespace kaldra
{
/** Stand-in until the meter lands. */
class LoudnessMeter
{
public:
    void prepare (double sampleRate) { (void) sampleRate; }
    void process (const float* left, const float* right, int n) noexcept { (void) left; (void) right; (void) n; }
    std::atomic<float> momentaryLufs { -100.0f }, shortTermLufs { -100.0f }, integratedLufs { -100.0f }, truePeakMax { 0.0f };
    std::atomic<bool> resetRequested { false };
};
} // namespace kaldra
