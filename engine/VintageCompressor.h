#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "engine/BoundParameter.h"
#include "engine/FilterKit.h"

namespace kaldra
{
/** Single-band compressor with three models (Glue, Opto, Vari-Mu) sharing one linked gain. */
class VintageCompressor
{
public:
    enum Model : int
    {
        glue = 0,
        opto = 1,
        variMu = 2
    };

    void bindParameters (juce::AudioProcessorValueTreeState& state);
    void prepare (double sampleRate, int maxBlockSize);
    /** Audio thread, once per block. */
    void updateFromParameters() noexcept;

    /** Every block: only the sidechain filter depends on change detection. */
    void update (int mode, float thresholdDb, float ratio, float attackMs, float releaseMs, float makeupDb,
                 float mixPercent, float sidechainHz) noexcept;
    void setChannelMode (int mode) noexcept;

    /** Clears the sidechain, envelope and colour state; the settings stay. */
    void reset() noexcept;
    /** As reset, for a switch-on: the detectors then start at the level of the first samples. */
    void restart() noexcept;
    /** Called only while the module's switch is on; mid/side coding is the chain's job. */
    void process (float* first, float* second, int n) noexcept;

    /** Largest gain reduction in dB since the editor last took it. */
    std::atomic<float> gainReductionDb { 0.0f };

private:
    void carryStateInto (int newModel) noexcept;
    /** The next millisecond primes the detectors (see primeWith). */
    void startPriming() noexcept;
    void primeWith (float first, float second) noexcept;
    /** Gain reduction in dB the static curve gives a detector level, for the current model. */
    float reductionDb (float level, float slope, float knee) const noexcept;
    double sampleRate = 44100.0;

    // Settings
    int model = glue;
    float threshold = -18.0f, ratio = 2.0f, kneeWidth = 6.0f;
    float attackCoeff = 0.0f, releaseCoeff = 0.0f, fastReleaseCoeff = 0.0f, slowReleaseCoeff = 0.0f, coeff400ms = 0.0f;
    float makeupGain = 1.0f, mix = 1.0f;
    float sidechainHz = -1.0f;
    bool processFirst = true, processSecond = true;

    // State
    SvfSection sidechain[2]; // follows the side-chain frequency as it is automated
    float envelopeDb = 0.0f, glueDb = 0.0f, rmsState = 0.0f;
    float rmsCoeff = 0.0f, dcCoeff = 0.0f;
    float previousReduced[2] {}, previousColoured[2] {}, previousDcOut[2] {};
    // The model the state belongs to; -1 when cleared.
    int runningModel = -1;
    float colourAmount = 0.0f, colourStep = 0.01f;
    float appliedDb = 0.0f, gainFromDb = 0.0f, gainGlide = 1.0f;
    // Samples of the priming millisecond still to come, and the peak heard in it so far.
    int primeRemaining = 0;
    float primePeak = 0.0f;

    struct Params
    {
        BoundParameter mode, thresh, ratio, attack, release, makeup, mix, hpf, chan;
    } params;
    RefreshGate<std::array<float, 9>> refresh;
};
} // namespace kaldra
