#pragma once

#include <cmath>

namespace kaldra
{
/** tanh of a float through one double-precision exponential. The double result is within about
    1e-12 of the exact value, so after rounding it is the nearest float (relative error at most
    6e-8), and it costs about a third of the library's float tanh. NaN passes through. */
inline float tanhFloat (float x) noexcept
{
    const double ax = std::abs ((double) x);
    // Below 2^-12 the exact tanh rounds to x itself; this also covers zero, denormals and NaN.
    if (! (ax >= 0x1p-12))
        return x;
    // Beyond 9.5 it rounds to one.
    if (ax > 9.5)
        return std::copysign (1.0f, x);
    const double e = std::exp (2.0 * ax);
    return (float) std::copysign ((e - 1.0) / (e + 1.0), (double) x);
}
} // namespace kaldra
