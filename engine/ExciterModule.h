#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/BoundParameter.h"
#include "engine/EnvelopeFollower.h"
#include "engine/FilterKit.h"
#include "engine/OversampledStage.h"

namespace kaldra
{
/** Harmonic saturation in three bands at twice the host rate, faded in and out against the
    latency-aligned dry signal. Runs whether on or off so its latency never changes. */
class ExciterModule
{
public:
    static constexpr int numBands = 3;

    /** Saturation curves, in the order of the mode choice list. */
    enum Mode : int
    {
        warm = 0,
        tube = 1,
        tape = 2,
        retro = 3
    };

    /** Plain parameter values, in the parameters' own units; the defaults are the declared ones. */
    struct Settings
    {
        float xover1 = Param::excXover1.defaultValue;
        float xover2 = Param::excXover2.defaultValue;
        float mixPercent = Param::excMix.defaultValue;
        float amountPercent[numBands] { excBandParams[0].amount.defaultValue, excBandParams[1].amount.defaultValue,
                                        excBandParams[2].amount.defaultValue };
        int mode[numBands] { (int) excBandParams[0].mode.defaultValue, (int) excBandParams[1].mode.defaultValue,
                             (int) excBandParams[2].mode.defaultValue };
        int channel = (int) Param::excChan.defaultValue;
    };

    ExciterModule();

    /** Message thread: resolves the module's parameters once. */
    void bindParameters (juce::AudioProcessorValueTreeState& state);
    /** Builds the oversampler and crossfade for the block size (allocates) and clears every state. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the oversampler, crossover and DC filter state; the settings stay. */
    void reset() noexcept;
    /** Audio thread, once per block. */
    void updateFromParameters() noexcept;
    /** Applies plain values; the crossover redesigns only on change. */
    void applySettings (const Settings& s) noexcept;
    /** Processes n host samples in place; switchOn chooses the crossfade targets. */
    void process (float* first, float* second, int n, bool switchOn) noexcept;
    /** The oversampler's latency in whole host samples. */
    int getLatencySamples() const noexcept { return stage.getLatencySamples(); }

    /** The saturation curve of a mode; any value beyond the list behaves as the last one. */
    static float saturate (int mode, float e) noexcept;

    const OversampledStage& getStage() const noexcept { return stage; }

private:
    /** Crossover and DC-blocker state back to zero: at prepare, and when the stage comes back from a skip. */
    void clearHistory() noexcept;
    static constexpr int chunkLength = 64;
    /** Up to chunkLength oversampled samples of both channels: split, saturate, sum, remove DC. */
    void processChunk (float* first, float* second, int n) noexcept;
    /** Saturates n samples of band k of one channel in place, blended by the band's amount. */
    void shapeBand (int k, float* band, int n) noexcept;
    template <int curve>
    static void shapeBandAs (float* band, int n, float bandDrive, float bandBlend) noexcept;
    template <int curve>
    static float curveOf (float e) noexcept;

    struct Params
    {
        BoundParameter xover1, xover2, mix, chan, amount[numBands], mode[numBands];
    } params;
    RefreshGate<Settings> refresh;

    OversampledStage stage;
    ThreeBandCrossover crossover;
    double workingRate = 88200.0;
    float amount[numBands] {}, drive[numBands] { 1.0f, 1.0f, 1.0f }, blend[numBands] {};
    int mode[numBands] { tube, tape, warm };
    float mix = 1.0f;
    float dcCoefficient = 0.0f;
    float dcPreviousInput[2] {}, dcPreviousOutput[2] {};
    bool processFirst = true, processSecond = true;
};
} // namespace kaldra
