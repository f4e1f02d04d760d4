#include "engine/LoudnessMeter.h"
#include "engine/Levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#if KALDRA_STEREO_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KALDRA_WIDE_VECTORS 1
#endif

namespace kaldra
{
namespace
{
    constexpr double silencePower = 1.0e-12;

    inline float powerToLufs (double power) noexcept
    {
        // The floor keeps zero away from the logarithm; a power of 0.01 gives -20.691.
        return power > silencePower ? (float) (10.0 * std::log10 (power) - 0.691) : -100.0f;
    }
} // namespace

LoudnessMeter::LoudnessMeter() noexcept
{
    shelfStage.setIdentity();
    highPassStage.setIdentity();

    const TruePeakDetector estimator;
    for (int age = 0; age < numTaps; ++age)
    {
        float largest = 0.0f;
        for (int phase = 0; phase < numPhases; ++phase)
        {
            weightsByAge[age][phase] = estimator.weight (age, phase);
            largest = std::max (largest, std::abs (weightsByAge[age][phase]));
        }
        // A margin for the rounding of both sums.
        boundWeights[age] = largest * 1.001f;
    }
}

namespace
{
    using BoundWeights = float[TruePeakDetector::numTaps];
    using WeightsByAge = float[TruePeakDetector::numTaps][TruePeakDetector::numPhases];

    // The larger of a and b as the vector maximum gives it: b unless a is larger, so a NaN
    // goes the same way in both forms.
    inline float largerOf (float a, float b) noexcept { return a > b ? a : b; }

    // One sample pair's reading, the estimator's operations one lane at a time; 0 if not finite.
    inline float readingAt (const WeightsByAge& byAge, const float* first, const float* second, int i) noexcept
    {
#if KALDRA_STEREO_SSE2
        // The four phases side by side, as the estimator runs them.
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
        for (int age = 0; age < TruePeakDetector::numTaps; ++age)
        {
            const __m128 w = _mm_load_ps (byAge[age]);
            a = _mm_add_ps (a, _mm_mul_ps (w, _mm_set1_ps (first[i - age])));
            b = _mm_add_ps (b, _mm_mul_ps (w, _mm_set1_ps (second[i - age])));
        }
        const __m128 signBit = _mm_set1_ps (-0.0f);
        float peak[2];
        for (int c = 0; c < 2; ++c)
        {
            const __m128 m = _mm_andnot_ps (signBit, c == 0 ? a : b);
            const __m128 pairs = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));
            peak[c] = _mm_cvtss_f32 (_mm_max_ps (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 0, 3, 2))));
        }
#else
        float peak[2];
        const float* channels[2] = { first, second };
        for (int c = 0; c < 2; ++c)
        {
            float magnitude[TruePeakDetector::numPhases];
            for (int p = 0; p < TruePeakDetector::numPhases; ++p)
            {
                float acc = 0.0f;
                for (int age = 0; age < TruePeakDetector::numTaps; ++age)
                    acc += byAge[age][p] * channels[c][i - age];
                magnitude[p] = std::abs (acc);
            }
            peak[c] = largerOf (largerOf (magnitude[0], magnitude[1]), largerOf (magnitude[2], magnitude[3]));
        }
#endif
        const float reading = peak[0] > peak[1] ? peak[0] : peak[1];
        return isFinite (reading) ? reading : 0.0f;
    }

    // No reading at sample i can exceed this: each age's level times the largest weight any phase gives it.
    inline float boundAt (const BoundWeights& bound, const float* levels, int i) noexcept
    {
        float sum = 0.0f;
        for (int age = 0; age < TruePeakDetector::numTaps; ++age)
            sum += bound[age] * levels[i - age];
        return sum;
    }

#if KALDRA_WIDE_VECTORS
    /** The bounds eight samples to a vector, where the processor has the wider vectors; only the
        samples whose bound exceeds floor are read. Gives how many samples it covered and raises
        largest. */
    __attribute__ ((target ("avx"))) int largestReadingWide (const WeightsByAge& byAge, const BoundWeights& bound, const float* first,
                                                             const float* second, const float* levels, int count, float floor,
                                                             float& largest) noexcept
    {
        const __m256 floorV = _mm256_set1_ps (floor);
        int i = 0;
        for (; i + 8 <= count; i += 8)
        {
            __m256 limit = _mm256_setzero_ps();
            for (int age = 0; age < TruePeakDetector::numTaps; ++age)
                limit = _mm256_add_ps (limit, _mm256_mul_ps (_mm256_set1_ps (bound[age]), _mm256_loadu_ps (levels + i - age)));
            for (unsigned above = (unsigned) _mm256_movemask_ps (_mm256_cmp_ps (limit, floorV, _CMP_GT_OQ)); above != 0; above &= above - 1)
                largest = std::max (largest, readingAt (byAge, first, second, i + __builtin_ctz (above)));
        }
        return i;
    }

    const bool hasWideVectors = __builtin_cpu_supports ("avx");
#endif
} // namespace

float LoudnessMeter::largestReading (const float* first, const float* second, const float* levels, int count, float floor) const noexcept
{
    static_assert (numPhases == 4, "the readings take the largest of four phases");
    int i = 0;
    float largest = 0.0f;
#if KALDRA_WIDE_VECTORS
    if (hasWideVectors && count >= 8)
        i = largestReadingWide (weightsByAge, boundWeights, first, second, levels, count, floor, largest);
#endif
    for (; i < count; ++i)
        if (boundAt (boundWeights, levels, i) > floor)
            largest = std::max (largest, readingAt (weightsByAge, first, second, i));
    return largest;
}

void LoudnessMeter::prepare (double newSampleRate) noexcept
{
    if (newSampleRate > 0.0 && isFinite (newSampleRate))
        sampleRate = newSampleRate;

    const double pi = 3.14159265358979323846;

    BiquadCoefficients shelf;
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (pi * f0 / sampleRate);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }

    BiquadCoefficients highPass;
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (pi * f0 / sampleRate);
        const double d = 1.0 + k / q + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / d;
        highPass.a2 = (1.0 - k / q + k * k) / d;
    }

    shelfStage.setCoefficients (shelf);
    shelfStage.clearState();
    highPassStage.setCoefficients (highPass);
    highPassStage.clearState();

    const double samples = std::round (0.1 * sampleRate); // halves away from zero
    blockLength = samples < 2.0 ? 1 : (samples > 1.0e9 ? 1000000000 : (int) samples);

    std::memset (history, 0, sizeof (history));
    historyWrite = 0;
    reset();
}

void LoudnessMeter::reset() noexcept
{
    std::memset (blockPowers, 0, sizeof (blockPowers));
    std::memset (gateCounts, 0, sizeof (gateCounts));
    std::memset (gateEnergy, 0, sizeof (gateEnergy));
    blockIndex = 0;
    blocksCompleted = 0;
    blockSamples = 0;
    blockSum = 0.0;
    momentaryLufs.store (-100.0f);
    shortTermLufs.store (-100.0f);
    integratedLufs.store (-100.0f);
    truePeakMax.store (0.0f);
}

double LoudnessMeter::meanOfLastBlocks (int count) const noexcept
{
    const int k = count < blocksCompleted ? count : blocksCompleted;
    if (k <= 0)
        return 0.0;
    double sum = 0.0;
    // blockIndex is the next slot to write, so j = 1 is the newest block. With blockIndex 1, j = 3
    // reads slot 28; adding numBlocks keeps the remainder from going negative.
    for (int j = 1; j <= k; ++j)
        sum += blockPowers[(blockIndex - j + numBlocks) % numBlocks];
    return sum / k;
}

void LoudnessMeter::process (const float* left, const float* right, int n) noexcept
{
    // The plain load keeps the locked exchange out of the calls where nobody asked.
    if (resetRequested.load (std::memory_order_relaxed) && resetRequested.exchange (false))
        reset();

    const float heldPeak = truePeakMax.load (std::memory_order_relaxed);
    float tp = heldPeak;

    for (int offset = 0; offset < n;)
    {
        // A chunk ends where a block closes, since closing may clear the filters and the peak history.
        const int count = std::min ({ chunkLength, n - offset, std::max (1, blockLength - blockSamples) });
        measureChunk (left + offset, right + offset, count, tp);
        offset += count;
        blockSamples += count;
        if (blockSamples >= blockLength)
            closeBlock();
    }

    // Only this thread writes the held peak, so it is stored only when it rose.
    if (tp != heldPeak)
        truePeakMax.store (tp);
}

void LoudnessMeter::measureChunk (const float* left, const float* right, int count, float& tp) noexcept
{
    if (count < shortChunk)
    {
        measureShort (left, right, count, tp);
        return;
    }

    // Each channel's window and their larger magnitudes: the older samples the estimator still
    // sees, then the chunk's.
    float window[3][older + chunkLength];
    for (int c = 0; c < 3; ++c)
        std::memcpy (window[c], history[c] + historyWrite + 1, sizeof (float) * (size_t) older);
    float* const l = window[0] + older;
    float* const r = window[1] + older;
    float* const levels = window[2] + older;
    for (int i = 0; i < count; ++i)
    {
        // A non-finite sample would stick in the filter state for good; measure it as silence.
        const float x = left[i], y = right[i];
        l[i] = isFinite (x) ? x : 0.0f;
        r[i] = isFinite (y) ? y : 0.0f;
        levels[i] = std::max (std::abs (l[i]), std::abs (r[i]));
    }
    // The newest numTaps samples go into the history, the oldest of them first.
    for (int k = older + count - numTaps; k < older + count; ++k)
        remember (window[0][k], window[1][k], window[2][k]);

    // Where no reading could lift the held peak the readings are skipped: they would all fall at
    // or below it, so the result is the same.
    const float peak = largestReading (l, r, levels, count, tp);
    if (peak > tp)
        tp = peak;

    StereoBiquadSection* const kWeighting[2] = { &shelfStage, &highPassStage };
    processStereoCascade (kWeighting, 2, l, r, count);
    for (int i = 0; i < count; ++i)
    {
        const double yl = l[i], yr = r[i];
        blockSum += yl * yl + yr * yr;
    }
}

void LoudnessMeter::measureShort (const float* left, const float* right, int count, float& tp) noexcept
{
    // measureChunk sample by sample, reading the history where it lies: the same arithmetic in
    // the same order, for the calls of a sample or two that hosts make at automation points.
    for (int i = 0; i < count; ++i)
    {
        float x = isFinite (left[i]) ? left[i] : 0.0f;
        float y = isFinite (right[i]) ? right[i] : 0.0f;
        const int newest = historyWrite + numTaps;
        remember (x, y, std::max (std::abs (x), std::abs (y)));
        if (boundAt (boundWeights, history[2] + newest, 0) > tp)
            tp = std::max (tp, readingAt (weightsByAge, history[0] + newest, history[1] + newest, 0));

        shelfStage.process (x, y);
        highPassStage.process (x, y);
        const double yl = x, yr = y;
        blockSum += yl * yl + yr * yr;
    }
}

void LoudnessMeter::closeBlock() noexcept
{
    double power = blockSum / blockLength;
    if (! isFinite (power))
    {
        // Finite samples near the float limit can still overflow inside the filters. Drop the
        // block and start the filters and the peak history afresh so the next block is measured.
        power = 0.0;
        shelfStage.clearState();
        highPassStage.clearState();
        std::memset (history, 0, sizeof (history));
        historyWrite = 0;
    }

    blockPowers[blockIndex] = power;
    ++blocksCompleted;
    blockSum = 0.0;
    blockSamples = 0;
    blockIndex = (blockIndex + 1) % numBlocks;

    const double momentaryPower = meanOfLastBlocks (4);
    const float momentary = powerToLufs (momentaryPower);
    momentaryLufs.store (momentary);
    shortTermLufs.store (powerToLufs (meanOfLastBlocks (numBlocks)));

    if (blocksCompleted < 4)
        return;

    if (momentary > -70.0f)
    {
        const double position = ((double) momentary + 70.0) * 10.0;
        const int bin = position >= (double) (numGateBins - 1) ? numGateBins - 1 : (int) position;
        ++gateCounts[bin];
        gateEnergy[bin] += momentaryPower;
    }
    updateIntegrated();
}

void LoudnessMeter::updateIntegrated() noexcept
{
    long long count = 0;
    double energy = 0.0;
    for (int b = 0; b < numGateBins; ++b)
    {
        count += gateCounts[b];
        energy += gateEnergy[b];
    }
    if (count == 0)
    {
        integratedLufs.store (-100.0f);
        return;
    }

    // The relative gate applied exactly: bins wholly above it count, and the one bin it falls in
    // counts when its blocks (within 0.1 LU of one another) sit above it on average. Rounding the
    // gate to a bin boundary instead drops whole steady passages that lie just above it.
    const double relativeGate = (double) powerToLufs (energy / (double) count) - 10.0;
    const double gatePosition = (relativeGate + 70.0) * 10.0;
    if (gatePosition >= (double) numGateBins)
    {
        integratedLufs.store (-100.0f);
        return;
    }
    const int gateBin = gatePosition < 0.0 ? -1 : (int) gatePosition;

    long long gatedCount = 0;
    double gatedEnergy = 0.0;
    for (int b = gateBin + 1; b < numGateBins; ++b)
    {
        gatedCount += gateCounts[b];
        gatedEnergy += gateEnergy[b];
    }
    if (gateBin >= 0 && gateCounts[gateBin] > 0
        && (double) powerToLufs (gateEnergy[gateBin] / (double) gateCounts[gateBin]) > relativeGate)
    {
        gatedCount += gateCounts[gateBin];
        gatedEnergy += gateEnergy[gateBin];
    }
    integratedLufs.store (gatedCount > 0 ? powerToLufs (gatedEnergy / (double) gatedCount) : -100.0f);
}
} // namespace kaldra
