/*
 * Designs second-order filters and runs them over stereo blocks. designBiquad turns a type,
 * frequency, Q and gain into normalised coefficients, which ThreeBandCrossover loads into its
 * twelve sections whenever a corner moves. processStereoCascade filters a signal in place through
 * sections in series, while advanceSvfStates only moves the states of independent sections along
 * their own inputs and picks four-wide or two-wide code by processor. The block loops work on
 * local copies and write back only the state, so a section must not appear twice in one call's
 * list.
 */
#include "engine/FilterKit.h"

#include <juce_core/juce_core.h>

#if KALDRA_STEREO_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
// This only compiles the AVX code in; hasWideVectors decides at run time whether it is used.
#define KALDRA_WIDE_VECTORS 1
#endif

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kaldra
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
} // namespace

BiquadCoefficients designBiquad (int type, double sampleRate, double freqHz, double q, double gainDb) noexcept
{
    BiquadCoefficients c;
    // A type outside the enum's range gets default-constructed coefficients.
    if (type < bell || type > notch)
        return c;

    // A is the square root of the linear gain, because the bell and shelf formulas reach A squared
    // at full effect: 6 dB gives A = 1.413 and a gain of 1.995. At 0 dB, A is 1 and their
    // numerator equals their denominator, so the signal passes unchanged. The cuts and the notch
    // ignore the gain.
    const double A = std::pow (10.0, gainDb / 40.0);
    // Keeps w below pi. Past it the sine, and with it alpha, would turn negative and the filter
    // unstable. At 44.1 kHz the limit is 21609 Hz.
    const double f = std::min (freqHz, 0.49 * sampleRate);
    const double w = 2.0 * pi * f / sampleRate;
    const double cw = std::cos (w);
    const double sw = std::sin (w);
    // The floor on q keeps a zero or negative value from dividing by zero or flipping alpha's
    // sign.
    const double alpha = sw / (2.0 * std::max (q, 0.05));

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (type)
    {
        case bell:
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cw;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha / A;
            break;
        case lowShelf:
        {
            // The gain is A squared at DC and one at Nyquist; k sets the slope of the transition
            // through alpha.
            const double k = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1.0) - (A - 1.0) * cw + k);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
            b2 = A * ((A + 1.0) - (A - 1.0) * cw - k);
            a0 = (A + 1.0) + (A - 1.0) * cw + k;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
            a2 = (A + 1.0) + (A - 1.0) * cw - k;
            break;
        }
        case highShelf:
        {
            // Mirror image of the low shelf, with the signs of the cosine terms swapped: one at
            // DC, A squared at Nyquist.
            const double k = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1.0) + (A - 1.0) * cw + k);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
            b2 = A * ((A + 1.0) + (A - 1.0) * cw - k);
            a0 = (A + 1.0) - (A - 1.0) * cw + k;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
            a2 = (A + 1.0) - (A - 1.0) * cw - k;
            break;
        }
        case lowCut:
            // b0 + b1 + b2 is zero, so DC is blocked completely, while the gain at Nyquist is one.
            b0 = b2 = (1.0 + cw) * 0.5;
            b1 = -(1.0 + cw);
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case highCut:
            // The reverse of the low cut: unity gain at DC and a double zero at Nyquist.
            b0 = b2 = (1.0 - cw) * 0.5;
            b1 = 1.0 - cw;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case notch:
        default:
            // The zeros lie on the unit circle at w, which removes that frequency entirely; gain
            // at DC and Nyquist stays one.
            b0 = 1.0;
            b1 = -2.0 * cw;
            b2 = 1.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
    }

    // Dividing through by a0 makes the leading denominator term one, so the sections need only
    // five coefficients.
    c.b0 = b0 / a0;
    c.b1 = b1 / a0;
    c.b2 = b2 / a0;
    c.a1 = a1 / a0;
    c.a2 = a2 / a0;
    return c;
}

//==============================================================================
void processStereoCascade (StereoBiquadSection* const* sections, int count, float* first, float* second, int n) noexcept
{
    if (n <= 0)
        return;
    // Copies of the sections keep their coefficients and state in registers for the block; only
    // the state goes back.
    auto keepState = [] (StereoBiquadSection& target, const StereoBiquadSection& copy) {
        target.s1 = copy.s1;
        target.s2 = copy.s2;
    };
    int k = 0;
    // Two sections per pass halve the trips through the sample buffers. Each sample goes through a
    // and then b, which keeps the series order of the list; a count of 5 runs as 0-1, 2-3, then 4
    // alone.
    for (; k + 1 < count; k += 2)
    {
        StereoBiquadSection a = *sections[k], b = *sections[k + 1];
        for (int i = 0; i < n; ++i)
        {
            const FloatPair y = b.process (a.process (FloatPair::of (first[i], second[i])));
            first[i] = y.first();
            second[i] = y.second();
        }
        keepState (*sections[k], a);
        keepState (*sections[k + 1], b);
    }
    if (k < count)
    {
        StereoBiquadSection a = *sections[k];
        for (int i = 0; i < n; ++i)
            a.process (first[i], second[i]);
        keepState (*sections[k], a);
    }
}

namespace
{
    // K sections side by side: K independent recursions keep the vector units busy where one
    // alone waits on its own latency.
    template <size_t K>
    void advanceGroup (StereoSvfSection* const* sections, const DoublePair* const* inputs, int n) noexcept
    {
        StereoSvfSection s[K];
        const DoublePair* in[K];
        for (size_t k = 0; k < K; ++k)
        {
            s[k] = *sections[k];
            in[k] = inputs[k];
        }
        for (int i = 0; i < n; ++i)
            for (size_t k = 0; k < K; ++k)
            {
                // The outputs are dropped: the call is made for its update of the section's state.
                DoublePair v1, v2;
                s[k].integrate (in[k][i], v1, v2);
            }
        for (size_t k = 0; k < K; ++k)
        {
            sections[k]->s1 = s[k].s1;
            sections[k]->s2 = s[k].s2;
        }
    }
} // namespace

void advanceSvfStatesTwoWide (StereoSvfSection* const* sections, const DoublePair* const* inputs, int count, int n) noexcept
{
    if (n <= 0)
        return;
    // Groups of three, then the remainder: 8 sections run as 3, 3 and 2.
    constexpr size_t group = 3;
    int k = 0;
    for (; k + (int) group <= count; k += (int) group)
        advanceGroup<group> (sections + k, inputs + k, n);
    switch (count - k)
    {
        case 2: advanceGroup<2> (sections + k, inputs + k, n); break;
        case 1: advanceGroup<1> (sections + k, inputs + k, n); break;
        default: break;
    }
}

#if KALDRA_WIDE_VECTORS
namespace
{
    // Two sections' two lanes in one four-wide vector. The same multiplies and adds in the same
    // order as the two-wide form, and no fused multiply-add (the target names none), so every
    // lane's state comes out bit for bit the same.
    struct WidePair
    {
        // The low half of each vector belongs to the section with the even index, the high half to
        // the one after it.
        __m256d a1, r1, p1, q1, r2, q3, s1, s2;
    };

    __attribute__ ((target ("avx"))) inline __m256d join (__m128d low, __m128d high) noexcept
    {
        // The cast leaves the upper half undefined; the insert then fills it with high.
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1);
    }

    // Advances 2 x P sections by n samples. It may be called only after the processor is known to
    // support AVX, since the instructions would fault elsewhere.
    template <size_t P>
    __attribute__ ((target ("avx"))) void advanceWidePairs (StereoSvfSection* const* sections, const DoublePair* const* inputs, int n) noexcept
    {
        WidePair w[P];
        for (size_t p = 0; p < P; ++p)
        {
            const auto& a = *sections[2 * p];
            const auto& b = *sections[2 * p + 1];
            w[p] = { join (a.a1.v, b.a1.v), join (a.r1.v, b.r1.v), join (a.p1.v, b.p1.v), join (a.q1.v, b.q1.v),
                     join (a.r2.v, b.r2.v), join (a.q3.v, b.q3.v), join (a.s1.v, b.s1.v), join (a.s2.v, b.s2.v) };
        }
        for (int i = 0; i < n; ++i)
            for (size_t p = 0; p < P; ++p)
            {
                auto& q = w[p];
                const __m256d x = join (inputs[2 * p][i].v, inputs[2 * p + 1][i].v);
                // v1 and v2 are both computed from the old s1 and s2, so neither state may be
                // updated before both are done.
                const __m256d v1 = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (q.a1, q.s1), _mm256_mul_pd (q.r1, q.s2)), _mm256_mul_pd (q.p1, x));
                const __m256d v2 = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (q.q1, q.s1), _mm256_mul_pd (q.r2, q.s2)), _mm256_mul_pd (q.q3, x));
                // Trapezoidal integrator step, new state = 2v - old state, with the doubling
                // written as an addition.
                q.s1 = _mm256_sub_pd (_mm256_add_pd (v1, v1), q.s1);
                q.s2 = _mm256_sub_pd (_mm256_add_pd (v2, v2), q.s2);
            }
        for (size_t p = 0; p < P; ++p)
        {
            // Undoes the join: low halves go back to the even section, high halves to the odd one.
            sections[2 * p]->s1 = DoublePair (_mm256_castpd256_pd128 (w[p].s1));
            sections[2 * p]->s2 = DoublePair (_mm256_castpd256_pd128 (w[p].s2));
            sections[2 * p + 1]->s1 = DoublePair (_mm256_extractf128_pd (w[p].s1, 1));
            sections[2 * p + 1]->s2 = DoublePair (_mm256_extractf128_pd (w[p].s2, 1));
        }
    }

    // Asked once during static initialisation, so the audio path only tests a flag.
    const bool hasWideVectors = __builtin_cpu_supports ("avx");
} // namespace
#endif

void advanceSvfStates (StereoSvfSection* const* sections, const DoublePair* const* inputs, int count, int n) noexcept
{
#if KALDRA_WIDE_VECTORS
    if (hasWideVectors && n > 0)
    {
        // Three pairs at a time hide the recursion's latency; an odd section left over runs two-wide.
        int k = 0;
        // With 11 sections, six run here, four in the switch as two pairs, and the last one
        // two-wide.
        for (; k + 6 <= count; k += 6)
            advanceWidePairs<3> (sections + k, inputs + k, n);
        switch ((count - k) / 2)
        {
            case 2: advanceWidePairs<2> (sections + k, inputs + k, n); break;
            case 1: advanceWidePairs<1> (sections + k, inputs + k, n); break;
            default: break;
        }
        // Integer division comes first, so this steps over whole pairs and leaves zero or one
        // section.
        k += (count - k) / 2 * 2;
        advanceSvfStatesTwoWide (sections + k, inputs + k, count - k, n);
        return;
    }
#endif
    advanceSvfStatesTwoWide (sections, inputs, count, n);
}

void ThreeBandCrossover::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // No real corner frequency equals -1, so the next setFrequencies designs both corners at the
    // new rate. Until then the old coefficients stay in place.
    appliedF1 = appliedF2 = -1.0f;
    for (auto& s : sections)
        s.clearState();
}

void ThreeBandCrossover::clearState() noexcept
{
    for (auto& s : sections)
        s.clearState();
}

// Overwrites the coefficients but keeps the applied frequencies, so prepare must run before
// setFrequencies will design the same corners again.
void ThreeBandCrossover::reset() noexcept
{
    for (auto& s : sections)
        s.setIdentity();
}

void ThreeBandCrossover::setFrequencies (float f1, float f2) noexcept
{
    // Written so that a NaN always counts as a change.
    if (! (f1 == appliedF1))
    {
        // Sections 0 and 1 share the low-pass at f1, sections 2 and 3 the high-pass.
        appliedF1 = f1;
        const auto lp = designBiquad (highCut, sampleRate, f1, butterworthQ, 0.0);
        const auto hp = designBiquad (lowCut, sampleRate, f1, butterworthQ, 0.0);
        sections[0].setCoefficients (lp);
        sections[1].setCoefficients (lp);
        sections[2].setCoefficients (hp);
        sections[3].setCoefficients (hp);
    }

    // The upper corner stays at least a quarter above the lower one: 1000 and 1100 Hz become 1000
    // and 1250. Moving f1 alone can therefore redesign the upper sections too.
    const float upper = std::max (1.25f * f1, f2);
    if (! (upper == appliedF2))
    {
        // Stores the limited value, not f2, so moving f2 from 1100 to 1200 Hz under that 1250 Hz
        // floor costs no redesign.
        appliedF2 = upper;
        const auto lp = designBiquad (highCut, sampleRate, upper, butterworthQ, 0.0);
        const auto hp = designBiquad (lowCut, sampleRate, upper, butterworthQ, 0.0);
        // The upper corner's filters sit in two groups, 4 to 7 and 8 to 11, which must always
        // carry the same designs.
        for (int i : { 4, 5, 8, 9 })
            sections[i].setCoefficients (lp);
        for (int i : { 6, 7, 10, 11 })
            sections[i].setCoefficients (hp);
    }
}

//==============================================================================
void encodeMidSide (float* left, float* right, int n) noexcept
{
    // Halving here lets decodeMidSide restore the level with a plain sum and difference: 0.8 and
    // 0.2 become mid 0.5 and side 0.3, which decode to 0.8 and 0.2.
    for (int i = 0; i < n; ++i)
    {
        // Both inputs are read before either is overwritten, because mid replaces left and side
        // replaces right in the same buffers.
        const float l = left[i], r = right[i];
        left[i] = (l + r) * 0.5f;
        right[i] = (l - r) * 0.5f;
    }
}

void decodeMidSide (float* left, float* right, int n) noexcept
{
    // Expects mid in the left buffer and side in the right, as encodeMidSide leaves them.
    for (int i = 0; i < n; ++i)
    {
        const float m = left[i], s = right[i];
        left[i] = m + s;
        right[i] = m - s;
    }
}
} // namespace kaldra
