#include "engine/LoudnessMeter.h"
#include "engine/Levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace kaldra
{
namespace
{
    constexpr double silencePower = 1.0e-12;

    inline float powerToLufs (double power) noexcept
    {
        return power > silencePower ? (float) (10.0 * std::log10 (power) - 0.691) : -100.0f;
    }
} // namespace

LoudnessMeter::LoudnessMeter() noexcept
{
    shelfStage.setIdentity();
    highPassStage.setIdentity();

    // A reading is the largest of the phases' weighted sums over the window, so it is at most the
    // sum over ages of |sample| times the largest weight at that age. A unit impulse walking
    // through a fresh estimator reads those weights out one age at a time.
    TruePeakDetector probe;
    for (int age = 0; age < TruePeakDetector::numTaps; ++age)
    {
        float first = 0.0f, second = 0.0f;
        probe.process (age == 0 ? 1.0f : 0.0f, 0.0f, first, second);
        weightByAge[age] = first * 1.001f;
    }
}

float LoudnessMeter::boundReading (float level) noexcept
{
    constexpr int taps = TruePeakDetector::numTaps;
    levelRing[levelWrite] = level;
    levelRing[levelWrite + taps] = level;
    // newest[-age] is the level age samples back.
    const float* newest = levelRing + levelWrite + taps;
    float sum = 0.0f;
    for (int age = 0; age < taps; ++age)
        sum += weightByAge[age] * newest[-age];
    levelWrite = levelWrite + 1 == taps ? 0 : levelWrite + 1;
    return sum;
}

void LoudnessMeter::boundReadings (const float* l, const float* r, int n, float* bound) noexcept
{
    constexpr int taps = TruePeakDetector::numTaps;
    // The window laid out once for the chunk: the older levels, oldest first, then the chunk's.
    constexpr int older = taps - 1;
    float levels[older + chunkLength];
    for (int k = 0; k < older; ++k)
        levels[k] = levelRing[levelWrite + 1 + k];
    for (int i = 0; i < n; ++i)
        levels[older + i] = std::max (std::abs (l[i]), std::abs (r[i]));

    for (int i = 0; i < n; ++i)
    {
        const float* newest = levels + older + i;
        float sum = 0.0f;
        for (int age = 0; age < taps; ++age)
            sum += weightByAge[age] * newest[-age];
        bound[i] = sum;
    }

    // The newest taps levels go back into the ring, the oldest of them first.
    for (int k = older + n - taps; k < older + n; ++k)
    {
        levelRing[levelWrite] = levelRing[levelWrite + taps] = levels[k];
        levelWrite = levelWrite + 1 == taps ? 0 : levelWrite + 1;
    }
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

    truePeakDetector.reset();
    std::fill (std::begin (levelRing), std::end (levelRing), 0.0f);
    levelWrite = 0;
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
        if (count < shortChunk)
            measureShort (left + offset, right + offset, count, tp);
        else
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
    float l[chunkLength], r[chunkLength];
    for (int i = 0; i < count; ++i)
    {
        // A non-finite sample would stick in the filter state for good; measure it as silence.
        const float x = left[i], y = right[i];
        l[i] = isFinite (x) ? x : 0.0f;
        r[i] = isFinite (y) ? y : 0.0f;
    }

    // Where no reading could lift the held peak the estimator only keeps its history: its
    // readings there would all fall at or below the peak, so the result is the same.
    float bound[chunkLength];
    boundReadings (l, r, count, bound);
    for (int i = 0; i < count; ++i)
    {
        if (bound[i] <= tp)
            truePeakDetector.push (l[i], r[i]);
        else
            readTruePeak (l[i], r[i], tp);
    }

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
    // measureChunk sample by sample, with no arrays between the steps: the same arithmetic in the
    // same order, for the calls of a sample or two that hosts make at automation points.
    for (int i = 0; i < count; ++i)
    {
        float x = isFinite (left[i]) ? left[i] : 0.0f;
        float y = isFinite (right[i]) ? right[i] : 0.0f;
        if (boundReading (std::max (std::abs (x), std::abs (y))) <= tp)
            truePeakDetector.push (x, y);
        else
            readTruePeak (x, y, tp);

        shelfStage.process (x, y);
        highPassStage.process (x, y);
        const double yl = x, yr = y;
        blockSum += yl * yl + yr * yr;
    }
}

void LoudnessMeter::readTruePeak (float x, float y, float& tp) noexcept
{
    float peakLeft = 0.0f, peakRight = 0.0f;
    truePeakDetector.process (x, y, peakLeft, peakRight);
    const float peak = peakLeft > peakRight ? peakLeft : peakRight;
    if (peak > tp && isFinite (peak))
        tp = peak;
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
        truePeakDetector.reset();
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
