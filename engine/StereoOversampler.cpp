/*
 * Raises a stereo signal by a factor of two per stage and brings it back, using half-band filters
 * built from two all-pass branches. Both channels and both branches share one SSE vector, so each
 * filter pass handles four lanes. processUp() fills the stage buffers from first to last, the
 * caller works on the last one through getUpsampled(), and processDown() folds them back in
 * reverse order. A short fractional delay at the end makes the total latency a whole number of
 * samples. prepare() must run first, as it sizes all buffers and states.
 */
#include "engine/StereoOversampler.h"

#include <emmintrin.h>

namespace kaldra
{
namespace
{
    inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }

    // One pass of x through the cascaded first-order all-passes of a stage, all four lanes at once:
    // out = alpha x + s, s = x - alpha out (the framework's arithmetic, lane by lane).
    inline __m128 runSections (__m128 x, const float* alpha, float* state, int sections, bool shortDelayed) noexcept
    {
        // Lanes 0 and 1 carry the direct branch of the two channels, lanes 2 and 3 the delayed
        // branch.
        const __m128 directLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
        const int full = shortDelayed ? sections - 1 : sections;
        for (int k = 0; k < full; ++k)
        {
            const __m128 a = _mm_loadu_ps (alpha + 4 * k);
            const __m128 out = _mm_add_ps (_mm_mul_ps (a, x), _mm_loadu_ps (state + 4 * k));
            _mm_storeu_ps (state + 4 * k, _mm_sub_ps (x, _mm_mul_ps (a, out)));
            x = out;
        }
        if (shortDelayed)
        {
            // The delayed branch has one section fewer: its lanes pass this one unchanged.
            const int k = sections - 1;
            const __m128 a = _mm_loadu_ps (alpha + 4 * k);
            const __m128 s = _mm_loadu_ps (state + 4 * k);
            const __m128 out = _mm_add_ps (_mm_mul_ps (a, x), s);
            // A zero coefficient could not stand in for the missing section: with alpha 0 it would
            // output its old state, a delay of one sample. So the delayed lanes keep both their
            // state and their input.
            _mm_storeu_ps (state + 4 * k, select (directLanes, _mm_sub_ps (x, _mm_mul_ps (a, out)), s));
            x = select (directLanes, out, x);
        }
        return x;
    }

    inline void snapStates (std::vector<float>& state) noexcept
    {
        // A decaying filter tail would otherwise sink into denormal numbers, which are slow to
        // compute with.
        for (auto& s : state)
            juce::dsp::util::snapToZero (s);
    }
} // namespace

StereoOversampler::StereoOversampler() = default;
StereoOversampler::~StereoOversampler() = default;

void StereoOversampler::design (std::vector<float>& alpha, int& sections, bool& shortDelayed, float transitionWidth, float stopbandDb)
{
    auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> list;
    for (int i = 0; i < structure.directPath.size(); ++i)
        list.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // Starts at 1 because the first entry is the branch's plain one-sample delay, not an all-pass.
    // Upsampling gets that delay from interleaving, downsampling from delayDown.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        list.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    // The framework splits its list this way: the first half (rounded up) is the direct branch.
    const int total = (int) list.size();
    // Five coefficients give three direct and two delayed sections, so shortDelayed is set and the
    // last section's lanes 2 and 3 stay unused.
    const int delayedCount = total / 2;
    const int directCount = total - delayedCount;
    sections = directCount;
    shortDelayed = delayedCount < directCount;
    alpha.assign ((size_t) (4 * sections), 0.0f);
    for (int k = 0; k < sections; ++k)
    {
        alpha[(size_t) (4 * k)] = alpha[(size_t) (4 * k + 1)] = list[(size_t) k];
        if (k < delayedCount)
            alpha[(size_t) (4 * k + 2)] = alpha[(size_t) (4 * k + 3)] = list[(size_t) (directCount + k)];
    }
}

void StereoOversampler::prepare (int numStages, int maxBlock)
{
    const int count = juce::jlimit (1, 4, numStages);
    maxBlockSize = juce::jmax (1, maxBlock);
    stages.assign ((size_t) count, Stage());
    // Each stage's buffers hold its doubled output: a block of 512 needs 1024 floats per channel
    // in stage 0 and 2048 in stage 1.
    int rate = maxBlockSize;
    for (int n = 0; n < count; ++n)
    {
        // The framework's maximum-quality settings for stage n.
        auto& s = stages[(size_t) n];
        const float twUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const float twDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        design (s.alphaUp, s.sectionsUp, s.shortDelayedUp, twUp, -90.0f + 10.0f * (float) n);
        design (s.alphaDown, s.sectionsDown, s.shortDelayedDown, twDown, -75.0f + 10.0f * (float) n);
        s.stateUp.assign (s.alphaUp.size(), 0.0f);
        s.stateDown.assign (s.alphaDown.size(), 0.0f);
        rate *= 2;
        for (auto& b : s.buffer)
            b.assign ((size_t) rate, 0.0f);
    }

    // The latency and its fractional compensation exactly as the framework computes them.
    juce::dsp::Oversampling<float> reference (2, (size_t) count, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    const float uncompensated = reference.getLatencyInSamples();
    // The delay tops the latency up to a whole number, and fractions under 0.618 get one more
    // sample to keep the interpolator in its good range. A latency of 3.3 takes 0.7 and becomes 4;
    // 3.7 takes 0.3 + 1 and becomes 5; exactly 4 takes none.
    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latency = uncompensated + fractionalDelay;

    delay.setDelay (fractionalDelay);
    reset();
}

void StereoOversampler::reset() noexcept
{
    for (auto& s : stages)
    {
        std::fill (s.stateUp.begin(), s.stateUp.end(), 0.0f);
        std::fill (s.stateDown.begin(), s.stateDown.end(), 0.0f);
        s.delayDown[0] = s.delayDown[1] = 0.0f;
        for (auto& b : s.buffer)
            std::fill (b.begin(), b.end(), 0.0f);
    }
    delay.reset();
}

float* StereoOversampler::getUpsampled (int channel) noexcept
{
    // Points into the buffer processDown() reads, so changes made there in place are what gets
    // downsampled. A later prepare() invalidates the pointer.
    return stages.empty() ? nullptr : stages.back().buffer[channel & 1].data();
}

void StereoOversampler::processUp (const float* first, const float* second, int n) noexcept
{
    const float* in[2] = { first, second };
    int count = juce::jlimit (0, maxBlockSize, n);
    for (auto& s : stages)
    {
        float* out0 = s.buffer[0].data();
        float* out1 = s.buffer[1].data();
        for (int i = 0; i < count; ++i)
        {
            // Both branches receive the same input sample; the direct result becomes the even
            // output and the delayed one the odd output.
            const __m128 x = _mm_setr_ps (in[0][i], in[1][i], in[0][i], in[1][i]);
            float y[4];
            _mm_storeu_ps (y, runSections (x, s.alphaUp.data(), s.stateUp.data(), s.sectionsUp, s.shortDelayedUp));
            out0[2 * i] = y[0];
            out1[2 * i] = y[1];
            out0[2 * i + 1] = y[2];
            out1[2 * i + 1] = y[3];
        }
        snapStates (s.stateUp);
        in[0] = out0;
        in[1] = out1;
        count *= 2;
    }
}

void StereoOversampler::processDown (float* first, float* second, int n) noexcept
{
    const int hostCount = juce::jlimit (0, maxBlockSize, n);
    for (int index = (int) stages.size() - 1; index >= 0; --index)
    {
        auto& s = stages[(size_t) index];
        // With 100 host samples and three stages, the last stage turns 800 samples into 400, then
        // 200, then 100.
        const int count = hostCount << index; // output samples of this stage
        const float* in0 = s.buffer[0].data();
        const float* in1 = s.buffer[1].data();
        // The stage below has its upsampled contents overwritten, as its buffer now serves as this
        // stage's output and the next one's input.
        float* out0 = index > 0 ? stages[(size_t) index - 1].buffer[0].data() : first;
        float* out1 = index > 0 ? stages[(size_t) index - 1].buffer[1].data() : second;
        float d0 = s.delayDown[0], d1 = s.delayDown[1];
        for (int i = 0; i < count; ++i)
        {
            const __m128 x = _mm_setr_ps (in0[2 * i], in1[2 * i], in0[2 * i + 1], in1[2 * i + 1]);
            float y[4];
            _mm_storeu_ps (y, runSections (x, s.alphaDown.data(), s.stateDown.data(), s.sectionsDown, s.shortDelayedDown));
            // Averages the direct branch with the delayed branch of the previous step. delayDown
            // carries that value across calls, so consecutive blocks join without a break.
            out0[i] = (d0 + y[0]) * 0.5f;
            out1[i] = (d1 + y[1]) * 0.5f;
            d0 = y[2];
            d1 = y[3];
        }
        s.delayDown[0] = d0;
        s.delayDown[1] = d1;
        snapStates (s.stateDown);
    }

    if (fractionalDelay > 0.0f)
        delay.process (first, second, hostCount);
}

//==============================================================================
void StereoOversampler::ThiranDelay::setDelay (float newDelay) noexcept
{
    const float d = juce::jlimit (0.0f, (float) (size - 1), newDelay);
    delayInt = (int) std::floor (d);
    delayFrac = d - (float) delayInt;
    // Moves a whole sample into the fraction where possible, keeping it within 0.618 to 1.618: a
    // delay of 1.3 becomes 0 whole samples plus 1.3, with alpha = -0.3 / 2.3, about -0.13.
    if (delayFrac < 0.618f && delayInt >= 1)
    {
        delayFrac++;
        delayInt--;
    }
    alpha = (1 - delayFrac) / (1 + delayFrac);
}

void StereoOversampler::ThiranDelay::reset() noexcept
{
    for (auto& b : buffer)
        std::fill (std::begin (b), std::end (b), 0.0f);
    state[0] = state[1] = 0.0f;
    position = 0;
}

void StereoOversampler::ThiranDelay::process (float* first, float* second, int n) noexcept
{
    float* io[2] = { first, second };
    for (int i = 0; i < n; ++i)
    {
        // Written at the position, which then steps back; read delayInt and delayInt + 1 past the
        // position of this step, as the framework's delay line does.
        const int read = position;
        // The position runs downwards, so higher indices hold older samples. delayInt is at most
        // size - 1, so a single subtraction is enough to wrap.
        int index1 = read + delayInt, index2 = index1 + 1;
        if (index1 >= size)
            index1 -= size;
        if (index2 >= size)
            index2 -= size;
        position = position == 0 ? size - 1 : position - 1;

        for (int c = 0; c < 2; ++c)
        {
            // Stored before the reads, because with delayInt 0 the first value read is this very
            // sample.
            buffer[c][read] = io[c][i];
            const float value1 = buffer[c][index1], value2 = buffer[c][index2];
            // First-order all-pass interpolation between two neighbouring samples; state holds the
            // previous output, so it must be updated on each sample.
            const float output = delayFrac == 0 ? value1 : value2 + alpha * (value1 - state[c]);
            state[c] = output;
            io[c][i] = output;
        }
    }
}
} // namespace kaldra
