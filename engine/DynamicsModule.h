#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "engine/BoundParameter.h"
#include "engine/EnvelopeFollower.h"
#include "engine/FilterKit.h"

namespace kaldra
{
/** Three-band downward compressor with a shared soft knee and parallel mix; both channels of a
    band share one gain. */
class DynamicsModule
{
public:
    static constexpr int numBands = 3;

    /** Plain parameter values, in the parameters' own units; the defaults are the declared ones. */
    struct Settings
    {
        struct Band
        {
            float thresholdDb = dynBandParams[0].thresh.defaultValue;
            float ratio = dynBandParams[0].ratio.defaultValue;
            float attackMs = dynBandParams[0].attack.defaultValue;
            float releaseMs = dynBandParams[0].release.defaultValue;
            float makeupDb = dynBandParams[0].gain.defaultValue;
        };
        float xover1 = Param::dynXover1.defaultValue;
        float xover2 = Param::dynXover2.defaultValue;
        float kneeDb = Param::dynKnee.defaultValue;
        float mixPercent = Param::dynMix.defaultValue;
        Band bands[numBands];
        int channel = (int) Param::dynChan.defaultValue;
    };

    DynamicsModule();

    /** Message thread: resolves the module's parameters once. */
    void bindParameters (juce::AudioProcessorValueTreeState& state);
    /** Stores the rate and clears the crossover and the envelopes. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Audio thread, once per block. */
    void updateFromParameters() noexcept;
    /** Applies plain values; the crossover redesigns only on change. */
    void applySettings (const Settings& s) noexcept;
    /** Clears the crossover state; the envelopes start again at the reduction of the first samples
        they see. The settings stay. */
    void reset() noexcept;
    /** Processes n samples in place (mid and side when the chain encoded them). */
    void process (float* first, float* second, int n) noexcept;

    /** Static gain reduction in dB for a level over the threshold, with slope 1 - 1/ratio and knee width. */
    static float staticReduction (float overDb, float slope, float kneeDb) noexcept
    {
        // Both sides computed and one chosen, so the detector loop vectorises; with no knee the
        // unused quotient may be inf or NaN.
        const float x = overDb + kneeDb * 0.5f;
        const float inKnee = slope * x * x / (2.0f * kneeDb);
        const float outside = overDb > 0.0f ? slope * overDb : 0.0f;
        return (kneeDb > 0.0f && kneeDb >= 2.0f * std::abs (overDb)) ? inKnee : outside;
    }

    /** Largest gain reduction of each band in dB since the editor last took it. */
    std::atomic<float> gainReductionDb[numBands] { { 0.0f }, { 0.0f }, { 0.0f } };

private:
    static constexpr int chunkLength = 64;
    void processChunk (float* first, float* second, int n, float* blockMax) noexcept;

    struct BandParams
    {
        BoundParameter thresh, ratio, attack, release, gain;
    };
    struct Params
    {
        BoundParameter xover1, xover2, knee, mix, chan;
        BandParams bands[numBands];
    } params;
    RefreshGate<Settings> refresh;

    struct Band
    {
        float threshold = -18.0f;
        float slope = 0.5f;
        float makeup = 1.0f;
        AttackReleaseFollower envelope;
    };

    double sampleRate = 44100.0;
    // Samples after a switch-on still priming the envelopes, and the largest reduction asked for so far.
    int primeRemaining = 0;
    float primeLevel[numBands] {};
    ThreeBandCrossover crossover;
    Band bands[numBands];
    float knee = 6.0f, mix = 1.0f;
    bool processFirst = true, processSecond = true;
};
} // namespace kaldra
