#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/BoundParameter.h"
#include "engine/EnvelopeFollower.h"
#include "engine/FilterKit.h"

namespace kaldra
{
/** Stereo width in three bands, worked on mid and side per sample, with an optional mono bass
    (a fourth-order high-pass on the side signal). */
class ImagerModule
{
public:
    static constexpr int numBands = 3;

    /** Plain parameter values, in the parameters' own units; the defaults are the declared ones. */
    struct Settings
    {
        float xover1 = Param::imgXover1.defaultValue;
        float xover2 = Param::imgXover2.defaultValue;
        float widthPercent[numBands] { imgWidthParams[0].defaultValue, imgWidthParams[1].defaultValue,
                                       imgWidthParams[2].defaultValue };
        bool monoOn = Param::imgMonoOn.defaultValue > 0.5f;
        float monoFreq = Param::imgMonoFreq.defaultValue;
    };

    ImagerModule();

    /** Message thread: resolves the module's parameters once. */
    void bindParameters (juce::AudioProcessorValueTreeState& state);
    /** Stores the rate and clears every state; the next update redesigns the mono high-pass. */
    void prepare (double sampleRate, int maxBlockSize);
    /** Audio thread, once per block. */
    void updateFromParameters() noexcept;
    /** Applies plain values; filters redesign only on change. */
    void applySettings (const Settings& s) noexcept;
    /** Clears the crossover and mono high-pass state; the designs stay. */
    void reset() noexcept;
    /** Processes n samples of left and right in place. */
    void process (float* left, float* right, int n) noexcept;

    /** Side gain of a band for a width in percent: 0 is mono, 1 unchanged, 2 double. */
    static float sideGainForWidth (float widthPercent) noexcept;

private:
    struct Params
    {
        BoundParameter xover1, xover2, width[numBands], monoOn, monoFreq;
    } params;

    double sampleRate = 44100.0;
    ThreeBandCrossover crossover;
    BiquadSection sideHighPass[2];
    float sideGain[numBands] { 1.0f, 1.0f, 1.0f };
    float cachedMonoFreq = -1.0f;
    bool monoOn = false;
};
} // namespace kaldra
