#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace kaldra
{
/** Two-channel 2x, 4x, 8x or 16x oversampling with the framework's half-band polyphase IIR design
    at maximum quality and integer latency: the same filters, the same arithmetic and the same
    latency compensation as juce::dsp::Oversampling<float> built that way, sample for sample, but
    each all-pass chain runs both channels and both polyphase branches in one vector. */
class StereoOversampler
{
public:
    StereoOversampler();
    ~StereoOversampler();

    /** Designs numStages 2x stages (1 to 4) and sizes every buffer for maxBlock host samples
        (allocates), then resets. */
    void prepare (int numStages, int maxBlock);

    /** Clears every filter state and the compensation delay. */
    void reset() noexcept;

    /** Oversampling factor; 1 before prepare. */
    int getFactor() const noexcept { return 1 << (int) stages.size(); }

    /** Total latency in host samples, whole within float rounding. */
    float getLatencyInSamples() const noexcept { return latency; }

    /** Upsamples n host samples (at most maxBlock) of both channels; channel c of the result is
        getUpsampled (c), n x factor samples long. With snapTinyStates, filter states below 1e-8 are
        zeroed afterwards, as the framework does after every block: the result then depends on how
        the signal was cut into calls. */
    void processUp (const float* first, const float* second, int n, bool snapTinyStates = true) noexcept;

    float* getUpsampled (int channel) noexcept;

    /** Downsamples the upsampled buffers back into n host samples of both channels; snapTinyStates
        as for processUp. */
    void processDown (float* first, float* second, int n, bool snapTinyStates = true) noexcept;

private:
    struct Stage
    {
        // Lanes: first and second channel of the direct branch, then of the delayed branch. The
        // delayed branch may have one section fewer; its lanes then skip the last section.
        std::vector<float> alphaUp, alphaDown; // 4 per section
        int sectionsUp = 0, sectionsDown = 0;
        bool shortDelayedUp = false, shortDelayedDown = false;
        std::vector<float> stateUp, stateDown; // 4 per section
        float delayDown[2] {};
        std::vector<float> buffer[2]; // this stage's output rate
    };

    static void design (std::vector<float>& alpha, int& sections, bool& shortDelayed, float transitionWidth, float stopbandDb);

    std::vector<Stage> stages;
    float latency = 0.0f, fractionalDelay = 0.0f;
    int maxBlockSize = 0;

    // The fractional latency compensation: the framework's first-order Thiran delay line (room for
    // 8 samples), written out without its modulo arithmetic.
    struct ThiranDelay
    {
        static constexpr int size = 9;
        // Each channel's line twice over (entry i + size mirrors entry i), so no read wraps.
        float buffer[2][2 * size] {};
        float state[2] {};
        int position = 0; // write and read positions move together
        int delayInt = 0;
        float delayFrac = 0.0f, alpha = 0.0f;

        void setDelay (float newDelay) noexcept;
        void reset() noexcept;
        void process (float* first, float* second, int n) noexcept;
    } delay;
};
} // namespace kaldra
