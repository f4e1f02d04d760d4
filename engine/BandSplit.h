#pragma once

#include "engine/FastMath.h"
#include "engine/FilterKit.h"

#include <algorithm>
#include <cstddef>

namespace kaldra
{
/** Splits n samples (n <= length) of both channels through the crossover into one run per band,
    so the band-by-band maths after it runs over plain arrays. The envelope modules work in chunks of
    this kind: only their envelopes go sample by sample. */
template <std::size_t length>
inline void splitIntoBands (ThreeBandCrossover& crossover, const float* first, const float* second, int n,
                            float (&firstBands)[3][length], float (&secondBands)[3][length]) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        float a[3], b[3];
        crossover.splitStereo (first[i], second[i], a, b);
        for (int k = 0; k < 3; ++k)
        {
            firstBands[k][i] = a[k];
            secondBands[k][i] = b[k];
        }
    }
}

/** One chunk of an envelope module: splits n samples (n <= length) of both channels, has
    bandGains (firstRuns, secondRuns, gains) fill every band's linear gain per sample, and writes the
    sum of the bands back over the input, each band scaled by its gains on the channels in use and
    passed as it is on the other. The three bands come in one call so their envelopes can run side
    by side. */
template <std::size_t length, typename BandGains>
inline void processBandsInChunk (ThreeBandCrossover& crossover, float* first, float* second, int n, bool useFirst,
                                 bool useSecond, BandGains&& bandGains) noexcept
{
    float split1[3][length], split2[3][length];
    splitIntoBands (crossover, first, second, n, split1, split2);
    float gains[3][length];
    bandGains ((const float (&)[3][length]) split1, (const float (&)[3][length]) split2, gains);
    float out1[length] {}, out2[length] {};
    for (int k = 0; k < 3; ++k)
    {
        fastmath::addBand (out1, split1[k], useFirst ? gains[k] : nullptr, n);
        fastmath::addBand (out2, split2[k], useSecond ? gains[k] : nullptr, n);
    }
    std::copy (out1, out1 + n, first);
    std::copy (out2, out2 + n, second);
}
} // namespace kaldra
