/*
 * Runs real transforms of one size through FFTW plans tied to a single owned buffer. prepare()
 * allocates and plans; forward() and inverse() copy the caller's data in, execute in place and
 * copy the result back, so the caller's memory needs no special alignment. Until prepare() has
 * succeeded, both leave the data untouched.
 */
#include "engine/RealFft.h"

#include <fftw3.h>
#include <cstring>
#include <mutex>

namespace kaldra
{
namespace
{
    // FFTW's planner is not thread-safe; processors may be prepared on several threads.
    std::mutex& plannerMutex()
    {
        static std::mutex m;
        return m;
    }

    // Buffered solvers allocate scratch on every execution, which the audio thread must not do.
    constexpr unsigned planFlags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;
} // namespace

RealFft::~RealFft()
{
    release();
}

void RealFft::release()
{
    const std::lock_guard<std::mutex> lock (plannerMutex());
    if (forwardPlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    if (inversePlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    if (buffer != nullptr)
        fftwf_free (buffer);
    forwardPlan = inversePlan = nullptr;
    buffer = nullptr;
    size = 0;
}

void RealFft::prepare (int order)
{
    const int n = 1 << order;
    if (n == size && buffer != nullptr)
        return;
    release();
    // Taken only after release() has returned: it locks the same non-recursive mutex, so holding
    // it across that call would deadlock.
    const std::lock_guard<std::mutex> lock (plannerMutex());
    // Room for n/2 + 1 complex bins: order 11 gives 2048 samples and 2050 floats.
    buffer = static_cast<float*> (fftwf_malloc (sizeof (float) * (size_t) (n + 2)));
    if (buffer == nullptr)
        return;
    auto* bins = reinterpret_cast<fftwf_complex*> (buffer);
    forwardPlan = fftwf_plan_dft_r2c_1d (n, buffer, bins, planFlags);
    inversePlan = fftwf_plan_dft_c2r_1d (n, bins, buffer, planFlags);
    size = n;
}

void RealFft::forward (float* data) noexcept
{
    if (forwardPlan == nullptr)
        return;
    std::memcpy (buffer, data, sizeof (float) * (size_t) size);
    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));
    std::memcpy (data, buffer, sizeof (float) * (size_t) (size + 2));
}

void RealFft::inverse (float* data) noexcept
{
    if (inversePlan == nullptr)
        return;
    std::memcpy (buffer, data, sizeof (float) * (size_t) (size + 2));
    fftwf_execute (static_cast<fftwf_plan> (inversePlan));
    // FFTW's round trip returns n times the signal.
    const float scale = 1.0f / (float) size;
    for (int i = 0; i < size; ++i)
        data[i] = buffer[i] * scale;
}
} // namespace kaldra
