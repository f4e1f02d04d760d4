#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <vector>

namespace kaldra
{
class LoudnessMeter;
class ReferenceTrack;

/** The last stage of the chain, which changes only what is heard: the streaming preview on the
    master, then the listen source (master, original or reference) with its level match, blended
    through short ramps so a switch never clicks. The original comes from a ring of the input
    samples, read as far behind as the chain's latency.

    The atomics are set by the editor on the message thread and read here once per slice; the
    ramps, the ring and the match gains belong to the audio thread. */
class ListeningStage
{
public:
    ListeningStage (const LoudnessMeter& inputMeter, const LoudnessMeter& outputMeter, ReferenceTrack& reference) noexcept;

    /** Sizes the original's ring for the rate and starts the ramps at the master (allocates; prepare only). */
    void prepare (double sampleRate);

    /** Writes n input samples into the original's ring at the current write position. */
    void pushDry (const float* left, const float* right, int n) noexcept;

    /** The preview and listen source over n output samples, then moves the ring's write position on
        by n. dryDelaySamples is how far behind the newest ring sample the original is read;
        inputGainDb is taken off the input meter's reading so the original is matched as it came in.
        An offline render hears exactly the master. */
    void process (float* left, float* right, int n, int dryDelaySamples, float inputGainDb, bool offline) noexcept;

    /** The longest delay the ring can give. */
    [[nodiscard]] int maxDryDelay() const noexcept { return dryDelayLength - 1; }

    //==============================================================================
    /** A ListenSource value; anything else plays the master. */
    std::atomic<int> listenSource { 0 };
    std::atomic<bool> levelMatch { false };
    /** The match gain of the source being heard, published for the editor. */
    std::atomic<float> levelMatchGainDb { 0.0f };
    /** 0 = off, else row i - 1 of getStreamingServices(). */
    std::atomic<int> streamingService { 0 };
    /** The preview gain being applied, published for the editor. */
    std::atomic<float> streamingGainDb { 0.0f };

    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Ramp streamingGain, masterGain, originalGain, referenceGain;

    /** Samples in each ring: a power of two, at least the chain's longest latency plus room. */
    int dryDelayLength = 0;

private:
    /** True when no preview runs, the master is heard without a level match and every ramp rests
        there: the full pass would then leave the samples untouched, so it is skipped. */
    bool restsAtTheMaster (bool offline) const noexcept;
    void applyPreviewAndSource (float* left, float* right, int n, int dryDelaySamples, float inputGainDb, bool offline) noexcept;

    const LoudnessMeter& inputMeter;
    const LoudnessMeter& outputMeter;
    ReferenceTrack& track;

    std::vector<float> dryDelay[2];
    int dryWritePosition = 0;
    // The last good match gains, held while a window is too empty to compare.
    float masterMatchDb = 0.0f, referenceMatchDb = 0.0f;

    /** decibelsToGain of the last level asked for, recomputed only when the level moves. */
    struct GainOfDecibels
    {
        float db = 0.0f, gain = 1.0f;
        float operator() (float newDb) noexcept;
    };
    GainOfDecibels streamingDbToGain, masterDbToGain, referenceDbToGain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListeningStage)
};
} // namespace kaldra
