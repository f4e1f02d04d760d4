#pragma once

#include "engine/BoundParameter.h"
#include "engine/ModuleTypes.h"
#include "engine/OversampledStage.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

namespace kaldra
{
/** Clipper settings in working units. */
struct ClipperSettings
{
    float driveGain = 1.0f;
    float ceilingGain = 1.0f;
    float softness = 0.27f;
    bool processFirst = true;
    bool processSecond = true;
};

/** Drives the signal into a ceiling with an adjustable soft knee at four times the host rate.
    Always runs so its latency stays constant; the switch fades it in and out. */
class ClipperModule
{
public:
    ClipperModule() noexcept { overDb.store (0.0f); }

    void bindParameters (juce::AudioProcessorValueTreeState& state);

    /** Builds the 4x oversampler and the crossfade for the host rate (allocates). */
    void prepare (double sampleRate, int maxBlockSize);
    /** Clears the oversampler's state; the settings stay. */
    void reset() noexcept { stage.reset(); }

    /** Reads drive, ceiling, softness and channel choice (audio thread, once per block). */
    void updateFromParameters() noexcept;

    /** Sets the working values directly; a changed drive or ceiling glides there over 10 ms. */
    void setSettings (const ClipperSettings& newSettings) noexcept;

    /** Runs whether the switch is on or not: it carries latency. */
    void process (float* first, float* second, int n, bool switchOn) noexcept;

    /** The 4x oversampler's latency rounded to host samples. */
    int getLatencySamples() const noexcept { return stage.getLatencySamples(); }

    /** The per-sample transfer curve: drive, then the knee towards the ceiling. */
    static float shape (float x, float driveGain, float ceilingGain, float softness) noexcept;

    /** shape over count samples in place for a positive ceiling, with the same results; with counts,
        peak also becomes the largest of itself and |x| x drive / ceiling, NaN read as 0. */
    static void shapeBlock (float* data, int count, float driveGain, float ceilingGain, float softness, bool counts,
                            float& peak) noexcept;

    const OversampledStage& getStage() const noexcept { return stage; }

    /** Largest overshoot of the driven signal above the ceiling in dB since the last take. */
    std::atomic<float> overDb;

private:
    /** Clips count oversampled samples, position samples into the current glide. */
    void clipChannel (float* data, int count, int position, bool counts, float& peak) noexcept;
    /** shape for a sample already multiplied by the drive. */
    static float shapeDriven (float v, float ceilingGain, float softness) noexcept;
    /** How far a glide has got after position oversampled samples, 0 to 1. */
    float glideFraction (int position) const noexcept;
    static constexpr int chunkLength = 64;
    static constexpr double glideSeconds = 0.01;

    OversampledStage stage;
    BoundParameter driveDb, ceilingDb, softPercent, channel;
    RefreshGate<std::array<float, 4>> refresh;
    ClipperSettings settings;
    // The glide of drive and ceiling towards settings: its start and how many oversampled samples
    // of its glideLength have passed.
    float startDrive = 1.0f, startCeiling = 1.0f;
    int glideLength = 1, glidePosition = 1;
    bool prepared = false;
};
} // namespace kaldra
