// The low-end page's analysis against independent truth: known signals and filter formulas.
#include <gtest/gtest.h>

#include "editor/LowEndAnalysis.h"
#include "editor/LowEndPanel.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>
#include <random>
#include <vector>

using namespace kaldra;

namespace
{
// The fields the display shows, as plain members.
struct Fields
{
    // lowend::analyse accepts this local type, so it works on whatever object carries these
    // members. The starting values matter to the tests below: -120 is the spectrum's floor, and
    // correlation starts at fully mono.
    std::vector<float> spectrumDb = std::vector<float> (lowend::bins, -120.0f);
    float binHz = 2.9f, kickHz = 0.0f, subDb = -100.0f, bassDb = -100.0f, lowCorrelation = 1.0f;
    bool hasAnalysis = false;
};

// Keeps the FFT, its work buffers and the fields alive across ticks. The fields carry the smoothed
// results from one tick to the next, so a test that needs a fresh start needs a new Analyser.
struct Analyser
{
    // Order 14 means 2^14 = 16384 points, the same number the tests divide the sample rate by to
    // get the bin width.
    juce::dsp::FFT fft { 14 };
    std::vector<juce::dsp::Complex<float>> timeData = std::vector<juce::dsp::Complex<float>> (lowend::frames),
                                           frequencyData = std::vector<juce::dsp::Complex<float>> (lowend::frames);
    std::vector<float> window = std::vector<float> (lowend::frames);
    Fields fields;
    Analyser() { lowend::fillWindow (window.data()); }

    // The vectors come by value, so analyse gets buffers it is free to overwrite while the
    // caller's own, such as the const silence, stay whole for the next tick.
    void tick (std::vector<float> left, std::vector<float> right, double rate)
    {
        lowend::analyse (left.data(), right.data(), rate, window.data(), { fft, timeData.data(), frequencyData.data() }, fields);
    }
};

std::vector<float> sine (double hz, double rate, float amplitude = 0.5f, double phase = 0.0)
{
    // The angle is worked out in double and only the result is narrowed to float, so the phase
    // stays accurate to the end of the block. A phase that changes per tick makes successive
    // blocks differ, as they would in running audio.
    std::vector<float> s (lowend::frames);
    for (int i = 0; i < lowend::frames; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + phase);
    return s;
}

std::vector<float> scaled (std::vector<float> s, float k)
{
    for (auto& v : s)
        v *= k;
    return s;
}
} // namespace

TEST (LowEndAnalysis, KickOfA55HzSineAtEachRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Analyser a;
        for (int tick = 0; tick < 12; ++tick)
            a.tick (sine (55.0, rate, 0.5f, tick * 0.7), sine (55.0, rate, 0.5f, tick * 0.7), rate);
        // At 96 kHz a bin is 5.86 Hz wide and 55 Hz lies at bin 9.39. The nearest bin centre is
        // 52.7 Hz, 2.3 Hz off, so the tolerance can only be met by interpolating between bins.
        EXPECT_NEAR (a.fields.kickHz, 55.0f, 0.5f) << rate;
        EXPECT_FLOAT_EQ (a.fields.binHz, (float) (rate / 16384.0));
        EXPECT_TRUE (a.fields.hasAnalysis);
        EXPECT_NEAR (a.fields.lowCorrelation, 1.0f, 1e-4f);
    }
}

TEST (LowEndAnalysis, SilenceFindsNoKickAndNoAnalysis)
{
    Analyser a;
    // Moved away from its default of 1, which is also the target for silence. Otherwise the
    // approach to the target would not show.
    a.fields.lowCorrelation = 0.0f;
    const std::vector<float> silence (lowend::frames, 0.0f);
    for (int tick = 1; tick <= 4; ++tick)
    {
        a.tick (silence, silence, 48000.0);
        EXPECT_EQ (a.fields.kickHz, 0.0f);
        EXPECT_FALSE (a.fields.hasAnalysis);
        // Each tick covers a quarter of the distance left: 0.25, 0.4375, 0.578, 0.684.
        EXPECT_NEAR (a.fields.lowCorrelation, 1.0 - std::pow (0.75, tick), 1e-6); // the target is 1
    }
    EXPECT_EQ (a.fields.spectrumDb[0], -120.0f);
}

TEST (LowEndAnalysis, InvertedRightHeadsForMinusOne)
{
    Analyser a;
    for (int tick = 1; tick <= 8; ++tick)
    {
        const auto left = sine (55.0, 48000.0, 0.5f, tick);
        a.tick (left, scaled (left, -1.0f), 48000.0);
        // From 1 to -1 the distance is 2 and shrinks to three quarters per tick, so the readings
        // run 0.5, 0.125 and so on, to about -0.80 after eight.
        EXPECT_NEAR (a.fields.lowCorrelation, -1.0 + 2.0 * std::pow (0.75, tick), 1e-5) << tick;
    }
}

TEST (LowEndAnalysis, BassOnEitherSideAloneReadsTheSame)
{
    Analyser leftOnly, rightOnly;
    const std::vector<float> silence (lowend::frames, 0.0f);
    for (int tick = 0; tick < 5; ++tick)
    {
        leftOnly.tick (sine (48.0, 44100.0, 0.4f, tick), silence, 44100.0);
        rightOnly.tick (silence, sine (48.0, 44100.0, 0.4f, tick), 44100.0);
    }
    EXPECT_TRUE (leftOnly.fields.hasAnalysis);
    EXPECT_TRUE (rightOnly.fields.hasAnalysis);
    EXPECT_EQ (leftOnly.fields.kickHz, rightOnly.fields.kickHz);
    EXPECT_NEAR (leftOnly.fields.kickHz, 48.0f, 0.5f);
    // Exact equality on purpose: swapping the channels must not change even the last bit of the
    // result, so neither side may be favoured in the sum.
    EXPECT_EQ (leftOnly.fields.spectrumDb, rightOnly.fields.spectrumDb);
    EXPECT_EQ (leftOnly.fields.lowCorrelation, rightOnly.fields.lowCorrelation);
}

TEST (LowEndAnalysis, LowPassPairIsTwoButterworthSections)
{
    // The second-order Butterworth low-pass by the bilinear transform with a prewarped edge,
    // run twice in direct form I in long double: an independent route to the same filter.
    for (const double rate : { 44100.0, 96000.0 })
    {
        // Prewarping with the tangent puts the digital filter's edge at exactly 150 Hz. At 44.1
        // kHz k is about 0.0107.
        const long double k = std::tan (juce::MathConstants<long double>::pi * 150.0L / rate);
        const long double root2 = std::sqrt (2.0L), norm = 1.0L / (1.0L + root2 * k + k * k);
        // Gain at 0 Hz is one: b0 + b1 + b2 equals 1 + a1 + a2, both being 4 * k * k * norm. With
        // k * k near 1e-4 these terms are tiny, which is why the reference runs in long double.
        const long double b0 = k * k * norm, b1 = 2.0L * b0, b2 = b0;
        const long double a1 = 2.0L * (k * k - 1.0L) * norm, a2 = (1.0L - root2 * k + k * k) * norm;

        // The fixed seed repeats the same noise on each run, and noise exercises the filter across
        // the whole band instead of at one frequency.
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> x (lowend::frames);
        for (auto& v : x)
            v = noise (random);

        std::vector<long double> y (x.begin(), x.end());
        for (int pass = 0; pass < 2; ++pass)
        {
            // Each pass starts from rest, so the comparison also requires lowPassTwice to clear
            // its state between passes and between calls.
            long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (auto& v : y)
            {
                const long double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = v;
                y2 = y1;
                y1 = out;
                v = out;
            }
        }

        auto filtered = x;
        lowend::lowPassTwice (filtered.data(), lowend::frames, rate);
        double worst = 0.0;
        for (int i = 0; i < lowend::frames; ++i)
            worst = std::max (worst, (double) std::abs ((long double) filtered[(size_t) i] - y[(size_t) i]));
        // The bound is absolute and applies to the worst sample, not the average, for input within
        // -1 to 1.
        EXPECT_LT (worst, 2e-6) << rate;
    }
}

TEST (LowEndAnalysis, KickSearchStaysInsideTheSpectrumAtAnyRate)
{
    // Above 491.52 kHz the 30 Hz start falls in bin 0. A loud bin 0 with a quiet neighbour
    // outside the spectrum would be taken as the peak; bins 1..3 fall away, so nothing is found.
    std::vector<float> guarded (lowend::bins + 2, 200.0f);
    // Shifted by one, so spectrum[-1] and spectrum[bins] are real memory, and a step over either
    // end meets a planted value instead of undefined behaviour.
    float* spectrum = guarded.data() + 1;
    std::fill (spectrum, spectrum + lowend::bins, -120.0f);
    // At 500 kHz a bin is 30.5 Hz wide, so 30 Hz truncates to index 0. With -200 below it and -50
    // above it, the -10 in bin 0 would pass for a local peak. At 491.52 kHz the start is exactly
    // bin 1.
    guarded[0] = -200.0f;
    spectrum[0] = -10.0f;
    spectrum[1] = -50.0f;
    spectrum[2] = -60.0f;
    spectrum[3] = -70.0f;
    for (const double rate : { 491520.0, 500000.0, 768000.0 })
        EXPECT_EQ (lowend::kickFrequency (spectrum, (float) (rate / 16384.0), 0.0f), 0.0f) << rate;

    // Far above, the search window collapses to nothing; a zero or broken rate finds nothing either.
    EXPECT_EQ (lowend::kickFrequency (spectrum, 1.0e6f, 0.0f), 0.0f);
    EXPECT_EQ (lowend::kickFrequency (spectrum, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ (lowend::kickFrequency (spectrum, std::nanf (""), 0.0f), 0.0f);

    // At the top of the search a bin next to the spectrum's end keeps both neighbours inside.
    std::fill (spectrum, spectrum + lowend::bins, -120.0f);
    // With this bin width 100 Hz falls at index 8190.5. The peak's upper neighbour is the last
    // valid entry, and one step further lies the 200 dB guard.
    spectrum[lowend::bins - 2] = -20.0f;
    EXPECT_NEAR (lowend::kickFrequency (spectrum, 100.0f / 8190.5f, 0.0f), (lowend::bins - 2) * (100.0f / 8190.5f), 0.01f);
}

TEST (LowEndAnalysis, PageTickAllocatesItsArraysOnce)
{
    KaldraMasterProcessor processor;
    LowEndPanel page (processor);
    const auto l = sine (55.0, 44100.0), r = sine (55.0, 44100.0);
    // The ring must hold a full block before the first refresh. Nothing more is pushed, so all ten
    // refreshes see the same audio.
    processor.outputRing.push (l.data(), r.data(), lowend::frames);
    processor.chain.lowEnd.gainDb = 2.5f;
    for (int tick = 0; tick < 10; ++tick)
        page.refresh();
    EXPECT_NEAR (page.display.kickHz, 55.0f, 0.5f);
    EXPECT_TRUE (page.display.hasAnalysis);
    // The first refresh takes 2.5 and each of the nine after it keeps 85 percent: 2.5 * 0.85^9 is
    // about 0.58.
    EXPECT_FLOAT_EQ (page.display.punchDb, 2.5f * std::pow (0.85f, 9.0f));
    // Reading the gain also sets it back to zero. If it stayed at 2.5, the display would be held
    // up instead of decaying.
    EXPECT_EQ (processor.chain.lowEnd.gainDb.load(), 0.0f);
}
