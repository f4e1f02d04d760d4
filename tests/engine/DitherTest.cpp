/*
 * Checks the output dither by rendering known signals through an otherwise transparent processor
 * and studying what it adds. Each test gets its data from one helper, which returns the left
 * output and its error against the input shifted by the latency. The flat setting is judged by its
 * step grid and its error statistics, the shaped one by the autocorrelation and mean it must
 * leave.
 */
#include "support/ProcessorHarness.h"

#include <cmath>

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
struct DitherRun
{
    std::vector<double> error; // output minus the delayed input, after the latency
    std::vector<float> output;
};

// Here bitsChoice is the index of the parameter's choice, not a word length: 0 is 16 bit, 1 is 24
// and 2 is 20.
DitherRun runDither (int bitsChoice, int shape, const juce::AudioBuffer<float>& input)
{
    KaldraMasterProcessor p;
    makeTransparent (p);
    setPlain (p, "dither_on", 1.0f);
    setPlain (p, "dither_bits", (float) bitsChoice);
    setPlain (p, "dither_shape", (float) shape);
    p.prepareToPlay (48000.0, 512);
    const auto out = render (p, input, 512);
    const int latency = p.getLatencySamples();
    DitherRun run;
    for (int i = latency; i < out.getNumSamples(); ++i)
    {
        run.error.push_back ((double) out.getSample (0, i) - (double) input.getSample (0, i - latency));
        run.output.push_back (out.getSample (0, i));
    }
    return run;
}

// The mean is not removed, so lag 0 is the mean square and equals the variance only for an error
// centred on zero.
double autocorrelation (const std::vector<double>& x, int lag)
{
    double sum = 0.0;
    for (size_t i = (size_t) lag; i < x.size(); ++i)
        sum += x[i] * x[i - (size_t) lag];
    return sum / (double) (x.size() - (size_t) lag);
}

juce::AudioBuffer<float> quietSine (int n)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        // 997 shares no factor with 48000, so the sine repeats only after a full second and
        // rounding errors do not fall into a short cycle.
        const float v = 0.01f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / 48000.0);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}
} // namespace

TEST (Dither, FlatSamplesAreMultiplesOfTheStepForEveryWordLength)
{
    const struct
    {
        int choice;
        int bits;
    } cases[] = { { 0, 16 }, { 1, 24 }, { 2, 20 } };
    const auto input = quietSine (48000);
    for (auto c : cases)
    {
        const double q = std::ldexp (1.0, -(c.bits - 1));
        const auto run = runDither (c.choice, 0, input);
        int off = 0;
        for (float y : run.output)
        {
            const double k = (double) y / q;
            if (std::abs (k - std::round (k)) > 1e-6)
                ++off;
        }
        EXPECT_EQ (off, 0) << c.bits << " bit";
    }
}

TEST (Dither, FlatTpdfErrorIsWhiteWithAQuarterStepSquaredVariance)
{
    // Rounding error (q^2/12) plus triangular noise of +-1 step (q^2/6).
    const double q = std::ldexp (1.0, -15);
    const auto run = runDither (0, 0, quietSine (48000 * 4));
    const double r0 = autocorrelation (run.error, 0);
    EXPECT_NEAR (r0 / (q * q), 0.25, 0.01);
    EXPECT_NEAR (autocorrelation (run.error, 1) / r0, 0.0, 0.02);
    double mean = 0.0;
    for (double e : run.error)
        mean += e;
    EXPECT_NEAR (mean / (double) run.error.size() / q, 0.0, 0.01);
}

TEST (Dither, NoiseShapingFollowsTheShapingFilterTaps)
{
    // Output error = d - 1.2 d[n-1] + 0.4 d[n-2] with white d of variance q^2/4.
    const double q = std::ldexp (1.0, -15);
    const auto run = runDither (0, 1, quietSine (48000 * 4));
    const double s2 = q * q / 4.0;
    EXPECT_NEAR (autocorrelation (run.error, 0) / s2, 1.0 + 1.44 + 0.16, 0.05);
    // For taps 1, -1.2 and 0.4, lag 1 sums the products of neighbours: 1 x -1.2 plus -1.2 x 0.4
    // gives -1.68. Lag 0 is the sum of squares, 2.6, and lag 3 is zero because the filter reaches
    // back only two samples.
    EXPECT_NEAR (autocorrelation (run.error, 1) / s2, -1.2 - 1.2 * 0.4, 0.05);
    EXPECT_NEAR (autocorrelation (run.error, 2) / s2, 0.4, 0.05);
    EXPECT_NEAR (autocorrelation (run.error, 3) / s2, 0.0, 0.05);
}

TEST (Dither, NoiseShapedConstantKeepsItsMean)
{
    const double q = std::ldexp (1.0, -15);
    juce::AudioBuffer<float> dc (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.123456f, 48000);
    // The level is about 4045.4 steps of q, between two output values, so no single sample can hit
    // it and only the average can.
    const auto run = runDither (0, 1, dc);
    double mean = 0.0;
    for (size_t i = 1000; i < run.output.size(); ++i)
        mean += run.output[i];
    mean /= (double) (run.output.size() - 1000);
    EXPECT_NEAR (mean, 0.123456, q);
}
