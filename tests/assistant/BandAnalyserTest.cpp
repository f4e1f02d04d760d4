/*
 * Checks the third-octave analyser by feeding it blocks of 8192 samples and comparing its 30 band
 * levels with values worked out separately: a direct transform, closed-form tone energy and
 * filtered noise. A block enters through addBlock with its sample rate, and getBandLevels returns
 * levels averaged over the blocks since the last reset. groupIntoOctaves then folds neighbouring
 * bands in threes. Levels are unnormalised sums of squared bin magnitudes in dB, so the expected
 * figures depend on block length and window.
 */
#include "assistant/BandAnalyser.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using kaldra::BandAnalyser;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Windowed DFT magnitude of one bin, in double, straight from the definition.
double binMagnitude (const std::vector<float>& x, int k)
{
    // The window divides by 8191, so it is symmetric and zero at both ends, while the transform's
    // period is 8192. Keep the two divisors apart.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / 8191.0);
        re += w * x[i] * std::cos (2.0 * pi * k * (double) i / 8192.0);
        im -= w * x[i] * std::sin (2.0 * pi * k * (double) i / 8192.0);
    }
    return std::sqrt (re * re + im * im);
}

std::vector<float> sine (double freq, double rate, double amp = 0.5)
{
    std::vector<float> x (8192);
    for (int i = 0; i < 8192; ++i)
        x[(size_t) i] = (float) (amp * std::sin (2.0 * pi * freq * i / rate));
    return x;
}
} // namespace

TEST (BandAnalyser, EmptyAndSilentLevels)
{
    BandAnalyser a;
    for (float level : a.getBandLevels())
        EXPECT_NEAR (level, -200.0f, 1e-3f);
    // An empty band has a power of 1e-20. Three of them plus a floor of another 1e-20 give 4e-20,
    // about -194 dB.
    for (float octave : kaldra::groupIntoOctaves (a.getBandLevels()))
        EXPECT_NEAR (octave, 10.0 * std::log10 (4e-20), 1e-3);
    std::vector<float> silence (8192, 0.0f);
    a.addBlock (silence.data(), 48000.0);
    a.addBlock (silence.data(), 48000.0);
    for (float level : a.getBandLevels())
        EXPECT_NEAR (level, -200.0f, 1e-3f);
}

TEST (BandAnalyser, BandEnergyMatchesADirectTransformOverTheBandsBins)
{
    // Band 0 -> bin 5 only and band 16 -> bins 166..208 at 44.1 kHz; bins 4 and 153..191 at 48 kHz.
    const struct
    {
        double rate;
        int band;
        // Inclusive bin range expected for the band. At 8 kHz the centres of bands 28 and 29 (16
        // and 20 kHz) lie above half the rate, so both fall back to bin 4095, the last one below
        // it.
        int lo;
        int hi;
    } cases[] = {
        { 44100.0, 0, 5, 5 },
        { 44100.0, 1, 6, 6 },
        { 44100.0, 16, 166, 208 },
        { 48000.0, 0, 4, 4 },
        { 48000.0, 1, 5, 5 },
        { 48000.0, 16, 153, 191 },
        { 8000.0, 29, 4095, 4095 },
        { 8000.0, 28, 4095, 4095 },
    };
    juce::Random rng (5);
    std::vector<float> noise (8192);
    for (auto& v : noise)
        v = rng.nextFloat() - 0.5f;
    for (auto c : cases)
    {
        BandAnalyser a;
        a.addBlock (noise.data(), c.rate);
        double energy = 0.0;
        for (int k = c.lo; k <= c.hi; ++k)
            energy += std::pow (binMagnitude (noise, k), 2.0);
        // After a single block the average is that block's own energy, so no block count enters
        // the expected value.
        EXPECT_NEAR (a.getBandLevels()[(size_t) c.band], 10.0 * std::log10 (energy), 0.01) << c.rate << " band " << c.band;
    }
}

TEST (BandAnalyser, SineAtABandCentreLandsInThatBand)
{
    // Starts at band 6 (about 99 Hz): lower bands span fewer bins than the Hann main lobe, so a
    // tone there would spill into its neighbours.
    for (int band : { 6, 12, 16, 22, 27 })
    {
        BandAnalyser a;
        const auto x = sine (BandAnalyser::bandCentreHz (band), 48000.0);
        a.addBlock (x.data(), 48000.0);
        const auto levels = a.getBandLevels();
        const auto loudest = std::max_element (levels.begin(), levels.end()) - levels.begin();
        EXPECT_EQ (loudest, band);
        // Hann window: the band holds the tone's energy, sum |X|^2 ~ (A N / 4)^2 * 1.5.
        const double expected = 10.0 * std::log10 (std::pow (0.5 * 8192 / 4.0, 2.0) * 1.5);
        // The expected level is 1024 squared times 1.5, about 61.97 dB.
        EXPECT_NEAR (levels[(size_t) band], expected, 0.2) << band;
    }
}

TEST (BandAnalyser, PinkNoiseIsFlatAcrossBandsWideEnoughToAverage)
{
    // Pink noise from Paul Kellet's refined filter (within 0.05 dB of -3 dB/octave above 10 Hz).
    const double rate = 44100.0;
    BandAnalyser a;
    juce::Random rng (9);
    // Filter state lives outside the block loop, so the 80 blocks form one continuous signal of
    // about 15 s.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<float> block (8192);
    for (int b = 0; b < 80; ++b)
    {
        for (auto& v : block)
        {
            const double white = rng.nextFloat() - 0.5;
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            v = (float) (0.1 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362));
            // Set after v is computed: b6 feeds the next sample, a one-sample delay the filter
            // depends on.
            b6 = white * 0.115926;
        }
        a.addBlock (block.data(), rate);
    }
    const auto levels = a.getBandLevels();
    // Bands 8 (~160 Hz) to 26 (~10 kHz) cover enough bins to average well.
    double mean = 0.0;
    for (int i = 8; i <= 26; ++i)
        mean += levels[(size_t) i];
    mean /= 19.0;
    for (int i = 8; i <= 26; ++i)
        EXPECT_NEAR (levels[(size_t) i], mean, 1.0) << "band " << i;
}

TEST (BandAnalyser, SameBlockTwiceGivesTheSameLevelsAndResetEmpties)
{
    BandAnalyser a, b;
    const auto x = sine (440.0, 44100.0);
    a.addBlock (x.data(), 44100.0);
    b.addBlock (x.data(), 44100.0);
    // Levels must be a mean over blocks; a running sum would put b about 3 dB above a.
    b.addBlock (x.data(), 44100.0);
    const auto la = a.getBandLevels(), lb = b.getBandLevels();
    for (int i = 0; i < 30; ++i)
        EXPECT_NEAR (la[(size_t) i], lb[(size_t) i], 1e-4f);
    b.reset();
    EXPECT_EQ (b.getBlockCount(), 0);
    EXPECT_NEAR (b.getBandLevels()[10], -200.0f, 1e-3f);
}

TEST (BandAnalyser, OctavesArePowerSumsOfThreeBands)
{
    std::array<float, 30> levels {};
    for (int i = 0; i < 30; ++i)
        levels[(size_t) i] = (float) (i % 3 == 1 ? -10 : -200);
    // Each octave holds one band at -10 dB and two negligible ones. A power sum stays at -10 dB,
    // where a mean would drop to about -14.8 dB.
    const auto oct = kaldra::groupIntoOctaves (levels);
    for (float o : oct)
        EXPECT_NEAR (o, -10.0f, 1e-3f);
    levels.fill (0.0f);
    // Three equal bands of power 1 add up to 3, or 4.77 dB.
    EXPECT_NEAR (kaldra::groupIntoOctaves (levels)[4], 10.0 * std::log10 (3.0), 1e-4);
}
