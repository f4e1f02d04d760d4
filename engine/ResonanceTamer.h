#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/BoundParameter.h"
#include <atomic>
#include <memory>
#include <vector>

namespace kaldra
{
/** Short-time Fourier processor that turns down narrow peaks standing out of their neighbourhood.
    Adds a constant latency of one FFT length and runs as a delay line even when switched off. */
class ResonanceTamer
{
public:
    static constexpr int numDisplayBins = 96;

    ResonanceTamer();
    ~ResonanceTamer();

    void bindParameters (juce::AudioProcessorValueTreeState& state);
    void prepare (double sampleRate, int maxBlockSize);
    /** Empties the analysis and overlap-add history and the gain memory; the sizes stay. */
    void reset() noexcept;
    /** Audio thread, once per block. */
    void updateFromParameters() noexcept;

    /** Plain settings from the percent controls and the frequency range in Hz (either order). */
    void setSettings (float amountPercent, float sensitivityPercent, float focusPercent, float speedPercent,
                      float loHz, float hiHz) noexcept;
    void setChannelMode (int mode) noexcept;
    /** Play only what is removed; the chain passes the editor's switch and not rendering offline. */
    void setDeltaListen (bool shouldPlayRemoved) noexcept { delta = shouldPlayRemoved; }

    /** Runs whether the switch is on or not: the delay line and the fade continue. */
    void process (float* first, float* second, int n, bool switchOn) noexcept;
    /** One FFT length. */
    int getLatencySamples() const noexcept { return fftSize; }

    /** One analysis and resynthesis frame over the newest FFT length of input. */
    void processFrame() noexcept;

    /** Current cut in dB over 96 logarithmic bands from 20 Hz to 20 kHz; read plainly by the display. */
    std::atomic<float> displayBins[numDisplayBins] {};

    // Settings, readable for the page and tests.
    float getAmount() const noexcept { return amount; }
    float getThresholdDb() const noexcept { return threshold; }
    float getFocus() const noexcept { return focus; }
    float getAttackCoeff() const noexcept { return attackCoeff; }
    float getReleaseCoeff() const noexcept { return releaseCoeff; }
    int getHopSize() const noexcept { return hop; }
    float getFade() const noexcept { return fade; }

private:
    /** n samples through the delay line alone, as the tamer runs resting off. */
    void delayOnly (float* first, float* second, int n) noexcept;
    void rebuildNeighbourhoods() noexcept;

    //==============================================================================
    // The stages of one frame, in the order processFrame runs them.

    /** Bins whose level the cuttable bins' neighbourhoods read; empty when to < from. */
    struct LevelSpan
    {
        int from, to;
    };
    /** Windows the newest FFT length of both channels into one complex transform and leaves their
        summed power over the span in level. */
    void analysePair (LevelSpan span) noexcept;
    /** The same through each processed channel's own real transform. */
    void analyseChannels (LevelSpan span) noexcept;
    /** level over the span in dB, and its running sum in prefix when any bin can be cut. */
    void sumLevelsInDecibels (LevelSpan span, bool anyCut) noexcept;
    /** Each cuttable bin's cut: how far its level stands above its neighbourhood's mean. */
    void measureCuts() noexcept;
    /** The cuts spread over neighbouring bins, then followed with the attack and release. */
    void smoothCuts() noexcept;
    /** The largest smoothed cut of each display band. */
    void publishDisplay() noexcept;
    /** One linear gain per bin from the smoothed cut. */
    void makeGains() noexcept;
    /** The gains on the paired spectrum, its inverse windowed into both accumulators. */
    void resynthesisePair() noexcept;
    /** The gains on each processed channel's spectrum, its inverse windowed into its accumulator. */
    void resynthesiseChannels() noexcept;
    /** The inverse is unnormalised; 1/n joins the 0.5 that undoes the windows' overlap sum of 2. */
    float resynthesisScale() const noexcept { return 0.5f / (float) fftSize; }

    double sampleRate = 44100.0;
    int order = 11, fftSize = 2048, hop = 512;
    bool prepared = false;

    float amount = 0.5f, threshold = 5.0f, focus = 1.3f, attackCoeff = 0.9f, releaseCoeff = 0.3f;
    float loHz = 200.0f, hiHz = 12000.0f;
    bool processFirst = true, processSecond = true, delta = false;

    // Real transforms of one FFT length for both channels (FFTW plans and aligned buffers).
    struct Transform;
    std::unique_ptr<Transform> transform;
    std::vector<float> window;
    std::vector<float> inputRing[2], outputAccum[2];
    std::vector<float> level, cut, smoothed, gains;
    std::vector<double> prefix;
    // Per bin: neighbourhood bounds, 1 / its size and the edge taper; valid for the cached focus and range.
    std::vector<int> neighbourFrom, neighbourTo;
    std::vector<double> neighbourInvCount;
    std::vector<float> binTaper;
    float cachedFocus = -1.0f, cachedLo = -1.0f, cachedHi = -1.0f;
    int cutFrom = 1, cutTo = 0;
    int displayRuns[numDisplayBins][2] {}; // first and last bin of each display band (empty when last < first)
    int position = 0, counter = 0, primed = 0;
    float fade = 0.0f;
    bool active = false;

    struct Params
    {
        BoundParameter amount, sens, focus, speed, lo, hi, chan;
    } params;
    RefreshGate<std::array<float, 7>> refresh;
};
} // namespace kaldra
