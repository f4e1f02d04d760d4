#pragma once

#include "engine/FilterKit.h"

namespace kaldra
{
/** Splits n samples (n <= length) of both channels through the crossover into one run per band,
    so the band-by-band maths after it runs over plain arrays. The envelope modules work in chunks of
    this kind: only their envelopes go sample by sample. */
template <int length>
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
} // namespace kaldra
