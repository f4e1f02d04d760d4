#include "engine/TruePeakDetector.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KALDRA_STEREO_SSE2 1
#endif

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define KALDRA_WIDE_VECTORS 1
#endif

namespace kaldra
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
} // namespace

TruePeakDetector::TruePeakDetector() noexcept
{
    buildTaps();
}

void TruePeakDetector::reset() noexcept
{
    for (auto& h : history)
        std::fill (std::begin (h), std::end (h), 0.0f);
    writeIndex = 0;
}

void TruePeakDetector::buildTaps() noexcept
{
    constexpr int n = numPhases;
    const double length = (double) (numTaps * n);
    for (int i = 0; i < n; ++i)
    {
        double phase[numTaps];
        double sum = 0.0;
        for (int j = 0; j < numTaps; ++j)
        {
            const double a = (double) (i + n * j);
            const double t = (a - (length - 1.0) * 0.5) / n;
            const double sinc = std::abs (t) < 1.0e-9 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double window = 0.5 - 0.5 * std::cos (2.0 * pi * (a + 0.5) / length);
            phase[j] = window * sinc;
            sum += phase[j];
        }
        for (int j = 0; j < numTaps; ++j)
            tapsByAge[j][i] = (float) (phase[j] / sum);
    }
}

void TruePeakDetector::write (float first, float second) noexcept
{
    history[0][writeIndex] = first;
    history[0][writeIndex + numTaps] = first;
    history[1][writeIndex] = second;
    history[1][writeIndex + numTaps] = second;
}

void TruePeakDetector::filterPhases (const float* newest, float* y) const noexcept
{
    // y[i] = sum over j of phase i's tap j times newest[-j] (the sample j steps older), accumulated
    // in j order for all four phases at once. Hand-written, as the compiler leaves this loop scalar:
    // limiter at 4x, 48 kHz, 78 against 115 ns per stereo sample.
#if KALDRA_STEREO_SSE2
    __m128 acc = _mm_setzero_ps();
    for (int j = 0; j < numTaps; ++j)
        acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (tapsByAge[j]), _mm_set1_ps (newest[-j])));
    _mm_storeu_ps (y, acc);
#else
    float acc[numPhases] = {};
    for (int j = 0; j < numTaps; ++j)
    {
        const float x = newest[-j];
        for (int i = 0; i < numPhases; ++i)
            acc[i] += tapsByAge[j][i] * x;
    }
    for (int i = 0; i < numPhases; ++i)
        y[i] = acc[i];
#endif
}

void TruePeakDetector::process (float first, float second, float& peakFirst, float& peakSecond) noexcept
{
    write (first, second);
    float result[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        float y[numPhases];
        filterPhases (history[ch] + writeIndex + numTaps, y);
        float peak = 0.0f;
        for (int i = 0; i < numPhases; ++i)
            peak = std::max (peak, std::abs (y[i]));
        result[ch] = peak;
    }
    peakFirst = result[0];
    peakSecond = result[1];
    writeIndex = (writeIndex + 1) % numTaps;
}

float TruePeakDetector::refinedPeak (const float* newest) const noexcept
{
    constexpr int phases = numPhases;
    constexpr float spacing = 1.0f / (float) phases;

    // Points across the interval the phases cover: the sample 6 back at 0, phase i at
    // (i + 0.5) / n, the sample 5 back at 1.
    float value[phases + 2];
    value[0] = newest[-6];
    value[phases + 1] = newest[-5];
    float y[phases];
    filterPhases (newest, y);

    // The first largest magnitude wins; selects rather than branches, as the winner is unpredictable.
    int best = 0;
    float bestMagnitude = std::abs (value[0]);
    for (int i = 0; i < phases; ++i)
    {
        value[i + 1] = y[i];
        const float m = std::abs (y[i]);
        const bool larger = m > bestMagnitude;
        bestMagnitude = larger ? m : bestMagnitude;
        best = larger ? i + 1 : best;
    }
    if (std::abs (value[phases + 1]) > bestMagnitude)
    {
        bestMagnitude = std::abs (value[phases + 1]);
        best = phases + 1;
    }

    float peak = bestMagnitude;
    if (best > 0 && best <= phases)
    {
        auto position = [&] (int k) { return k == 0 ? 0.0f : k == phases + 1 ? 1.0f
                                                                             : ((float) k - 0.5f) * spacing; };
        const float sign = value[best] < 0.0f ? -1.0f : 1.0f;
        const float x0 = position (best - 1), x1 = position (best), x2 = position (best + 1);
        const float y0 = sign * value[best - 1], y1 = sign * value[best], y2 = sign * value[best + 1];
        const float m1 = (y1 - y0) / (x1 - x0);
        const float m2 = (y2 - y1) / (x2 - x1);
        const float a = (m2 - m1) / (x2 - x0);
        if (a < 0.0f)
        {
            const float xv = juce::jlimit (x0, x2, 0.5f * (x0 + x1) - m1 / (2.0f * a));
            const float yv = y0 + m1 * (xv - x0) + a * (xv - x0) * (xv - x1);
            peak = std::max (peak, std::min (yv, 1.5f * bestMagnitude));
        }
    }
    return peak;
}

void TruePeakDetector::processRefined (float first, float second, float& peakFirst, float& peakSecond) noexcept
{
    write (first, second);
    const float a = refinedPeak (history[0] + writeIndex + numTaps);
    const float b = refinedPeak (history[1] + writeIndex + numTaps);
    writeIndex = (writeIndex + 1) % numTaps;
    peakFirst = a;
    peakSecond = b;
}

//==============================================================================
namespace
{
    double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    // Kaiser beta 4 over 48 taps keeps the reading within about 1 % up to 0.47 fs.
    constexpr double longKaiserBeta = 4.0;

    template <size_t phases, size_t taps>
    void designLongPhases (float (&table)[taps][phases]) noexcept
    {
        constexpr int phaseCount = (int) phases, tapCount = (int) taps;
        const double half = tapCount / 2.0;
        for (int k = 0; k < phaseCount; ++k)
        {
            const double u = (double) k / phaseCount;
            double weights[taps];
            double sum = 0.0;
            for (int j = 0; j < tapCount; ++j)
            {
                // Distance in samples from the point, which lies u after the sample half steps into the taps.
                const double d = (double) j - half + u;
                const double sinc = std::abs (d) < 1.0e-12 ? 1.0 : std::sin (pi * d) / (pi * d);
                const double r = d / half;
                const double window = std::abs (r) >= 1.0 ? 0.0 : besselI0 (longKaiserBeta * std::sqrt (1.0 - r * r)) / besselI0 (longKaiserBeta);
                weights[j] = sinc * window;
                sum += weights[j];
            }
            for (int j = 0; j < tapCount; ++j)
                table[j][k] = (float) (weights[j] / sum);
        }
    }

    /** One Kaiser-windowed sinc at the point half a sample after the sample taps / 2 steps into
        them, oldest sample's weight first. */
    template <size_t taps>
    void designCheck (float (&weights)[taps]) noexcept
    {
        float table[taps][8];
        designLongPhases (table);
        for (size_t j = 0; j < taps; ++j)
            weights[taps - 1 - j] = table[j][4];
    }
} // namespace

namespace
{
    // Both channels' phases: y[k] = sum over j of table[j][k] x first[-j]. The loop over phases
    // vectorises by itself; a hand-written SSE2 version was only 7 % faster (limiter at 16x, 48 kHz:
    // 246 against 265 ns per stereo sample), and runs only where the wide path below cannot.
    template <int phases>
    void accumulateStereo (const float* firstA, const float* firstB, const float* table, int taps, float* yA, float* yB) noexcept
    {
        for (int k = 0; k < phases; ++k)
            yA[k] = yB[k] = 0.0f;
        for (int j = 0; j < taps; ++j)
            for (int k = 0; k < phases; ++k)
            {
                yA[k] += table[phases * j + k] * firstA[-j];
                yB[k] += table[phases * j + k] * firstB[-j];
            }
    }

#if KALDRA_WIDE_VECTORS
    // The long phases are most of the limiter's cost at 16x; eight lanes with fused multiply-adds
    // and two independent sums per channel cut it where the processor has them (limiter at 16x,
    // 48 kHz: 176 against 265 ns per stereo sample with the plain loop).
    template <int phases>
    __attribute__ ((target ("avx2,fma"))) void accumulateStereoWide (const float* firstA, const float* firstB, const float* table, int taps, float* yA, float* yB) noexcept
    {
        constexpr int vectors = phases / 8;
        __m256 a0[(size_t) vectors], a1[(size_t) vectors], b0[(size_t) vectors], b1[(size_t) vectors];
        for (int v = 0; v < vectors; ++v)
            a0[v] = a1[v] = b0[v] = b1[v] = _mm256_setzero_ps();
        for (int j = 0; j < taps; j += 2)
        {
            const float* t0 = table + phases * j;
            const float* t1 = t0 + phases;
            const __m256 xa0 = _mm256_set1_ps (firstA[-j]), xa1 = _mm256_set1_ps (firstA[-j - 1]);
            const __m256 xb0 = _mm256_set1_ps (firstB[-j]), xb1 = _mm256_set1_ps (firstB[-j - 1]);
            for (int v = 0; v < vectors; ++v)
            {
                const __m256 w0 = _mm256_loadu_ps (t0 + 8 * v), w1 = _mm256_loadu_ps (t1 + 8 * v);
                a0[v] = _mm256_fmadd_ps (w0, xa0, a0[v]);
                a1[v] = _mm256_fmadd_ps (w1, xa1, a1[v]);
                b0[v] = _mm256_fmadd_ps (w0, xb0, b0[v]);
                b1[v] = _mm256_fmadd_ps (w1, xb1, b1[v]);
            }
        }
        for (int v = 0; v < vectors; ++v)
        {
            _mm256_storeu_ps (yA + 8 * v, _mm256_add_ps (a0[v], a1[v]));
            _mm256_storeu_ps (yB + 8 * v, _mm256_add_ps (b0[v], b1[v]));
        }
    }
#endif

    /** Largest magnitude over y[0..phases] (the last is the next sample), refined by a parabola
        through the largest phase and its neighbours, all one phase spacing apart. */
    float refinedLargest (const float* y, int phases) noexcept
    {
        int best = 0;
        float bestMagnitude = std::abs (y[0]);
        for (int k = 1; k <= phases; ++k)
        {
            const float m = std::abs (y[k]);
            const bool larger = m > bestMagnitude;
            bestMagnitude = larger ? m : bestMagnitude;
            best = larger ? k : best;
        }
        if (best == 0 || best == phases)
            return bestMagnitude;

        const float sign = y[best] < 0.0f ? -1.0f : 1.0f;
        const float y0 = sign * y[best - 1], y1 = bestMagnitude, y2 = sign * y[best + 1];
        const float curvature = y0 - 2.0f * y1 + y2;
        if (! (curvature < 0.0f))
            return bestMagnitude;
        const float offset = 0.5f * (y0 - y2) / curvature;
        return std::max (bestMagnitude, y1 - 0.25f * (y0 - y2) * offset);
    }
} // namespace

LongTruePeakDetector::LongTruePeakDetector() noexcept
{
#if KALDRA_WIDE_VECTORS
    wideVectors = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif
    designLongPhases (tableAt8);
    designLongPhases (tableAt16);
    designCheck (checkByAddress);
}

void LongTruePeakDetector::reset() noexcept
{
    for (auto& h : history)
        std::fill (std::begin (h), std::end (h), 0.0f);
    writeIndex = 0;
    for (auto& c : differenceSquares)
        std::fill (std::begin (c), std::end (c), 0.0f);
    for (auto& c : lastDifferences)
        std::fill (std::begin (c), std::end (c), 0.0f);
    squareSums[0] = squareSums[1] = 0.0;
    marginIndex = 0;
}

float LongTruePeakDetector::marginFor (int channel, const float* newest, float halfSample) noexcept
{
    // Eight partial sums, which the compiler keeps in one vector register.
    const float* oldest = newest - (centreDelay + checkTaps / 2 - 1);
    float partial[8] = {};
    for (int j = 0; j < checkTaps; j += 8)
        for (int l = 0; l < 8; ++l)
            partial[l] += checkByAddress[j + l] * oldest[j + l];
    const float check = ((partial[0] + partial[1]) + (partial[2] + partial[3])) + ((partial[4] + partial[5]) + (partial[6] + partial[7]));

    const float d = halfSample - check;
    auto& last = lastDifferences[channel];
    const float secondDifference = 0.25f * (d - 2.0f * last[0] + last[1]);
    last[1] = last[0];
    last[0] = d;

    auto& squares = differenceSquares[channel];
    const float square = secondDifference * secondDifference;
    squareSums[channel] = std::max (0.0, squareSums[channel] + (double) square - (double) squares[marginIndex]);
    squares[marginIndex] = square;
    return marginPerRms * std::sqrt ((float) squareSums[channel] * (1.0f / (float) marginWindow));
}

float LongTruePeakDetector::tap (int phases, int age, int k) const noexcept
{
    const int taps = phases <= 8 ? tapsAt8 : tapsAt16;
    const int j = age - (centreDelay - taps / 2);
    if (j < 0 || j >= taps || k < 0 || k >= (phases <= 8 ? 8 : 16))
        return 0.0f;
    return phases <= 8 ? tableAt8[j][k] : tableAt16[j][k];
}

void LongTruePeakDetector::write (float first, float second) noexcept
{
    history[0][writeIndex] = first;
    history[0][writeIndex + historyLength] = first;
    history[1][writeIndex] = second;
    history[1][writeIndex + historyLength] = second;
}

template <size_t phases, size_t taps>
void LongTruePeakDetector::peaksOf (const float (&table)[taps][phases], float& peakFirst, float& peakSecond) noexcept
{
    static_assert (phases % 8 == 0 && taps % 2 == 0, "whole vectors of eight phases, taps in pairs");
    constexpr int phaseCount = (int) phases, tapCount = (int) taps;
    const float* newestFirst = history[0] + writeIndex + historyLength;
    const float* newestSecond = history[1] + writeIndex + historyLength;
    const int firstAge = centreDelay - tapCount / 2;
    float yFirst[phases + 1], ySecond[phases + 1];
#if KALDRA_WIDE_VECTORS
    if (wideVectors)
        accumulateStereoWide<phaseCount> (newestFirst - firstAge, newestSecond - firstAge, &table[0][0], tapCount, yFirst, ySecond);
    else
#endif
        accumulateStereo<phaseCount> (newestFirst - firstAge, newestSecond - firstAge, &table[0][0], tapCount, yFirst, ySecond);
    // Each interval ends at the next sample.
    yFirst[phaseCount] = newestFirst[-(centreDelay - 1)];
    ySecond[phaseCount] = newestSecond[-(centreDelay - 1)];
    peakFirst = refinedLargest (yFirst, phaseCount);
    peakSecond = refinedLargest (ySecond, phaseCount);
    if constexpr (phaseCount == 16)
    {
        // The phases under-read a crest next to Nyquist by less than half (a third at 0.49 fs), so
        // a margin above half the reading only costs level.
        peakFirst += std::min (marginFor (0, newestFirst, yFirst[phaseCount / 2]), 0.5f * peakFirst);
        peakSecond += std::min (marginFor (1, newestSecond, ySecond[phaseCount / 2]), 0.5f * peakSecond);
        marginIndex = (marginIndex + 1) % marginWindow;
    }
}

void LongTruePeakDetector::process (float first, float second, float& peakFirst, float& peakSecond) noexcept
{
    write (first, second);
    if (numPhases == 8)
        peaksOf (tableAt8, peakFirst, peakSecond);
    else
        peaksOf (tableAt16, peakFirst, peakSecond);
    writeIndex = (writeIndex + 1) % historyLength;
}
} // namespace kaldra
