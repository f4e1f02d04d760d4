#include "engine/TruePeakDetector.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
#if KALDRA_WIDE_VECTORS && KALDRA_STEREO_SSE2
    wideVectors = __builtin_cpu_supports ("avx2");
#endif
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

#if KALDRA_STEREO_SSE2
namespace
{
    using Taps = float[TruePeakDetector::numTaps][TruePeakDetector::numPhases];

    __m128 select (__m128 mask, __m128 ifSet, __m128 otherwise) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, otherwise));
    }

    /** Both channels' four phases, each summed in tap order from zero, as the plain loop does. The
        history holds every sample already spread over four lanes, so a tap is a load, a multiply
        and an add per channel. */
    void phasesOf (const Taps& taps, const float (*newest)[8], __m128& first, __m128& second) noexcept
    {
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
        for (int j = 0; j < TruePeakDetector::numTaps; ++j)
        {
            const __m128 w = _mm_loadu_ps (taps[j]);
            a = _mm_add_ps (a, _mm_mul_ps (w, _mm_load_ps (newest[-j])));
            b = _mm_add_ps (b, _mm_mul_ps (w, _mm_load_ps (newest[-j] + 4)));
        }
        first = a;
        second = b;
    }

    float largestOf (__m128 magnitudes) noexcept
    {
        __m128 m = _mm_max_ps (magnitudes, _mm_shuffle_ps (magnitudes, magnitudes, _MM_SHUFFLE (2, 3, 0, 1)));
        m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)));
        return _mm_cvtss_f32 (m);
    }

    /** The refined reading from the four phases and the samples bracketing them (before at 0,
        phase i at (i + 0.5) / 4, after at 1). Every phase's parabola is worked out side by side and
        the winner's picked by its lane, so nothing branches on the signal; lane by lane the
        operations are the plain form's, so the readings are the same to the bit. Refined reading
        alone at 48 kHz, ns per stereo sample, techno-like / white noise: 29 / 52 with branches,
        25 / 26 without (limiter at 4x: 75 against 55). */
    float refinedFromPhases (__m128 y, float before, float after) noexcept
    {
        const __m128 signBit = _mm_set1_ps (-0.0f);
        const __m128 magnitudes = _mm_andnot_ps (signBit, y);
        const float magnitudeBefore = std::abs (before);
        const float largest = std::max (std::max (magnitudeBefore, std::abs (after)), largestOf (magnitudes));
        const __m128 largestV = _mm_set1_ps (largest);

        // Lane i: phase i with its neighbours below and above, signs flipped so the crest is positive.
        const __m128 below = _mm_move_ss (_mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 1, 0, 0)), _mm_set_ss (before));
        const __m128 tail = _mm_shuffle_ps (y, _mm_set_ss (after), _MM_SHUFFLE (0, 0, 3, 2));
        const __m128 above = _mm_shuffle_ps (y, tail, _MM_SHUFFLE (2, 1, 2, 1));
        const __m128 sign = _mm_and_ps (_mm_cmplt_ps (y, _mm_setzero_ps()), signBit);
        const __m128 y0 = _mm_xor_ps (below, sign), y1 = _mm_xor_ps (y, sign), y2 = _mm_xor_ps (above, sign);

        const __m128 x0 = _mm_setr_ps (0.0f, 0.125f, 0.375f, 0.625f);
        const __m128 x1 = _mm_setr_ps (0.125f, 0.375f, 0.625f, 0.875f);
        const __m128 x2 = _mm_setr_ps (0.375f, 0.625f, 0.875f, 1.0f);
        // The point spacings are powers of two, so multiplying by their inverses is exact.
        const __m128 m1 = _mm_mul_ps (_mm_sub_ps (y1, y0), _mm_setr_ps (8.0f, 4.0f, 4.0f, 4.0f));
        const __m128 m2 = _mm_mul_ps (_mm_sub_ps (y2, y1), _mm_setr_ps (4.0f, 4.0f, 4.0f, 8.0f));
        const __m128 a = _mm_div_ps (_mm_sub_ps (m2, m1), _mm_sub_ps (x2, x0));
        const __m128 vertex = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (0.5f), _mm_add_ps (x0, x1)), _mm_div_ps (m1, _mm_mul_ps (_mm_set1_ps (2.0f), a)));
        const __m128 xv = select (_mm_cmplt_ps (vertex, x0), x0, select (_mm_cmplt_ps (x2, vertex), x2, vertex));
        const __m128 fromX0 = _mm_sub_ps (xv, x0);
        const __m128 yv = _mm_add_ps (_mm_add_ps (y0, _mm_mul_ps (m1, fromX0)), _mm_mul_ps (_mm_mul_ps (a, fromX0), _mm_sub_ps (xv, x1)));
        const __m128 limit = _mm_set1_ps (1.5f * largest);
        const __m128 lifted = select (_mm_cmplt_ps (limit, yv), limit, yv);
        const __m128 raised = select (_mm_cmplt_ps (largestV, lifted), lifted, largestV);
        const __m128 reading = select (_mm_cmplt_ps (a, _mm_setzero_ps()), raised, largestV);

        // The first largest of before, the phases and after wins, and only a phase lifts the
        // reading. Index bits 0-3: the phases equal to the largest; bit 4: before is.
        static constexpr unsigned char winner[32] = { 4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0,
                                                      4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4 };
        const int lanes = _mm_movemask_ps (_mm_cmpeq_ps (magnitudes, largestV))
                        | (_mm_movemask_ps (_mm_cmpeq_ss (_mm_set_ss (magnitudeBefore), largestV)) & 1) << 4;
        alignas (16) float readings[8];
        _mm_store_ps (readings, reading);
        readings[4] = largest;
        return readings[winner[lanes]];
    }
} // namespace

void TruePeakDetector::process (float first, float second, float& peakFirst, float& peakSecond) noexcept
{
    write (first, second);
    __m128 a, b;
    phasesOf (tapsByAge, history + writeIndex + numTaps, a, b);
    const __m128 signBit = _mm_set1_ps (-0.0f);
    peakFirst = largestOf (_mm_andnot_ps (signBit, a));
    peakSecond = largestOf (_mm_andnot_ps (signBit, b));
    writeIndex = (writeIndex + 1) % numTaps;
}

void TruePeakDetector::processRefined (float first, float second, float& peakFirst, float& peakSecond, float level) noexcept
{
    write (first, second);
    const auto* newest = history + writeIndex + numTaps;
    __m128 a, b;
    phasesOf (tapsByAge, newest, a, b);
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const float plainFirst = std::max (std::max (std::abs (newest[-6][0]), std::abs (newest[-5][0])), largestOf (_mm_andnot_ps (signBit, a)));
    const float plainSecond = std::max (std::max (std::abs (newest[-6][4]), std::abs (newest[-5][4])), largestOf (_mm_andnot_ps (signBit, b)));
    // A refined reading is at most half again the plain one. The branch follows the level of the
    // material, not its fine shape, so it is rarely mispredicted: the default chain at 48 kHz on
    // white noise, which never nears the ceiling, took 114 ns per stereo sample refining every
    // reading, 93-103 with this (512-sample blocks, a busy machine).
    if (1.5f * std::max (plainFirst, plainSecond) <= level)
    {
        peakFirst = plainFirst;
        peakSecond = plainSecond;
    }
    else
    {
        peakFirst = refinedFromPhases (a, newest[-6][0], newest[-5][0]);
        peakSecond = refinedFromPhases (b, newest[-6][4], newest[-5][4]);
    }
    writeIndex = (writeIndex + 1) % numTaps;
}

#if KALDRA_WIDE_VECTORS
namespace
{
    __attribute__ ((target ("avx2"))) inline __m256 largerOf (__m256 a, __m256 b) noexcept
    {
        // std::max's own choice: b only where a < b.
        return _mm256_blendv_ps (a, b, _mm256_cmp_ps (a, b, _CMP_LT_OQ));
    }

    /** One channel's plain and refined readings for eight samples, one a lane: run[l] is lane l's
        newest sample, run[l - j] the one j steps older. Lane by lane the operations of phasesOf and
        refinedFromPhases, without fused multiply-adds, so each reading is the same to the bit. */
    struct EightShort
    {
        __m256 y[4], magnitudes[4], before, after, largest;
    };

    __attribute__ ((target ("avx2"))) EightShort eightPlain (const Taps& taps, const float* run) noexcept
    {
        EightShort e;
        const __m256 signBit = _mm256_set1_ps (-0.0f);
        for (int i = 0; i < 4; ++i)
        {
            __m256 acc = _mm256_setzero_ps();
            for (int j = 0; j < TruePeakDetector::numTaps; ++j)
                acc = _mm256_add_ps (acc, _mm256_mul_ps (_mm256_set1_ps (taps[j][i]), _mm256_loadu_ps (run - j)));
            e.y[i] = acc;
            e.magnitudes[i] = _mm256_andnot_ps (signBit, acc);
        }
        e.before = _mm256_loadu_ps (run - 6);
        e.after = _mm256_loadu_ps (run - 5);
        const __m256 ofPhases = _mm256_max_ps (_mm256_max_ps (e.magnitudes[0], e.magnitudes[1]), _mm256_max_ps (e.magnitudes[2], e.magnitudes[3]));
        e.largest = largerOf (largerOf (_mm256_andnot_ps (signBit, e.before), _mm256_andnot_ps (signBit, e.after)), ofPhases);
        return e;
    }

    __attribute__ ((target ("avx2"))) __m256 eightRefined (const EightShort& e) noexcept
    {
        const __m256 signBit = _mm256_set1_ps (-0.0f);
        const __m256 zero = _mm256_setzero_ps();
        static constexpr float x0s[4] = { 0.0f, 0.125f, 0.375f, 0.625f };
        static constexpr float x1s[4] = { 0.125f, 0.375f, 0.625f, 0.875f };
        static constexpr float x2s[4] = { 0.375f, 0.625f, 0.875f, 1.0f };
        static constexpr float belowScales[4] = { 8.0f, 4.0f, 4.0f, 4.0f };
        static constexpr float aboveScales[4] = { 4.0f, 4.0f, 4.0f, 8.0f };
        const __m256 limit = _mm256_mul_ps (_mm256_set1_ps (1.5f), e.largest);
        // The first largest of before, the phases and after wins, and only a phase lifts it.
        __m256 found = _mm256_cmp_ps (_mm256_andnot_ps (signBit, e.before), e.largest, _CMP_EQ_OQ);
        __m256 result = e.largest;
        for (int i = 0; i < 4; ++i)
        {
            const __m256 below = i == 0 ? e.before : e.y[i - 1];
            const __m256 above = i == 3 ? e.after : e.y[i + 1];
            const __m256 sign = _mm256_and_ps (_mm256_cmp_ps (e.y[i], zero, _CMP_LT_OQ), signBit);
            const __m256 y0 = _mm256_xor_ps (below, sign), y1 = _mm256_xor_ps (e.y[i], sign), y2 = _mm256_xor_ps (above, sign);
            const __m256 x0 = _mm256_set1_ps (x0s[i]), x1 = _mm256_set1_ps (x1s[i]), x2 = _mm256_set1_ps (x2s[i]);
            const __m256 m1 = _mm256_mul_ps (_mm256_sub_ps (y1, y0), _mm256_set1_ps (belowScales[i]));
            const __m256 m2 = _mm256_mul_ps (_mm256_sub_ps (y2, y1), _mm256_set1_ps (aboveScales[i]));
            const __m256 a = _mm256_div_ps (_mm256_sub_ps (m2, m1), _mm256_sub_ps (x2, x0));
            const __m256 vertex = _mm256_sub_ps (_mm256_mul_ps (_mm256_set1_ps (0.5f), _mm256_add_ps (x0, x1)),
                                                 _mm256_div_ps (m1, _mm256_mul_ps (_mm256_set1_ps (2.0f), a)));
            const __m256 xv = _mm256_blendv_ps (_mm256_blendv_ps (vertex, x2, _mm256_cmp_ps (x2, vertex, _CMP_LT_OQ)), x0,
                                                _mm256_cmp_ps (vertex, x0, _CMP_LT_OQ));
            const __m256 fromX0 = _mm256_sub_ps (xv, x0);
            const __m256 yv = _mm256_add_ps (_mm256_add_ps (y0, _mm256_mul_ps (m1, fromX0)), _mm256_mul_ps (_mm256_mul_ps (a, fromX0), _mm256_sub_ps (xv, x1)));
            const __m256 lifted = _mm256_blendv_ps (yv, limit, _mm256_cmp_ps (limit, yv, _CMP_LT_OQ));
            const __m256 raised = _mm256_blendv_ps (e.largest, lifted, _mm256_cmp_ps (e.largest, lifted, _CMP_LT_OQ));
            const __m256 reading = _mm256_blendv_ps (e.largest, raised, _mm256_cmp_ps (a, zero, _CMP_LT_OQ));
            const __m256 hit = _mm256_andnot_ps (found, _mm256_cmp_ps (e.magnitudes[i], e.largest, _CMP_EQ_OQ));
            result = _mm256_blendv_ps (result, reading, hit);
            found = _mm256_or_ps (found, hit);
        }
        return result;
    }

    /** Both channels' readings for eight samples, the refined ones only where processRefined would
        take them. */
    __attribute__ ((target ("avx2"))) void eightShortReadings (const Taps& taps, const float* firstRun, const float* secondRun, float level,
                                                               float* peakFirst, float* peakSecond) noexcept
    {
        const EightShort a = eightPlain (taps, firstRun), b = eightPlain (taps, secondRun);
        const __m256 plainOnly = _mm256_cmp_ps (_mm256_mul_ps (_mm256_set1_ps (1.5f), largerOf (a.largest, b.largest)), _mm256_set1_ps (level), _CMP_LE_OQ);
        if (_mm256_movemask_ps (plainOnly) == 0xFF)
        {
            _mm256_storeu_ps (peakFirst, a.largest);
            _mm256_storeu_ps (peakSecond, b.largest);
            return;
        }
        _mm256_storeu_ps (peakFirst, _mm256_blendv_ps (eightRefined (a), a.largest, plainOnly));
        _mm256_storeu_ps (peakSecond, _mm256_blendv_ps (eightRefined (b), b.largest, plainOnly));
    }
} // namespace
#endif

#else

void TruePeakDetector::filterPhases (const float (*newest)[8], int lane, float* y) const noexcept
{
    // y[i] = sum over j of phase i's tap j times the sample j steps older than the newest,
    // accumulated in j order.
    float acc[numPhases] = {};
    for (int j = 0; j < numTaps; ++j)
        for (int i = 0; i < numPhases; ++i)
            acc[i] += tapsByAge[j][i] * newest[-j][lane];
    for (int i = 0; i < numPhases; ++i)
        y[i] = acc[i];
}

float TruePeakDetector::refinedPeak (const float (*newest)[8], int lane) const noexcept
{
    constexpr int phases = numPhases;
    constexpr float spacing = 1.0f / (float) phases;

    // Points across the interval the phases cover: the sample 6 back at 0, phase i at
    // (i + 0.5) / n, the sample 5 back at 1.
    float value[phases + 2];
    value[0] = newest[-6][lane];
    value[phases + 1] = newest[-5][lane];
    float y[phases];
    filterPhases (newest, lane, y);

    // The first largest magnitude wins.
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

void TruePeakDetector::process (float first, float second, float& peakFirst, float& peakSecond) noexcept
{
    write (first, second);
    float result[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        float y[numPhases];
        filterPhases (history + writeIndex + numTaps, 4 * ch, y);
        float peak = 0.0f;
        for (int i = 0; i < numPhases; ++i)
            peak = std::max (peak, std::abs (y[i]));
        result[ch] = peak;
    }
    peakFirst = result[0];
    peakSecond = result[1];
    writeIndex = (writeIndex + 1) % numTaps;
}

void TruePeakDetector::processRefined (float first, float second, float& peakFirst, float& peakSecond, float level) noexcept
{
    juce::ignoreUnused (level);
    write (first, second);
    peakFirst = refinedPeak (history + writeIndex + numTaps, 0);
    peakSecond = refinedPeak (history + writeIndex + numTaps, 4);
    writeIndex = (writeIndex + 1) % numTaps;
}
#endif

void TruePeakDetector::processRefinedBlock (const float* first, const float* second, int n, float* peakFirst, float* peakSecond, float level) noexcept
{
#if KALDRA_WIDE_VECTORS && KALDRA_STEREO_SSE2
    if (wideVectors)
    {
        // Each channel's last eleven samples, then the new ones, as one run; the tail past n reads
        // zeros and is dropped.
        constexpr int older = numTaps - 1, step = 64;
        alignas (32) float runs[2][older + step + 8];
        for (int start = 0; start < n; start += step)
        {
            const int m = std::min (step, n - start);
            for (int k = 0; k < older; ++k)
                for (int ch = 0; ch < 2; ++ch)
                    runs[ch][older - 1 - k] = history[writeIndex + numTaps - 1 - k][4 * ch];
            const int padded = (m + 7) / 8 * 8;
            for (int i = 0; i < padded; ++i)
            {
                runs[0][older + i] = i < m ? first[start + i] : 0.0f;
                runs[1][older + i] = i < m ? second[start + i] : 0.0f;
            }
            for (int i = 0; i < m; ++i)
                push (first[start + i], second[start + i]);
            for (int i = 0; i < padded; i += 8)
            {
                alignas (32) float readings[2][8];
                eightShortReadings (tapsByAge, runs[0] + older + i, runs[1] + older + i, level, readings[0], readings[1]);
                for (int l = 0; l < std::min (8, m - i); ++l)
                {
                    peakFirst[start + i + l] = readings[0][l];
                    peakSecond[start + i + l] = readings[1][l];
                }
            }
        }
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        processRefined (first[i], second[i], peakFirst[i], peakSecond[i], level);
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
} // namespace

double kaiserWindow (double r, double beta) noexcept
{
    return std::abs (r) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
}

namespace
{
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
                const double window = kaiserWindow (r, longKaiserBeta);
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

#if KALDRA_STEREO_SSE2
    /** refinedLargest over phase 0 (first) and phases 1 to 16 (later; the last is the next sample),
        without branching on the signal: every reading is compared with the largest at once, and the
        winner's parabola is picked by index. The operations are refinedLargest's, so the readings are
        the same to the bit. */
    float refinedLargestOfSixteen (float first, const float* later) noexcept
    {
        const __m128 signBit = _mm_set1_ps (-0.0f);
        __m128 magnitudes[4];
        for (int v = 0; v < 4; ++v)
            magnitudes[v] = _mm_andnot_ps (signBit, _mm_loadu_ps (later + 4 * v));
        __m128 m = _mm_max_ps (_mm_max_ps (magnitudes[0], magnitudes[1]), _mm_max_ps (magnitudes[2], magnitudes[3]));
        m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));
        m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)));
        const float firstMagnitude = std::abs (first);
        const float largest = std::max (firstMagnitude, _mm_cvtss_f32 (m));
        const __m128 largestV = _mm_set1_ps (largest);
        // Bit k: phase k reaches the largest. The first such wins; phase 0 or 16 keeps the largest.
        unsigned int equal = (unsigned int) (firstMagnitude == largest);
        for (int v = 0; v < 4; ++v)
            equal |= (unsigned int) _mm_movemask_ps (_mm_cmpeq_ps (magnitudes[v], largestV)) << (1 + 4 * v);
        // The parabola's centre: the winner, moved inside for the edges (where it is not used). A
        // table, as the compiler turns a clamp here into branches.
        static constexpr unsigned char centres[18] = { 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15 };
        const int best = __builtin_ctz (equal | 0x20000u);
        const int centre = centres[best];

        // later[k - 1] is phase k; phase 0 comes in by a select when it is the lower neighbour.
        const __m128 lowerIsFirst = _mm_castsi128_ps (_mm_cvtsi32_si128 (-(int) (centre == 1)));
        const __m128 lower = _mm_or_ps (_mm_and_ps (lowerIsFirst, _mm_set_ss (first)),
                                        _mm_andnot_ps (lowerIsFirst, _mm_set_ss (later[std::max (centre - 2, 0)])));
        const __m128 sign = _mm_and_ps (_mm_cmplt_ss (_mm_set_ss (later[centre - 1]), _mm_setzero_ps()), signBit);
        const __m128 y0 = _mm_xor_ps (lower, sign);
        const __m128 y1 = _mm_set_ss (largest);
        const __m128 y2 = _mm_xor_ps (_mm_set_ss (later[centre]), sign);
        const __m128 curvature = _mm_add_ss (_mm_sub_ss (y0, _mm_mul_ss (_mm_set_ss (2.0f), y1)), y2);
        const __m128 spread = _mm_sub_ss (y0, y2);
        const __m128 offset = _mm_div_ss (_mm_mul_ss (_mm_set_ss (0.5f), spread), curvature);
        const __m128 lifted = _mm_sub_ss (y1, _mm_mul_ss (_mm_mul_ss (_mm_set_ss (0.25f), spread), offset));
        const __m128 liftedAbove = _mm_cmplt_ss (y1, lifted);
        const __m128 raised = _mm_or_ps (_mm_and_ps (liftedAbove, lifted), _mm_andnot_ps (liftedAbove, y1));
        const __m128 useParabola = _mm_and_ps (_mm_cmplt_ss (curvature, _mm_setzero_ps()),
                                               _mm_castsi128_ps (_mm_cvtsi32_si128 (-(int) (best == centre))));
        return _mm_cvtss_f32 (_mm_or_ps (_mm_and_ps (useParabola, raised), _mm_andnot_ps (useParabola, y1)));
    }
#endif

#if KALDRA_WIDE_VECTORS
    // Eight columns of an 8 x 8 block: column k gets element k of every row.
    __attribute__ ((target ("avx2"))) void transposeEight (__m256 (&r)[8]) noexcept
    {
        const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
        const __m256 u0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)), u1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 u2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)), u3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 u4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0)), u5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 u6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0)), u7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
        r[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
        r[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
        r[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
        r[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
        r[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
    }

    /** refinedLargestOfSixteen for eight readings at once, one a lane: firsts[l] is row l's phase 0
        and rows + 16 l holds its phases 1 to 16. The same operations lane by lane, without fused
        multiply-adds, so each reading is the same to the bit. */
    __attribute__ ((target ("avx2"))) void eightRefinedLargestOfSixteen (const float* firsts, const float* rows, float* readings) noexcept
    {
        __m256 y[17];
        y[0] = _mm256_loadu_ps (firsts);
        for (int half = 0; half < 2; ++half)
        {
            __m256 block[8];
            for (int l = 0; l < 8; ++l)
                block[l] = _mm256_loadu_ps (rows + 16 * l + 8 * half);
            transposeEight (block);
            for (int k = 0; k < 8; ++k)
                y[1 + 8 * half + k] = block[k];
        }
        const __m256 signBit = _mm256_set1_ps (-0.0f);
        __m256 magnitudes[17];
        __m256 largest = _mm256_andnot_ps (signBit, y[0]);
        magnitudes[0] = largest;
        for (int k = 1; k <= 16; ++k)
        {
            magnitudes[k] = _mm256_andnot_ps (signBit, y[k]);
            largest = _mm256_max_ps (largest, magnitudes[k]);
        }
        // The first phase to reach the largest wins, with its neighbours; at phase 0 or 16 the
        // largest stands.
        __m256 found = _mm256_cmp_ps (magnitudes[0], largest, _CMP_EQ_OQ);
        __m256 atEdge = found;
        __m256 lower = _mm256_setzero_ps(), centre = lower, upper = lower;
        for (int k = 1; k <= 16; ++k)
        {
            const __m256 hit = _mm256_andnot_ps (found, _mm256_cmp_ps (magnitudes[k], largest, _CMP_EQ_OQ));
            if (k == 16)
            {
                atEdge = _mm256_or_ps (atEdge, hit);
                break;
            }
            lower = _mm256_blendv_ps (lower, y[k - 1], hit);
            centre = _mm256_blendv_ps (centre, y[k], hit);
            upper = _mm256_blendv_ps (upper, y[k + 1], hit);
            found = _mm256_or_ps (found, hit);
        }
        const __m256 sign = _mm256_and_ps (_mm256_cmp_ps (centre, _mm256_setzero_ps(), _CMP_LT_OQ), signBit);
        const __m256 y0 = _mm256_xor_ps (lower, sign);
        const __m256 y1 = largest;
        const __m256 y2 = _mm256_xor_ps (upper, sign);
        const __m256 curvature = _mm256_add_ps (_mm256_sub_ps (y0, _mm256_mul_ps (_mm256_set1_ps (2.0f), y1)), y2);
        const __m256 spread = _mm256_sub_ps (y0, y2);
        const __m256 offset = _mm256_div_ps (_mm256_mul_ps (_mm256_set1_ps (0.5f), spread), curvature);
        const __m256 lifted = _mm256_sub_ps (y1, _mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (0.25f), spread), offset));
        const __m256 raised = _mm256_blendv_ps (y1, lifted, _mm256_cmp_ps (y1, lifted, _CMP_LT_OQ));
        const __m256 useParabola = _mm256_andnot_ps (atEdge, _mm256_cmp_ps (curvature, _mm256_setzero_ps(), _CMP_LT_OQ));
        _mm256_storeu_ps (readings, _mm256_blendv_ps (y1, raised, useParabola));
    }
#endif

    // Phase 16 - k is phase k run backwards over the taps, so with s_j = x_j + x_(63-j) and
    // d_j = x_j - x_(63-j) both come from half the products: y_k = P_k + M_k, y_(16-k) = P_k - M_k,
    // P_k = sum of the even half of the weights times s, M_k the odd half times d (j < 32). Both
    // channels run side by side: lane l of P and M is phase l / 2 + 1 of channel l % 2, and the
    // inputs are sample pairs (first, second). later[c][k - 1] gets phase k of channel c for k = 1
    // to 15, then the next sample; check[c] is the shorter filter at the half-sample point.
    struct SixteenInputs
    {
        const float (*ageAscending)[2]; // ages 0 to 31, age 0 not yet written: newest has it
        const float (*oldestFirst)[2];  // ages 63 down to 32
        const float (*checkFirst)[2];   // the shorter filter's oldest sample onwards
        const float (*even)[16];
        const float (*odd)[16];
        const float (*checkWeights)[2];
        float next[2];
        float newest[2];
    };

    constexpr int foldedTaps = LongTruePeakDetector::tapsAt16 / 2;

    /** One sample's folded inputs, taken while its history is current: the next sample's write
        reuses the slot of the oldest. */
    struct FoldedSixteen
    {
        alignas (32) float s[foldedTaps][2];
        alignas (32) float d[foldedTaps][2];
        const float (*checkFirst)[2];
        float next[2];
    };

    void foldedSixteen (const SixteenInputs& in, float (&later)[2][16], float (&check)[2]) noexcept
    {
        constexpr int half = foldedTaps;
        float s[half][2], d[half][2];
        for (int j = 0; j < half; ++j)
            for (int c = 0; c < 2; ++c)
            {
                const float x = j == 0 ? in.newest[c] : in.ageAscending[j][c];
                s[j][c] = x + in.oldestFirst[j][c];
                d[j][c] = x - in.oldestFirst[j][c];
            }
        float p[16] = {}, m[16] = {};
        for (int j = 0; j < half; ++j)
            for (int l = 0; l < 16; ++l)
            {
                p[l] += in.even[j][l] * s[j][l % 2];
                m[l] += in.odd[j][l] * d[j][l % 2];
            }
        for (int c = 0; c < 2; ++c)
        {
            for (int k = 0; k < 8; ++k)
                later[c][k] = p[2 * k + c] + m[2 * k + c];
            for (int k = 0; k < 7; ++k)
                later[c][14 - k] = p[2 * k + c] - m[2 * k + c];
            later[c][15] = in.next[c];
            float sum = 0.0f;
            for (int j = 0; j < LongTruePeakDetector::checkTaps; ++j)
                sum += in.checkWeights[j][c] * in.checkFirst[j][c];
            check[c] = sum;
        }
    }

#if KALDRA_WIDE_VECTORS
    __attribute__ ((target ("avx2,fma"))) void foldSixteenWide (const SixteenInputs& in, FoldedSixteen& f) noexcept
    {
        const __m256 newest = _mm256_castpd_ps (_mm256_broadcast_sd (reinterpret_cast<const double*> (in.newest)));
        for (int j = 0; j < foldedTaps; j += 4)
        {
            const __m256 stored = _mm256_loadu_ps (in.ageAscending[j]), r = _mm256_loadu_ps (in.oldestFirst[j]);
            const __m256 x = j == 0 ? _mm256_blend_ps (stored, newest, 0x03) : stored;
            _mm256_store_ps (f.s[j], _mm256_add_ps (x, r));
            _mm256_store_ps (f.d[j], _mm256_sub_ps (x, r));
        }
        f.checkFirst = in.checkFirst;
        f.next[0] = in.next[0];
        f.next[1] = in.next[1];
    }

    // (first, second) repeated over the lanes
    __attribute__ ((target ("avx2,fma"))) inline __m256 pairOver (const float (&pair)[2]) noexcept
    {
        return _mm256_castpd_ps (_mm256_broadcast_sd (reinterpret_cast<const double*> (pair)));
    }

    // Left to itself the compiler folds each table load into every multiply-add that uses it, which
    // loads the row once per sample again.
    __attribute__ ((target ("avx2,fma"))) inline void keepInRegisters (__m256& a, __m256& b) noexcept
    {
        asm(""
            : "+x"(a), "+x"(b));
    }

    /** Phases 1 to 15 of both channels in order from the P and M sums, and the shorter filter. */
    __attribute__ ((target ("avx2,fma"))) inline void finishSixteen (__m256 pLow, __m256 pHigh, __m256 mLow, __m256 mHigh, const FoldedSixteen& f,
                                                                     const float (*checkWeights)[2], float (&out)[2][16], float (&check)[2]) noexcept
    {
        const __m256 sumLow = _mm256_add_ps (pLow, mLow), sumHigh = _mm256_add_ps (pHigh, mHigh);
        const __m256 differenceLow = _mm256_sub_ps (pLow, mLow), differenceHigh = _mm256_sub_ps (pHigh, mHigh);
        // One channel's lanes of a pair of vectors, as phases 1 2 5 6 3 4 7 8 (or 15 14 11 10 13 12 9 8)
        // put in order: phases 1 to 8, and 9 to 15 with the next sample last.
        const __m256i rising = _mm256_setr_epi32 (0, 1, 4, 5, 2, 3, 6, 7);
        const __m256i falling = _mm256_setr_epi32 (6, 3, 2, 5, 4, 1, 0, 7);
        _mm256_store_ps (out[0], _mm256_permutevar8x32_ps (_mm256_shuffle_ps (sumLow, sumHigh, _MM_SHUFFLE (2, 0, 2, 0)), rising));
        _mm256_store_ps (out[1], _mm256_permutevar8x32_ps (_mm256_shuffle_ps (sumLow, sumHigh, _MM_SHUFFLE (3, 1, 3, 1)), rising));
        const __m256 fallingFirst = _mm256_permutevar8x32_ps (_mm256_shuffle_ps (differenceLow, differenceHigh, _MM_SHUFFLE (2, 0, 2, 0)), falling);
        const __m256 fallingSecond = _mm256_permutevar8x32_ps (_mm256_shuffle_ps (differenceLow, differenceHigh, _MM_SHUFFLE (3, 1, 3, 1)), falling);
        _mm256_store_ps (out[0] + 8, _mm256_blend_ps (fallingFirst, _mm256_set1_ps (f.next[0]), 0x80));
        _mm256_store_ps (out[1] + 8, _mm256_blend_ps (fallingSecond, _mm256_set1_ps (f.next[1]), 0x80));

        // The shorter filter: channel pairs again, four taps a vector.
        __m256 c0 = _mm256_setzero_ps(), c1 = _mm256_setzero_ps();
        for (int j = 0; j < LongTruePeakDetector::checkTaps; j += 8)
        {
            c0 = _mm256_fmadd_ps (_mm256_load_ps (checkWeights[j]), _mm256_loadu_ps (f.checkFirst[j]), c0);
            c1 = _mm256_fmadd_ps (_mm256_load_ps (checkWeights[j + 4]), _mm256_loadu_ps (f.checkFirst[j + 4]), c1);
        }
        const __m256 both = _mm256_add_ps (c0, c1);
        const __m128 four = _mm_add_ps (_mm256_castps256_ps128 (both), _mm256_extractf128_ps (both, 1));
        const __m128 two = _mm_add_ps (four, _mm_movehl_ps (four, four));
        _mm_storel_pi (reinterpret_cast<__m64*> (check), two);
    }

    /** Eight lanes with fused multiply-adds and two sums each; the results leave in whole vectors,
        so the reads after them are served from the stores. The estimator alone at 16x, 48 kHz, ns per
        stereo sample, techno-like / white noise: 106 / 118 unfolded with a branching refinement,
        86 / 98 folded per channel, 57 / 57 folded with the channels side by side and no branches.
        With two samples each table row is loaded once for both, which halves the loads that bound
        the loop; their P and M sums then run one after the other, so the sixteen sums stay in
        registers. Each sum takes its terms in the same order either way, so the readings do not
        depend on how many samples share a pass. */
    template <size_t samples>
    __attribute__ ((target ("avx2,fma"))) void sixteenWide (const FoldedSixteen* f, const float (*even)[16], const float (*odd)[16],
                                                            const float (*checkWeights)[2], float (*later)[2][16], float (*check)[2]) noexcept
    {
        constexpr int half = foldedTaps;
        __m256 acc[samples][8];
        for (auto& sampleSums : acc)
            for (auto& a : sampleSums)
                a = _mm256_setzero_ps();
        if constexpr (samples == 1)
        {
            for (int j = half - 1; j > 0; j -= 2)
                for (int t = 0; t < 2; ++t)
                {
                    const int at = j - t;
                    const __m256 bs = pairOver (f[0].s[at]), bd = pairOver (f[0].d[at]);
                    acc[0][t] = _mm256_fmadd_ps (_mm256_load_ps (even[at]), bs, acc[0][t]);
                    acc[0][2 + t] = _mm256_fmadd_ps (_mm256_load_ps (even[at] + 8), bs, acc[0][2 + t]);
                    acc[0][4 + t] = _mm256_fmadd_ps (_mm256_load_ps (odd[at]), bd, acc[0][4 + t]);
                    acc[0][6 + t] = _mm256_fmadd_ps (_mm256_load_ps (odd[at] + 8), bd, acc[0][6 + t]);
                }
        }
        else
        {
            for (int j = half - 1; j > 0; j -= 2)
                for (int t = 0; t < 2; ++t)
                {
                    const int at = j - t;
                    __m256 low = _mm256_load_ps (even[at]), high = _mm256_load_ps (even[at] + 8);
                    keepInRegisters (low, high);
                    for (size_t n = 0; n < samples; ++n)
                    {
                        const __m256 bs = pairOver (f[n].s[at]);
                        acc[n][t] = _mm256_fmadd_ps (low, bs, acc[n][t]);
                        acc[n][2 + t] = _mm256_fmadd_ps (high, bs, acc[n][2 + t]);
                    }
                }
            for (int j = half - 1; j > 0; j -= 2)
                for (int t = 0; t < 2; ++t)
                {
                    const int at = j - t;
                    __m256 low = _mm256_load_ps (odd[at]), high = _mm256_load_ps (odd[at] + 8);
                    keepInRegisters (low, high);
                    for (size_t n = 0; n < samples; ++n)
                    {
                        const __m256 bd = pairOver (f[n].d[at]);
                        acc[n][4 + t] = _mm256_fmadd_ps (low, bd, acc[n][4 + t]);
                        acc[n][6 + t] = _mm256_fmadd_ps (high, bd, acc[n][6 + t]);
                    }
                }
        }

        for (size_t n = 0; n < samples; ++n)
        {
            const __m256 pLow = _mm256_add_ps (acc[n][0], acc[n][1]), pHigh = _mm256_add_ps (acc[n][2], acc[n][3]);
            const __m256 mLow = _mm256_add_ps (acc[n][4], acc[n][5]), mHigh = _mm256_add_ps (acc[n][6], acc[n][7]);
            finishSixteen (pLow, pHigh, mLow, mHigh, f[n], checkWeights, later[n], check[n]);
        }
    }

    // (first, second) repeated over sixteen lanes
    __attribute__ ((target ("avx512f,avx2,fma"))) inline __m512 pairOverSixteen (const float (&pair)[2]) noexcept
    {
        double both;
        std::memcpy (&both, pair, sizeof both);
        return _mm512_castpd_ps (_mm512_set1_pd (both));
    }

    // Lanes 0-7 or 8-15, by the zero-masked extract: GCC 12's plain one (and the cast) trip its own
    // uninitialised-value warning.
    __attribute__ ((target ("avx512f,avx2,fma"))) inline __m256 halfOf (__m512 v, int upper) noexcept
    {
        const __m512d d = _mm512_castps_pd (v);
        return _mm256_castpd_ps (upper != 0 ? _mm512_maskz_extractf64x4_pd (0xF, d, 1) : _mm512_maskz_extractf64x4_pd (0xF, d, 0));
    }

    /** sixteenWide in sixteen lanes: a row of the folded table is one vector, so the loads and the
        multiply-adds halve. Lanes 0-7 of each sum are the 256-bit path's low sums and lanes 8-15
        its high ones, each taking its terms in the same order, so the readings are the same to
        the bit. */
    template <size_t samples>
    __attribute__ ((target ("avx512f,avx2,fma"))) void sixteenWidest (const FoldedSixteen* f, const float (*even)[16], const float (*odd)[16],
                                                                      const float (*checkWeights)[2], float (*later)[2][16], float (*check)[2]) noexcept
    {
        constexpr int half = foldedTaps;
        // Per sample: P over taps at odd and even positions, then M likewise.
        __m512 acc[samples][4];
        for (auto& sampleSums : acc)
            for (auto& a : sampleSums)
                a = _mm512_setzero_ps();
        for (int j = half - 1; j > 0; j -= 2)
            for (int t = 0; t < 2; ++t)
            {
                const int at = j - t;
                __m512 e = _mm512_loadu_ps (even[at]), o = _mm512_loadu_ps (odd[at]);
                asm(""
                    : "+v"(e), "+v"(o)); // loaded once for all samples, as above
                for (size_t n = 0; n < samples; ++n)
                {
                    const __m512 bs = pairOverSixteen (f[n].s[at]);
                    const __m512 bd = pairOverSixteen (f[n].d[at]);
                    acc[n][t] = _mm512_fmadd_ps (e, bs, acc[n][t]);
                    acc[n][2 + t] = _mm512_fmadd_ps (o, bd, acc[n][2 + t]);
                }
            }
        for (size_t n = 0; n < samples; ++n)
        {
            const __m512 p = _mm512_add_ps (acc[n][0], acc[n][1]), m = _mm512_add_ps (acc[n][2], acc[n][3]);
            const __m256 pLow = halfOf (p, 0), pHigh = halfOf (p, 1), mLow = halfOf (m, 0), mHigh = halfOf (m, 1);
            finishSixteen (pLow, pHigh, mLow, mHigh, f[n], checkWeights, later[n], check[n]);
        }
    }
#endif
} // namespace

LongTruePeakDetector::LongTruePeakDetector() noexcept
{
#if KALDRA_WIDE_VECTORS
    wideVectors = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    widestVectors = wideVectors && __builtin_cpu_supports ("avx512f");
#endif
    designLongPhases (tableAt8);
    designLongPhases (tableAt16);
    designCheck (checkByAddress);
    for (int j = 0; j < tapsAt16 / 2; ++j)
        for (int l = 0; l < 16; ++l)
        {
            const int k = l / 2 + 1;
            const double forward = tableAt16[j][k], backward = tableAt16[tapsAt16 - 1 - j][k];
            evenAt16[j][l] = (float) (0.5 * (forward + backward));
            oddAt16[j][l] = (float) (0.5 * (forward - backward));
        }
    for (int j = 0; j < checkTaps; ++j)
        checkPairs[j][0] = checkPairs[j][1] = checkByAddress[j];
}

void LongTruePeakDetector::reset() noexcept
{
    for (auto& h : history)
        std::fill (std::begin (h), std::end (h), 0.0f);
    for (auto* pairs : { pairHistory, reversedPairs })
        std::fill (&pairs[0][0], &pairs[0][0] + 2 * 2 * historyLength, 0.0f);
    writeIndex = 0;
    for (auto& c : differenceSquares)
        std::fill (std::begin (c), std::end (c), 0.0f);
    for (auto& c : lastDifferences)
        std::fill (std::begin (c), std::end (c), 0.0f);
    squareSums[0] = squareSums[1] = 0.0;
    marginIndex = 0;
}

float LongTruePeakDetector::marginFor (int channel, float check, float halfSample) noexcept
{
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

void LongTruePeakDetector::writeForward (float first, float second) noexcept
{
    history[0][writeIndex] = first;
    history[0][writeIndex + historyLength] = first;
    history[1][writeIndex] = second;
    history[1][writeIndex + historyLength] = second;
    // The same samples as (first, second) pairs for 16x, in time order and newest first, so both
    // ends of the taps read upwards.
    for (int at : { writeIndex, writeIndex + historyLength })
    {
        pairHistory[at][0] = first;
        pairHistory[at][1] = second;
    }
}

void LongTruePeakDetector::writeReversed (float first, float second) noexcept
{
    const int reversedIndex = historyLength - 1 - writeIndex;
    for (int at : { reversedIndex, reversedIndex + historyLength })
    {
        reversedPairs[at][0] = first;
        reversedPairs[at][1] = second;
    }
}

void LongTruePeakDetector::phasesAtSixteen (const float* first, const float* second, int n) noexcept
{
    auto inputsAtSixteen = [this] (float newestFirst, float newestSecond, float (&phaseZero)[2]) {
        const float (*newest)[2] = pairHistory + writeIndex + historyLength;
        SixteenInputs in;
        // The taps weigh ages 0 to 63; the shorter filter centreDelay + checkTaps / 2 - 1 down to
        // centreDelay - checkTaps / 2.
        in.ageAscending = reversedPairs + historyLength - 1 - writeIndex;
        in.oldestFirst = newest - (tapsAt16 - 1);
        in.checkFirst = newest - (centreDelay + checkTaps / 2 - 1);
        in.newest[0] = newestFirst;
        in.newest[1] = newestSecond;
        in.even = evenAt16;
        in.odd = oddAt16;
        in.checkWeights = checkPairs;
        // Each interval runs from the sample centreDelay back (phase 0) to the next one.
        in.next[0] = newest[-(centreDelay - 1)][0];
        in.next[1] = newest[-(centreDelay - 1)][1];
        phaseZero[0] = newest[-centreDelay][0];
        phaseZero[1] = newest[-centreDelay][1];
        return in;
    };

    // The newest pair goes into the newest-first history only after the reading, which takes it
    // from the arguments: a vector read straddling a store just made would wait for the store.
    int i = 0;
#if KALDRA_WIDE_VECTORS
    if (wideVectors)
    {
        // Four samples share a table load in 512-bit vectors, two in 256-bit ones (as many as
        // their sums leave registers for).
        const int group = widestVectors ? 4 : 2;
        for (; i + group <= n; i += group)
        {
            FoldedSixteen folded[4];
            for (int k = 0; k < group; ++k)
            {
                writeForward (first[i + k], second[i + k]);
                foldSixteenWide (inputsAtSixteen (first[i + k], second[i + k], blockPhaseZero[i + k]), folded[k]);
                writeReversed (first[i + k], second[i + k]);
                writeIndex = (writeIndex + 1) % historyLength;
            }
            if (widestVectors)
                sixteenWidest<4> (folded, evenAt16, oddAt16, checkPairs, blockLater + i, blockCheck + i);
            else
                sixteenWide<2> (folded, evenAt16, oddAt16, checkPairs, blockLater + i, blockCheck + i);
        }
    }
#endif
    for (; i < n; ++i)
    {
        writeForward (first[i], second[i]);
        const SixteenInputs in = inputsAtSixteen (first[i], second[i], blockPhaseZero[i]);
#if KALDRA_WIDE_VECTORS
        if (wideVectors)
        {
            FoldedSixteen folded;
            foldSixteenWide (in, folded);
            if (widestVectors)
                sixteenWidest<1> (&folded, evenAt16, oddAt16, checkPairs, blockLater + i, blockCheck + i);
            else
                sixteenWide<1> (&folded, evenAt16, oddAt16, checkPairs, blockLater + i, blockCheck + i);
        }
        else
#endif
            foldedSixteen (in, blockLater[i], blockCheck[i]);
        writeReversed (first[i], second[i]);
        writeIndex = (writeIndex + 1) % historyLength;
    }
}

void LongTruePeakDetector::peaksAtSixteen (const float* first, const float* second, int n, float* peakFirst, float* peakSecond) noexcept
{
    phasesAtSixteen (first, second, n);

    // Every refinement stands alone, so they overlap; the margins after them are one running sum
    // per channel.
    // Each (sample, channel) reading is row q = 2 sample + channel of the block's arrays.
    const int rows = 2 * n;
    int q = 0;
#if KALDRA_WIDE_VECTORS
    if (wideVectors)
        for (; q + 8 <= rows; q += 8)
            eightRefinedLargestOfSixteen (&blockPhaseZero[0][0] + q, &blockLater[0][0][0] + 16 * q, &blockPeaks[0][0] + q);
#endif
    for (; q < rows; ++q)
    {
        const int i = q / 2, c = q % 2;
#if KALDRA_STEREO_SSE2
        blockPeaks[i][c] = refinedLargestOfSixteen (blockPhaseZero[i][c], blockLater[i][c]);
#else
        float y[17];
        y[0] = blockPhaseZero[i][c];
        std::copy (blockLater[i][c], blockLater[i][c] + 16, y + 1);
        blockPeaks[i][c] = refinedLargest (y, 16);
#endif
    }
    for (int i = 0; i < n; ++i)
    {
        float peaks[2];
        for (int c = 0; c < 2; ++c)
        {
            // The phases under-read a crest next to Nyquist by less than half (a third at 0.49 fs), so
            // a margin above half the reading only costs level.
            const float peak = blockPeaks[i][c];
            peaks[c] = peak + std::min (marginFor (c, blockCheck[i][c], blockLater[i][c][7]), 0.5f * peak);
        }
        marginIndex = (marginIndex + 1) % marginWindow;
        peakFirst[i] = peaks[0];
        peakSecond[i] = peaks[1];
    }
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
}

void LongTruePeakDetector::process (float first, float second, float& peakFirst, float& peakSecond) noexcept
{
    processBlock (&first, &second, 1, &peakFirst, &peakSecond);
}

void LongTruePeakDetector::processBlock (const float* first, const float* second, int n, float* peakFirst, float* peakSecond) noexcept
{
    if (numPhases == 8)
    {
        for (int i = 0; i < n; ++i)
        {
            write (first[i], second[i]);
            peaksOf (tableAt8, peakFirst[i], peakSecond[i]);
            writeIndex = (writeIndex + 1) % historyLength;
        }
        return;
    }
    for (int start = 0; start < n; start += blockLength)
    {
        const int m = std::min (blockLength, n - start);
        peaksAtSixteen (first + start, second + start, m, peakFirst + start, peakSecond + start);
    }
}

void LongTruePeakDetector::pushBlock (const float* first, const float* second, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        push (first[i], second[i]);
}
} // namespace kaldra
