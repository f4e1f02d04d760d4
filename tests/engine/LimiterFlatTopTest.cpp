// On loud material the limiter's gain must hold the ceiling by itself: the final clamp is a
// safety net, so the output never sits on it for runs of samples (flat tops are clipping).
#include "support/ProcessorHarness.h"

#include <cmath>

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
constexpr double rate = 48000.0;

/** Pink-ish noise with a four-on-the-floor kick, peaking near full scale. */
juce::AudioBuffer<float> noiseWithKicks (int n)
{
    juce::AudioBuffer<float> b (2, n);
    juce::Random rng (41);
    double lowL = 0.0, lowR = 0.0;
    const int beat = (int) (0.5 * rate);
    for (int i = 0; i < n; ++i)
    {
        // Noise tilted towards the low end by a one-pole, so it sounds like a busy mix.
        lowL = 0.97 * lowL + 0.03 * (rng.nextDouble() * 2.0 - 1.0);
        lowR = 0.97 * lowR + 0.03 * (rng.nextDouble() * 2.0 - 1.0);
        const double t = (i % beat) / rate;
        const double kickPhase = 2.0 * 3.141592653589793 * (50.0 * t + 60.0 * 0.03 * (1.0 - std::exp (-t / 0.03)));
        const double kick = 0.7 * std::exp (-t / 0.12) * std::sin (kickPhase);
        const double hiss = 0.08 * (rng.nextDouble() * 2.0 - 1.0);
        b.setSample (0, i, (float) (kick + 1.2 * lowL + hiss));
        b.setSample (1, i, (float) (kick + 1.2 * lowR + 0.9 * hiss));
    }
    return b;
}

int programIndex (KaldraMasterProcessor& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName (i) == name)
            return i;
    ADD_FAILURE() << "no program " << name;
    return 0;
}

/** Longest run of consecutive samples whose magnitude reaches `level`, over both channels. */
int longestRunAt (const juce::AudioBuffer<float>& b, float level, int from)
{
    int longest = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        int run = 0;
        for (int i = from; i < b.getNumSamples(); ++i)
        {
            run = std::abs (b.getSample (ch, i)) >= level ? run + 1 : 0;
            longest = std::max (longest, run);
        }
    }
    return longest;
}
} // namespace

TEST (LimiterFlatTops, LoudMaterialNeverRidesTheClamp)
{
    const auto input = noiseWithKicks ((int) (6.0 * rate));
    for (const char* program : { "Hard / Industrial", "Peak Time Techno" })
        for (int quality = 0; quality < 3; ++quality)
        {
            KaldraMasterProcessor p;
            p.setCurrentProgram (programIndex (p, program));
            setPlain (p, "input_gain", 12.0f);
            // And 12 dB more into the limiter, past what the clipper before it has taken.
            setPlain (p, "max_threshold", p.getParameterValue ("max_threshold") - 12.0f);
            setPlain (p, "output_gain", 0.0f);
            setPlain (p, "dither_on", 0.0f);
            setPlain (p, "max_quality", (float) quality);
            p.prepareToPlay (rate, 512);
            const auto out = render (p, input, 512);

            const float clampLevel = std::pow (10.0f, p.getParameterValue ("max_ceiling") / 20.0f);
            const int run = longestRunAt (out, clampLevel, (int) rate);
            EXPECT_LT (run, 3) << program << ", quality " << quality << ": " << run << " samples on the clamp";

            // The material really is loud: the limiter works hard on it.
            float peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                peak = std::max (peak, out.getMagnitude (ch, (int) rate, out.getNumSamples() - (int) rate));
            EXPECT_GT (peak, 0.9f * clampLevel) << program;
        }
}
