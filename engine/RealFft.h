#pragma once

#include <vector>

namespace kaldra
{
/** In-place real FFT through FFTW with plans that never allocate when executed
    (no buffered solvers), for use on the audio thread. Same data layout as the
    framework's real-only transforms: n reals in, n/2 + 1 interleaved complex bins out. */
class RealFft
{
public:
    RealFft() = default;
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    /** Plans for 2^order points; allocates. Not for the audio thread. */
    void prepare (int order);

    int getSize() const noexcept { return size; }

    /** data: n samples in, n + 2 floats (bins 0..n/2 as re, im) out. */
    void forward (float* data) noexcept;
    /** data: n + 2 floats of bins 0..n/2 in, n samples out, scaled by 1/n. */
    void inverse (float* data) noexcept;

private:
    void release();

    int size = 0;
    float* buffer = nullptr;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
} // namespace kaldra
