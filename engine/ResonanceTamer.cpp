#include "engine/ResonanceTamer.h"
#include "engine/FastMath.h"
#include "engine/Parameters.h"

#include <fftw3.h>
#include <cmath>
#include <cstring>

namespace kaldra
{
namespace
{
    // FFTW's planner is not thread-safe, and the framework's FFT plans on other threads with its own
    // private lock; this makes every planner call in the process take FFTW's own lock instead.
    struct PlannerGuard
    {
        PlannerGuard() { fftwf_make_planner_thread_safe(); }
    };
    const PlannerGuard plannerGuard;
} // namespace

/** Out-of-place transforms on aligned buffers: the unaligned in-place plans behind the framework's FFT
    spend a fair part of the frame copying. Two real channels share one complex transform (the first
    as the real part, the second as the imaginary part), which costs little more than one real pair;
    a single processed channel uses the real transforms. */
struct ResonanceTamer::Transform
{
    explicit Transform (int n) : size (n)
    {
        for (int c = 0; c < 2; ++c)
        {
            time[c] = fftwf_alloc_real ((size_t) n);
            freq[c] = fftwf_alloc_complex ((size_t) (n / 2 + 1));
        }
        pairTime = fftwf_alloc_complex ((size_t) n);
        pairFreq = fftwf_alloc_complex ((size_t) n);

        // Aligned out-of-place plans without buffered solvers: executing them never allocates.
        const unsigned flags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;
        forward = fftwf_plan_dft_r2c_1d (n, time[0], freq[0], flags);
        inverse = fftwf_plan_dft_c2r_1d (n, freq[0], time[0], flags);
        // The stereo pair at the largest size carries the frame that decides a call's worst case
        // at high rates: there the estimated plan is half as slow again as a measured one. The
        // measuring (a few hundred ms, once per process) writes over the buffers, cleared below.
        const unsigned pairFlags = n > largestEstimatedSize ? (FFTW_MEASURE | FFTW_NO_BUFFERING) : flags;
        pairForward = fftwf_plan_dft_1d (n, pairTime, pairFreq, FFTW_FORWARD, pairFlags);
        pairInverse = fftwf_plan_dft_1d (n, pairFreq, pairTime, FFTW_BACKWARD, pairFlags);

        for (int c = 0; c < 2; ++c)
        {
            std::fill (time[c], time[c] + n, 0.0f);
            std::fill (freq[c][0], freq[c][0] + 2 * (n / 2 + 1), 0.0f);
        }
        std::fill (pairTime[0], pairTime[0] + 2 * n, 0.0f);
        std::fill (pairFreq[0], pairFreq[0] + 2 * n, 0.0f);
    }

    ~Transform()
    {
        for (auto* plan : { forward, inverse, pairForward, pairInverse })
            if (plan != nullptr)
                fftwf_destroy_plan (plan);
        for (int c = 0; c < 2; ++c)
        {
            fftwf_free (time[c]);
            fftwf_free (freq[c]);
        }
        fftwf_free (pairTime);
        fftwf_free (pairFreq);
    }

    bool canPair() const noexcept { return pairForward != nullptr && pairInverse != nullptr; }

    /** time[c] -> freq[c], bins 0..n/2. */
    void forwardTransform (int c) noexcept { fftwf_execute_dft_r2c (forward, time[c], freq[c]); }
    /** freq[c] -> time[c], unnormalised (n times the signal); freq[c] is overwritten. */
    void inverseTransform (int c) noexcept { fftwf_execute_dft_c2r (inverse, freq[c], time[c]); }
    /** pairTime -> pairFreq and back, unnormalised. */
    void forwardPair() noexcept { fftwf_execute (pairForward); }
    void inversePair() noexcept { fftwf_execute (pairInverse); }

    static constexpr int largestEstimatedSize = 4096;
    int size;
    float* time[2] {};
    fftwf_complex* freq[2] {};
    fftwf_complex* pairTime = nullptr;
    fftwf_complex* pairFreq = nullptr;
    fftwf_plan forward = nullptr, inverse = nullptr, pairForward = nullptr, pairInverse = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Transform)
};

ResonanceTamer::ResonanceTamer() = default;
ResonanceTamer::~ResonanceTamer() = default;

void ResonanceTamer::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    params.amount.bind (state, Param::resAmount);
    params.sens.bind (state, Param::resSens);
    params.focus.bind (state, Param::resFocus);
    params.speed.bind (state, Param::resSpeed);
    params.lo.bind (state, Param::resLo);
    params.hi.bind (state, Param::resHi);
    params.chan.bind (state, Param::resChan);
}

void ResonanceTamer::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    refresh.forget();
    order = sampleRate <= 50000.0 ? 11 : (sampleRate <= 100000.0 ? 12 : 13);
    fftSize = 1 << order;
    hop = fftSize / 4;
    transform.reset();
    transform = std::make_unique<Transform> (fftSize);

    const auto n = (size_t) fftSize;
    window.resize (n);
    for (size_t i = 0; i < n; ++i)
        window[i] = (float) std::sin (((double) i + 0.5) * juce::MathConstants<double>::pi / (double) fftSize);

    const auto bins = n / 2 + 1;
    for (int c = 0; c < 2; ++c)
    {
        inputRing[c].assign (n, 0.0f);
        outputAccum[c].assign (n, 0.0f);
    }
    level.assign (bins, -120.0f);
    prefix.assign (bins + 1, 0.0);
    cut.assign (bins, 0.0f);
    neighbourFrom.assign (bins, 1);
    neighbourTo.assign (bins, 1);
    neighbourInvCount.assign (bins, 1.0);
    binTaper.assign (bins, 0.0f);
    cachedFocus = cachedLo = cachedHi = -1.0f;
    smoothed.assign (bins, 0.0f);
    gains.assign (n, 1.0f);

    // Display band of every bin between 20 Hz and 20 kHz, fixed by the geometry. The band rises
    // with the bin, so each band is one run of bins.
    const double binWidth = sampleRate / (double) fftSize;
    for (int d = 0; d < numDisplayBins; ++d)
    {
        displayRuns[d][0] = (int) bins;
        displayRuns[d][1] = -1;
    }
    for (size_t k = 0; k < bins; ++k)
    {
        const double f = (double) k * binWidth;
        if (f >= 20.0 && f <= 20000.0)
        {
            const int d = juce::jlimit (0, numDisplayBins - 1, (int) (std::log (f / 20.0) / std::log (1000.0) * numDisplayBins));
            displayRuns[d][0] = std::min (displayRuns[d][0], (int) k);
            displayRuns[d][1] = std::max (displayRuns[d][1], (int) k);
        }
    }

    reset();
    for (auto& b : displayBins)
        b.store (0.0f, std::memory_order_relaxed);
    prepared = true;
}

void ResonanceTamer::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (inputRing[c].begin(), inputRing[c].end(), 0.0f);
        std::fill (outputAccum[c].begin(), outputAccum[c].end(), 0.0f);
    }
    std::fill (level.begin(), level.end(), -120.0f);
    std::fill (cut.begin(), cut.end(), 0.0f);
    std::fill (smoothed.begin(), smoothed.end(), 0.0f);
    std::fill (gains.begin(), gains.end(), 1.0f);
    position = counter = primed = 0;
    fade = 0.0f;
    active = false;
}

void ResonanceTamer::updateFromParameters() noexcept
{
    const std::array<float, 7> raw { params.amount.get(), params.sens.get(), params.focus.get(),
                                     params.speed.get(), params.lo.get(), params.hi.get(), params.chan.get() };
    if (! refresh.changed (raw))
        return;
    setSettings (raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]);
    setChannelMode ((int) raw[6]);
}

void ResonanceTamer::setSettings (float amountPercent, float sensitivityPercent, float focusPercent, float speedPercent,
                                  float lo, float hi) noexcept
{
    const float k = std::pow (0.05f, speedPercent * 0.01f);
    const float hopMs = (float) hop * 1000.0f / (float) sampleRate;
    amount = amountPercent * 0.01f;
    threshold = 10.0f - 9.0f * sensitivityPercent * 0.01f;
    focus = std::pow (2.0f, 0.6f - 0.45f * focusPercent * 0.01f);
    releaseCoeff = std::exp (-hopMs / (400.0f * k));
    attackCoeff = std::exp (-hopMs / std::max (40.0f * k, 4.0f));
    loHz = std::min (lo, hi);
    hiHz = std::max (lo, hi);
}

void ResonanceTamer::setChannelMode (int mode) noexcept
{
    processFirst = mode != 2;
    processSecond = mode != 1;
}

void ResonanceTamer::process (float* first, float* second, int n, bool switchOn) noexcept
{
    if (! prepared)
        return;
    // Resting off, the tamer is its delay line alone: nothing is faded in, and switching on
    // clears the accumulators and smoothing anyway.
    if (! switchOn && ! active)
    {
        delayOnly (first, second, n);
        return;
    }

    const int mask = fftSize - 1;
    const float fadeStep = 1.0f / (float) hop;
    float* const x[2] = { first, second };
    const bool processed[2] = { processFirst, processSecond };

    for (int i = 0; i < n; ++i)
    {
        if (switchOn && ! active)
        {
            active = true;
            counter = primed = 0;
            for (auto& acc : outputAccum)
                std::fill (acc.begin(), acc.end(), 0.0f);
            std::fill (smoothed.begin(), smoothed.end(), 0.0f);
        }

        float dry[2], wet[2];
        for (int c = 0; c < 2; ++c)
        {
            dry[c] = inputRing[c][(size_t) position];
            inputRing[c][(size_t) position] = x[c][i];
            wet[c] = outputAccum[c][(size_t) position];
            outputAccum[c][(size_t) position] = 0.0f;
        }
        position = (position + 1) & mask;

        if (active)
        {
            if (++counter >= hop)
            {
                counter = 0;
                processFrame();
            }
            primed = std::min (primed + 1, fftSize + hop);
            // Fade in only once the accumulators hold a complete frame of output.
            const float target = (switchOn && primed >= fftSize + hop) ? 1.0f : 0.0f;
            if (fade < target)
                fade = std::min (target, fade + fadeStep);
            else if (fade > target)
                fade = std::max (target, fade - fadeStep);
            if (! switchOn && fade <= 0.0f)
                active = false;
        }

        for (int c = 0; c < 2; ++c)
        {
            if (fade > 0.0f && processed[c])
                x[c][i] = delta ? dry[c] - fade * wet[c] : dry[c] + (wet[c] - dry[c]) * fade;
            else if (delta && fade > 0.0f)
                x[c][i] = dry[c] * (1.0f - fade); // an unprocessed channel falls silent while listening to the cut
            else
                x[c][i] = dry[c];
        }
    }
}

void ResonanceTamer::delayOnly (float* first, float* second, int n) noexcept
{
    // The ring in contiguous runs up to its end: each sample swaps with the one fftSize older.
    float* const x[2] = { first, second };
    for (int done = 0; done < n;)
    {
        const int run = std::min (n - done, fftSize - position);
        for (int c = 0; c < 2; ++c)
            std::swap_ranges (x[c] + done, x[c] + done + run, inputRing[c].data() + position);
        done += run;
        position = (position + run) & (fftSize - 1);
    }
}

void ResonanceTamer::rebuildNeighbourhoods() noexcept
{
    cachedFocus = focus;
    cachedLo = loHz;
    cachedHi = hiHz;

    const int half = fftSize / 2;
    const float binWidth = (float) (sampleRate / (double) fftSize);
    const float lowEdge = loHz / 1.26f, highEdge = hiHz * 1.26f;
    cutFrom = half;
    cutTo = 0;
    for (int k = 1; k <= half - 1; ++k)
    {
        // The average level of bins k / focus .. k x focus, the bin itself included.
        const int from = std::max ((int) ((float) k / focus), 1);
        const int to = std::min (std::max (from + 2, (int) std::ceil ((float) k * focus)), half - 1);
        neighbourFrom[(size_t) k] = from;
        neighbourTo[(size_t) k] = to;
        neighbourInvCount[(size_t) k] = 1.0 / (double) (to - from + 1);

        // Only bins strictly inside (lo / 1.26, hi x 1.26) can be cut, fading out towards those edges.
        const float f = (float) k * binWidth;
        float t = 0.0f;
        if (f > lowEdge && f < highEdge)
        {
            t = 1.0f;
            if (f < loHz)
                t = (1.26f * f - loHz) / (0.26f * loHz);
            else if (f > hiHz)
                t = (1.26f * hiHz - f) / (0.26f * hiHz);
            t = juce::jlimit (0.0f, 1.0f, t);
            cutFrom = std::min (cutFrom, k);
            cutTo = std::max (cutTo, k);
        }
        binTaper[(size_t) k] = t;
    }
}

void ResonanceTamer::processFrame() noexcept
{
    // Neighbourhoods and edge tapers depend only on focus and range: rebuilt when those change.
    if (focus != cachedFocus || loHz != cachedLo || hiHz != cachedHi)
        rebuildNeighbourhoods();
    // Only the levels the cuttable bins' neighbourhoods read are needed; both bounds rise with the bin.
    const bool anyCut = cutFrom <= cutTo;
    const LevelSpan span { anyCut ? neighbourFrom[(size_t) cutFrom] : 1, anyCut ? neighbourTo[(size_t) cutTo] : 0 };
    // Both channels go through one complex transform; with one processed channel its real transforms do.
    const bool paired = processFirst && processSecond && transform->canPair();

    if (paired)
        analysePair (span);
    else
        analyseChannels (span);
    sumLevelsInDecibels (span, anyCut);
    measureCuts();
    smoothCuts();
    publishDisplay();
    makeGains();
    if (paired)
        resynthesisePair();
    else
        resynthesiseChannels();
}

void ResonanceTamer::analysePair (LevelSpan span) noexcept
{
    const int n = fftSize;
    // The ring's oldest sample sits at position: two contiguous runs avoid masking every index.
    const int firstRun = n - position;
    auto& tf = *transform;
    const float* win = window.data();
    float* z = tf.pairTime[0];
    const float* r1 = inputRing[0].data();
    const float* r2 = inputRing[1].data();
    for (int i = 0; i < firstRun; ++i)
    {
        z[2 * i] = r1[position + i] * win[i];
        z[2 * i + 1] = r2[position + i] * win[i];
    }
    for (int i = firstRun; i < n; ++i)
    {
        z[2 * i] = r1[i - firstRun] * win[i];
        z[2 * i + 1] = r2[i - firstRun] * win[i];
    }
    tf.forwardPair();

    // With Z = X1 + i X2, |X1(k)|^2 + |X2(k)|^2 = (|Z(k)|^2 + |Z(n - k)|^2) / 2. The real work
    // buffer is free in this mode and holds |Z|^2, so both loops run over plain arrays.
    // span.from >= 1 and span.to < n / 2, so every k read has its distinct mirror n - k.
    const float* zf = tf.pairFreq[0];
    float* power = tf.time[0];
    float* lv = level.data();
    for (int j = span.from; j <= span.to; ++j)
        power[j] = zf[2 * j] * zf[2 * j] + zf[2 * j + 1] * zf[2 * j + 1];
    for (int j = n - span.to; j <= n - span.from; ++j)
        power[j] = zf[2 * j] * zf[2 * j] + zf[2 * j + 1] * zf[2 * j + 1];
    for (int k = span.from; k <= span.to; ++k)
        lv[k] = 1e-12f + 0.5f * (power[k] + power[n - k]);
}

void ResonanceTamer::analyseChannels (LevelSpan span) noexcept
{
    const int n = fftSize;
    const int firstRun = n - position;
    auto& tf = *transform;
    const float* win = window.data();
    const bool processed[2] = { processFirst, processSecond };
    // An unprocessed channel's resynthesis is never heard (its output is the dry signal), so it is skipped.
    for (int c = 0; c < 2; ++c)
    {
        if (! processed[c])
            continue;
        float* w = tf.time[c];
        const float* ring = inputRing[c].data();
        for (int i = 0; i < firstRun; ++i)
            w[i] = ring[position + i] * win[i];
        for (int i = firstRun; i < n; ++i)
            w[i] = ring[i - firstRun] * win[i];
        tf.forwardTransform (c);
    }

    float* lv = level.data();
    std::fill (lv + span.from, lv + span.to + 1, 1e-12f);
    for (int c = 0; c < 2; ++c)
    {
        if (! processed[c])
            continue;
        const float* xf = tf.freq[c][0];
        for (int k = span.from; k <= span.to; ++k)
            lv[k] += xf[2 * k] * xf[2 * k] + xf[2 * k + 1] * xf[2 * k + 1];
    }
}

void ResonanceTamer::sumLevelsInDecibels (LevelSpan span, bool anyCut) noexcept
{
    float* lv = level.data();
    for (int k = span.from; k <= span.to; ++k)
        lv[k] = fastmath::powerToDb (lv[k]);
    if (! anyCut)
        return;

    // Running sum in double from span.from on (the means only take differences of it), as four
    // interleaved chains that are joined afterwards: one chain would wait on every addition in turn.
    const int count = span.to - span.from + 1;
    const int quarter = count / 4;
    double sums[4] = { 0.0, 0.0, 0.0, 0.0 };
    const float* l = lv + span.from;
    double* p = prefix.data() + span.from;
    for (int j = 0; j < quarter; ++j)
        for (int q = 0; q < 4; ++q)
        {
            sums[q] += (double) l[q * quarter + j];
            p[q * quarter + j + 1] = sums[q];
        }
    for (int k = 4 * quarter; k < count; ++k)
    {
        sums[3] += (double) l[k];
        p[k + 1] = sums[3];
    }
    p[0] = 0.0;
    double offset = 0.0;
    for (int q = 1; q < 4; ++q)
    {
        offset += sums[q - 1];
        const int end = q == 3 ? count : (q + 1) * quarter;
        for (int k = q * quarter; k < end; ++k)
            p[k + 1] += offset;
    }
}

void ResonanceTamer::measureCuts() noexcept
{
    const float thr = threshold, amt = amount;
    const float* lv = level.data();
    const double* pre = prefix.data();
    const int* nf = neighbourFrom.data();
    const int* nt = neighbourTo.data();
    const double* inv = neighbourInvCount.data();
    const float* taper = binTaper.data();
    float* ct = cut.data();
    std::fill (ct, ct + fftSize / 2 + 1, 0.0f);
    for (int k = cutFrom; k <= cutTo; ++k)
    {
        const double mean = (pre[nt[k] + 1] - pre[nf[k]]) * inv[k];
        ct[k] = juce::jlimit (0.0f, 12.0f, (float) ((double) lv[k] - mean) - thr) * amt * taper[k];
    }
}

void ResonanceTamer::smoothCuts() noexcept
{
    // Locals, so the compiler need not fear that the stores below change the coefficients.
    const float attack = attackCoeff, release = releaseCoeff;
    const float* ct = cut.data();
    float* sm = smoothed.data();
    for (int k = 1; k <= fftSize / 2 - 1; ++k)
    {
        const float target = 0.25f * ct[k - 1] + 0.5f * ct[k] + 0.25f * ct[k + 1];
        const float c = target > sm[k] ? attack : release;
        sm[k] = target + (sm[k] - target) * c;
    }
}

void ResonanceTamer::publishDisplay() noexcept
{
    const float* sm = smoothed.data();
    for (int d = 0; d < numDisplayBins; ++d)
    {
        float m = 0.0f;
        for (int k = displayRuns[d][0]; k <= displayRuns[d][1]; ++k)
            m = std::max (m, sm[k]);
        displayBins[d].store (m, std::memory_order_relaxed);
    }
}

void ResonanceTamer::makeGains() noexcept
{
    // One linear gain per bin, shared by the processed channels; cuts under 0.01 dB are left alone.
    const int half = fftSize / 2;
    const float* sm = smoothed.data();
    float* g = gains.data();
    g[0] = g[half] = 1.0f;
    // In runs of 16 bins, most of which hold no cut at all; within a run two passes, as a select
    // fused into the first would keep the compiler from vectorising it.
    for (int from = 1; from <= half - 1; from += 16)
    {
        const int to = std::min (from + 16, half);
        float largest = 0.0f;
        for (int k = from; k < to; ++k)
            largest = std::max (largest, sm[k]);
        if (largest < 0.01f)
        {
            std::fill (g + from, g + to, 1.0f);
            continue;
        }
        for (int k = from; k < to; ++k)
            g[k] = fastmath::cutToGain (sm[k]);
        for (int k = from; k < to; ++k)
            g[k] = sm[k] >= 0.01f ? g[k] : 1.0f;
    }
}

void ResonanceTamer::resynthesisePair() noexcept
{
    const int n = fftSize;
    const int firstRun = n - position;
    auto& tf = *transform;
    const float* win = window.data();
    // Bins above n / 2 mirror those below: a real, even gain applied to Z filters both channels
    // alike, and the inverse is y1 + i y2.
    float* g = gains.data();
    for (int j = n / 2 + 1; j < n; ++j)
        g[j] = g[n - j];
    float* zf = tf.pairFreq[0];
    for (int j = 0; j < n; ++j)
    {
        zf[2 * j] *= g[j];
        zf[2 * j + 1] *= g[j];
    }
    tf.inversePair();

    const float scale = resynthesisScale();
    const float* y = tf.pairTime[0];
    float* acc1 = outputAccum[0].data();
    float* acc2 = outputAccum[1].data();
    for (int i = 0; i < firstRun; ++i)
    {
        const float w = win[i] * scale;
        acc1[position + i] += y[2 * i] * w;
        acc2[position + i] += y[2 * i + 1] * w;
    }
    for (int i = firstRun; i < n; ++i)
    {
        const float w = win[i] * scale;
        acc1[i - firstRun] += y[2 * i] * w;
        acc2[i - firstRun] += y[2 * i + 1] * w;
    }
}

void ResonanceTamer::resynthesiseChannels() noexcept
{
    const int n = fftSize;
    const int half = n / 2;
    const int firstRun = n - position;
    auto& tf = *transform;
    const float* win = window.data();
    const float* g = gains.data();
    const float scale = resynthesisScale();
    const bool processed[2] = { processFirst, processSecond };
    for (int c = 0; c < 2; ++c)
    {
        if (! processed[c])
            continue;
        float* x = tf.freq[c][0];
        for (int k = 0; k <= half; ++k)
        {
            x[2 * k] *= g[k];
            x[2 * k + 1] *= g[k];
        }
        tf.inverseTransform (c);

        const float* y = tf.time[c];
        float* acc = outputAccum[c].data();
        for (int i = 0; i < firstRun; ++i)
            acc[position + i] += y[i] * win[i] * scale;
        for (int i = firstRun; i < n; ++i)
            acc[i - firstRun] += y[i] * win[i] * scale;
    }
}
} // namespace kaldra
