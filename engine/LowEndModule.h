#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "engine/BoundParameter.h"
#include "engine/EnvelopeFollower.h"
#include "engine/FilterKit.h"

namespace kaldra
{
/** Shapes the band below a crossover: punch/sustain envelope shaping, a 50 Hz sub shelf and
    added harmonics; the band above passes through the matching high-pass. */
class LowEndModule
{
public:
    /** Plain parameter values, in the parameters' own units; the defaults are the declared ones. */
    struct Settings
    {
        float freq = Param::leFreq.defaultValue;
        float punch = Param::lePunch.defaultValue;
        float sustain = Param::leSustain.defaultValue;
        float subDb = Param::leSub.defaultValue;
        float harmonics = Param::leHarm.defaultValue;
        int channel = (int) Param::leChan.defaultValue;
    };

    LowEndModule();

    /** Message thread: resolves the module's parameters once. */
    void bindParameters (juce::AudioProcessorValueTreeState& state);
    /** Stores the rate, clears every state and forces a full redesign on the next update. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Audio thread, once per block. */
    void updateFromParameters() noexcept;
    /** Applies plain values: redesigns only what changed. */
    void applySettings (const Settings& s) noexcept;
    /** Crossover Hz, punch %, sustain %, sub dB, harmonics %. */
    void update (float freq, float punchPercent, float sustainPercent, float subDb, float harmonicsPercent) noexcept;
    /** Clears every filter state; the shaper starts again from the first level it sees. */
    void reset() noexcept;
    /** Processes n samples in place (mid and side when the chain encoded them). */
    void process (float* first, float* second, int n) noexcept;

    /** Largest shaper gain magnitude in dB since the editor last took it. */
    std::atomic<float> gainDb { 0.0f };

    /** How often the crossover pair and the sub shelves were designed (for change detection checks). */
    int getCrossoverDesignCount() const noexcept { return crossoverDesigns; }
    int getShelfDesignCount() const noexcept { return shelfDesigns; }

private:
    struct Params
    {
        BoundParameter freq, punch, sustain, sub, harm, chan;
    } params;

    double sampleRate = 44100.0;
    // The split runs both channels side by side: index k is the first or second section of a pair.
    StereoBiquadSection lowPass[2], highPass[2];
    BiquadSection subShelf[2], harmHighPass, harmLowPass;
    TransientGainFollower shaper;
    float cachedFreq = -1.0f, cachedSub = -100.0f;
    float punch = 0.0f, sustain = 0.0f, harmonics = 0.0f;
    bool processFirst = true, processSecond = true;
    int crossoverDesigns = 0, shelfDesigns = 0;
};
} // namespace kaldra
