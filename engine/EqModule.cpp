/*
 * Filters a stereo signal in place through bands in series, working on mid and side, and lets bell
 * and shelf bands shift their gain with the level near their frequency. Settings come in through
 * updateFromParameters or updateBand and meet in applyBand, which redesigns a band only when they
 * differ. process runs the bands that alter the signal sample by sample, then advances the states
 * of flat bands from recorded taps. Every 16 samples the detector envelopes become gain offsets,
 * which can redesign a band in mid block. prepare only marks the settings stale, so they must be
 * applied again before audio runs at a new rate.
 */
#include "engine/EqModule.h"

#include <algorithm>
#include <cmath>

namespace kaldra
{
namespace
{
    bool sameSettings (const EqBandSettings& a, const EqBandSettings& b) noexcept
    {
        // Float fields by equality, so a NaN always counts as a change.
        return a.on == b.on && a.type == b.type && a.channel == b.channel && a.freq == b.freq && a.gain == b.gain
            && a.q == b.q && a.dynamic == b.dynamic && a.threshold == b.threshold && a.range == b.range;
    }
} // namespace

EqModule::EqModule() noexcept
{
    for (auto& g : dynamicGainDb)
        g.store (0.0f);
    // No real setting has a negative frequency, so the first applyBand finds a difference and
    // designs the band.
    for (auto& b : bands)
        b.settings.freq = -1.0f;
}

void EqModule::bindParameters (juce::AudioProcessorValueTreeState& state)
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto& d = eqBandParams[(size_t) b];
        auto& p = params[b];
        p.on.bind (state, d.on);
        p.type.bind (state, d.type);
        p.channel.bind (state, d.chan);
        p.freq.bind (state, d.freq);
        p.gain.bind (state, d.gain);
        p.q.bind (state, d.q);
        p.dynamic.bind (state, d.dyn);
        p.threshold.bind (state, d.thresh);
        p.range.bind (state, d.range);
    }
}

void EqModule::prepare (double newSampleRate, int maxBlockSize)
{
    juce::ignoreUnused (maxBlockSize);
    sampleRate = newSampleRate;
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[b];
        band.clearHistory();
        band.designedOffset = 0.0f;
        band.designCount = 0;
        // Coefficients depend on the sample rate, so the placeholder makes applyBand redesign even
        // when the settings are the same as before.
        band.settings.freq = -1.0f;
        dynamicGainDb[b].store (0.0f);
    }
    refresh.forget();
    // Envelope times of 3 ms up and 120 ms down: at 48 kHz that is 144 and 5760 samples per time
    // constant.
    attackCoeff = (float) std::exp (-1.0 / (0.003 * sampleRate));
    releaseCoeff = (float) std::exp (-1.0 / (0.12 * sampleRate));
    counter = 0;
}

void EqModule::reset() noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[b];
        band.clearHistory();
        // Takes a dynamic band back to its static gain. A band still holding the placeholder
        // frequency has nothing to design from and is skipped.
        if (band.designedOffset != 0.0f && band.settings.freq > 0.0f)
            designBand (b, 0.0f);
    }
    counter = 0;
}

void EqModule::updateFromParameters() noexcept
{
    // One snapshot of every band's values: while none moved there is nothing to compare band by band.
    std::array<float, numBands * valuesPerBand> raw;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& p = params[b];
        // The order here must match the indices v[0] to v[8] read back below.
        const BoundParameter* fields[valuesPerBand] { &p.on, &p.type, &p.channel, &p.freq, &p.gain,
                                                      &p.q, &p.dynamic, &p.threshold, &p.range };
        for (int f = 0; f < valuesPerBand; ++f)
            raw[(size_t) (b * valuesPerBand + f)] = fields[f]->get();
    }
    if (! refresh.changed (raw))
        return;

    for (int b = 0; b < numBands; ++b)
    {
        const float* v = raw.data() + b * valuesPerBand;
        EqBandSettings s;
        s.on = v[0] > 0.5f;
        s.type = (int) v[1];
        s.channel = (int) v[2];
        s.freq = v[3];
        s.gain = v[4];
        s.q = v[5];
        s.dynamic = v[6] > 0.5f;
        s.threshold = v[7];
        s.range = v[8];
        applyBand (b, s);
    }
}

bool EqModule::isDynamicCapable (int band) const noexcept
{
    const auto& s = bands[band].settings;
    return s.on && s.dynamic && (s.type == bell || s.type == lowShelf || s.type == highShelf);
}

void EqModule::updateBand (int bandIndex, const EqBandSettings& settings) noexcept
{
    // The band may now differ from the parameters, so the remembered snapshot no longer describes
    // it.
    refresh.forget();
    applyBand (bandIndex, settings);
}

void EqModule::applyBand (int bandIndex, const EqBandSettings& settings) noexcept
{
    if (bandIndex < 0 || bandIndex >= numBands)
        return;

    auto& band = bands[bandIndex];
    if (sameSettings (band.settings, settings))
        return;

    band.settings = settings;
    const bool capable = isDynamicCapable (bandIndex);
    // A dynamic band keeps its current offset through a settings change, so turning a knob does
    // not make the gain jump back to its static value.
    designBand (bandIndex, capable ? band.targetOffset : 0.0f);

    BiquadCoefficients detector;
    // The detector hears the region the band acts on: below the corner for a low shelf, above it
    // for a high shelf.
    if (settings.type == lowShelf)
    {
        detector = designBiquad (highCut, sampleRate, settings.freq, 0.71, 0.0);
    }
    else if (settings.type == highShelf)
    {
        detector = designBiquad (lowCut, sampleRate, settings.freq, 0.71, 0.0);
    }
    else
    {
        // Constant 0 dB peak band-pass around the band.
        const double f = std::min ((double) settings.freq, 0.49 * sampleRate);
        // The cap at 0.49 of the rate (23520 Hz at 48 kHz) keeps w below pi, so alpha stays
        // positive and the poles stay inside the unit circle.
        const double w = 2.0 * juce::MathConstants<double>::pi * f / sampleRate;
        const double alpha = std::sin (w) / (2.0 * juce::jlimit (0.5, 6.0, (double) settings.q));
        const double a0 = 1.0 + alpha;
        detector.b0 = alpha / a0;
        detector.b1 = 0.0;
        detector.b2 = -alpha / a0;
        detector.a1 = -2.0 * std::cos (w) / a0;
        detector.a2 = (1.0 - alpha) / a0;
    }
    band.detector.setCoefficients (detector);

    if (! capable)
    {
        // Leaves no old level or offset behind, so the band starts from its static gain if it
        // becomes dynamic later.
        band.envelope = 0.0f;
        band.targetOffset = 0.0f;
        dynamicGainDb[bandIndex].exchange (0.0f);
    }
}

void EqModule::designBand (int bandIndex, float offsetDb) noexcept
{
    auto& band = bands[bandIndex];
    const auto& s = band.settings;
    // The offset adds to the static gain in dB: a gain of 3 with an offset of -2 designs for 1 dB.
    // Both sections get the same coefficients, though process runs the second only for cuts.
    const auto c = designBiquad (s.type, sampleRate, s.freq, s.q, (double) s.gain + (double) offsetDb);
    band.sections[0].setCoefficients (c);
    band.sections[1].setCoefficients (c);
    band.designedOffset = offsetDb;
    ++band.designCount;
}

void EqModule::publishOffset (int band, float offsetDb) noexcept
{
    auto& slot = dynamicGainDb[band];
    float current = slot.load();
    // Keeps the offset of largest magnitude, with its sign, until a reader takes it: over -2, an
    // offset of 3 is stored and 1 is not. A failed exchange reloads current, so the comparison is
    // repeated against the newest value.
    while (std::abs (offsetDb) > std::abs (current) && ! slot.compare_exchange_weak (current, offsetDb))
    {
    }
}

void EqModule::follow (Band& band, FloatPair detected) const noexcept
{
    // The magnitudes of mid and side add up to the larger of left and right: left 0.8 and right
    // 0.2 give mid 0.5 and side 0.3, so 0.8.
    const float d = std::abs (detected.first()) + std::abs (detected.second());
    const float c = d > band.envelope ? attackCoeff : releaseCoeff;
    band.envelope = d + (band.envelope - d) * c;
}

bool EqModule::isFlat (int bandIndex, bool capable) const noexcept
{
    const auto& band = bands[bandIndex];
    const auto& set = band.settings;
    const bool twoSections = set.type == lowCut || set.type == highCut;
    // A dynamic band is never flat, even at 0 dB, because its detector needs the signal and its
    // design can change within the block, while process sorts the bands only once at the start.
    return set.on && ! capable && band.sections[0].passesThrough && (! twoSections || band.sections[1].passesThrough);
}

void EqModule::advanceFlatSections (const FlatSection* flat, int count, int m) noexcept
{
    StereoSvfSection* sections[2 * numBands];
    const DoublePair* inputs[2 * numBands];
    DoublePair kept[2 * numBands][2];
    for (int k = 0; k < count; ++k)
    {
        sections[k] = flat[k].section;
        inputs[k] = taps[flat[k].tap];
        // The states are saved first because the joint advance overwrites both halves.
        kept[k][0] = sections[k]->s1;
        kept[k][1] = sections[k]->s2;
    }
    advanceSvfStates (sections, inputs, count, m);
    // A one-half band ran on both halves; the other half's state waits as it was.
    for (int k = 0; k < count; ++k)
        if (flat[k].lane >= 0)
        {
            auto& s = *sections[k];
            s.s1 = DoublePair::withLane (flat[k].lane, s.s1, kept[k][0]);
            s.s2 = DoublePair::withLane (flat[k].lane, s.s2, kept[k][1]);
        }
}

void EqModule::process (float* first, float* second, int n) noexcept
{
    bool capable[numBands];
    bool dynamicAny = false;
    for (int b = 0; b < numBands; ++b)
    {
        capable[b] = isDynamicCapable (b);
        dynamicAny = dynamicAny || capable[b];
    }

    // A flat band leaves the signal as it is, so only the filtering bands run in series, sample
    // by sample; the flat ones' states follow afterwards from the signal where each one sits,
    // all side by side, with the same arithmetic their own process would do.
    int serial[numBands];
    int numSerial = 0;
    FlatSection flat[2 * numBands];
    int numFlat = 0;
    bool tapRead[numBands + 1] {};
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[b];
        if (! band.settings.on)
            continue;
        if (! isFlat (b, capable[b]))
        {
            serial[numSerial++] = b;
            continue;
        }
        // The tap index is the number of filtering bands ahead of this one. With bands 0 and 2
        // flat and band 1 filtering, band 0 reads tap 0, the input, and band 2 reads tap 1, the
        // output of band 1. Both sections of a flat cut share a tap, since the first leaves the
        // signal unchanged.
        const int channel = band.settings.channel;
        const int lane = channel == mid ? 0 : (channel == side ? 1 : -1);
        const bool twoSections = band.settings.type == lowCut || band.settings.type == highCut;
        for (int k = 0; k < (twoSections ? 2 : 1); ++k)
            flat[numFlat++] = { &band.sections[k], numSerial, lane };
        tapRead[numSerial] = true;
    }

    using Samples = SectionSamples<DoublePair>;
    for (int start = 0; start < n; start += chunkSize)
    {
        const int m = std::min (chunkSize, n - start);
        float* const l = first + start;
        float* const r = second + start;
        for (int i = 0; i < m; ++i)
        {
            // Halving here lets the decoding be a plain sum and difference: mid plus side is left,
            // mid minus side is right.
            FloatPair ms = FloatPair::of ((l[i] + r[i]) * 0.5f, (l[i] - r[i]) * 0.5f);
            if (tapRead[0])
                taps[0][i] = Samples::widen (ms);

            for (int j = 0; j < numSerial; ++j)
            {
                const int b = serial[j];
                auto& band = bands[b];
                const auto& set = band.settings;
                const bool twoSections = set.type == lowCut || set.type == highCut;
                if (set.channel != mid && set.channel != side)
                {
                    // The detector takes the band's input, before its own sections, so the band's
                    // gain does not feed back into its level.
                    if (dynamicAny && capable[b])
                        follow (band, band.detector.process (ms));
                    ms = band.sections[0].process (ms);
                    if (twoSections)
                        ms = band.sections[1].process (ms);
                }
                else
                {
                    // One half only: that lane alone, the other half's state waits.
                    const int lane = set.channel == mid ? 0 : 1;
                    if (dynamicAny && capable[b])
                        follow (band, FloatPair::withLane (lane, band.detector.processOneLane (lane, ms), FloatPair::of (0.0f, 0.0f)));
                    ms = band.sections[0].processOneLane (lane, ms);
                    if (twoSections)
                        ms = band.sections[1].processOneLane (lane, ms);
                }
                if (tapRead[j + 1])
                    taps[j + 1][i] = Samples::widen (ms);
            }

            const float mOut = ms.first(), sOut = ms.second();
            l[i] = mOut + sOut;
            r[i] = mOut - sOut;

            // The counter carries over between calls, so the spacing of 16 samples does not depend
            // on the block size. New coefficients take effect from the next sample.
            if (dynamicAny && ++counter > 15)
            {
                counter = 0;
                for (int b = 0; b < numBands; ++b)
                {
                    if (! capable[b])
                        continue;
                    auto& band = bands[b];
                    const float envDb = band.envelope > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (band.envelope)) : -120.0f;
                    // The offset grows linearly from 0 at the threshold to the full range 12 dB
                    // above it. With a threshold of -30, a level of -24 and a range of -6, it is
                    // 0.5 x -6 = -3 dB.
                    const float offset = juce::jlimit (0.0f, 1.0f, (envDb - band.settings.threshold) / 12.0f) * band.settings.range;
                    band.targetOffset = offset;
                    // Measured against the offset last designed, not the last target, so a slow
                    // drift adds up and still triggers a redesign, while tiny moves cost nothing.
                    if (std::abs (offset - band.designedOffset) > 0.03f)
                        designBand (b, offset);
                    if (std::abs (offset) > std::abs (dynamicGainDb[b].load (std::memory_order_relaxed)))
                        publishOffset (b, offset);
                }
            }
        }
        // Has to follow the sample loop, which fills the taps, and precede the next chunk, which
        // overwrites them.
        if (numFlat > 0)
            advanceFlatSections (flat, numFlat, m);
    }
}
} // namespace kaldra
