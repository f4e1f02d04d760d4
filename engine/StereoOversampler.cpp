/*
 * Takes a stereo pair up to 2, 4, 8 or 16 times its rate and back, through half-band filters made
 * of two parallel chains of first-order all-passes. prepare designs the stages and sizes their
 * buffers; each block then goes through processUp, can be altered in place through getUpsampled,
 * and returns through processDown. Both directions share the stage buffers but keep separate
 * filter states. One SSE register carries both channels and both branches, in the order first
 * direct, second direct, first delayed, second delayed. A fractional delay at the host rate brings
 * the total latency to a whole number of samples.
 */
#include "engine/StereoOversampler.h"

#include <emmintrin.h>

namespace kaldra
{
namespace
{
    // Works bit by bit, so each mask lane must be all ones (takes a) or all zeros (takes b).
    inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }

    // One pass of x through the cascaded first-order all-passes of a stage, all four lanes at once:
    // out = alpha x + s, s = x - alpha out (the framework's arithmetic, lane by lane).
    inline __m128 runSections (__m128 x, const float* alpha, float* state, int sections, bool shortDelayed) noexcept
    {
        const __m128 directLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
        const int full = shortDelayed ? sections - 1 : sections;
        for (int k = 0; k < full; ++k)
        {
            const __m128 a = _mm_loadu_ps (alpha + 4 * k);
            const __m128 out = _mm_add_ps (_mm_mul_ps (a, x), _mm_loadu_ps (state + 4 * k));
            // The new state needs this section's input, so it is stored before x becomes the
            // output.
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
            // The mask is needed although the delayed lanes' alpha is 0 here: the section would
            // then give out = s and s = x, a delay of one sample instead of a plain pass.
            _mm_storeu_ps (state + 4 * k, select (directLanes, _mm_sub_ps (x, _mm_mul_ps (a, out)), s));
            x = select (directLanes, out, x);
        }
        return x;
    }

    // runSections with the section count fixed, the coefficients and states held in registers for
    // a whole pass instead of loaded and stored at every sample: the same arithmetic in the same order.
    template <int sections, bool shortDelayed>
    struct FixedSections
    {
        __m128 alpha[(size_t) sections], state[(size_t) sections];

        FixedSections (const float* alphaIn, const float* stateIn) noexcept
        {
            for (int k = 0; k < sections; ++k)
            {
                alpha[k] = _mm_loadu_ps (alphaIn + 4 * k);
                state[k] = _mm_loadu_ps (stateIn + 4 * k);
            }
        }

        // The passes take their sections by value, so the advanced states reach the stage only
        // through this call after the last sample. Without it the next block would start from old
        // states.
        void keep (float* stateOut) const noexcept
        {
            for (int k = 0; k < sections; ++k)
                _mm_storeu_ps (stateOut + 4 * k, state[k]);
        }

        inline __m128 run (__m128 x) noexcept
        {
            constexpr int full = shortDelayed ? sections - 1 : sections;
            for (int k = 0; k < full; ++k)
            {
                const __m128 out = _mm_add_ps (_mm_mul_ps (alpha[k], x), state[k]);
                state[k] = _mm_sub_ps (x, _mm_mul_ps (alpha[k], out));
                x = out;
            }
            if constexpr (shortDelayed)
            {
                const __m128 directLanes = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
                constexpr int k = sections - 1;
                const __m128 out = _mm_add_ps (_mm_mul_ps (alpha[k], x), state[k]);
                state[k] = select (directLanes, _mm_sub_ps (x, _mm_mul_ps (alpha[k], out)), state[k]);
                x = select (directLanes, out, x);
            }
            return x;
        }
    };

    /** The sections of one pass: a fixed-count kernel where one is built, else the general loop. */
    struct AnySections
    {
        const float* alpha;
        float* state;
        int sections;
        bool shortDelayed;

        inline __m128 run (__m128 x) noexcept { return runSections (x, alpha, state, sections, shortDelayed); }
        // Nothing to write back: run already updates the stage's state through the pointer at
        // every sample.
        void keep (float*) const noexcept {}
    };

    template <typename Sections>
    void upsamplePass (Sections sections, const float* in0, const float* in1, float* out0, float* out1, int count, float* state) noexcept
    {
        // Each input sample feeds both branches; the direct result becomes the even output sample
        // and the delayed result the odd one. This interleaving supplies the delayed branch's
        // one-sample delay at the doubled rate. No gain is applied, because each all-pass passes a
        // steady level unchanged.
        for (int i = 0; i < count; ++i)
        {
            float y[4];
            _mm_storeu_ps (y, sections.run (_mm_setr_ps (in0[i], in1[i], in0[i], in1[i])));
            out0[2 * i] = y[0];
            out1[2 * i] = y[1];
            out0[2 * i + 1] = y[2];
            out1[2 * i + 1] = y[3];
        }
        sections.keep (state);
    }

    template <typename Sections>
    void downsamplePass (Sections sections, const float* in0, const float* in1, float* out0, float* out1, int count, float* state,
                         float* delayed) noexcept
    {
        // The delayed branch's last results from the previous block. Output i averages the direct
        // result of pair i with the delayed result of pair i - 1, so the first output of a block
        // needs the last pair of the block before.
        float d0 = delayed[0], d1 = delayed[1];
        for (int i = 0; i < count; ++i)
        {
            float y[4];
            _mm_storeu_ps (y, sections.run (_mm_setr_ps (in0[2 * i], in1[2 * i], in0[2 * i + 1], in1[2 * i + 1])));
            out0[i] = (d0 + y[0]) * 0.5f;
            out1[i] = (d1 + y[1]) * 0.5f;
            // Stored only after both outputs are formed, so that this pair's delayed results join
            // the next pair.
            d0 = y[2];
            d1 = y[3];
        }
        delayed[0] = d0;
        delayed[1] = d1;
        sections.keep (state);
    }

    /** Runs pass (sections) with the fixed-count kernel for the designs the framework gives at
        maximum quality (two sections per branch in the later stages, more in the first), the
        general loop for other designs and short passes. */
    template <typename Pass>
    void withSections (const float* alpha, float* state, int sections, bool shortDelayed, int count, Pass&& pass) noexcept
    {
        // Filling the registers costs more than it saves over a sample or two.
        constexpr int shortPass = 8;
        // Packs both template arguments into one number: 3 sections with a shorter delayed branch
        // give 3 * 2 + 1 = 7, hence FixedSections<3, true>. Passes under 8 samples give 0, which
        // has no case and so takes the general loop, as do 3 and anything above 17.
        const int design = count < shortPass ? 0 : sections * 2 + (shortDelayed ? 1 : 0);
        switch (design)
        {
            case 2: pass (FixedSections<1, false> (alpha, state)); return;
            case 4: pass (FixedSections<2, false> (alpha, state)); return;
            case 5: pass (FixedSections<2, true> (alpha, state)); return;
            case 6: pass (FixedSections<3, false> (alpha, state)); return;
            case 7: pass (FixedSections<3, true> (alpha, state)); return;
            case 8: pass (FixedSections<4, false> (alpha, state)); return;
            case 9: pass (FixedSections<4, true> (alpha, state)); return;
            case 10: pass (FixedSections<5, false> (alpha, state)); return;
            case 11: pass (FixedSections<5, true> (alpha, state)); return;
            case 12: pass (FixedSections<6, false> (alpha, state)); return;
            case 13: pass (FixedSections<6, true> (alpha, state)); return;
            case 14: pass (FixedSections<7, false> (alpha, state)); return;
            case 15: pass (FixedSections<7, true> (alpha, state)); return;
            case 16: pass (FixedSections<8, false> (alpha, state)); return;
            case 17: pass (FixedSections<8, true> (alpha, state)); return;
            default: pass (AnySections { alpha, state, sections, shortDelayed }); return;
        }
    }

    // Decaying recursive states can sink into denormal numbers, which are slow to compute with;
    // this sets tiny values to exact zero.
    inline void snapStates (std::vector<float>& state) noexcept
    {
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
    // Starts at 1 because the first entry of the delayed path is its plain delay, not an all-pass.
    // The passes make that delay themselves, by interleaving on the way up and by delayDown on the
    // way down.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        list.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    // The framework splits its list this way: the first half (rounded up) is the direct branch.
    const int total = (int) list.size();
    // With 5 coefficients the delayed branch gets 2 and the direct one 3, so sections is 3 and
    // shortDelayed is true. With 4 both get 2 and no section needs masking.
    const int delayedCount = total / 2;
    const int directCount = total - delayedCount;
    sections = directCount;
    shortDelayed = delayedCount < directCount;
    // Four floats per section, one for each lane. Delayed lanes without a coefficient of their own
    // stay at 0.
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
    // Doubled before each stage's buffers are sized: a block of 512 with two stages gives buffers
    // of 1024 and 2048 samples. Processing then never has to allocate.
    int rate = maxBlockSize;
    for (int n = 0; n < count; ++n)
    {
        // The framework's maximum-quality settings for stage n.
        auto& s = stages[(size_t) n];
        // The first stage gets half the transition width, as its images lie closest to the audio
        // band. Later stages have more empty spectrum to work with, so their stopband may also be
        // 10 dB weaker per stage.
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
    // Tops the latency up to a whole number: 3.25 gets 0.75 and becomes 4. For 3.6 the remainder
    // of 0.4 is under 0.618, so it gets 1.4 and becomes 5. An already whole latency gives exactly
    // 1 here, which is turned into no delay.
    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;
    latency = uncompensated + fractionalDelay;

    delay.setDelay (fractionalDelay);
    reset();
}

// Clears signal history only; coefficients, buffer sizes and the delay setting stay, and nothing
// is allocated.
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

// Gives the highest-rate buffer, which processUp fills and processDown reads, so changes made
// between the two calls are heard. It is null while there are no stages, and prepare makes earlier
// pointers invalid.
float* StereoOversampler::getUpsampled (int channel) noexcept
{
    return stages.empty() ? nullptr : stages.back().buffer[channel & 1].data();
}

void StereoOversampler::processUp (const float* first, const float* second, int n, bool snapTinyStates) noexcept
{
    const float* in[2] = { first, second };
    // At most maxBlockSize samples are handled, since the buffers are sized for that.
    int count = juce::jlimit (0, maxBlockSize, n);
    for (auto& s : stages)
    {
        float* out0 = s.buffer[0].data();
        float* out1 = s.buffer[1].data();
        float* state = s.stateUp.data();
        withSections (s.alphaUp.data(), state, s.sectionsUp, s.shortDelayedUp, count, [&] (auto sections) {
            upsamplePass (sections, in[0], in[1], out0, out1, count, state);
        });
        if (snapTinyStates)
            snapStates (s.stateUp);
        // The next stage reads what this one wrote, at twice the count.
        in[0] = out0;
        in[1] = out1;
        count *= 2;
    }
}

void StereoOversampler::processDown (float* first, float* second, int n, bool snapTinyStates) noexcept
{
    const int hostCount = juce::jlimit (0, maxBlockSize, n);
    // Runs from the highest rate down. Each stage writes into the buffers of the stage below,
    // whose upsampled content is no longer needed by then; stage 0 writes to the caller's
    // channels.
    for (int index = (int) stages.size() - 1; index >= 0; --index)
    {
        auto& s = stages[(size_t) index];
        // With 512 host samples, stage 1 reads 2048 and writes 1024, then stage 0 reads those and
        // writes 512.
        const int count = hostCount << index; // output samples of this stage
        const float* in0 = s.buffer[0].data();
        const float* in1 = s.buffer[1].data();
        float* out0 = index > 0 ? stages[(size_t) index - 1].buffer[0].data() : first;
        float* out1 = index > 0 ? stages[(size_t) index - 1].buffer[1].data() : second;
        float* state = s.stateDown.data();
        withSections (s.alphaDown.data(), state, s.sectionsDown, s.shortDelayedDown, count, [&] (auto sections) {
            downsamplePass (sections, in0, in1, out0, out1, count, state, s.delayDown);
        });
        if (snapTinyStates)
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
    // Moves one whole sample into the fraction where possible, so 1.4 becomes delayInt 0 and
    // delayFrac 1.4. This also turns whole delays of 1 or more into a fraction of 1, so delayFrac
    // is 0 only for no delay at all.
    if (delayFrac < 0.618f && delayInt >= 1)
    {
        delayFrac++;
        delayInt--;
    }
    // Coefficient of a first-order Thiran all-pass: a fraction of 0.75 gives 0.25 / 1.75, about
    // 0.143, and a fraction of 1 gives 0, a plain one-sample delay.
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
    // Each step writes at the position, which then steps back, and reads delayInt and delayInt + 1
    // past the position of this step, as the framework's delay line does. Every sample is written
    // twice, size apart, so those reads never wrap. The states stay in registers for the block.
    float* const lineA = buffer[0];
    float* const lineB = buffer[1];
    const int near = delayInt, far = delayInt + 1;
    const float a = alpha;
    float stateA = state[0], stateB = state[1];
    int at = position;
    // A zero fraction makes alpha 1, and the recursion below would then never decay, so the sample
    // is copied straight from the line.
    if (delayFrac == 0)
    {
        for (int i = 0; i < n; ++i)
        {
            // The input is stored before first[i] is overwritten, which lets the delay run in
            // place.
            lineA[at] = lineA[at + size] = first[i];
            lineB[at] = lineB[at + size] = second[i];
            stateA = first[i] = lineA[at + near];
            stateB = second[i] = lineB[at + near];
            at = at == 0 ? size - 1 : at - 1;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            lineA[at] = lineA[at + size] = first[i];
            lineB[at] = lineB[at + size] = second[i];
            // The all-pass recursion: stateA on the right is still the previous output, and far is
            // the sample one step older than near.
            stateA = lineA[at + far] + a * (lineA[at + near] - stateA);
            stateB = lineB[at + far] + a * (lineB[at + near] - stateB);
            first[i] = stateA;
            second[i] = stateB;
            at = at == 0 ? size - 1 : at - 1;
        }
    }
    state[0] = stateA;
    state[1] = stateB;
    position = at;
}
} // namespace kaldra
