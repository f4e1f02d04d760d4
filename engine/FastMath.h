#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

/** tanh of a non-negative float in single precision: e = exp (-2x), then (1 - e) / (1 + e). Its
    absolute error stays under 9e-8 over [0, 12], but near zero the cancellation in 1 - e costs
    relative accuracy (about 2e6 float steps at 1e-7), where tanhFloat is within half a step
    everywhere. It stays for the clipper's knee, whose output (knee + softness x tanh) needs only the
    absolute error and keeps its bits: tanhFloat there would move about one knee output in four, by
    up to three float steps. It costs about half: 1.9 ns a value against 3.7 ns (FastMathBench, scalar, 0..12). */
inline float tanhOfNonNegativeSingle (float x) noexcept
{
    const float e = std::exp (-2.0f * x);
    return (1.0f - e) / (1.0f + e);
}

/* Level conversions free of a library call, so the loops that use them vectorise: the tamer's
   spectra and the envelope modules' per-sample dB maths. On the all-on chain at 48 kHz they took
   the scalar logf, log10f, powf and expf calls (about a sixth of the profile) out of the compressor
   and the transient shaper. */
namespace fastmath
{
    /** c ? a : b through bit masks: GCC 12 turns a float select in a recursive loop into a
        branch, which programme material mispredicts. */
    inline float choose (bool c, float a, float b) noexcept
    {
        const std::uint32_t mask = 0u - (std::uint32_t) c;
        std::uint32_t ab, bb;
        std::memcpy (&ab, &a, sizeof (ab));
        std::memcpy (&bb, &b, sizeof (bb));
        const std::uint32_t bits = (ab & mask) | (bb & ~mask);
        float r;
        std::memcpy (&r, &bits, sizeof (r));
        return r;
    }

    /** A channel's bit mask for magnitudeOrZero: all but the sign for a channel in use, else none. */
    inline std::uint32_t magnitudeMask (bool used) noexcept { return used ? 0x7fffffffu : 0u; }

    /** |x| under magnitudeMask (true), +0 under magnitudeMask (false) whatever x is, infinities and
        NaN included: one AND, where a select on a loop-invariant flag keeps GCC 12's loops scalar. */
    inline float magnitudeOrZero (float x, std::uint32_t mask) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        bits &= mask;
        float m;
        std::memcpy (&m, &bits, sizeof (m));
        return m;
    }

    /** sum += band * gain, or sum += band where gain is null: one flat loop each, as a select on a
        loop-invariant flag keeps GCC 12's loops scalar. */
    inline void addBand (float* sum, const float* band, const float* gain, int n) noexcept
    {
        if (gain == nullptr)
            for (int i = 0; i < n; ++i)
                sum[i] += band[i];
        else
            for (int i = 0; i < n; ++i)
                sum[i] += band[i] * gain[i];
    }

    /** ln m for the mantissa of positive finite p, written as p = m 2^octaves with m in
        [sqrt 0.5, sqrt 2): ln m = 2 atanh ((m - 1) / (m + 1)) by its series, to float precision. */
    inline float lnOfMantissa (float p, float& octaves) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &p, sizeof (bits));
        std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
        // Integer arithmetic only, no branch: halve m (and count one more octave) above sqrt 2.
        const std::int32_t high = (std::int32_t) (mantissaBits > 0x3fb504f3u);
        mantissaBits -= (std::uint32_t) high << 23;
        octaves = (float) ((std::int32_t) (bits >> 23) - 127 + high);
        float m;
        std::memcpy (&m, &mantissaBits, sizeof (m));
        const float t = (m - 1.0f) / (m + 1.0f);
        const float t2 = t * t;
        return 2.0f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (0.2f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f)))));
    }

    /** e^u for |u| <= ln 2 / 2: degree-6 Taylor series, relative error about 1e-7. */
    inline float expOfFraction (float u) noexcept
    {
        return 1.0f + u * (1.0f + u * (0.5f + u * (1.0f / 6.0f + u * (1.0f / 24.0f + u * (1.0f / 120.0f + u * (1.0f / 720.0f))))));
    }

    /** 2^whole for whole in [-126, 127], built from its exponent bits. */
    inline float powerOfTwo (std::int32_t whole) noexcept
    {
        const std::uint32_t scaleBits = (std::uint32_t) (whole + 127) << 23;
        float scale;
        std::memcpy (&scale, &scaleBits, sizeof (scale));
        return scale;
    }

    /** 10 log10 (p) for positive, finite p, to float precision. */
    inline float powerToDb (float p) noexcept
    {
        float octaves;
        const float lnM = lnOfMantissa (p, octaves);
        constexpr float dbPerNeper = 4.3429448f;  // 10 / ln 10
        constexpr float dbPerOctave = 3.0103000f; // 10 log10 2
        return dbPerNeper * lnM + dbPerOctave * octaves;
    }

    /** 20 log10 (a) for a level a, floored at -120 dB: 0, negatives, denormals, NaN and anything
        below 1e-6 read -120, like a library log10 clamped there. */
    inline float amplitudeToDb (float a) noexcept
    {
        // The floor is taken on the bits (positive floats order as integers, negatives below them,
        // NaNs above infinity): GCC 12 keeps a loop scalar when a float select feeds the bit cast.
        std::int32_t bits;
        std::memcpy (&bits, &a, sizeof (bits));
        constexpr std::int32_t floorBits = 0x358637bd; // 1e-6f
        constexpr std::int32_t infinityBits = 0x7f800000;
        bits = bits > infinityBits ? floorBits : std::max (bits, floorBits);
        float floored;
        std::memcpy (&floored, &bits, sizeof (floored));
        float octaves;
        const float lnM = lnOfMantissa (floored, octaves);
        constexpr float dbPerNeper = 8.6858896f;  // 20 / ln 10
        constexpr float dbPerOctave = 6.0205999f; // 20 log10 2
        return std::max (dbPerNeper * lnM + dbPerOctave * octaves, -120.0f);
    }

    /** e^u - 1 for u in [-20, 0], without the cancellation of e^u - 1 near zero: u = k ln 2 + r
        with |r| <= ln 2 / 2, expm1 (r) by its series, then 2^k (expm1 (r) + 1) - 1, which for k = 0
        is the series alone. Relative error under 2e-7. */
    inline float expm1OfNonPositive (float u) noexcept
    {
        // k = round (u / ln 2) by truncating a positive number; ln 2 in two parts, the first short
        // enough that k times it is exact.
        const std::int32_t k = (std::int32_t) (u * 1.44269504f + 32.5f) - 32;
        const float r = (u - (float) k * 0.693145751953125f) - (float) k * 1.42860677e-6f;
        const float series = r * (1.0f + r * (0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f + r * (1.0f / 120.0f + r * (1.0f / 720.0f + r * (1.0f / 5040.0f + r * (1.0f / 40320.0f))))))));
        const float scale = powerOfTwo (k);
        return scale * series + (scale - 1.0f);
    }

    /** tanh (x) free of a library call, so loops that use it vectorise; within three float steps of
        the exact value (relative error under 4e-7, a change more than 120 dB below the signal), where
        tanhFloat is within half a step: 1.8 ns a value against 4.3 (FastMathBench, -6..6). NaN
        passes through, -0 stays -0, and from 9.5 on the result is +-1. */
    inline float tanh (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        const std::uint32_t sign = bits & 0x80000000u;
        const std::uint32_t magnitudeBits = bits ^ sign;
        // tanh |x| = -m / (2 + m) with m = e^(-2|x|) - 1; past 10 it has long been 1. The clamp is
        // taken on the bits and written with a mask: GCC 12 splits the loop on a float min, and on
        // std::min of the bits too. It reads NaN as 10, so the conversion inside stays in range;
        // NaN is put back at the end.
        constexpr std::int32_t tenBits = 0x41200000;
        const std::int32_t magnitude = (std::int32_t) magnitudeBits;
        const std::int32_t clampedBits = magnitude - ((magnitude - tenBits) & -(std::int32_t) (magnitude > tenBits));
        float ax;
        std::memcpy (&ax, &clampedBits, sizeof (ax));
        const float m = expm1OfNonPositive (-2.0f * ax);
        const float t = -m / (2.0f + m);
        std::uint32_t tBits;
        std::memcpy (&tBits, &t, sizeof (tBits));
        const std::uint32_t nanMask = 0u - (std::uint32_t) (magnitude > 0x7f800000);
        const std::uint32_t resultBits = ((tBits | sign) & ~nanMask) | (bits & nanMask);
        float result;
        std::memcpy (&result, &resultBits, sizeof (result));
        return result;
    }

    /** 10^(-dB / 20) for a cut of 0..12 dB: 2^x with x = -dB log2(10) / 20 split into the nearest
        integer and a fraction in [-0.5, 0.5]; the truncation of a positive number stands in for a
        rounding instruction. */
    inline float cutToGain (float db) noexcept
    {
        const float x = db * -0.16609640f;
        const std::int32_t whole = (std::int32_t) (x + 8.5f) - 8;
        return expOfFraction ((x - (float) whole) * 0.69314718f) * powerOfTwo (whole);
    }

    /** 10^(dB / 20), and 0 at or below -100 dB or for NaN, to about 1e-6 relative; levels above about
        +750 dB saturate at 2^126. */
    inline float decibelsToGain (float db) noexcept
    {
        // min and max, not a select: GCC 12 keeps a loop scalar when a float select feeds the
        // conversion. The silence floor acts on the integer part; 2^-127 has a zero exponent
        // field, so it is exactly 0.
        const float x = std::min (127.0f, std::max (-127.0f, db * 0.16609640f)); // log2 (10) / 20; NaN reads -127
        const std::int32_t nearest = std::min (std::max ((std::int32_t) (x + 128.5f) - 128, -126), 126);
        const float u = (x - (float) nearest) * 0.69314718f;
        return expOfFraction (u) * powerOfTwo (db > -100.0f ? nearest : -127);
    }
} // namespace fastmath
} // namespace kaldra
