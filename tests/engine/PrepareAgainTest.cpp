/*
 * Checks that the processor's output depends neither on what it played before nor on how the host
 * slices its calls. Both tests feed one generated signal to two processors, one put through the
 * situation under test and one set up plainly as the reference, then compare the results sample by
 * sample with no tolerance. Settings go in before prepareToPlay on both sides, so that history or
 * call size is the one thing that differs.
 */
#include "support/ProcessorHarness.h"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using kaldra::KaldraMasterProcessor;
using namespace kaldra::test;

namespace
{
/** Every module on, each where it works on the programme. */
void everythingWorking (KaldraMasterProcessor& p)
{
    for (auto& id : moduleSwitchIds())
        setPlain (p, id, 1.0f);
    const std::pair<const char*, float> values[] = { { "clip_drive", 6.0f }, { "max_threshold", -6.0f }, { "tape_drive", 60.0f }, { "vc_thresh", -30.0f }, { "dyn1_thresh", -30.0f }, { "le_punch", 50.0f }, { "tr1_attack", 60.0f }, { "exc1_amount", 40.0f }, { "img3_width", 60.0f }, { "eq3_gain", 5.0f }, { "res_amount", 80.0f }, { "input_gain", 2.0f } };
    for (auto [id, value] : values)
        setPlain (p, id, value);
    // The match curve goes straight to the chain instead of through setPlain. Its gains stay
    // within plus and minus 4 and differ from band to band: 0 for k = 0, about 3.37 for k = 1.
    float gains[32];
    for (int k = 0; k < 32; ++k)
        gains[k] = 4.0f * std::sin ((float) k);
    p.chain.matchEq.publishGains (gains);
}

struct Playback
{
    juce::AudioBuffer<float> audio;
    // Order matters when reading a failure: output true peak, output momentary LUFS, input true
    // peak, input short-term LUFS.
    std::array<float, 4> meters;
};

// The signal is built from the arguments alone, so the reused and the fresh processor must be
// given the same rate and length to be comparable. The meters are read once render has returned,
// so they describe the end of the run.
Playback play (KaldraMasterProcessor& p, double rate, int samples, int callSize)
{
    auto input = makeProgramme (samples, rate, 9, 0.5f);
    Playback result { render (p, input, callSize), {} };
    result.meters = { p.outputMeter.truePeakMax.load(), p.outputMeter.momentaryLufs.load(), p.inputMeter.truePeakMax.load(),
                      p.inputMeter.shortTermLufs.load() };
    return result;
}

int countMismatches (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& want, const std::string& what)
{
    // The increment sits behind the &&, so it runs only for samples that differ. The first three
    // are printed and the rest just counted: five mismatches give three messages and a return
    // value of 5. Both buffers need two channels, and got must be at least as long as want.
    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < want.getNumSamples(); ++i)
            if (got.getSample (ch, i) != want.getSample (ch, i) && mismatches++ < 3)
                ADD_FAILURE() << what << ": ch " << ch << " sample " << i << ": " << got.getSample (ch, i) << " against " << want.getSample (ch, i);
    return mismatches;
}
} // namespace

TEST (PrepareAgain, PlaysAsAFreshInstanceAfterEveryChange)
{
    // A host prepares again at another rate or block size, or after releasing: whatever played
    // before must leave nothing behind. The output and the meters after the new prepare must be
    // a fresh instance's, prepared the same way with the same settings, bit for bit.
    struct Step
    {
        double rate;
        int announced;
        // Read from the second step only; in the first it has no effect.
        bool releaseFirst;
    };
    struct Case
    {
        const char* name;
        Step first, second;
    };
    const Case cases[] = {
        { "44.1 kHz to 96 kHz", { 44100.0, 512, false }, { 96000.0, 512, false } },
        { "96 kHz to 44.1 kHz", { 96000.0, 512, false }, { 44100.0, 512, false } },
        { "smaller blocks", { 48000.0, 512, false }, { 48000.0, 64, false } },
        { "larger blocks", { 48000.0, 512, false }, { 48000.0, 8192, false } },
        { "released, same again", { 48000.0, 512, false }, { 48000.0, 512, true } },
        { "released, 192 kHz", { 44100.0, 256, false }, { 192000.0, 1024, true } },
    };
    for (const auto& c : cases)
        for (const bool working : { false, true })
        {
            const std::string what = std::string (c.name) + (working ? ", every module working" : ", defaults");
            KaldraMasterProcessor reused;
            if (working)
                everythingWorking (reused);
            reused.prepareToPlay (c.first.rate, c.first.announced);
            // The result is dropped on purpose: this run is here to fill the processor's state
            // with audio that the next prepare must clear.
            play (reused, c.first.rate, (int) (c.first.rate * 0.6), c.first.announced);
            if (c.second.releaseFirst)
                reused.releaseResources();
            reused.prepareToPlay (c.second.rate, c.second.announced);
            const auto again = play (reused, c.second.rate, (int) (c.second.rate * 0.5), c.second.announced);

            KaldraMasterProcessor fresh;
            if (working)
                everythingWorking (fresh);
            fresh.prepareToPlay (c.second.rate, c.second.announced);
            const auto expected = play (fresh, c.second.rate, (int) (c.second.rate * 0.5), c.second.announced);

            EXPECT_EQ (reused.getLatencySamples(), fresh.getLatencySamples()) << what;
            // Two silent outputs would also match bit for bit, so the reference has to be audible
            // for the comparison to mean anything.
            EXPECT_GT (expected.audio.getMagnitude (0, expected.audio.getNumSamples()), 0.05f) << what;
            EXPECT_EQ (countMismatches (again.audio, expected.audio, what), 0) << what;
            EXPECT_EQ (again.meters, expected.meters) << what;
        }
}

TEST (PrepareAgain, CallsLongerThanAnnouncedArePlayedInPieces)
{
    // A host may call with more samples than it announced. The call must be played as the
    // announced size would have played it, with nothing written past the processor's buffers.
    const double rate = 48000.0;
    const auto input = makeProgramme (40000, rate, 4, 0.5f);
    // The reference is rendered once per announced size, with calls of exactly that size.
    for (int announced : { 32, 64, 500 })
    {
        KaldraMasterProcessor expectedProcessor;
        everythingWorking (expectedProcessor);
        expectedProcessor.prepareToPlay (rate, announced);
        const auto expected = render (expectedProcessor, input, announced);

        // None of these need divide evenly: 4096 against 500 is eight full pieces and 96 left
        // over, and announced + 1 leaves a single sample.
        for (int callSize : { 4096, 10000, announced + 1 })
        {
            KaldraMasterProcessor p;
            everythingWorking (p);
            p.prepareToPlay (rate, announced);
            const auto out = render (p, input, callSize);
            const std::string what = "announced " + std::to_string (announced) + ", calls of " + std::to_string (callSize);
            EXPECT_EQ (countMismatches (out, expected, what), 0) << what;
        }
    }
}
