/*
 * Tests how a difference between two learned 30-band curves becomes the gains of 15 bell filters.
 * Each test writes a reference and a source curve straight into the assistant state and calls
 * updateMatchEq, which stores the limited difference in matchDifference and publishes the gains
 * under a lock with a new version number. Bell k is centred on band 2k, so bells lie two thirds of
 * an octave apart and overlap. The expected curves and filter responses are computed here, apart
 * from the code under test.
 */
#include "support/ProcessorHarness.h"

#include <cmath>
#include <complex>

using kaldra::KaldraMasterProcessor;

namespace
{
// Copies the gains while holding gainLock, so that a test sees one complete set and not a mixture
// of two.
std::array<float, 15> published (KaldraMasterProcessor& p)
{
    std::array<float, 15> g {};
    const juce::SpinLock::ScopedLockType lock (p.chain.matchEq.gainLock);
    std::copy (std::begin (p.chain.matchEq.publishedGains), std::end (p.chain.matchEq.publishedGains), g.begin());
    return g;
}

// Only fills the curves and raises both flags. Nothing is designed until updateMatchEq is called,
// so parameters such as match_smooth can be set before or after this.
void learnCurves (KaldraMasterProcessor& p, const std::function<float (int)>& reference, const std::function<float (int)>& source)
{
    for (int i = 0; i < 30; ++i)
    {
        p.assistant.matchReference[i] = reference (i);
        p.assistant.matchSource[i] = source (i);
    }
    p.assistant.hasMatchReference = p.assistant.hasMatchSource = true;
}

// Peaking-filter magnitude from the cookbook, evaluated independently here.
double bellDb (double f0, double g, double f, double fs)
{
    // Dividing by 3.2 means a Q of 1.6. A is the root of the linear gain, so at the centre the
    // ratio is A squared, which is g dB. The centre is capped at 0.49 of the sample rate.
    const double A = std::pow (10.0, g / 40.0), w0 = 2 * M_PI * std::min (f0, 0.49 * fs) / fs, al = std::sin (w0) / 3.2;
    const std::complex<double> z = std::polar (1.0, -2 * M_PI * f / fs);
    const auto H = ((1 + al * A) - 2 * std::cos (w0) * z + (1 - al * A) * z * z) / ((1 + al / A) - 2 * std::cos (w0) * z + (1 - al / A) * z * z);
    return 20 * std::log10 (std::abs (H));
}
} // namespace

TEST (MatchEqDesign, FlatWhenCurvesMatchOrDifferByAConstant)
{
    for (float offset : { 0.0f, 3.0f, -7.5f })
    {
        KaldraMasterProcessor p;
        p.prepareToPlay (48000.0, 512);
        learnCurves (
            p, [offset] (int i) { return (float) std::sin (i * 0.7) * 5.0f + offset; }, [] (int i) { return (float) std::sin (i * 0.7) * 5.0f; });
        const int before = p.chain.matchEq.gainVersion.load();
        p.updateMatchEq();
        // One update raises the version by exactly one, even when the result is flat.
        EXPECT_EQ (p.chain.matchEq.gainVersion.load(), before + 1);
        // Identical curves are exactly flat; a constant offset leaves only float rounding.
        const float tolerance = offset == 0.0f ? 0.0f : 1e-4f;
        for (float g : published (p))
            EXPECT_NEAR (g, 0.0f, tolerance) << offset;
        for (float d : p.assistant.matchDifference)
            EXPECT_NEAR (d, 0.0f, tolerance);
    }
}

TEST (MatchEqDesign, SmoothingWidthAndLimits)
{
    // A single +20 dB spike: limited to 6 dB at the edges, 12 dB inside; smoothing spreads it.
    const struct
    {
        float smooth;
        // Neighbours taken on each side. The rows fit smooth * 3 / 100 rounded to the nearest
        // whole number: 10 gives 0.3 and so 0, 50 gives 1.5 and so 2.
        int width;
    } cases[] = { { 0, 0 }, { 10, 0 }, { 20, 1 }, { 50, 2 }, { 100, 3 } };
    for (auto c : cases)
    {
        KaldraMasterProcessor p;
        kaldra::test::setPlain (p, "match_smooth", c.smooth);
        learnCurves (
            p, [] (int i) { return i == 15 ? 20.0f : 0.0f; }, [] (int) { return 0.0f; });
        p.updateMatchEq();
        // Expected curve: spike minus its mean over bands 9..21, triangular smoothing, limits.
        double diff[30];
        for (int i = 0; i < 30; ++i)
            diff[i] = (i == 15 ? 20.0 : 0.0) - 20.0 / 13.0;
        for (int i = 0; i < 30; ++i)
        {
            double sum = 0.0, weights = 0.0;
            for (int j = -c.width; j <= c.width; ++j)
            {
                const double w = c.width + 1 - std::abs (j);
                // Past either end the outermost band is repeated, so the weights keep their full
                // total. With width 1 they are 1, 2, 1, and band 15 becomes (2 * 18.46 - 2 * 1.54)
                // / 4 = 8.46 dB.
                sum += w * diff[std::clamp (i + j, 0, 29)];
                weights += w;
            }
            // The limit comes after smoothing. Clipping the 18.46 dB spike to 12 first would leave
            // band 15 at 5.23 dB instead of 8.46.
            const double limit = (i <= 1 || i >= 28) ? 6.0 : 12.0;
            EXPECT_NEAR (p.assistant.matchDifference[i], std::clamp (sum / weights, -limit, limit), 1e-4) << "smooth " << c.smooth << " band " << i;
        }
    }
    KaldraMasterProcessor p;
    kaldra::test::setPlain (p, "match_smooth", 0.0f);
    learnCurves (
        p, [] (int i) { return i == 0 ? 20.0f : (i == 10 ? 30.0f : 0.0f); }, [] (int) { return 0.0f; });
    p.updateMatchEq();
    // Band 0 lies outside the averaged range, so the mean is 30 / 13 = 2.31 dB. Bands 0 and 10
    // then stand at 17.69 and 27.69 dB, and both reach their limits.
    EXPECT_NEAR (p.assistant.matchDifference[0], 6.0f, 1e-5f);
    EXPECT_NEAR (p.assistant.matchDifference[10], 12.0f, 1e-5f);
    for (float g : published (p))
        EXPECT_LE (std::abs (g), 12.0f);
}

TEST (MatchEqDesign, FittedBellsReproduceTheTargetCurve)
{
    const double fs = 48000.0;
    KaldraMasterProcessor p;
    p.prepareToPlay (fs, 512);
    kaldra::test::setPlain (p, "match_smooth", 100.0f);
    learnCurves (
        p, [] (int i) { return 4.0f * (float) std::sin (i * 0.35); }, [] (int) { return 0.0f; });
    p.updateMatchEq();
    const auto g = published (p);
    // The summed response of the published bells at each bell centre, computed here.
    for (int k = 1; k < 14; ++k)
    {
        // Bells 0 and 14 are left out of the check; bell 0 has no band below it to average.
        const double fk = 1000.0 * std::pow (2.0, (2 * k - 16) / 3.0);
        double resp = 0.0;
        // Responses in dB add because the bells run in series. Neighbours overlap, so a bell's own
        // gain differs from the curve at its centre and only the sum can be compared.
        for (int m = 0; m < 15; ++m)
            resp += bellDb (1000.0 * std::pow (2.0, (2 * m - 16) / 3.0), g[(size_t) m], fk, fs);
        const float* c = p.assistant.matchDifference;
        const double target = 0.25 * c[2 * k - 1] + 0.5 * c[2 * k] + 0.25 * c[2 * k + 1];
        EXPECT_NEAR (resp, target, 0.5) << "bell " << k;
    }
}

TEST (MatchEqDesign, BellsAboveTheRatesLimitStayFlat)
{
    // Designed at 32 kHz, the 16 kHz bell cannot be placed; it must not sit at a stale gain.
    KaldraMasterProcessor p;
    p.prepareToPlay (32000.0, 512);
    learnCurves (
        p, [] (int i) { return i >= 26 ? 10.0f : 0.0f; }, [] (int) { return 0.0f; });
    p.updateMatchEq();
    // The curve asks for a lift at this bell, so the zero comes from the rate limit and not from a
    // flat request.
    EXPECT_EQ (published (p)[14], 0.0f);
}

TEST (MatchEqDesign, ClearingPublishesFlatButKeepsTheCurves)
{
    KaldraMasterProcessor p;
    learnCurves (
        p, [] (int i) { return (float) i * 0.3f; }, [] (int) { return 0.0f; });
    p.updateMatchEq();
    // Proves the design was not flat beforehand; otherwise the check after clearing would pass
    // without showing anything.
    bool anyNonZero = false;
    for (float g : published (p))
        anyNonZero = anyNonZero || g != 0.0f;
    EXPECT_TRUE (anyNonZero);
    p.clearMatchReference();
    for (float g : published (p))
        EXPECT_EQ (g, 0.0f);
    EXPECT_FALSE (p.assistant.hasMatchReference);
    // Band 20 was learned as 20 * 0.3 = 6 dB. Clearing drops the flag but leaves the stored
    // values.
    EXPECT_FLOAT_EQ (p.assistant.matchReference[20], 6.0f);
}
