// Writes each display at its default size for people to look at; nothing here is compared.
#include "DisplayProbe.h"
#include "editor/displays/ClipDisplay.h"
#include "editor/displays/CompDisplay.h"
#include "editor/displays/GainReductionHistory.h"
#include "editor/displays/MatchDisplay.h"
#include "editor/displays/ReferenceStrip.h"
#include "editor/displays/ResonanceDisplay.h"
#include "editor/displays/TapeDisplay.h"
#include "editor/displays/TonalBalanceDisplay.h"
#include "engine/Parameters.h"

#include <cmath>
#include <cstdlib>

using namespace kaldra;
using namespace kaldra::testing;

namespace
{
// Paints the display and saves it as a PNG in the directory named by a compile-time macro. A
// failed ASSERT returns from this helper alone, so the calling test is marked as failed but
// carries on.
void writeScreenshot (juce::Component& display, int w, int h, const juce::String& name)
{
    const auto image = paintAt (display, w, h);
    const juce::File file (juce::String (ORVANE_SCREENSHOT_DIR) + "/display-" + name + ".png");
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that exists, so without the delete a second run would put
    // its PNG after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// GoogleTest builds a new fixture for each test, so parameters and state set by one screenshot do
// not leak into the next.
struct DisplayScreenshots : ::testing::Test
{
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running. The processor member is already
        // constructed by then.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";
    }
    KaldraMasterProcessor processor;
};
} // namespace

TEST_F (DisplayScreenshots, GainReductionHistory)
{
    GainReductionHistory display;
    display.ceilingDb = -0.3f;
    for (int i = 0; i < 300; ++i)
    {
        // Runs of 40 entries alternate: 0 to 39 are quiet, 40 to 79 are a burst, and so on. In a
        // burst the output swings between -0.7 and -0.1 dB, on both sides of the -0.3 dB ceiling,
        // while the reduction moves between 2 and 10 dB.
        const bool burst = (i / 40) % 2 == 1;
        display.outputDb[(size_t) i] = burst ? -0.4f - 0.3f * std::sin ((float) i) : -14.0f + 3.0f * std::sin (0.3f * (float) i);
        display.gainReductionDb[(size_t) i] = burst ? 6.0f + 4.0f * std::sin (0.2f * (float) i) : 0.5f;
    }
    writeScreenshot (display, 860, 448, "history");
}

TEST_F (DisplayScreenshots, Clip)
{
    setParameter (processor, ParamID::clipDrive, 4.0f);
    setParameter (processor, ParamID::clipCeiling, -1.0f);
    setParameter (processor, ParamID::clipSoft, 60.0f);
    ClipDisplay display;
    display.processor = &processor;
    for (int i = 0; i < 240; ++i)
        display.history[(size_t) i] = 2.4f + 2.2f * std::sin (0.09f * (float) i);
    display.writeIndex = 31;
    writeScreenshot (display, 860, 448, "clip");
}

TEST_F (DisplayScreenshots, Match)
{
    {
        // The curves and their flags are written under one lock, so code that reads them under the
        // same lock sees them together. The block ends before the gains are published and the
        // parameters set, so the lock is not held during those calls.
        const juce::ScopedLock lock (processor.extraStateLock);
        for (int i = 0; i < 30; ++i)
        {
            processor.assistant.matchReference[i] = -20.0f + 5.0f * std::sin (0.35f * (float) i);
            processor.assistant.matchSource[i] = -24.0f + 4.0f * std::cos (0.28f * (float) i);
        }
        processor.assistant.hasMatchReference = processor.assistant.hasMatchSource = true;
    }
    float gains[15];
    for (int k = 0; k < 15; ++k)
        gains[k] = 6.0f * std::sin (0.8f * (float) k);
    processor.chain.matchEq.publishGains (gains);
    setParameter (processor, ParamID::matchOn, 1.0f);
    setParameter (processor, ParamID::matchAmount, 80.0f);
    MatchDisplay display { &processor };
    writeScreenshot (display, 860, 448, "match");
}

TEST_F (DisplayScreenshots, Resonance)
{
    setParameter (processor, ParamID::resLo, 150.0f);
    setParameter (processor, ParamID::resHi, 9000.0f);
    ResonanceDisplay display { &processor };
    std::vector<float> left ((size_t) SpectrumAnalyser::fftSize), right ((size_t) SpectrumAnalyser::fftSize);
    // A fixed seed gives the same noise on every run.
    juce::Random rng (11);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double t = (double) i / 44100.0;
        const float tones = 0.3f * (float) (std::sin (2 * juce::MathConstants<double>::pi * 320.0 * t) + 0.5 * std::sin (2 * juce::MathConstants<double>::pi * 2500.0 * t));
        // Both channels carry the same tones, but each draws its own noise, so they differ
        // slightly.
        left[i] = tones + 0.05f * (rng.nextFloat() * 2.0f - 1.0f);
        right[i] = tones + 0.05f * (rng.nextFloat() * 2.0f - 1.0f);
    }
    for (int u = 0; u < 8; ++u)
        display.analyser.analyse (left.data(), right.data());
    // The first two cuts sit on the two tones of the signal; the third has no tone under it. All
    // three lie inside the 150 Hz to 9 kHz range set above.
    const struct
    {
        float hz, db;
    } cuts[] = { { 320.0f, 9.0f }, { 2500.0f, 5.0f }, { 6000.0f, 3.0f } };
    for (int i = 0; i < 96; ++i)
        for (const auto& c : cuts)
        {
            // Distance is measured in octaves, so each cut is a bell of equal width on a
            // logarithmic axis. At 0.1 octave from its centre the 9 dB cut is down to 9 * exp
            // (-0.4), about 6 dB. Where bells overlap the deeper one wins; they do not add up.
            const float octaves = std::log2 (ResonanceDisplay::cutBinHz (i) / c.hz);
            display.cuts[(size_t) i] = juce::jmax (display.cuts[(size_t) i], c.db * std::exp (-octaves * octaves * 40.0f));
        }
    writeScreenshot (display, 860, 448, "resonance");
}

TEST_F (DisplayScreenshots, Tape)
{
    setParameter (processor, ParamID::tapeSpeed, 1.0f);
    setParameter (processor, ParamID::tapeDrive, 60.0f);
    setParameter (processor, ParamID::tapeBump, 80.0f);
    TapeDisplay display { &processor };
    display.heldLevel = 0.6f;
    writeScreenshot (display, 860, 448, "tape");
}

TEST_F (DisplayScreenshots, Compressor)
{
    setParameter (processor, ParamID::vcMode, 2.0f);
    setParameter (processor, ParamID::vcThresh, -20.0f);
    setParameter (processor, ParamID::vcRatio, 4.0f);
    CompDisplay display;
    display.processor = &processor;
    for (int i = 0; i < 300; ++i)
        display.history[(size_t) i] = juce::jmax (0.0f, 4.0f + 4.0f * std::sin (0.07f * (float) i));
    writeScreenshot (display, 860, 448, "compressor");
}

TEST_F (DisplayScreenshots, TonalBalance)
{
    TonalBalanceDisplay display { &processor };
    // Label and curve are both taken from index 0, so the name shown belongs to the target drawn.
    display.targetName = processor.getTargetLabel (0);
    const auto target = processor.getTargetCurve (0);
    const float deviation[10] = { 1.5f, 0.5f, -1.0f, 0.5f, -0.5f, 0.0f, 0.5f, 2.0f, 5.5f, 1.0f };
    // Turns decibels into power, so the level of each octave is its target plus the deviation, all
    // lowered by 20 dB. With a target of 0 and a deviation of 1.5 this is 10 to the power -1.85,
    // about 0.014.
    for (int k = 0; k < 10; ++k)
        display.octavePower[k] = std::pow (10.0, (target[(size_t) k] + deviation[k] - 20.0) / 10.0);
    display.hasData = true;
    writeScreenshot (display, 860, 656, "tonal-balance");
}

TEST_F (DisplayScreenshots, ReferenceStrip)
{
    processor.referenceTrack.hasReferenceTrack.store (true);
    processor.referenceTrack.referenceName = "Warehouse reference.wav";
    processor.referenceTrack.referenceOverview.resize (400);
    // The two sines can take the sum down to -0.05, so the limit is needed to keep the overview
    // from going negative.
    for (int i = 0; i < 400; ++i)
        processor.referenceTrack.referenceOverview[(size_t) i] = juce::jlimit (0.0f, 1.0f, 0.35f + 0.3f * std::sin (0.045f * (float) i) + 0.1f * std::sin (1.3f * (float) i));
    processor.referenceTrack.referencePlayPosition.store (0.42f);
    ReferenceStrip display { &processor };
    writeScreenshot (display, 162, 28, "strip");
}
