#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "engine/BoundParameter.h"
#include "engine/FilterKit.h"

namespace kaldra
{
/** Fifteen fixed bells whose gains are designed on the message thread and handed to the
    audio thread through a spin lock and a version counter. */
class MatchEqModule
{
public:
    static constexpr int numBells = 15;

    MatchEqModule();

    /** Centre of bell k (0-14): 1000 x 2^((2k - 16) / 3) Hz. */
    static float centreHz (int k) noexcept;
    /** Bell quality factor. */
    static constexpr double bellQ = 1.6;

    /** Combined magnitude in dB of the bells at one frequency; pure, any thread. */
    static double responseDb (const float* gainsDb, float amount, double freqHz, double sampleRate) noexcept;

    /** The bells that count for one set of gains, amount and rate, designed once so a curve over
        many frequencies does not redesign them per point. */
    struct Response
    {
        double n0[numBells] {}, n1[numBells] {}, n2[numBells] {}, d0[numBells] {}, d2[numBells] {};
        int count = 0;
        double sampleRate = 0.0;
    };
    static Response designResponse (const float* gainsDb, float amount, double sampleRate) noexcept;
    /** Combined magnitude in dB of designed bells at one frequency. */
    static double responseDb (const Response& bells, double freqHz) noexcept;

    /** Message thread: writes fifteen gains (dB at full amount) and bumps the version. */
    void publishGains (const float* gainsDb) noexcept;
    /** Message thread: copies the published gains (blocking form of the lock). */
    void copyPublishedGains (float* destination) const noexcept;

    void bindParameters (juce::AudioProcessorValueTreeState& state);
    void prepare (double sampleRate, int maxBlockSize);
    /** Audio thread, once per block: amount and channel choice. */
    void updateFromParameters() noexcept;
    /** Plain settings, as the parameter update writes them. */
    void setAmount (float newAmount) noexcept { amount = newAmount; }
    void setChannelMode (int mode) noexcept;

    /** Clears every bell's state; the gains stay. */
    void reset() noexcept;
    /** Called only while the module's switch is on; mid/side coding is the chain's job. */
    void process (float* first, float* second, int n) noexcept;

    /** Number of bells that currently cost anything per sample. */
    int getNumActiveBells() const noexcept { return numActive; }

    /** Bell gains in dB at full amount; written inside gainLock only. */
    float publishedGains[numBells] {};
    /** Incremented by each publication, inside gainLock. */
    std::atomic<int> gainVersion { 0 };
    /** The designer and the display enter it; the audio thread only tries it. */
    mutable juce::SpinLock gainLock;
    /** match_amount x 0.01; audio thread only. */
    float amount = 0.7f;

private:
    void rebuildIfChanged() noexcept;

    double sampleRate = 44100.0;
    StereoBiquadSection sections[numBells];
    float appliedGains[numBells] {};
    int appliedVersion = -1;
    float appliedAmount = -1.0f;
    int activeList[numBells] {};
    int numActive = 0;
    bool processFirst = true, processSecond = true;

    BoundParameter amountParam, channelParam;
};
} // namespace kaldra
