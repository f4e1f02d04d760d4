#pragma once

#include "engine/ModuleTypes.h"

namespace kaldra
{
/** Filter shapes, in the order of the EQ band type choice list; any other value passes through. */
enum FilterType : int
{
    bell = 0,
    lowShelf = 1,
    highShelf = 2,
    lowCut = 3,
    highCut = 4,
    notch = 5
};

/** Five biquad coefficients, already divided by a0. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** One second-order section in transposed direct form II, double coefficients and state. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    /** Copies new coefficients in; the state is kept so a redesign does not click. */
    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        b0 = c.b0;
        b1 = c.b1;
        b2 = c.b2;
        a1 = c.a1;
        a2 = c.a2;
    }

    /** Identity coefficients with zero state. */
    void setIdentity() noexcept
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
        s1 = s2 = 0.0;
    }

    void clearState() noexcept { s1 = s2 = 0.0; }

    /** One sample through the section; the result is rounded to float for the next stage. */
    inline float process (float input) noexcept
    {
        const double x = input;
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return (float) y;
    }
};

/** Cookbook biquad designer shared by every module and the curve displays.
    Frequencies above 0.49 x sampleRate are pulled down to it and q is at least 0.05. */
BiquadCoefficients designBiquad (int type, double sampleRate, double freqHz, double q, double gainDb) noexcept;

/** Three-band fourth-order Linkwitz-Riley split whose bands sum to an all-pass of the input. */
class ThreeBandCrossover
{
public:
    ThreeBandCrossover() noexcept { reset(); }

    /** Stores the rate and clears every state; the next setFrequencies redesigns both splits. */
    void prepare (double newSampleRate) noexcept;

    /** All 24 sections become identity sections with zero state. */
    void reset() noexcept;

    /** Redesigns only the split whose frequency changed; the upper one sits at least 1.25 x f1. */
    void setFrequencies (float f1, float f2) noexcept;

    /** Splits one sample of one channel (0 or 1) into low, mid and high. */
    inline void split (int channel, float x, float& lowOut, float& midOut, float& highOut) noexcept
    {
        auto* s = sections[channel & 1];
        const float lowPath = s[1].process (s[0].process (x));
        const float highPath = s[3].process (s[2].process (x));
        midOut = s[5].process (s[4].process (highPath));
        highOut = s[7].process (s[6].process (highPath));
        const float lowA = s[9].process (s[8].process (lowPath));
        const float lowB = s[11].process (s[10].process (lowPath));
        lowOut = lowA + lowB;
    }

    float getLowerFrequency() const noexcept { return appliedF1; }
    float getUpperFrequency() const noexcept { return appliedF2; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Section access for displays and tests. */
    const BiquadSection& getSection (int channel, int index) const noexcept { return sections[channel & 1][index]; }

    static constexpr int numSections = 12;

private:
    double sampleRate = 44100.0;
    int numChannels = 2;
    float appliedF1 = -1.0f, appliedF2 = -1.0f;
    BiquadSection sections[2][numSections];
};

/** Windowed-sinc polyphase estimator of inter-sample peaks (12 taps, 4 to 16 phases).
    Its centre lies about 6 samples behind the newest input sample. */
class TruePeakDetector
{
public:
    TruePeakDetector() noexcept;

    /** Clamps to 4..16 phases and rebuilds the taps only when the count changes; histories are kept. */
    void setOversampling (int phases) noexcept;

    int getOversampling() const noexcept { return numPhases; }

    /** Zeroes both histories. */
    void reset() noexcept;

    /** Feeds one sample pair and gives the estimated peak magnitude of each channel. */
    void process (float first, float second, float& peakFirst, float& peakSecond) noexcept;

    /** As process, but fits a parabola through the largest phase reading and its neighbours
        (the two input samples bracketing the phases count as neighbours at the edges), so a crest
        falling between two phase positions is not under-read. Used where a ceiling must hold. */
    /** Keeps the history current without estimating, for callers that need no reading now
        but must have a valid one the moment they do. */
    void push (float first, float second) noexcept { write (first, second); }

    void processRefined (float first, float second, float& peakFirst, float& peakSecond) noexcept;

    static constexpr int numTaps = 12;
    static constexpr int maxPhases = 16;

private:
    void buildTaps() noexcept;
    void write (float first, float second) noexcept;
    void filterPhases (const float* newest, float* y) const noexcept;

    int numPhases = 4;
    // tapsByAge[j][i]: phase i's weight for the sample j steps older than the newest, laid out so
    // all phases accumulate side by side.
    float tapsByAge[numTaps][maxPhases] {};
    float history[2][2 * numTaps] {};
    int writeIndex = 0;
};

/** In place: M = (L + R) / 2 into left, S = (L - R) / 2 into right. Nothing happens for n <= 0. */
void encodeMidSide (float* left, float* right, int n) noexcept;

/** In place: L = M + S, R = M - S. Nothing happens for n <= 0. */
void decodeMidSide (float* left, float* right, int n) noexcept;
} // namespace kaldra
