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

/** A four-on-the-floor kick with a long low tail over a sustained 55 Hz bass, with the same noise
    beneath: broad crests, where a clamp that cuts at all cuts runs of samples. */
juce::AudioBuffer<float> kickAndBass (int n)
{
    juce::AudioBuffer<float> b (2, n);
    juce::Random rng (41);
    double lowL = 0.0, lowR = 0.0;
    const int beat = (int) (0.5 * rate);
    constexpr double twoPi = 2.0 * 3.141592653589793;
    for (int i = 0; i < n; ++i)
    {
        lowL = 0.97 * lowL + 0.03 * (rng.nextDouble() * 2.0 - 1.0);
        lowR = 0.97 * lowR + 0.03 * (rng.nextDouble() * 2.0 - 1.0);
        const double t = (i % beat) / rate;
        const double kickPhase = twoPi * (50.0 * t + 60.0 * 0.03 * (1.0 - std::exp (-t / 0.03)));
        const double kick = 0.9 * std::exp (-t / 0.25) * std::sin (kickPhase);
        const double bass = 0.45 * std::sin (twoPi * 55.0 * i / rate);
        const double hiss = 0.08 * (rng.nextDouble() * 2.0 - 1.0);
        b.setSample (0, i, (float) (kick + bass + 0.6 * lowL + hiss));
        b.setSample (1, i, (float) (kick + bass + 0.6 * lowR + 0.9 * hiss));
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

/** Longest run of consecutive samples sitting exactly on one of two clamp levels, over both channels
    from `from` on. The gain lands a sample on its ceiling now and then; only the clamp holds a run. */
int longestRunOn (const juce::AudioBuffer<float>& b, float first, float second, int from)
{
    int longest = 0;
    for (int ch = 0; ch < 2; ++ch)
    {
        int run = 0;
        for (int i = from; i < b.getNumSamples(); ++i)
        {
            const float a = std::abs (b.getSample (ch, i));
            run = a == first || a == second ? run + 1 : 0;
            longest = std::max (longest, run);
        }
    }
    return longest;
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
    // Steady noise driven deep into the limiter, and kicks over a sustained bass at the programs' own
    // limiter drive, where the gain must fall ahead of every broad kick crest. The kick rows are the
    // ones that catch a late gain: planned without the lookahead, it leaves the clamp flattening runs
    // of 5 to 151 samples there, while the deeply driven noise still shows none.
    struct Case
    {
        const char* material;
        juce::AudioBuffer<float> input;
        float inputGainDb, extraDriveDb;
    };
    const int n = (int) (6.0 * rate);
    const Case cases[] = {
        { "noise with kicks, 12 dB past the program", noiseWithKicks (n), 12.0f, 12.0f },
        { "kick and bass", kickAndBass (n), 0.0f, 0.0f },
        { "kick and bass, 6 dB in", kickAndBass (n), 6.0f, 0.0f },
    };
    for (const auto& c : cases)
        for (const char* program : { "Hard / Industrial", "Peak Time Techno" })
            for (int quality = 0; quality < 3; ++quality)
            {
                KaldraMasterProcessor p;
                p.setCurrentProgram (programIndex (p, program));
                setPlain (p, "input_gain", c.inputGainDb);
                setPlain (p, "max_threshold", p.getParameterValue ("max_threshold") - c.extraDriveDb);
                setPlain (p, "output_gain", 0.0f);
                setPlain (p, "dither_on", 0.0f);
                setPlain (p, "max_quality", (float) quality);
                p.prepareToPlay (rate, 512);
                const auto out = render (p, c.input, 512);

                const float clampLevel = std::pow (10.0f, p.getParameterValue ("max_ceiling") / 20.0f);
                const int run = longestRunAt (out, clampLevel, (int) rate);
                EXPECT_LT (run, 3) << c.material << ", " << program << ", quality " << quality << ": " << run << " samples on the clamp";

                // The material really is loud: the limiter works hard on it.
                float peak = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    peak = std::max (peak, out.getMagnitude (ch, (int) rate, out.getNumSamples() - (int) rate));
                EXPECT_GT (peak, 0.9f * clampLevel) << c.material << ", " << program;
            }
}

TEST (LimiterFlatTops, AProgramLoadedMidStreamWithALowerCeilingNeverRidesTheClamp)
{
    // Loud audio already in the lookahead had its gain planned for the old ceiling; loading a
    // program and lowering the ceiling while it plays must not let the clamp flatten it at the new
    // one (the clamp level travels with each sample). A clamp that took the new level at once holds
    // runs of 3 and 4 samples here.
    const auto input = kickAndBass ((int) (4.0 * rate));
    const int switchAt = 188 * 512; // about 2 s in
    for (const char* program : { "Hard / Industrial", "Peak Time Techno" })
    {
        KaldraMasterProcessor p;
        setPlain (p, "input_gain", 12.0f);
        setPlain (p, "dither_on", 0.0f);
        p.prepareToPlay (rate, 512);
        const float oldClamp = std::pow (10.0f, p.getParameterValue ("max_ceiling") / 20.0f);
        int position = 0;
        const auto out = render (p, input, [&] {
            if (position == switchAt)
            {
                p.setCurrentProgram (programIndex (p, program));
                setPlain (p, "input_gain", 12.0f);
                setPlain (p, "dither_on", 0.0f);
                setPlain (p, "max_ceiling", p.getParameterValue ("max_ceiling") - 1.0f);
            }
            position += 512;
            return 512;
        });
        const float newClamp = std::pow (10.0f, p.getParameterValue ("max_ceiling") / 20.0f);
        ASSERT_LT (newClamp, oldClamp) << program;
        EXPECT_LT (longestRunOn (out, oldClamp, newClamp, (int) rate), 3) << program;
    }
}
