// Switching a module, or the limiter's and vintage compressor's mode, while audio plays must not
// click: no 5 ms window near the switch may carry more energy above 5 kHz than 3 dB over the
// larger of the steady states on either side, unless it stays below -100 dBFS. Each module is
// switched on twice, so a module that came back with what it held before would show.
#include "support/ProcessorHarness.h"

#include <cmath>
#include <algorithm>
#include <functional>
#include <iostream>
#include <string>

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr double twoPi = 6.283185307179586;

/** Eighth-order Butterworth high-pass as four cookbook sections, in double. */
class HighPass
{
public:
    explicit HighPass (double cutoff)
    {
        const double w = twoPi * cutoff / rate, cw = std::cos (w), sw = std::sin (w);
        for (int k = 0; k < 4; ++k)
        {
            // Pole pair k of the eighth-order Butterworth: Q = 1 / (2 cos ((2k + 1) pi / 16)).
            const double q = 1.0 / (2.0 * std::cos ((2 * k + 1) * twoPi / 32.0));
            const double alpha = sw / (2.0 * q), a0 = 1.0 + alpha;
            auto& s = sections[k];
            s.b0 = (1.0 + cw) / 2.0 / a0;
            s.b1 = -(1.0 + cw) / a0;
            s.b2 = s.b0;
            s.a1 = -2.0 * cw / a0;
            s.a2 = (1.0 - alpha) / a0;
        }
    }

    std::vector<double> run (const float* x, int n)
    {
        std::vector<double> y ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            double v = x[i];
            for (auto& s : sections)
            {
                const double out = s.b0 * v + s.z1;
                s.z1 = s.b1 * v - s.a1 * out + s.z2;
                s.z2 = s.b2 * v - s.a2 * out;
                v = out;
            }
            y[(size_t) i] = v;
        }
        return y;
    }

private:
    struct Section
    {
        double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
    };
    Section sections[4];
};

/** Mean square of both channels' high band over the 5 ms window starting at `start`, in dB. */
double windowDb (const std::vector<double>& a, const std::vector<double>& b, int start)
{
    const int length = (int) (0.005 * rate);
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += a[(size_t) i] * a[(size_t) i] + b[(size_t) i] * b[(size_t) i];
    return 10.0 * std::log10 (std::max (sum / (2.0 * length), 1e-30));
}

/** Loudest 5 ms window of [from, to), stepped by half a window. */
double loudestDb (const std::vector<double>& a, const std::vector<double>& b, int from, int to)
{
    double loudest = -300.0;
    const int length = (int) (0.005 * rate);
    for (int s = from; s + length <= to; s += length / 2)
        loudest = std::max (loudest, windowDb (a, b, s));
    return loudest;
}

juce::AudioBuffer<float> sineInput (int n)
{
    // 1 kHz at -12 dBFS, the right channel a quarter cycle later so side-working modules act.
    juce::AudioBuffer<float> b (2, n);
    const double amp = std::pow (10.0, -12.0 / 20.0);
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, (float) (amp * std::sin (twoPi * 1000.0 * i / rate)));
        b.setSample (1, i, (float) (amp * std::sin (twoPi * 1000.0 * i / rate - 0.25 * twoPi)));
    }
    return b;
}

juce::AudioBuffer<float> pinkInput (int n)
{
    // Paul Kellet's refined pink filter, about -20 dBFS RMS, partly correlated channels.
    juce::AudioBuffer<float> out (2, n);
    juce::Random rng (29);
    double b[2][7] {};
    for (int i = 0; i < n; ++i)
    {
        const double common = rng.nextDouble() * 2.0 - 1.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            const double w = 0.7 * common + 0.3 * (rng.nextDouble() * 2.0 - 1.0);
            auto* s = b[ch];
            s[0] = 0.99886 * s[0] + w * 0.0555179;
            s[1] = 0.99332 * s[1] + w * 0.0750759;
            s[2] = 0.96900 * s[2] + w * 0.1538520;
            s[3] = 0.86650 * s[3] + w * 0.3104856;
            s[4] = 0.55000 * s[4] + w * 0.5329522;
            s[5] = -0.7616 * s[5] - w * 0.0168980;
            const double y = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362;
            s[6] = w * 0.115926;
            out.setSample (ch, i, (float) (0.06 * y));
        }
    }
    return out;
}

struct SwitchCase
{
    std::string name;
    std::function<void (KaldraMasterProcessor&)> setUp; // the module's settings, before the switch
    juce::String id;                                    // what is switched
    float from, to;
};

std::vector<SwitchCase> switchCases()
{
    auto onOff = [] (std::string name, juce::String id, std::function<void (KaldraMasterProcessor&)> setUp) {
        return SwitchCase { std::move (name), std::move (setUp), std::move (id), 0.0f, 1.0f };
    };
    std::vector<SwitchCase> v;
    v.push_back (onOff ("EQ", "eq_on", [] (KaldraMasterProcessor& p) {
        setPlain (p, "eq3_gain", 6.0f);
        setPlain (p, "eq4_gain", -8.0f);
        setPlain (p, "eq5_gain", 6.0f);
        setPlain (p, "eq6_gain", -6.0f);
        setPlain (p, "eq7_gain", 5.0f);
    }));
    v.push_back (onOff ("low end", "le_on", [] (KaldraMasterProcessor& p) {
        setPlain (p, "le_freq", 200.0f);
        setPlain (p, "le_punch", 80.0f);
        setPlain (p, "le_sustain", -60.0f);
        setPlain (p, "le_sub", 6.0f);
        setPlain (p, "le_harm", 60.0f);
    }));
    v.push_back (onOff ("dynamics", "dyn_on", [] (KaldraMasterProcessor& p) {
        for (int k = 0; k < 3; ++k)
        {
            setPlain (p, kaldra::dynBandParamID (k, "thresh"), -30.0f);
            setPlain (p, kaldra::dynBandParamID (k, "ratio"), 4.0f);
            setPlain (p, kaldra::dynBandParamID (k, "gain"), 6.0f);
        }
    }));
    v.push_back (onOff ("imager", "img_on", [] (KaldraMasterProcessor& p) {
        setPlain (p, kaldra::imgBandWidthParamID (0), -100.0f);
        setPlain (p, kaldra::imgBandWidthParamID (1), 80.0f);
        setPlain (p, kaldra::imgBandWidthParamID (2), 100.0f);
        setPlain (p, "img_mono_on", 1.0f);
    }));
    v.push_back (onOff ("match EQ", "match_on", [] (KaldraMasterProcessor& p) {
        float gains[kaldra::MatchEqModule::numBells];
        for (int k = 0; k < kaldra::MatchEqModule::numBells; ++k)
            gains[k] = (k % 2 == 0 ? 6.0f : -6.0f);
        p.chain.matchEq.publishGains (gains);
        setPlain (p, "match_amount", 100.0f);
    }));
    v.push_back (onOff ("transients", "tr_on", [] (KaldraMasterProcessor& p) {
        for (int k = 0; k < 3; ++k)
        {
            setPlain (p, kaldra::trBandParamID (k, "attack"), 100.0f);
            setPlain (p, kaldra::trBandParamID (k, "sustain"), -100.0f);
        }
    }));
    v.push_back (onOff ("vintage compressor", "vc_on", [] (KaldraMasterProcessor& p) {
        setPlain (p, "vc_thresh", -30.0f);
        setPlain (p, "vc_ratio", 4.0f);
        setPlain (p, "vc_makeup", 6.0f);
    }));
    v.push_back (onOff ("exciter", "exc_on", [] (KaldraMasterProcessor& p) {
        for (int k = 0; k < 3; ++k)
            setPlain (p, kaldra::excBandParamID (k, "amount"), 60.0f);
    }));
    v.push_back (onOff ("clipper", "clip_on", [] (KaldraMasterProcessor& p) {
        setPlain (p, "clip_drive", 12.0f);
    }));
    v.push_back (onOff ("tape", "tape_on", [] (KaldraMasterProcessor& p) {
        setPlain (p, "tape_drive", 80.0f);
    }));
    v.push_back ({ "limiter mode", [] (KaldraMasterProcessor& p) {
                      setPlain (p, "max_on", 1.0f);
                      setPlain (p, "max_threshold", -12.0f);
                  },
                   "max_mode", 0.0f, 5.0f });
    v.push_back ({ "vintage model", [] (KaldraMasterProcessor& p) {
                      setPlain (p, "vc_on", 1.0f);
                      setPlain (p, "vc_thresh", -30.0f);
                      setPlain (p, "vc_ratio", 4.0f);
                      setPlain (p, "vc_makeup", 6.0f);
                  },
                   "vc_mode", 0.0f, 2.0f });
    return v;
}

struct SwitchResult
{
    double worstOverDb = -300.0; // loudest window near a switch over the larger steady state
    double loudestDb = -300.0;   // loudest window near a switch, absolute
};

/** Renders the input with the switch at `from`, moved to `to` at the first of `switches` (block
    starts), back at the second, and so on; returns the output and the latency. */
juce::AudioBuffer<float> renderSwitched (const SwitchCase& c, const juce::AudioBuffer<float>& input,
                                         const std::vector<int>& switches, int& latency)
{
    KaldraMasterProcessor p;
    makeTransparent (p);
    c.setUp (p);
    setPlain (p, c.id, c.from);
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    bool atTo = false;
    for (int pos = 0; pos < out.getNumSamples(); pos += block)
    {
        if (std::find (switches.begin(), switches.end(), pos) != switches.end())
        {
            atTo = ! atTo;
            setPlain (p, c.id, atTo ? c.to : c.from);
        }
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, pos, block);
        p.processBlock (view, midi);
    }
    latency = p.getLatencySamples();
    return out;
}

/** Level in dB of the difference between the module's two settings, relative to the signal. */
double settingDifferenceDb (const SwitchCase& c, const juce::AudioBuffer<float>& input)
{
    int latency = 0;
    const auto a = renderSwitched (c, input, {}, latency);
    const auto b = renderSwitched (c, input, { 0 }, latency);
    double difference = 0.0, level = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = (int) rate; i < a.getNumSamples(); ++i)
        {
            const double d = (double) b.getSample (ch, i) - a.getSample (ch, i);
            difference += d * d;
            level += (double) a.getSample (ch, i) * a.getSample (ch, i);
        }
    return 10.0 * std::log10 (std::max (difference, 1e-30) / std::max (level, 1e-30));
}

SwitchResult measure (const SwitchCase& c, const juce::AudioBuffer<float>& input)
{
    // On, off, on again (so stale state would show) and off, 0.7 s apart, on block boundaries.
    std::vector<int> switchAt;
    for (int k = 1; k <= 4; ++k)
        switchAt.push_back ((int) (0.7 * k * rate) / block * block);
    int latency = 0;
    const auto out = renderSwitched (c, input, switchAt, latency);

    HighPass hpLeft (5000.0), hpRight (5000.0);
    const auto a = hpLeft.run (out.getReadPointer (0), out.getNumSamples());
    const auto b = hpRight.run (out.getReadPointer (1), out.getNumSamples());

    const int ms = (int) (rate / 1000.0);
    SwitchResult r;
    for (int k = 0; k < (int) switchAt.size(); ++k)
    {
        // A module's switch reaches the output after the latency of what follows it, somewhere
        // between no delay and the whole chain's.
        const int at = switchAt[(size_t) k];
        // Steady states: 200 ms ending 100 ms before the switch, and 200 ms from 400 ms after it.
        const double before = loudestDb (a, b, at - 300 * ms, at - 100 * ms);
        const double after = loudestDb (a, b, at + latency + 400 * ms, at + latency + 600 * ms);
        const double near = loudestDb (a, b, at - 5 * ms, at + latency + 100 * ms);
        r.worstOverDb = std::max (r.worstOverDb, near - std::max (before, after));
        r.loudestDb = std::max (r.loudestDb, near);
    }
    return r;
}
} // namespace

TEST (ModuleSwitching, AddsNoHighFrequencyBurst)
{
    const int n = (int) (3.5 * rate) / block * block;
    const juce::AudioBuffer<float> signals[2] = { sineInput (n), pinkInput (n) };
    const char* const signalNames[2] = { "1 kHz sine", "pink noise" };
    for (const auto& c : switchCases())
        for (int s = 0; s < 2; ++s)
        {
            // Each setting must really change the sound, or the case would prove nothing.
            const double changeDb = settingDifferenceDb (c, signals[s]);
            EXPECT_GT (changeDb, -30.0) << c.name << ", " << signalNames[s];
            const auto r = measure (c, signals[s]);
            std::cout << "[ switching ] " << c.name << ", " << signalNames[s] << ": " << r.worstOverDb
                      << " dB over the steady state, loudest window " << r.loudestDb << " dBFS (settings differ by " << changeDb << " dB)\n";
            EXPECT_TRUE (r.worstOverDb <= 3.0 || r.loudestDb < -100.0)
                << c.name << ", " << signalNames[s] << ": " << r.worstOverDb << " dB over, at " << r.loudestDb << " dBFS";
        }
}

TEST (ModuleSwitching, ComesBackFromClearedState)
{
    // On, off and on again must sound exactly like a first switch-on: nothing the module held
    // when it went off may reach the output.
    const int n = (int) (2.0 * rate) / block * block;
    const auto input = pinkInput (n);
    const int t1 = 100 * block, t2 = 200 * block, t3 = 300 * block;
    for (const auto& c : switchCases())
    {
        if (! c.id.endsWith ("_on"))
            continue;
        int latency = 0;
        const auto again = renderSwitched (c, input, { t1, t2, t3 }, latency);
        const auto first = renderSwitched (c, input, { t3 }, latency);
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = t3; i < n; ++i)
                largest = std::max (largest, std::abs (again.getSample (ch, i) - first.getSample (ch, i)));
        EXPECT_EQ (largest, 0.0f) << c.name;
    }
}
