// The limiter's true-peak ceiling as a converter would see it: the output reconstructed at 32
// points per sample, with the final clamp off so the gain path alone has to hold it.
#include "engine/MaximizerModule.h"
#include "Reconstruction.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using namespace kaldra;
using namespace testsignals;
using reconstruction::reconstructedPeak;
using reconstruction::reconstructedPeaks;

//==============================================================================
TEST (Reconstruction, ReadsKnownPeaksExactly)
{
    // Periodic tones whose crests fall between samples read their amplitude.
    {
        const int n = 4096;
        const auto quarter = sine (n, 0.25 * 48000.0, 48000.0, 0.8, pi * 0.25, pi * 0.5);
        ASSERT_NEAR (std::abs (quarter.left[0]), 0.8 * std::sqrt (0.5), 1e-6);
        const auto p = reconstructedPeaks (quarter.left, quarter.right, 32, 0, 0, true);
        EXPECT_NEAR (p.first, 0.8, 1e-6);
        EXPECT_NEAR (p.second, 0.8, 1e-6);
    }
    {
        // Close to Nyquist, on a whole number of cycles: 1925 cycles in 4096 samples is 0.47 fs.
        const int n = 4096;
        const auto tone = sine (n, 1925.0 / n, 1.0, 0.6, 0.3, 1.1);
        const auto p = reconstructedPeaks (tone.left, tone.right, 32, 0, 0, true);
        EXPECT_NEAR (p.first, 0.6, 1e-4);
        EXPECT_NEAR (p.second, 0.6, 1e-4);
    }
    {
        // An impulse reconstructs as a sinc, peak 1 on the sample; two equal neighbouring samples
        // peak between them at 2 sinc(1/2) = 4 / pi.
        auto pair = silence (4096);
        pair.left[2000] = 1.0f;
        pair.right[2000] = pair.right[2001] = 1.0f;
        const auto p = reconstructedPeaks (pair.left, pair.right);
        EXPECT_NEAR (p.first, 1.0, 1e-6);
        EXPECT_NEAR (p.second, 4.0 / pi, 2e-4);
    }
}

//==============================================================================
namespace
{
Stereo pinkNoise (int n, double amp, int seed)
{
    // Paul Kellet's refined pink filter over white noise, per channel.
    juce::Random rng (seed);
    auto s = silence (n);
    for (auto* ch : { &s.left, &s.right })
    {
        double b[7] = {};
        for (int i = 0; i < n; ++i)
        {
            const double w = rng.nextDouble() * 2.0 - 1.0;
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
            b[6] = w * 0.115926;
            (*ch)[(size_t) i] = (float) (amp * 0.11 * pink);
        }
    }
    return s;
}

Stereo clicks (int n, double amp, int seed)
{
    auto s = whiteNoise (n, 0.05, seed);
    for (int i = 300; i < n; i += 997)
    {
        s.left[(size_t) i] += (float) amp;
        s.right[(size_t) i + 1] -= (float) amp;
        s.left[(size_t) i + 1] += (float) (0.8 * amp); // a doublet: its crest lies between the samples
    }
    return s;
}

Stereo sweep (int n, double fs, double amp)
{
    // Exponential sweep from 20 Hz to 0.48 fs.
    auto s = silence (n);
    const double f0 = 20.0, f1 = 0.48 * fs, duration = n / fs, k = std::log (f1 / f0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        const double phase = 2.0 * pi * f0 * duration / k * (std::exp (k * t / duration) - 1.0);
        s.left[(size_t) i] = (float) (amp * std::sin (phase));
        s.right[(size_t) i] = (float) (amp * std::sin (phase + 0.7));
    }
    return s;
}

/** A loud 50 Hz tone with a bright noise burst starting at full level `lead` samples after every
    third crest. The burst's pre-ringing lands on the crest, which the limiter holds at the ceiling,
    from further ahead than the true-peak phases reach. */
Stereo crestBeforeBurst (int n, double fs, int lead, int seed)
{
    juce::Random rng (seed);
    auto s = sine (n, 50.0, fs, 3.0);
    s.right = s.left;
    for (int crest = 0;; crest += 3)
    {
        const int start = (int) std::lround ((0.25 + crest) / 50.0 * fs) + lead;
        if (start >= n)
            break;
        for (int i = start; i < std::min (n, start + (int) (0.05 * fs)); ++i)
        {
            const double envelope = 4.0 * std::exp (-(i - start) / (0.016 * fs));
            s.left[(size_t) i] += (float) (envelope * (rng.nextDouble() * 2.0 - 1.0));
            s.right[(size_t) i] += (float) (envelope * (rng.nextDouble() * 2.0 - 1.0));
        }
    }
    return s;
}

/** Raised-cosine fades at both ends and a silent tail that flushes the limiter, so the reading has
    no abrupt edge to ring at. */
Stereo faded (Stereo s, double fs, int tail)
{
    const int n = (int) s.size(), fade = (int) (0.005 * fs);
    for (int i = 0; i < fade; ++i)
    {
        const float g = (float) (0.5 - 0.5 * std::cos (pi * i / fade));
        for (auto* ch : { &s.left, &s.right })
        {
            (*ch)[(size_t) i] *= g;
            (*ch)[(size_t) (n - 1 - i)] *= g;
        }
    }
    s.left.resize ((size_t) (n + tail), 0.0f);
    s.right.resize ((size_t) (n + tail), 0.0f);
    return s;
}

struct CeilingCase
{
    std::string name;
    bool tonal;     // tones and the sweep
    double limitDb; // largest overshoot allowed at 16x
    Stereo signal;
};

std::vector<CeilingCase> ceilingCases (double fs)
{
    const int n = 12000, tail = 2048;
    std::vector<CeilingCase> v;
    // The music's hats start at full level within one sample, and the pre-ringing of that edge
    // reaches some 150 samples back onto a kick crest that Aggressive's pre-clip holds flat at the
    // ceiling: read by the phases alone it comes out 0.13 dB over at 48 kHz.
    v.push_back ({ "music", false, 0.1, musicLike (n, fs, 4.0, 3) });
    // Read by the phases alone this comes out 0.19 and 0.20 dB over at 44.1 and 48 kHz.
    v.push_back ({ "crest before a burst", false, 0.1, crestBeforeBurst (n, fs, 150, 7) });
    v.push_back ({ "pink noise", false, 0.1, pinkNoise (n, 4.0, 5) });
    v.push_back ({ "white noise", false, 0.1, whiteNoise (n, 3.5, 11) });
    v.push_back ({ "clicks", false, 0.1, clicks (n, 4.0, 13) });
    v.push_back ({ "square 1 kHz", false, 0.1, square (n, 1000.0, fs, 3.5) });
    v.push_back ({ "square 3.1 kHz", false, 0.1, square (n, 3123.0, fs, 3.0) });
    v.push_back ({ "tone 0.45 fs", true, 0.3, sine (n, 0.45 * fs, fs, 3.5, 0.3, 1.0) });
    v.push_back ({ "tone 0.47 fs", true, 0.3, sine (n, 0.47 * fs, fs, 3.5, 0.0, 2.0) });
    v.push_back ({ "sweep", true, 0.3, sweep (n, fs, 3.5) });
    for (auto& c : v)
        c.signal = faded (std::move (c.signal), fs, tail);
    return v;
}

const char* const modeNames[6] = { "Clean", "Punch", "Loud", "Transparent", "Smooth", "Aggressive" };

double overshootDb (int mode, int phases, double fs, const Stereo& in, float ceilingDb)
{
    auto m = std::make_unique<MaximizerModule>();
    m->prepare (fs, 512);
    MaximizerSettings s;
    s.mode = mode;
    s.truePeakPhases = phases;
    s.truePeak = true;
    s.ceilingGain = std::pow (10.0f, ceilingDb / 20.0f);
    s.releaseMs = 50.0f;
    m->setSettings (s);
    m->setSafetyClampEnabled (false);
    const auto out = runBlocks (in, 512, [&] (float* a, float* b, int k) { m->process (a, b, k, true); });
    return toDb (reconstructedPeak (out)) - ceilingDb;
}
} // namespace

class TruePeakReconstructedCeiling : public testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P (TruePeakReconstructedCeiling, HoldsWithoutTheClamp)
{
    const int phases = std::get<0> (GetParam());
    const int mode = std::get<1> (GetParam());
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : ceilingCases (fs))
        {
            const double over = overshootDb (mode, phases, fs, c.signal, -1.0f);
            std::cout << "[ overshoot ] " << phases << "x " << modeNames[mode] << " " << fs << " Hz " << c.name << ": " << over << " dB\n";
            if (phases == 16)
            {
                EXPECT_LE (over, c.limitDb) << c.name << ", " << modeNames[mode] << ", " << fs << " Hz";
            }
        }
}

INSTANTIATE_TEST_SUITE_P (EveryModeAndQuality, TruePeakReconstructedCeiling,
                          testing::Combine (testing::Values (4, 8, 16), testing::Range (0, 6)));

TEST (TruePeakReconstructedCeiling, HigherQualitiesReadCloser)
{
    // On the material where the short estimator under-reads, each step up must hold measurably
    // closer to the ceiling. Clean and Aggressive, 48 kHz.
    double worst[3] = {};
    const int qualities[3] = { 4, 8, 16 };
    for (int q = 0; q < 3; ++q)
        for (int mode : { 0, 5 })
            for (const auto& c : ceilingCases (48000.0))
                if (c.tonal)
                    worst[q] = std::max (worst[q], overshootDb (mode, qualities[q], 48000.0, c.signal, -1.0f));
    std::cout << "[ overshoot ] tones and sweep, worst: 4x " << worst[0] << " dB, 8x " << worst[1] << " dB, 16x " << worst[2] << " dB\n";
    EXPECT_GT (worst[0] - worst[1], 0.2);
    EXPECT_GT (worst[1] - worst[2], 0.05);
}
