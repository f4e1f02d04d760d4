#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kaldra
{
/** Decibels to gain; anything at or below -100 dB is silence. */
inline float decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

/** The same conversion dividing by 20 rather than multiplying by 0.05. The two round differently
    in the last bit for about one input in a hundred; the clipper, limiter and tape drive were
    tuned and recorded with this one, so it stays separate to keep their output unchanged. */
inline float decibelsToGainByDivision (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Bit tests instead of std::isfinite: they survive fast-math builds.
inline bool isFinite (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

inline bool isFinite (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits & 0x7ff0000000000000ull) != 0x7ff0000000000000ull;
}

/** Raises a meter's held peak to value if that is higher. The compare-exchange retries against
    whatever a reader's reset left there, so a reset between the load and the store loses no peak. */
inline void publishPeak (std::atomic<float>& held, float value) noexcept
{
    float current = held.load();
    while (value > current && ! held.compare_exchange_weak (current, value))
    {
    }
}
} // namespace kaldra
