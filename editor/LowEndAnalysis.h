#pragma once

#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <vector>

namespace kaldra
{
/** The low-end page's analysis of the master output: 16384 frames a tick, oldest first. */
namespace lowend
{
    constexpr int frames = 16384;
    constexpr int bins = frames / 2;
    /** The first outputs of the low-pass pair, skipped while the filters settle. */
    constexpr int settleFrames = 2048;

    /** The symmetric Hann window over all frames, filled once by the owner. */
    void fillWindow (float* window) noexcept;

    /** Smoothed kick fundamental in Hz: the loudest local maximum above -80 dB between 30 and
        100 Hz, refined by a parabola and eased from the previous value; 0 when none is found. */
    float kickFrequency (const float* spectrumDb, float binHz, float previousKickHz) noexcept;

    /** Runs a channel in place through the two second-order 150 Hz low-passes (or 0.49 of the
        rate below 306 Hz), each started from silence. */
    void lowPassTwice (float* samples, int n, double sampleRate) noexcept;

    struct CorrelationSums
    {
        double lr = 0.0, ll = 0.0, rr = 0.0;
    };
    /** Products in single precision, sums in double, from frame `from` on. */
    CorrelationSums correlationSums (const float* left, const float* right, int from, int n) noexcept;

    /** An order-14 transform with its input and output, frames complex values each. It runs as a
        complex transform out of place: the framework's in-place real one makes the FFT library
        allocate on every call. */
    struct Transform
    {
        juce::dsp::FFT& fft;
        juce::dsp::Complex<float>* timeData;
        juce::dsp::Complex<float>* frequencyData;
    };

    /** The spectrum part of a tick: windowed mono through the transform, and the smoothed levels
        and band energies. Returns { sub energy, bass energy }. */
    std::pair<double, double> analyseSpectrum (const float* left, const float* right, const float* window, const Transform& transform,
                                               float* spectrumDb, float binHz) noexcept;

    /** One tick of the analysis over the newest frames of both channels, written into the fields
        of `out` (spectrumDb[8192], binHz, kickHz, subDb, bassDb, lowCorrelation, hasAnalysis).
        left and right are filtered in place. */
    template <typename Fields>
    void analyse (float* left, float* right, double sampleRate, const float* window, const Transform& transform, Fields& out) noexcept
    {
        out.binHz = (float) (sampleRate / frames);
        const auto [subSum, bassSum] = analyseSpectrum (left, right, window, transform, &out.spectrumDb[0], out.binHz);
        out.subDb += (float) (10.0 * std::log10 (subSum + 1e-12) - out.subDb) * 0.2f;
        out.bassDb += (float) (10.0 * std::log10 (bassSum + 1e-12) - out.bassDb) * 0.2f;
        out.kickHz = kickFrequency (&out.spectrumDb[0], out.binHz, out.kickHz);

        lowPassTwice (left, frames, sampleRate);
        lowPassTwice (right, frames, sampleRate);
        const auto sums = correlationSums (left, right, settleFrames, frames);
        const float c = sums.ll > 1e-9 && sums.rr > 1e-9 ? (float) (sums.lr / std::sqrt (sums.ll * sums.rr)) : 1.0f;
        out.lowCorrelation += (c - out.lowCorrelation) * 0.25f;
        // Either channel counts: bass on the right alone must show as much as on the left.
        out.hasAnalysis = sums.ll + sums.rr > 1e-7;
    }
} // namespace lowend
} // namespace kaldra
