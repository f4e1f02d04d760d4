#include "engine/MaximizerModule.h"
#include "engine/FastMath.h"
#include "engine/Levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define KALDRA_REACH_WIDE 1
#endif

namespace kaldra
{
namespace
{
    // One row per mode, indexed by the mode number. The two pre-clip numbers multiply each other:
    // with a ceiling of 1.0, row 1 bends levels above 0.846 (0.6 x 1.41) and levels off towards
    // 1.41.
    struct ModeShape
    {
        float windowMs;
        float preClipLimit; // x ceiling; 0 = no pre-clip
        float preClipKnee;  // x limit
        bool secondStage;
    };

    // "Clean", "Punch", "Loud", "Transparent", "Smooth", "Aggressive"
    constexpr ModeShape modeShapes[6] = {
        { 2.0f, 0.0f, 0.0f, false },
        { 2.0f, 1.41f, 0.6f, false },
        { 2.0f, 1.12f, 0.6f, false },
        { 6.0f, 0.0f, 0.0f, true },
        { 4.0f, 0.0f, 0.0f, true },
        { 0.7f, 1.06f, 0.8f, false },
    };

    // Every quality measures the sample this far back: the long estimator's centre. The short one
    // centres 6 samples behind its newest input, so it is fed from the delay line that much later.
    constexpr int detectorCentre = LongTruePeakDetector::centreDelay;
    constexpr int shortDetectorLag = detectorCentre - 6;
    // Far enough below the int maximum that time can be pulled back before it overflows.
    constexpr int rebaseLimit = 1 << 30;

    // How far past the phases' own reach the half-sample reading looks, and the window of the gain
    // path that waits for it.
    constexpr int reachExtraTaps = 224;
    constexpr double reachWindowMs = 1.0;
} // namespace

//==============================================================================
void HalfSampleReach::prepare (int futureTaps)
{
    // The past side tapers like the long phases (Kaiser, beta 4, over 32 samples); the future side
    // stays at full weight over its first three quarters, where the pre-ringing of a later onset
    // builds up, and ends in a raised cosine so its truncation does not ring on low content.
#if KALDRA_REACH_WIDE
    wideVectors = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    widestVectors = wideVectors && __builtin_cpu_supports ("avx512f");
#endif
    length = pastTaps + futureTaps;
    jassert (length % 16 == 0);
    taps.assign ((size_t) length, 0.0f);
    std::vector<double> w ((size_t) length);
    double sum = 0.0;
    const int fadeTaps = std::max (1, futureTaps / 4);
    for (int j = 0; j < length; ++j)
    {
        // Sample j (oldest first) lies d samples before the point, which is half a sample after
        // the sample pastTaps - 1 into the taps.
        const double d = (double) (pastTaps - 1 - j) + 0.5;
        const double sinc = std::sin (juce::MathConstants<double>::pi * d) / (juce::MathConstants<double>::pi * d);
        double window = 1.0;
        if (d > 0.0)
        {
            window = kaiserWindow (d / pastTaps, 4.0);
        }
        else
        {
            const double after = -d - (futureTaps - fadeTaps);
            if (after > 0.0)
                window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * after / (fadeTaps + 0.5));
        }
        w[(size_t) j] = sinc * window;
        sum += w[(size_t) j];
    }
    for (int j = 0; j < length; ++j)
        taps[(size_t) j] = (float) (w[(size_t) j] / sum);
    period = length + blockLength;
    for (auto& h : history)
        h.assign ((size_t) (2 * period), 0.0f);
    reset();
}

void HalfSampleReach::reset() noexcept
{
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
    writeIndex = 0;
}

void HalfSampleReach::push (float first, float second) noexcept
{
    history[0][(size_t) writeIndex] = history[0][(size_t) (writeIndex + period)] = first;
    history[1][(size_t) writeIndex] = history[1][(size_t) (writeIndex + period)] = second;
    if (++writeIndex >= period)
        writeIndex = 0;
}

namespace
{
    // Eight partial sums per channel, which the compiler keeps in vector registers.
    float reachSum (const float* taps, const float* oldest, int length) noexcept
    {
        float partial[8] = {};
        for (int j = 0; j < length; j += 8)
            for (int l = 0; l < 8; ++l)
                partial[l] += taps[j + l] * oldest[j + l];
        return ((partial[0] + partial[1]) + (partial[2] + partial[3])) + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    }

#if KALDRA_REACH_WIDE
    __attribute__ ((target ("avx2,fma"))) inline void keepInRegister (__m256& a) noexcept
    {
        asm(""
            : "+x"(a));
    }

    // Both channels in one pass with fused multiply-adds where the processor has them: the reach is
    // several times longer than one phase, so this is most of what it costs. Each channel keeps
    // four independent sums, so the adds do not wait on each other; with two samples each load of
    // the taps serves both, and the four sums run two at a time so all stay in registers. Every sum
    // takes its terms in the same order however many samples share the pass.
    template <size_t samples>
    __attribute__ ((target ("avx2,fma"))) void reachSumsWide (const float* taps, const float* const* oldestA, const float* const* oldestB,
                                                              int length, float* a, float* b) noexcept
    {
        __m256 sumA[samples][4], sumB[samples][4];
        const int whole = length / 32 * 32;
        for (int pair = 0; pair < 4; pair += 2)
        {
            for (size_t n = 0; n < samples; ++n)
                for (int k = pair; k < pair + 2; ++k)
                    sumA[n][k] = sumB[n][k] = _mm256_setzero_ps();
            for (int j = 0; j < whole; j += 32)
                for (int k = pair; k < pair + 2; ++k)
                {
                    __m256 w = _mm256_loadu_ps (taps + j + 8 * k);
                    keepInRegister (w);
                    for (size_t n = 0; n < samples; ++n)
                    {
                        sumA[n][k] = _mm256_fmadd_ps (w, _mm256_loadu_ps (oldestA[n] + j + 8 * k), sumA[n][k]);
                        sumB[n][k] = _mm256_fmadd_ps (w, _mm256_loadu_ps (oldestB[n] + j + 8 * k), sumB[n][k]);
                    }
                }
            // The last half block (the taps come in sixteens) goes to the first two sums.
            for (int j = whole, k = 0; j < length; j += 8, ++k)
                if (k >= pair && k < pair + 2)
                {
                    const __m256 w = _mm256_loadu_ps (taps + j);
                    for (size_t n = 0; n < samples; ++n)
                    {
                        sumA[n][k] = _mm256_fmadd_ps (w, _mm256_loadu_ps (oldestA[n] + j), sumA[n][k]);
                        sumB[n][k] = _mm256_fmadd_ps (w, _mm256_loadu_ps (oldestB[n] + j), sumB[n][k]);
                    }
                }
        }
        for (size_t n = 0; n < samples; ++n)
        {
            float sa[8], sb[8];
            _mm256_storeu_ps (sa, _mm256_add_ps (_mm256_add_ps (sumA[n][0], sumA[n][1]), _mm256_add_ps (sumA[n][2], sumA[n][3])));
            _mm256_storeu_ps (sb, _mm256_add_ps (_mm256_add_ps (sumB[n][0], sumB[n][1]), _mm256_add_ps (sumB[n][2], sumB[n][3])));
            a[n] = ((sa[0] + sa[1]) + (sa[2] + sa[3])) + ((sa[4] + sa[5]) + (sa[6] + sa[7]));
            b[n] = ((sb[0] + sb[1]) + (sb[2] + sb[3])) + ((sb[4] + sb[5]) + (sb[6] + sb[7]));
        }
    }

    // Lanes 0-7 or 8-15, by the zero-masked extract: GCC 12's plain one (and the cast) trip its own
    // uninitialised-value warning.
    __attribute__ ((target ("avx512f,avx2,fma"))) inline __m256 reachHalfOf (__m512 v, int upper) noexcept
    {
        const __m512d d = _mm512_castps_pd (v);
        return _mm256_castpd_ps (upper != 0 ? _mm512_maskz_extractf64x4_pd (0xF, d, 1) : _mm512_maskz_extractf64x4_pd (0xF, d, 0));
    }

    /** reachSumsWide in sixteen lanes: lanes 0-7 of the first sum are its first sum, lanes 8-15 its
        second, and so on, each taking its terms in the same order, so the sums are the same to the
        bit with half the loads and multiply-adds. */
    template <size_t samples>
    __attribute__ ((target ("avx512f,avx2,fma"))) void reachSumsWidest (const float* taps, const float* const* oldestA, const float* const* oldestB,
                                                                        int length, float* a, float* b) noexcept
    {
        __m512 sumA[samples][2], sumB[samples][2];
        for (size_t n = 0; n < samples; ++n)
            for (int k = 0; k < 2; ++k)
                sumA[n][k] = sumB[n][k] = _mm512_setzero_ps();
        int j = 0;
        for (; j + 32 <= length; j += 32)
            for (int k = 0; k < 2; ++k)
            {
                __m512 w = _mm512_loadu_ps (taps + j + 16 * k);
                asm(""
                    : "+v"(w)); // loaded once for all samples
                for (size_t n = 0; n < samples; ++n)
                {
                    sumA[n][k] = _mm512_fmadd_ps (w, _mm512_loadu_ps (oldestA[n] + j + 16 * k), sumA[n][k]);
                    sumB[n][k] = _mm512_fmadd_ps (w, _mm512_loadu_ps (oldestB[n] + j + 16 * k), sumB[n][k]);
                }
            }
        // The last half block (the taps come in sixteens) goes to the first two sums.
        if (j < length)
        {
            const __m512 w = _mm512_loadu_ps (taps + j);
            for (size_t n = 0; n < samples; ++n)
            {
                sumA[n][0] = _mm512_fmadd_ps (w, _mm512_loadu_ps (oldestA[n] + j), sumA[n][0]);
                sumB[n][0] = _mm512_fmadd_ps (w, _mm512_loadu_ps (oldestB[n] + j), sumB[n][0]);
            }
        }
        for (size_t n = 0; n < samples; ++n)
        {
            float sa[8], sb[8];
            const __m256 a01 = _mm256_add_ps (reachHalfOf (sumA[n][0], 0), reachHalfOf (sumA[n][0], 1));
            const __m256 a23 = _mm256_add_ps (reachHalfOf (sumA[n][1], 0), reachHalfOf (sumA[n][1], 1));
            const __m256 b01 = _mm256_add_ps (reachHalfOf (sumB[n][0], 0), reachHalfOf (sumB[n][0], 1));
            const __m256 b23 = _mm256_add_ps (reachHalfOf (sumB[n][1], 0), reachHalfOf (sumB[n][1], 1));
            _mm256_storeu_ps (sa, _mm256_add_ps (a01, a23));
            _mm256_storeu_ps (sb, _mm256_add_ps (b01, b23));
            a[n] = ((sa[0] + sa[1]) + (sa[2] + sa[3])) + ((sa[4] + sa[5]) + (sa[6] + sa[7]));
            b[n] = ((sb[0] + sb[1]) + (sb[2] + sb[3])) + ((sb[4] + sb[5]) + (sb[6] + sb[7]));
        }
    }
#endif
} // namespace

void HalfSampleReach::process (float first, float second, float& firstValue, float& secondValue) noexcept
{
    processBlock (&first, &second, 1, &firstValue, &secondValue);
}

void HalfSampleReach::processBlock (const float* first, const float* second, int n, float* firstValues, float* secondValues) noexcept
{
    for (int start = 0; start < n; start += blockLength)
    {
        const int m = std::min (blockLength, n - start);
        // The whole step goes into the history first: the ring is a block longer than the taps, so
        // no later sample of the step overwrites one an earlier sample still reads.
        const float* oldest[2][blockLength];
        for (int i = 0; i < m; ++i)
        {
            push (first[start + i], second[start + i]);
            // The newest sample sits just before writeIndex, in the upper copy.
            const int newest = (writeIndex == 0 ? period : writeIndex) - 1 + period;
            oldest[0][i] = history[0].data() + newest - (length - 1);
            oldest[1][i] = history[1].data() + newest - (length - 1);
        }
        float* a = firstValues + start;
        float* b = secondValues + start;
        int i = 0;
#if KALDRA_REACH_WIDE
        if (widestVectors)
        {
            for (; i + 4 <= m; i += 4)
                reachSumsWidest<4> (taps.data(), oldest[0] + i, oldest[1] + i, length, a + i, b + i);
            for (; i < m; ++i)
                reachSumsWidest<1> (taps.data(), oldest[0] + i, oldest[1] + i, length, a + i, b + i);
        }
        else if (wideVectors)
        {
            for (; i + 2 <= m; i += 2)
                reachSumsWide<2> (taps.data(), oldest[0] + i, oldest[1] + i, length, a + i, b + i);
            for (; i < m; ++i)
                reachSumsWide<1> (taps.data(), oldest[0] + i, oldest[1] + i, length, a + i, b + i);
        }
#endif
        for (; i < m; ++i)
        {
            a[i] = reachSum (taps.data(), oldest[0][i], length);
            b[i] = reachSum (taps.data(), oldest[1][i], length);
        }
        for (i = 0; i < m; ++i)
        {
            a[i] = std::abs (a[i]);
            b[i] = std::abs (b[i]);
        }
    }
}

void HalfSampleReach::pushBlock (const float* first, const float* second, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        push (first[i], second[i]);
}

//==============================================================================
void LimiterEnvelope::allocate (int capacityToUse)
{
    queueCapacity = capacityToUse + 2;
    queueGain.assign ((size_t) queueCapacity, 1.0f);
    queueTime.assign ((size_t) queueCapacity, 0);
    average.assign ((size_t) std::max (capacityToUse, 2), 1.0f);
    extra.assign ((size_t) capacityToUse + 1, 1.0f);
    queueHead = queueSize = 0;
    time = 0;
    state1 = state2 = 1.0f;
    averageIndex = extraIndex = 0;
    averageSum = 0.0;
    knownAtRest = false;
}

void LimiterEnvelope::refill (int newWindow, int capacityToUse, float value) noexcept
{
    window = std::max (2, std::min (capacityToUse, newWindow));
    extraLength = std::max (0, capacityToUse - window);
    std::fill (average.begin(), average.begin() + window, value);
    averageSum = (double) window * (double) value;
    averageIndex = 0;
    std::fill (extra.begin(), extra.begin() + extraLength + 1, value);
    extraIndex = 0;

    // The queue restarts holding the refill value for one full window, so audio already measured
    // keeps at most that gain while the new window fills.
    queueHead = 0;
    queueSize = 1;
    queueGain[0] = value;
    queueTime[0] = time;
    knownAtRest = false;
}

float LimiterEnvelope::smallestPlannedGain() const noexcept
{
    // The gains already planned for audio inside the delay line: the current smoothed gain, the
    // averaging window and the extra delay.
    float g = (float) std::min (state1, state2);
    for (int i = 0; i < window; ++i)
        g = std::min (g, average[(size_t) i]);
    for (int i = 0; i <= extraLength; ++i)
        g = std::min (g, extra[(size_t) i]);
    return g;
}

bool LimiterEnvelope::restsAtUnity (float coeffA, float coeffB, float coeff30, bool secondStage) noexcept
{
    if (knownAtRest)
        return true;
    // The queue's smallest entry is unity, so all are, and a new one replaces them. A release ends
    // a rounding step short of unity, where the step leaves it: the stages are run once, as
    // process would, to see that they stay.
    if (queueSize < 1 || queueGain[(size_t) queueHead] != 1.0f)
        return false;
    double r = 1.0;
    if (! (state1 > r))
        r = r + (state1 - r) * (double) coeffA;
    if (r != state1)
        return false;
    if (secondStage)
    {
        const double a = r + (state2 - r) * (double) (r < state2 ? coeff30 : coeffB);
        if (a != state2)
            return false;
        r = std::min (r, a);
    }
    else if (state2 != r)
    {
        return false;
    }
    // Rings that hold one value read the same from any start, and adding an entry equal to the
    // one it replaces leaves the sum.
    const float q = (float) r;
    for (int i = 0; i < window; ++i)
        if (average[(size_t) i] != q)
            return false;
    const float v = std::min ((float) (averageSum / (double) window), 1.0f);
    if (extraLength > 0)
        for (int i = 0; i <= extraLength; ++i)
            if (extra[(size_t) i] != v)
                return false;
    restingOutput = v;
    knownAtRest = true;
    return true;
}

float LimiterEnvelope::process (float target, float coeffA, float coeffB, float coeff30, bool secondStage) noexcept
{
    knownAtRest = false;
    // Sliding minimum over the last `window` targets (monotonic queue).
    auto wrap = [this] (int index) { return index >= queueCapacity ? index - queueCapacity : index; };
    while (queueSize > 0)
    {
        const int tail = wrap (queueHead + queueSize - 1);
        if (queueGain[(size_t) tail] < target)
            break;
        --queueSize;
    }
    const int slot = wrap (queueHead + queueSize);
    queueGain[(size_t) slot] = target;
    queueTime[(size_t) slot] = time;
    ++queueSize;
    while (queueSize > 0 && queueTime[(size_t) queueHead] <= time - window)
    {
        queueHead = wrap (queueHead + 1);
        --queueSize;
    }
    float q = queueGain[(size_t) queueHead];
    ++time;

    if (time > rebaseLimit)
    {
        const int shift = time - window;
        time -= shift;
        for (int i = 0; i < queueSize; ++i)
            queueTime[(size_t) wrap (queueHead + i)] -= shift;
    }

    // Instant attack, smoothed release. The stages run in double: in float a slow release stalls
    // a few hundred steps of rounding short of unity and never lets go of the last 0.001 dB.
    double r = q;
    if (! (state1 > r))
        r = r + (state1 - r) * (double) coeffA;
    state1 = r;

    if (secondStage)
    {
        const double a = r + (state2 - r) * (double) (r < state2 ? coeff30 : coeffB);
        r = std::min (r, a);
        state2 = a;
    }
    else
    {
        state2 = r;
    }
    q = (float) r;

    averageSum += (double) q - (double) average[(size_t) averageIndex];
    average[(size_t) averageIndex] = q;
    if (++averageIndex >= window)
        averageIndex = 0;
    float v = std::min ((float) (averageSum / (double) window), 1.0f);

    if (extraLength > 0)
    {
        extra[(size_t) extraIndex] = v;
        if (++extraIndex > extraLength)
            extraIndex = 0;
        v = extra[(size_t) extraIndex];
    }
    return v;
}

//==============================================================================
void MaximizerModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    ceilingDb.bind (state, Param::maxCeiling);
    releaseMs.bind (state, Param::maxRelease);
    mode.bind (state, Param::maxMode);
    truePeak.bind (state, Param::maxTruepeak);
    link.bind (state, Param::maxLink);
    quality.bind (state, Param::maxQuality);
}

void MaximizerModule::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    capacity = std::max ((int) std::lround (0.006 * sampleRate), 8);
    delayLength = capacity + detectorCentre - 1;

    for (auto& line : delayLines)
        line.assign ((size_t) delayLength + 1, 0.0f);
    clampLevels.assign ((size_t) delayLength + 1, std::numeric_limits<float>::infinity());
    for (auto& e : envelopes)
        e.allocate (capacity);
    reachWindow = std::max (2, std::min (capacity, (int) std::lround (reachWindowMs * 0.001 * sampleRate)));
    // Whole vectors of sixteen taps.
    reachDelay = std::max (0, std::min (reachExtraTaps, capacity - reachWindow)) / 16 * 16;
    reach.prepare (detectorCentre + reachDelay);
    for (auto& e : reachEnvelopes)
        e.allocate (capacity);
    for (auto& p : pendingGains)
        p.assign ((size_t) reachDelay + 1, 1.0f);

    reset();
    gainReductionDb.store (0.0f);
}

void MaximizerModule::reset() noexcept
{
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);
    std::fill (clampLevels.begin(), clampLevels.end(), std::numeric_limits<float>::infinity());
    position = 0;
    for (auto& e : envelopes)
        e.refill (capacity, capacity, 1.0f);
    setMode (settings.mode);
    detector.reset();
    longDetector.reset();
    reach.reset();
    for (auto& e : reachEnvelopes)
        e.refill (reachWindow, capacity - reachDelay, 1.0f);
    for (auto& p : pendingGains)
        std::fill (p.begin(), p.end(), 1.0f);
    pendingIndex = 0;
}

void MaximizerModule::updateFromParameters() noexcept
{
    MaximizerSettings s;
    static constexpr int phaseChoices[3] = { 4, 8, 16 };
    s.truePeakPhases = phaseChoices[juce::jlimit (0, 2, quality.choice())];
    s.link = juce::jlimit (0.0f, 1.0f, link.get() * 0.01f);
    s.truePeak = truePeak.isOn();
    s.mode = juce::jlimit (0, 5, mode.choice());
    s.releaseMs = releaseMs.get();
    s.ceilingGain = decibelsToGainByDivision (ceilingDb.get());
    setSettings (s);
}

void MaximizerModule::setSettings (const MaximizerSettings& newSettings) noexcept
{
    settings = newSettings;
    settings.mode = juce::jlimit (0, 5, settings.mode);
    longDetector.setOversampling (settings.truePeakPhases);

    if (settings.mode != storedMode)
        setMode (settings.mode);

    const float release = settings.releaseMs;
    const float r = (settings.mode == 4 ? std::max (2.0f * release, 150.0f) : settings.mode == 5 ? 0.4f * release
                                                                                                 : release)
                  * 0.001f;
    const double fs = sampleRate;
    coeffA = (float) std::exp (-1.0 / ((double) r * fs));
    coeffB = (float) std::exp (-1.0 / ((settings.mode == 4 ? 12.0 : 6.0) * (double) r * fs));
}

void MaximizerModule::setMode (int newMode) noexcept
{
    const int m = juce::jlimit (0, 5, newMode);
    const int window = juce::jlimit (4, capacity, (int) std::lround (modeShapes[m].windowMs * 0.001 * sampleRate));
    for (auto& e : envelopes)
    {
        if (e.average.empty())
            continue; // not prepared yet
        // Refilling with the smallest gain still planned for the audio in the delay line (not just the
        // newest one) keeps a mode change from letting a peak already on its way through the ceiling.
        e.refill (window, capacity, e.smallestPlannedGain());
    }
    storedMode = m;
    coeff30 = (float) std::exp (-1.0 / (0.03 * sampleRate));
}

float MaximizerModule::estimatePeak (int channel, float samplePeak, float detectorPeak) const noexcept
{
    juce::ignoreUnused (channel);
    return settings.truePeak ? std::max (samplePeak, detectorPeak) : samplePeak;
}

void MaximizerModule::linkGains (float (&g)[2], float linkAmount) noexcept
{
    const float m = std::min (g[0], g[1]);
    if (m >= 1.0f)
        return;
    if (linkAmount >= 0.999f)
    {
        g[0] = g[1] = m;
    }
    else if (linkAmount > 0.001f)
    {
        for (auto& gc : g)
            gc = std::pow (gc, 1.0f - linkAmount) * std::pow (m, linkAmount);
    }
}

void MaximizerModule::process (float* first, float* second, int n, bool switchOn) noexcept
{
    if (n <= 0 || delayLines[0].empty())
        return;

    float smallestGain = 1.0f;
    for (int start = 0; start < n; start += chunkLength)
        smallestGain = std::min (smallestGain, processChunk (first + start, second + start, std::min (chunkLength, n - start), switchOn));

    const float reduction = smallestGain > 0.0f ? std::min (60.0f, -20.0f * std::log10 (smallestGain)) : 60.0f;
    publishPeak (gainReductionDb, reduction);
}

float MaximizerModule::processChunk (float* first, float* second, int n, bool switchOn) noexcept
{
    const bool limiting = switchOn;
    const auto& shape = modeShapes[storedMode < 0 ? 0 : storedMode];
    const bool preclip = limiting && shape.preClipLimit > 0.0f;
    const bool secondStage = shape.secondStage;
    const float ceiling = settings.ceilingGain;
    const float clipLimit = shape.preClipLimit * ceiling;
    const float clipKnee = shape.preClipKnee * clipLimit;
    const float linkAmount = settings.link;
    const float clampLevel = limiting ? ceiling : std::numeric_limits<float>::infinity();
    const int ringLength = delayLength + 1;
    const bool readLong = limiting && settings.truePeak && settings.truePeakPhases > 4;
    const bool useReach = limiting && settings.truePeak && settings.truePeakPhases > 8;
    float* lines[2] = { delayLines[0].data(), delayLines[1].data() };
    float* io[2] = { first, second };
    auto& c = chunk;

    for (int i = 0; i < n; ++i)
    {
        float x[2] = { first[i], second[i] };
        if (preclip && clipLimit > clipKnee)
        {
            for (auto& v : x)
            {
                const float a = std::abs (v);
                if (a > clipKnee)
                {
                    const float bent = tanhFloat ((a - clipKnee) / (clipLimit - clipKnee)) * (clipLimit - clipKnee) + clipKnee;
                    v = v < 0.0f ? -bent : bent;
                }
            }
        }
        c.input[0][i] = x[0];
        c.input[1][i] = x[1];
    }

    // The long readings and the reach depend on the pre-clipped input alone, never on the gain, so
    // they run over the whole chunk at once, where their filters can share each table load between
    // samples. Both are always fed, so a quality change reads a full history at once.
    if (readLong)
        longDetector.processBlock (c.input[0], c.input[1], n, c.longPeak[0], c.longPeak[1]);
    else
        longDetector.pushBlock (c.input[0], c.input[1], n);
    // With the long readings the short ones are taken here too, eight samples at a time: its
    // input lags shortDetectorLag samples, older ones still in the delay line. At 4x the gain
    // loop reads them one by one, which costs that path less.
    if (readLong)
    {
        for (int i = 0; i < n; ++i)
        {
            int from = position + i - shortDetectorLag;
            if (from < 0)
                from += ringLength;
            for (int ch = 0; ch < 2; ++ch)
                c.lagged[ch][i] = i >= shortDetectorLag ? c.input[ch][i - shortDetectorLag] : lines[ch][from];
        }
        detector.processRefinedBlock (c.lagged[0], c.lagged[1], n, c.shortPeak[0], c.shortPeak[1], ceiling);
    }
    if (useReach)
        reach.processBlock (c.input[0], c.input[1], n, c.half[0], c.half[1]);
    else
        reach.pushBlock (c.input[0], c.input[1], n);

    // Where the reach reads nothing over the ceiling, the second path's targets are all unity, and
    // an envelope of it at rest need not be stepped: it gives the same gain throughout.
    bool reachQuiet = true;
    if (useReach)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                reachQuiet = reachQuiet && ! (c.half[ch][i] > ceiling);
    bool reachResting[2];
    float restingGain[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        reachResting[ch] = reachQuiet && reachEnvelopes[ch].restsAtUnity (coeffA, coeffB, coeff30, false);
        restingGain[ch] = reachEnvelopes[ch].restingOutput;
    }

    float smallestGain = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float x[2] = { c.input[0][i], c.input[1][i] };
        lines[0][position] = x[0];
        lines[1][position] = x[1];
        clampLevels[(size_t) position] = clampLevel;
        int back = position - detectorCentre;
        if (back < 0)
            back += ringLength;
        // The estimate is read only while limiting with true peak on; otherwise just keep the
        // history warm so a switch-on starts with a valid reading.
        float tp[2] = { 0.0f, 0.0f };
        if (readLong)
        {
            // The larger of both readings: a higher quality never lets through what 4x catches.
            for (int ch = 0; ch < 2; ++ch)
                tp[ch] = std::max (c.longPeak[ch][i], c.shortPeak[ch][i]);
        }
        else
        {
            int shortInput = position - shortDetectorLag;
            if (shortInput < 0)
                shortInput += ringLength;
            const float lagged[2] = { lines[0][shortInput], lines[1][shortInput] };
            if (limiting && settings.truePeak)
                detector.processRefined (lagged[0], lagged[1], tp[0], tp[1], ceiling);
            else
                detector.push (lagged[0], lagged[1]);
        }

        float g[2] = { 1.0f, 1.0f };
        if (limiting)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const float pk = estimatePeak (ch, std::abs (lines[ch][back]), tp[ch]);
                if (pk > ceiling)
                    g[ch] = ceiling / pk;
            }
        }

        // The second path's targets: the interval reachDelay samples older, planned again with the
        // far-reaching half-sample reading.
        float late[2] = { 1.0f, 1.0f };
        if (useReach)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                // Only what the reach reads beyond the first plan: elsewhere this path stays at unity,
                // so the mode's own attack and window shape the gain.
                const float half = c.half[ch][i];
                const float reachGain = half > ceiling ? ceiling / half : 1.0f;
                late[ch] = reachGain < pendingGains[ch][(size_t) pendingIndex] ? reachGain : 1.0f;
            }
        }
        for (int ch = 0; ch < 2; ++ch)
            pendingGains[ch][(size_t) pendingIndex] = g[ch];
        if (++pendingIndex > reachDelay)
            pendingIndex = 0;

        linkGains (g, linkAmount);
        linkGains (late, linkAmount);

        if (++position >= ringLength)
            position = 0;

        // The clamp level travels with its sample, so a ceiling change or switch-on never clips audio
        // whose gain was planned for the old setting.
        const float clampAt = clampLevels[(size_t) position];
        for (int ch = 0; ch < 2; ++ch)
        {
            const float lateGain = reachResting[ch] ? restingGain[ch] : reachEnvelopes[ch].process (late[ch], coeffA, coeffB, coeff30, false);
            const float v = std::min (envelopes[ch].process (g[ch], coeffA, coeffB, coeff30, secondStage), lateGain);
            smallestGain = std::min (smallestGain, v);
            float out = v * lines[ch][position];
            if (safetyClamp)
                out = juce::jlimit (-clampAt, clampAt, out);
            io[ch][i] = out;
        }
    }
    return smallestGain;
}
} // namespace kaldra
