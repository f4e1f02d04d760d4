#include "engine/ResonanceTamer.h"

#include <cmath>

namespace kaldra
{
ResonanceTamer::ResonanceTamer() = default;

void ResonanceTamer::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    params.amount.bind (state, "res_amount", 50.0f);
    params.sens.bind (state, "res_sens", 50.0f);
    params.focus.bind (state, "res_focus", 50.0f);
    params.speed.bind (state, "res_speed", 50.0f);
    params.lo.bind (state, "res_lo", 200.0f);
    params.hi.bind (state, "res_hi", 12000.0f);
    params.chan.bind (state, "res_chan", 0.0f);
}

void ResonanceTamer::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    order = sampleRate <= 50000.0 ? 11 : (sampleRate <= 100000.0 ? 12 : 13);
    fftSize = 1 << order;
    hop = fftSize / 4;
    fft = std::make_unique<juce::dsp::FFT> (order);

    const auto n = (size_t) fftSize;
    window.resize (n);
    for (size_t i = 0; i < n; ++i)
        window[i] = (float) std::sin (((double) i + 0.5) * juce::MathConstants<double>::pi / (double) fftSize);

    const auto bins = n / 2 + 1;
    for (int c = 0; c < 2; ++c)
    {
        inputRing[c].assign (n, 0.0f);
        outputAccum[c].assign (n, 0.0f);
        work[c].assign (2 * n, 0.0f);
    }
    level.assign (bins, -120.0f);
    prefix.assign (bins + 1, 0.0);
    cut.assign (bins, 0.0f);
    smoothed.assign (bins, 0.0f);

    // Display band of every bin, fixed by the geometry.
    const double binWidth = sampleRate / (double) fftSize;
    displayIndex.assign (bins, -1);
    for (size_t k = 0; k < bins; ++k)
    {
        const double f = (double) k * binWidth;
        if (f >= 20.0 && f <= 20000.0)
            displayIndex[k] = juce::jlimit (0, numDisplayBins - 1, (int) (std::log (f / 20.0) / std::log (1000.0) * numDisplayBins));
    }

    position = counter = primed = 0;
    fade = 0.0f;
    active = false;
    for (auto& b : displayBins)
        b.store (0.0f, std::memory_order_relaxed);
    for (auto& b : localBins)
        b = 0.0f;
    prepared = true;
}

void ResonanceTamer::updateFromParameters() noexcept
{
    setSettings (params.amount.get(), params.sens.get(), params.focus.get(),
                 params.speed.get(), params.lo.get(), params.hi.get());
    setChannelMode (params.chan.choice());
}

void ResonanceTamer::setSettings (float amountPercent, float sensitivityPercent, float focusPercent, float speedPercent,
                                  float lo, float hi) noexcept
{
    const float k = std::pow (0.05f, speedPercent * 0.01f);
    const float hopMs = (float) hop * 1000.0f / (float) sampleRate;
    amount = amountPercent * 0.01f;
    threshold = 10.0f - 9.0f * sensitivityPercent * 0.01f;
    focus = std::pow (2.0f, 0.6f - 0.45f * focusPercent * 0.01f);
    releaseCoeff = std::exp (-hopMs / (400.0f * k));
    attackCoeff = std::exp (-hopMs / std::max (40.0f * k, 4.0f));
    loHz = std::min (lo, hi);
    hiHz = std::max (lo, hi);
}

void ResonanceTamer::setChannelMode (int mode) noexcept
{
    processFirst = mode != 2;
    processSecond = mode != 1;
}

void ResonanceTamer::process (float* first, float* second, int n, bool switchOn) noexcept
{
    if (! prepared)
        return;

    const int mask = fftSize - 1;
    const float fadeStep = 1.0f / (float) hop;
    float* const x[2] = { first, second };
    const bool processed[2] = { processFirst, processSecond };

    for (int i = 0; i < n; ++i)
    {
        if (switchOn && ! active)
        {
            active = true;
            counter = primed = 0;
            for (auto& acc : outputAccum)
                std::fill (acc.begin(), acc.end(), 0.0f);
            std::fill (smoothed.begin(), smoothed.end(), 0.0f);
        }

        float dry[2], wet[2];
        for (int c = 0; c < 2; ++c)
        {
            dry[c] = inputRing[c][(size_t) position];
            inputRing[c][(size_t) position] = x[c][i];
            wet[c] = outputAccum[c][(size_t) position];
            outputAccum[c][(size_t) position] = 0.0f;
        }
        position = (position + 1) & mask;

        if (active)
        {
            if (++counter >= hop)
            {
                counter = 0;
                processFrame();
            }
            primed = std::min (primed + 1, fftSize + hop);
            // Fade in only once the accumulators hold a complete frame of output.
            const float target = (switchOn && primed >= fftSize + hop) ? 1.0f : 0.0f;
            if (fade < target)
                fade = std::min (target, fade + fadeStep);
            else if (fade > target)
                fade = std::max (target, fade - fadeStep);
            if (! switchOn && fade <= 0.0f)
                active = false;
        }

        for (int c = 0; c < 2; ++c)
        {
            if (fade > 0.0f && processed[c])
                x[c][i] = delta ? dry[c] - fade * wet[c] : dry[c] + (wet[c] - dry[c]) * fade;
            else if (delta && fade > 0.0f)
                x[c][i] = dry[c] * (1.0f - fade); // an unprocessed channel falls silent while listening to the cut
            else
                x[c][i] = dry[c];
        }
    }
}

void ResonanceTamer::processFrame() noexcept
{
    const int n = fftSize;
    const int half = n / 2;
    const int mask = n - 1;
    const bool processed[2] = { processFirst, processSecond };

    for (int c = 0; c < 2; ++c)
    {
        float* w = work[c].data();
        const float* ring = inputRing[c].data();
        for (int i = 0; i < n; ++i)
            w[i] = ring[(position + i) & mask] * window[(size_t) i];
        std::fill (w + n, w + 2 * n, 0.0f);
        fft->performRealOnlyForwardTransform (w, true);
    }

    const float* w1 = work[0].data();
    const float* w2 = work[1].data();
    for (int k = 0; k <= half; ++k)
    {
        double p = 1e-12;
        if (processFirst)
            p += (double) w1[2 * k] * w1[2 * k] + (double) w1[2 * k + 1] * w1[2 * k + 1];
        if (processSecond)
            p += (double) w2[2 * k] * w2[2 * k] + (double) w2[2 * k + 1] * w2[2 * k + 1];
        level[(size_t) k] = (float) (10.0 * std::log10 (p));
    }

    prefix[0] = 0.0;
    for (int k = 0; k <= half; ++k)
        prefix[(size_t) k + 1] = prefix[(size_t) k] + level[(size_t) k];

    const float binWidth = (float) (sampleRate / (double) n);
    const float lowEdge = loHz / 1.26f, highEdge = hiHz * 1.26f;
    cut[0] = 0.0f;
    cut[(size_t) half] = 0.0f;
    for (int k = 1; k <= half - 1; ++k)
    {
        const float f = (float) k * binWidth;
        float value = 0.0f;
        if (f > lowEdge && f < highEdge)
        {
            const int from = std::max ((int) ((float) k / focus), 1);
            const int to = std::min (std::max (from + 2, (int) std::ceil ((float) k * focus)), half - 1);
            const double mean = (prefix[(size_t) to + 1] - prefix[(size_t) from]) / (double) (to - from + 1);

            float taper = 1.0f;
            if (f < loHz)
                taper = (1.26f * f - loHz) / (0.26f * loHz);
            else if (f > hiHz)
                taper = (1.26f * hiHz - f) / (0.26f * hiHz);
            taper = juce::jlimit (0.0f, 1.0f, taper);

            value = juce::jlimit (0.0f, 12.0f, (float) (level[(size_t) k] - mean) - threshold) * amount * taper;
        }
        cut[(size_t) k] = value;
    }

    for (int k = 1; k <= half - 1; ++k)
    {
        const float s = 0.25f * cut[(size_t) k - 1] + 0.5f * cut[(size_t) k] + 0.25f * cut[(size_t) k + 1];
        float& sm = smoothed[(size_t) k];
        sm = s + (sm - s) * (s > sm ? attackCoeff : releaseCoeff);
    }

    for (auto& b : localBins)
        b = 0.0f;
    for (int k = 0; k <= half; ++k)
    {
        const int d = displayIndex[(size_t) k];
        if (d >= 0)
            localBins[d] = std::max (localBins[d], smoothed[(size_t) k]);
    }
    for (int d = 0; d < numDisplayBins; ++d)
        displayBins[d].store (localBins[d], std::memory_order_relaxed);

    for (int c = 0; c < 2; ++c)
    {
        float* w = work[c].data();
        if (processed[c])
        {
            for (int k = 1; k <= half - 1; ++k)
            {
                const float s = smoothed[(size_t) k];
                if (s >= 0.01f)
                {
                    const float g = std::exp (s * -0.11512925f); // 10^(-s/20)
                    w[2 * k] *= g;
                    w[2 * k + 1] *= g;
                }
            }
        }
        // Hermitian mirror so any FFT engine sees the full spectrum of a real signal.
        for (int j = 1; j < half; ++j)
        {
            w[2 * (n - j)] = w[2 * j];
            w[2 * (n - j) + 1] = -w[2 * j + 1];
        }
        fft->performRealOnlyInverseTransform (w);

        float* acc = outputAccum[c].data();
        for (int i = 0; i < n; ++i)
            acc[(position + i) & mask] += w[i] * window[(size_t) i] * 0.5f;
    }
}
} // namespace kaldra
