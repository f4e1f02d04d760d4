#pragma once

#include "engine/BoundParameter.h"
#include "engine/TruePeakDetector.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <vector>

namespace kaldra
{
/** Limiter settings in working units. */
struct MaximizerSettings
{
    float ceilingGain = 0.891250938f;
    float releaseMs = 100.0f;
    int mode = 0;
    bool truePeak = true;
    float link = 1.0f;
    int truePeakPhases = 4;
};

/** One channel's gain path: sliding minimum, release stages, moving average and extra delay. */
struct LimiterEnvelope
{
    void allocate (int capacity);
    void refill (int window, int capacity, float value) noexcept;
    float smallestPlannedGain() const noexcept;
    float process (float target, float coeffA, float coeffB, float coeff30, bool secondStage) noexcept;
    /** Whether a step with a target of unity would leave every stage as it is, so that the step
        can be left out; restingOutput is then what it would give. */
    bool restsAtUnity (float coeffA, float coeffB, float coeff30, bool secondStage) noexcept;

    std::vector<float> queueGain;
    std::vector<int> queueTime;
    int queueHead = 0, queueSize = 0, queueCapacity = 0;
    int time = 0;
    double state1 = 1.0, state2 = 1.0;
    std::vector<float> average;
    int averageIndex = 0;
    double averageSum = 0.0;
    std::vector<float> extra;
    int extraIndex = 0;
    int window = 4, extraLength = 0;
    // Found at rest, and not stepped since.
    bool knownAtRest = false;
    float restingOutput = 1.0f;
};

/** The band-limited value half a sample after each sample, read well beyond the true-peak
    phases' reach: a short past side and a long future side. A crest made of the pre-ringing of a loud,
    bright onset up to a few hundred samples later is invisible to any filter as short as the
    phases, and sits at exactly these half-sample points when the ringing lies next to Nyquist. */
struct HalfSampleReach
{
    static constexpr int pastTaps = 32;

    /** Sizes the taps and histories for `futureTaps` samples after the point, a multiple of 16 less
        32 (allocates). */
    void prepare (int futureTaps);
    void reset() noexcept;
    /** Feeds the newest sample pair; gives each channel's magnitude at the point half a sample after
        the sample futureTaps steps back. */
    void process (float first, float second, float& firstValue, float& secondValue) noexcept;
    /** Keeps the history current without reading. */
    void push (float first, float second) noexcept;
    /** process and push over n sample pairs. */
    void processBlock (const float* first, const float* second, int n, float* firstValues, float* secondValues) noexcept;
    void pushBlock (const float* first, const float* second, int n) noexcept;
    /** Keeps to 256-bit vectors where the processor has 512-bit ones (tests). */
    void useAtMost256BitVectors() noexcept { widestVectors = false; }

    // Readings are worked out in steps of up to this many samples, each written ahead.
    static constexpr int blockLength = 64;

    std::vector<float> taps; // oldest sample's weight first
    // Doubled rings a block longer than the taps, so every reading is one run of memory.
    std::vector<float> history[2];
    int length = 0, period = 0, writeIndex = 0;
    bool wideVectors = false, widestVectors = false;
};

/** Lookahead brick-wall limiter with six character modes, release, stereo link and true-peak control.
    It always runs so its latency (6 ms lookahead, at least 8 samples, plus the true-peak centre
    delay less one) never changes. */
class MaximizerModule
{
public:
    MaximizerModule() noexcept { gainReductionDb.store (0.0f); }

    void bindParameters (juce::AudioProcessorValueTreeState& state);

    /** Sizes the delay lines and envelopes for the rate (allocates) and clears them. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Empties the lookahead, envelopes and detectors; the settings and sizes stay. */
    void reset() noexcept;

    /** Reads the limiter parameters (audio thread, once per block). */
    void updateFromParameters() noexcept;

    /** Applies working values directly: detector phases, release coefficients, mode change. */
    void setSettings (const MaximizerSettings& newSettings) noexcept;

    /** Sets the mode's gain window and refills the envelopes with their current smoothed gain. */
    void setMode (int mode) noexcept;

    /** Runs whether the switch is on or not: with it off the audio only passes the delay. */
    void process (float* first, float* second, int n, bool switchOn) noexcept;

    /** Lookahead delay in samples, the same in every mode. */
    int getLatencySamples() const noexcept { return delayLength; }

    /** Gain window W of the current mode, in samples. */
    int getWindowSamples() const noexcept { return envelopes[0].window; }
    int getExtraDelaySamples() const noexcept { return envelopes[0].extraLength; }

    /** For tests: run without the final clamp, to check the lookahead alone holds the ceiling. */
    void setSafetyClampEnabled (bool enabled) noexcept { safetyClamp = enabled; }

    /** Largest gain reduction in dB since the last take. */
    std::atomic<float> gainReductionDb;

private:
    // Blocks are worked in chunks of this many samples, the scratch below, so any host block size
    // runs without allocating.
    static constexpr int chunkLength = 64;
    struct ChunkScratch
    {
        float input[2][chunkLength];
        float longPeak[2][chunkLength];
        float half[2][chunkLength];
        float lagged[2][chunkLength];
        float shortPeak[2][chunkLength];
    };

    float processChunk (float* first, float* second, int n, bool switchOn) noexcept;
    float estimatePeak (int channel, float samplePeak, float detectorPeak) const noexcept;
    static void linkGains (float (&g)[2], float linkAmount) noexcept;

    BoundParameter ceilingDb, releaseMs, mode, truePeak, link, quality;
    MaximizerSettings settings;
    // 4x reads the short estimator; 8x and 16x the long one. Both are always fed so a quality
    // change reads a full history at once.
    TruePeakDetector detector;
    LongTruePeakDetector longDetector;
    LimiterEnvelope envelopes[2];
    // At 16x a second gain path plans each interval again once the reach has seen the samples
    // after it, where the reach reads more than the first plan. Its targets come reachDelay samples
    // later and it delays its gain that much less, so the latency stays the same; the applied gain
    // is the smaller of both paths.
    HalfSampleReach reach;
    LimiterEnvelope reachEnvelopes[2];
    std::vector<float> pendingGains[2];
    int reachDelay = 0, reachWindow = 2, pendingIndex = 0;
    std::vector<float> delayLines[2];
    std::vector<float> clampLevels;
    double sampleRate = 44100.0;
    int capacity = 8, delayLength = 13, position = 0;
    int storedMode = -1;
    float coeffA = 0.0f, coeffB = 0.0f, coeff30 = 0.0f;
    bool safetyClamp = true;
    ChunkScratch chunk {};
};
} // namespace kaldra
