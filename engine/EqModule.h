#pragma once

#include "engine/BoundParameter.h"
#include "engine/FilterKit.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

namespace kaldra
{
/** One EQ band's settings as read from its parameters. */
struct EqBandSettings
{
    bool on = false;
    int type = bell;
    int channel = stereo;
    float freq = 1000.0f;
    float gain = 0.0f;
    float q = 0.71f;
    bool dynamic = false;
    float threshold = -30.0f;
    float range = -4.0f;
};

/** Eight-band parametric EQ working in mid/side per sample, so every band picks its own channel;
    bell and shelf bands can move their gain with their own band's level. */
class EqModule
{
public:
    static constexpr int numBands = 8;

    EqModule() noexcept;

    /** Resolves the band parameters (message thread, once). */
    void bindParameters (juce::AudioProcessorValueTreeState& state);

    /** Stores the rate, clears every state and forces the next update to redesign all bands. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Reads the bound parameters and hands each band to updateBand (audio thread, once per block). */
    void updateFromParameters() noexcept;

    /** Applies a band's settings; redesigns only when something changed. The next
        updateFromParameters reapplies the parameters' values. */
    void updateBand (int band, const EqBandSettings& settings) noexcept;

    /** Designs the band's main sections at its gain plus offsetDb. */
    void designBand (int band, float offsetDb) noexcept;

    /** Clears every filter and level state, as a module switched on from off starts. */
    void reset() noexcept;

    /** Filters the stereo block in place (only while the module is on). */
    void process (float* first, float* second, int n) noexcept;

    /** True when the band moves its gain with its level (on, dynamic, bell or shelf). */
    bool isDynamicCapable (int band) const noexcept;

    /** The offset in dB the band is currently designed with. */
    float getDesignedOffset (int band) const noexcept { return bands[band].designedOffset; }

    /** How many times the band's main sections were designed since prepare (for tests and displays). */
    int getDesignCount (int band) const noexcept { return bands[band].designCount; }

    /** Per band, the dynamic offset in dB of largest magnitude since the last take (sign kept). */
    std::atomic<float> dynamicGainDb[numBands];

private:
    struct Band
    {
        EqBandSettings settings;
        // State-variable sections, mid in the first lane and side in the second: settings may
        // change every block, and a band on both halves runs them in one two-wide operation.
        StereoSvfSection sections[2];
        StereoSvfSection detector;
        float envelope = 0.0f;
        float targetOffset = 0.0f;
        float designedOffset = 0.0f;
        int designCount = 0;

        /** Forgets the filter and envelope history; the designed coefficients stay. */
        void clearHistory() noexcept
        {
            for (auto* s : { &sections[0], &sections[1], &detector })
                s->clearState();
            envelope = 0.0f;
            targetOffset = 0.0f;
        }
    };

    struct BandParameters
    {
        BoundParameter on, type, channel, freq, gain, q, dynamic, threshold, range;
    };

    /** One section of a flat band: its state advances on the signal where the band sits, apart
        from the serial path, which it leaves unchanged. */
    struct FlatSection
    {
        StereoSvfSection* section;
        int tap;  // how many filtering bands run before it
        int lane; // the one half it runs on, or -1 for both
    };

    /** True when the band is on, cannot move its gain and passes its input through unchanged. */
    bool isFlat (int band, bool capable) const noexcept;
    /** The flat sections' states over m samples of their taps; a one-half section keeps the other half's state. */
    void advanceFlatSections (const FlatSection* flat, int count, int m) noexcept;
    void publishOffset (int band, float offsetDb) noexcept;
    /** Moves the band's level envelope towards the sum of the detector's two halves. */
    void follow (Band& band, FloatPair detected) const noexcept;
    void applyBand (int band, const EqBandSettings& settings) noexcept;

    static constexpr int valuesPerBand = 9;
    RefreshGate<std::array<float, numBands * valuesPerBand>> refresh;

    // The blocks run in chunks: the serial path writes the signal at each tap a flat band reads.
    static constexpr int chunkSize = 64;
    DoublePair taps[numBands + 1][chunkSize];

    Band bands[numBands];
    BandParameters params[numBands];
    double sampleRate = 44100.0;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f;
    int counter = 0;
};
} // namespace kaldra
