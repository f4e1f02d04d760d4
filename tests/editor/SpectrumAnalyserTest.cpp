#include "editor/displays/SpectrumAnalyser.h"
#include "engine/AnalysisRing.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using kaldra::AnalysisRing;
using kaldra::SpectrumAnalyser;

namespace
{
constexpr int N = SpectrumAnalyser::fftSize;

double tiltAt (int bin, double rate) { return 4.5 * std::log2 (bin * rate / N / 1000.0); }

/** The level a full-scale sine exactly on a bin should read, from a direct DFT of the windowed
    sine in double precision: Hann over N - 1, scaled so the window sums to N. */
double expectedSineDb (int bin)
{
    const double pi = juce::MathConstants<double>::pi;
    std::vector<double> w ((size_t) N);
    double sum = 0.0;
    for (int i = 0; i < N; ++i)
        sum += (w[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * i / (N - 1)));
    double re = 0.0, im = 0.0;
    for (int i = 0; i < N; ++i)
    {
        const double x = std::sin (2.0 * pi * bin * i / N) * w[(size_t) i] * N / sum;
        re += x * std::cos (2.0 * pi * bin * i / N);
        im -= x * std::sin (2.0 * pi * bin * i / N);
    }
    return 20.0 * std::log10 (std::hypot (re, im) * 4.0 / N);
}

std::unique_ptr<AnalysisRing> ringWithSine (int bin, float amplitude)
{
    auto ring = std::make_unique<AnalysisRing>();
    std::vector<float> s ((size_t) N);
    for (int i = 0; i < N; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * i / N);
    ring->push (s.data(), s.data(), N);
    return ring;
}

/** The y of the path's vertex at x, or NaN when it has none there. */
float pathYAt (const juce::Path& path, float x)
{
    juce::Path::Iterator it (path);
    while (it.next())
        if ((it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            && std::abs (it.x1 - x) < 1.0e-3f)
            return it.y1;
    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace

TEST (SpectrumAnalyser, FullScaleSineOnABinReadsTheWindowedDftPlusTilt)
{
    auto ring = ringWithSine (93, 1.0f);
    SpectrumAnalyser analyser;
    analyser.update (*ring, 44100.0);

    const double expected = expectedSineDb (93) + tiltAt (93, 44100.0);
    EXPECT_NEAR (analyser.levels[93], expected, 0.01);
    // A full-scale sine shows at about +6 dB: the 4/N scale is twice the single-sided amplitude.
    EXPECT_NEAR (expected, 20.0 * std::log10 (2.0), 0.05);
}

TEST (SpectrumAnalyser, SilenceClosesAQuarterOfTheGapPerUpdate)
{
    auto loud = ringWithSine (93, 1.0f);
    auto silent = std::make_unique<AnalysisRing>();
    SpectrumAnalyser analyser;
    analyser.update (*loud, 44100.0);
    const double start = analyser.levels[93];
    const double target = -120.0 + tiltAt (93, 44100.0);

    for (int i = 0; i < 10; ++i)
        analyser.update (*silent, 44100.0);
    EXPECT_NEAR ((analyser.levels[93] - target) / (start - target), std::pow (0.75, 10.0), 1.0e-4);
}

TEST (SpectrumAnalyser, LowColumnsInterpolateAndHighColumnsShowTheirPeak)
{
    SpectrumAnalyser analyser;
    for (size_t i = 0; i < analyser.levels.size(); ++i)
        analyser.levels[i] = -100.0f + 0.01f * (float) i; // a gentle slope, so interpolation shows
    analyser.levels[2] = -40.0f;
    analyser.levels[940] = -20.0f; // about 10.12 kHz

    // Over a 600-px plot from -120 (bottom, y 120) to 0 dB (top, y 0), y reads minus the level.
    const juce::Rectangle<float> area (0.0f, 0.0f, 600.0f, 120.0f);
    const auto path = analyser.createPath (area, -120.0f, 0.0f, false);
    const double binHz = 44100.0 / N;

    // x = 0: 20 Hz is bin 1.857, and the column's far edge (20.46 Hz) is still bin 1.
    const double r = 20.0 / binHz;
    const double interpolated = analyser.levels[1] + (analyser.levels[2] - analyser.levels[1]) * (r - 1.0);
    EXPECT_NEAR (-pathYAt (path, 0.0f), interpolated, 1.0e-3);

    // The column at x covers bins floor(fa / binHz) .. floor(fb / binHz); find the one holding bin 940.
    for (float x = 500.0f; x < 560.0f; x += 2.0f)
    {
        const int first = (int) (20.0 * std::pow (1000.0, x / 600.0) / binHz);
        const int last = (int) (20.0 * std::pow (1000.0, (x + 2.0) / 600.0) / binHz);
        const bool holdsPeak = first <= 940 && 940 <= last;
        const float expected = holdsPeak ? -20.0f : analyser.levels[(size_t) last];
        EXPECT_NEAR (-pathYAt (path, x), expected, 1.0e-3) << "column at " << x;
    }
}

TEST (SpectrumAnalyser, TheStrokedLineStaysWithinItsPoints)
{
    // A jagged spectrum, every other bin lower: the stroked line may reach half its width (plus a pixel
    // of smoothing) beyond the highest and lowest of its points, never further. Pointed joints would
    // stick out as thin spikes at the sharper corners.
    for (const float swingDb : { 1.5f, 3.0f, 6.0f, 12.0f })
    {
        SpectrumAnalyser analyser;
        for (size_t i = 1; i < analyser.levels.size(); ++i)
            analyser.levels[i] = -45.0f + (i % 2 == 1 ? swingDb : -swingDb);
        const juce::Rectangle<float> area (0.0f, 20.0f, 600.0f, 120.0f);
        const auto points = analyser.createPath (area, -90.0f, 0.0f, false);
        float top = 1.0e9f, bottom = -1.0e9f;
        juce::Path::Iterator it (points);
        while (it.next())
        {
            top = std::min (top, it.y1);
            bottom = std::max (bottom, it.y1);
        }

        juce::Image image (juce::Image::ARGB, 600, 160, true);
        {
            juce::Graphics g (image);
            kaldra::SpectrumTrace trace;
            trace.paint (g, analyser, area, juce::Colours::white, 0, 255);
        }
        const float reach = 0.6f + 1.0f;
        int outside = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 8 && ((float) y + 0.5f < top - reach || (float) y + 0.5f > bottom + reach))
                    ++outside;
        EXPECT_EQ (outside, 0) << "swing " << swingDb << " dB, points from y " << top << " to " << bottom;
    }
}

TEST (SpectrumAnalyser, InfAndNanSamplesNeverStick)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> left ((size_t) N, 0.25f), right ((size_t) N, 0.25f);
    left[100] = inf;
    right[2000] = nan;
    left[3000] = -inf;

    SpectrumAnalyser analyser;
    analyser.analyse (left.data(), right.data());
    for (int i = 1; i < SpectrumAnalyser::numBins; ++i)
        ASSERT_TRUE (std::isfinite (analyser.levels[(size_t) i])) << "bin " << i;

    // The next clean frame reads normally again.
    auto ring = ringWithSine (93, 1.0f);
    analyser.update (*ring, 44100.0);
    EXPECT_NEAR (analyser.levels[93], expectedSineDb (93) + tiltAt (93, 44100.0), 0.01);
}

TEST (SpectrumAnalyser, BadRatesCountAs44100AndBadAreasGiveEmptyPaths)
{
    auto ring = ringWithSine (93, 1.0f);
    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SpectrumAnalyser analyser;
        analyser.update (*ring, rate);
        EXPECT_EQ (analyser.sampleRate, 44100.0) << rate;
        EXPECT_NEAR (analyser.levels[93], expectedSineDb (93) + tiltAt (93, 44100.0), 0.01) << rate;
    }

    SpectrumAnalyser analyser;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        juce::Rectangle<float> area;
        float minDb, maxDb;
    } empty[] = {
        { { 8.0f, 6.0f, 0.0f, 100.0f }, -90.0f, 0.0f },
        { { 8.0f, 6.0f, -4.0f, 100.0f }, -90.0f, 0.0f },
        { { nan, 6.0f, 100.0f, 100.0f }, -90.0f, 0.0f },
        { { 8.0f, 6.0f, 100.0f, 100.0f }, -10.0f, -10.0f },
    };
    for (const auto& c : empty)
        for (const bool closed : { false, true })
            EXPECT_TRUE (analyser.createPath (c.area, c.minDb, c.maxDb, closed).isEmpty()) << c.area.toString();

    // A new analyser is a flat line at -120 dB: the bottom edge when the range starts at -90.
    const auto flat = analyser.createPath ({ 8.0f, 6.0f, 300.0f, 100.0f }, -90.0f, 0.0f, false).getBounds();
    EXPECT_FLOAT_EQ (flat.getY(), 106.0f);
    EXPECT_FLOAT_EQ (flat.getHeight(), 0.0f);
}
