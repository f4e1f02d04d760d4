/*
 * Turns a block of stereo audio into smoothed bin levels and draws them on a log frequency axis.
 * The update path copies the ring into scratch buffers and hands them to analyse, which windows
 * the mono mix, transforms it and moves the levels; createPath later reads those levels column by
 * column. The current sample rate links the two halves, since it sets both the tilt and the place
 * of each bin on the axis. SpectrumTrace adds the painting with two reusable paths.
 */
#include "editor/displays/SpectrumAnalyser.h"
#include "engine/AnalysisRing.h"

#include <algorithm>
#include <cmath>

namespace kaldra
{
SpectrumAnalyser::SpectrumAnalyser()
    : levels ((size_t) numBins, floorDb),
      timeData ((size_t) fftSize),
      frequencyData ((size_t) fftSize),
      monoData ((size_t) fftSize, 0.0f),
      scratchLeft ((size_t) fftSize, 0.0f),
      scratchRight ((size_t) fftSize, 0.0f),
      tiltDb ((size_t) numBins, 0.0f)
{
    updateTilt();
}

void SpectrumAnalyser::updateTilt() noexcept
{
    // The tilt depends on the rate only, so it is worked out again only when the rate changes.
    if (tiltRate == sampleRate)
        return;
    tiltRate = sampleRate;
    // Bin 0 keeps a tilt of 0 because analyse skips it. The slope is 4.5 dB per octave around 1
    // kHz: 2 kHz gains 4.5 dB and 500 Hz loses 4.5 dB.
    for (int i = 1; i < numBins; ++i)
    {
        const double f = i * sampleRate / fftSize;
        tiltDb[(size_t) i] = (float) (4.5 * std::log2 (std::max (f, 1.0) / 1000.0));
    }
}

void SpectrumAnalyser::update (const AnalysisRing& ring, double newSampleRate) noexcept
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Cleared first, so frames that copyLatest leaves unwritten count as silence and not as audio
    // from the previous update.
    std::fill (scratchLeft.begin(), scratchLeft.end(), 0.0f);
    std::fill (scratchRight.begin(), scratchRight.end(), 0.0f);
    ring.copyLatest (scratchLeft.data(), scratchRight.data(), fftSize);
    analyse (scratchLeft.data(), scratchRight.data());
}

void SpectrumAnalyser::analyse (const float* left, const float* right) noexcept
{
    // Repeated here because sampleRate is public and analyse can be called without update.
    updateTilt();
    for (int i = 0; i < fftSize; ++i)
        monoData[(size_t) i] = (left[i] + right[i]) * 0.5f;
    window.multiplyWithWindowingTable (monoData.data(), (size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        timeData[(size_t) i] = { monoData[(size_t) i], 0.0f };
    fft.perform (timeData.data(), frequencyData.data(), false);

    for (int i = 1; i < numBins; ++i)
    {
        const float m = std::abs (frequencyData[(size_t) i]) * 4.0f / (float) fftSize;
        // An Inf or NaN sample must not stick in the smoothed levels: it reads as silence.
        const float level = std::isfinite (m) && m > 0.0f ? std::max (20.0f * std::log10 (m), floorDb) : floorDb;
        // The floor is applied before the tilt, so silence settles on a sloping line: -120 dB at 1
        // kHz but -115.5 dB at 2 kHz.
        const float target = level + tiltDb[(size_t) i];
        float& current = levels[(size_t) i];
        if (! std::isfinite (current))
            current = floorDb;
        // Peaks show at once and fall by a quarter of the remaining distance per call: from -20
        // towards -60 dB the level goes to -30, then -37.5. The fall time therefore depends on how
        // often analyse runs.
        if (target > current)
            current = target;
        else
            current += (target - current) * 0.25f;
    }
}

// Covers the 2 px from x to x + 2. The width w must not be 0, which createPath checks before
// calling.
float SpectrumAnalyser::columnLevel (float x, float x0, float w) const noexcept
{
    const double binHz = sampleRate / fftSize;
    const double fa = 20.0 * std::pow (1000.0, (double) (x - x0) / w);
    const double fb = 20.0 * std::pow (1000.0, (double) (x + 2.0f - x0) / w);
    // Bin numbers are clamped as doubles first, so no out-of-range value is converted to int.
    const double r = juce::jlimit (0.0, (double) fftSize, fa / binHz);
    const int i = juce::jlimit (1, numBins - 1, (int) r);
    const int e = (int) juce::jlimit (0.0, (double) fftSize, fb / binHz);

    // At 44.1 kHz a bin is about 10.8 Hz wide. On a 1000 px plot the column at 100 Hz starts and
    // ends inside bin 9, so it blends bins 9 and 10; the column at 10 kHz spans bins 928 to 941
    // and takes their peak, so a narrow tone is not lost.
    if (e < i || i >= std::min (e, numBins - 1))
    {
        // Limited to numBins - 2 because the next bin is read too, and to at least 1 because bin 0
        // holds no measured level.
        const int v = juce::jlimit (1, numBins - 2, (int) r);
        const float t = (float) juce::jlimit (0.0, 1.0, r - v);
        return levels[(size_t) v] + (levels[(size_t) v + 1] - levels[(size_t) v]) * t;
    }

    const int last = std::min (e, numBins - 1);
    float peak = floorDb;
    for (int b = i; b <= last; ++b)
        peak = std::max (peak, levels[(size_t) b]);
    return peak;
}

void SpectrumAnalyser::createPath (juce::Path& path, juce::Rectangle<float> area, float minDb, float maxDb, bool closed) const
{
    path.clear();
    const float x0 = area.getX(), w = area.getWidth(), y0 = area.getY(), yb = area.getBottom();
    // Without width the first column would compute 1000^(0/0); without a level range every y is 0/0.
    if (! (w > 0.0f) || ! std::isfinite (x0) || ! std::isfinite (w) || ! std::isfinite (y0) || ! std::isfinite (yb)
        || ! std::isfinite (maxDb - minDb) || maxDb == minDb)
        return;

    const float span = maxDb - minDb;
    const int columns = (int) std::floor (w / 2.0f) + 1;
    path.preallocateSpace (3 * (columns + 3));
    bool started = false;
    for (int k = 0; k < columns; ++k)
    {
        const float x = x0 + 2.0f * (float) k;
        if (x > x0 + w)
            break;
        const float value = columnLevel (x, x0, w);
        float y = yb + (y0 - yb) * (value - minDb) / span;
        // Levels outside the range lie on the plot's edges, and a value that is not finite goes to
        // the bottom.
        y = std::isfinite (y) ? juce::jlimit (y0, yb, y) : yb;
        if (! started)
        {
            started = true;
            // A closed path starts on the baseline below the first point, so its left side is
            // vertical.
            path.startNewSubPath (x, closed ? yb : y);
            if (closed)
                path.lineTo (x, y);
        }
        else
        {
            path.lineTo (x, y);
        }
    }
    if (closed && started)
    {
        // Ends at the true right edge, which may lie up to 2 px beyond the last column.
        path.lineTo (x0 + w, yb);
        path.closeSubPath();
    }
}

juce::Path SpectrumAnalyser::createPath (juce::Rectangle<float> area, float minDb, float maxDb, bool closed) const
{
    juce::Path path;
    createPath (path, area, minDb, maxDb, closed);
    return path;
}
//==============================================================================
SpectrumTrace::SpectrumTrace()
{
    // Room for a path of 2-px columns across the widest plot.
    area.preallocateSpace (3 * 1100);
    line.preallocateSpace (3 * 1100);
}

void SpectrumTrace::paint (juce::Graphics& g, const SpectrumAnalyser& analyser, juce::Rectangle<float> plot,
                           juce::Colour colour, juce::uint8 areaAlpha, juce::uint8 lineAlpha)
{
    analyser.createPath (area, plot, -90.0f, 0.0f, true);
    g.setColour (colour.withAlpha (areaAlpha));
    g.fillPath (area);
    // The line needs its own open path: stroking the closed area would also draw its sides and
    // baseline.
    analyser.createPath (line, plot, -90.0f, 0.0f, false);
    g.setColour (colour.withAlpha (lineAlpha));
    g.strokePath (line, spectrumStroke (1.2f));
}
} // namespace kaldra
