#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "engine/BoundParameter.h"
#include "engine/EnvelopeFollower.h"
#include "engine/FilterKit.h"

namespace kaldra
{
/** Three-band transient shaper: per band a fast and a slow envelope with hold drive a gain of
    at most +-9 dB, shared by both channels. */
class TransientsModule
{
public:
    static constexpr int numBands = 3;

    TransientsModule();

    void bindParameters (juce::AudioProcessorValueTreeState& state);
    void prepare (double sampleRate, int maxBlockSize);
    /** Audio thread, once per block. */
    void updateFromParameters() noexcept;

    /** Plain settings: crossover in Hz, amounts as signed fractions (-1..1). */
    void setCrossover (float xover1Hz, float xover2Hz) noexcept { crossover.setFrequencies (xover1Hz, xover2Hz); }
    void setBandAmounts (int band, float attackAmount, float sustainAmount) noexcept;
    void setChannelMode (int mode) noexcept;

    /** Clears the crossover state; the followers start again from the first level they see. */
    void reset() noexcept;
    /** Called only while the module's switch is on; mid/side coding is the chain's job. */
    void process (float* first, float* second, int n) noexcept;

    /** Per band the shaper gain in dB of largest magnitude since the editor last took it (sign kept). */
    std::atomic<float> bandGainDb[numBands] { { 0.0f }, { 0.0f }, { 0.0f } };

private:
    static constexpr int chunkLength = 64;
    void processChunk (float* first, float* second, int n, float* blockValue) noexcept;

    double sampleRate = 44100.0;
    ThreeBandCrossover crossover;
    TransientGainFollower followers[numBands];
    float attackAmount[numBands] {}, sustainAmount[numBands] {};
    bool processFirst = true, processSecond = true;

    struct Params
    {
        BoundParameter xover1, xover2, chan;
        BoundParameter attack[numBands], sustain[numBands];
    } params;
};
} // namespace kaldra
