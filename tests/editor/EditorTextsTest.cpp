/*
 * Checks the editor's text builders as plain functions of their arguments, without an editor or a
 * processor. The streaming, level match and link tests walk a table of inputs and expected
 * strings, and the target name test compares single calls. The strings are compared whole, so
 * spacing, signs and rounding to a tenth of a decibel are part of what is fixed. The rows sit on
 * the edges where the wording switches.
 */
#include "editor/EditorTexts.h"

#include <gtest/gtest.h>
#include <limits>

using namespace kaldra;

namespace
{
// With service 0 the loudness decides the text and the gain is ignored; with another service it is
// the other way round.
struct StreamingCase
{
    int service;
    float integrated, gain;
    const char* expected;
};

TEST (EditorTexts, StreamingLineFollowsServiceLoudnessAndGain)
{
    // For service 0 the loudness is compared with -14: -9 gives 5.0 dB, and -6.26 gives 7.74,
    // shown as 7.7 whatever the gain. At -14 or below, or for NaN, the prompt stays. For a chosen
    // service a gain of -0.05 or NaN counts as no change, while 0.1 is already shown.
    const StreamingCase cases[] = {
        { 0, -100.0f, 0.0f, "Pick a service to hear how it will play." },
        { 0, -14.0f, 0.0f, "Pick a service to hear how it will play." },
        { 0, -9.0f, 0.0f, "Spotify and YouTube would turn this down about 5.0 dB." },
        { 0, -13.94f, 0.0f, "Spotify and YouTube would turn this down about 0.1 dB." },
        { 0, -6.26f, -3.0f, "Spotify and YouTube would turn this down about 7.7 dB." },
        { 0, std::numeric_limits<float>::quiet_NaN(), 0.0f, "Pick a service to hear how it will play." },
        { 2, -9.0f, -0.05f, "Apple Music plays it as it is." },
        { 2, -9.0f, 0.0f, "Apple Music plays it as it is." },
        { 2, -9.0f, 2.34f, "Apple Music turns it up 2.3 dB." },
        { 2, -9.0f, -5.0f, "Apple Music turns it down 5.0 dB." },
        { 2, -9.0f, 0.1f, "Apple Music turns it up 0.1 dB." },
        { 2, -9.0f, std::numeric_limits<float>::quiet_NaN(), "Apple Music plays it as it is." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EditorTexts::streamingLine (c.service, "Apple Music", c.integrated, c.gain), juce::String (c.expected))
            << "service " << c.service << " L " << c.integrated << " g " << c.gain;
}

struct LevelMatchCase
{
    bool on;
    float gain;
    const char* expected;
};

TEST (EditorTexts, LevelMatchTextShowsSignedGainFromATenthOfADecibel)
{
    // A gain of 0.05 keeps the plain caption and 0.1 is the first one shown. With matching off the
    // gain does not matter.
    const LevelMatchCase cases[] = {
        { true, 0.05f, "Level Match" },
        { true, 0.1f, "Matched +0.1 dB" },
        { true, -0.1f, "Matched -0.1 dB" },
        { true, -3.2f, "Matched -3.2 dB" },
        { true, 1.5f, "Matched +1.5 dB" },
        { false, -3.2f, "Level Match" },
        { true, 0.0f, "Level Match" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EditorTexts::levelMatchText (c.on, c.gain), juce::String (c.expected)) << c.on << " " << c.gain;
}

struct LinkCase
{
    // Names as they arrive, possibly repeated. The line keeps the first occurrence and the
    // original order.
    juce::StringArray names;
    int key, scale;
    const char* expected;
};

TEST (EditorTexts, LinkLineListsEachMemberOnceWithTheSharedKey)
{
    // Keys count semitones from C, so 9 is A and 11 is B. A key of -1 drops key and scale
    // together, even with a scale given. Key 12 has no name, but its scale is still written.
    // Duplicates are matched by case: "orvane" and "Orvane" both stay.
    const LinkCase cases[] = {
        { {}, -1, -1, "ORVANE LINK  -  no other Orvane plugins in this session" },
        { { "Orvane Mastering", "Orvane Bass", "Orvane Mastering" }, -1, 2, "ORVANE LINK  -  Orvane Mastering, Orvane Bass" },
        { { "B", "A" }, 9, 0, "ORVANE LINK  A Minor  -  B, A" },
        { { "x" }, 11, 4, "ORVANE LINK  B Chromatic  -  x" },
        // A scale outside the table leaves its name empty: three spaces before the hyphen.
        { {}, 3, 7, "ORVANE LINK  D#   -  no other Orvane plugins in this session" },
        { { "orvane", "Orvane" }, 0, 1, "ORVANE LINK  C Major  -  orvane, Orvane" },
        { {}, 12, 0, "ORVANE LINK   Minor  -  no other Orvane plugins in this session" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EditorTexts::linkLine (c.names, c.key, c.scale), juce::String (c.expected));
}

TEST (EditorTexts, TargetNameStopsAtTheFirstDoubleSpace)
{
    // Single spaces belong to the name, so only the two spaces before the loudness end it. A label
    // without a double space comes back whole.
    EXPECT_EQ (EditorTexts::targetNameFromLabel ("Peak-Time / Berlin  -8 LUFS"), "Peak-Time / Berlin");
    EXPECT_EQ (EditorTexts::targetNameFromLabel ("Captured reference (none yet)"), "Captured reference (none yet)");
    EXPECT_EQ (EditorTexts::targetNameFromLabel ("A B  C  D"), "A B");
    EXPECT_EQ (EditorTexts::targetNameFromLabel (""), "");
}
} // namespace
