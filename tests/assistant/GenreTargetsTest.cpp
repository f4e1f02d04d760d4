/*
 * Pins the ten built-in mastering targets and the extra index 10, which stands for a captured
 * reference. The table from getGenreTargets is compared row by row, then the processor's label,
 * description and curve getters are read before and after a capture is faked by writing the
 * assistant fields. Finally getAssistantTarget is asked to build a target from a captured
 * loudness. A target's position is its identity here, so reordering the table breaks these tests.
 */
#include "engine/KaldraMasterProcessor.h"
#include <gtest/gtest.h>

using kaldra::KaldraMasterProcessor;

TEST (GenreTargets, TenTargetsWithTheirFixedValues)
{
    const auto& t = kaldra::getGenreTargets();
    // Fatal on purpose: the loop below indexes 0 to 9 without a further check.
    ASSERT_EQ (t.size(), 10u);
    const struct
    {
        const char* name;
        float lufs;
        float mono;
        float ratio;
        bool vinyl;
    } rows[] = {
        { "Peak-Time / Berlin", -8, 120, 1.5f, false },
        { "Hard / Industrial", -7, 130, 2.0f, false },
        { "Hypnotic / Raw Groove", -9, 120, 1.4f, false },
        { "Melodic Techno", -9, 110, 1.4f, false },
        { "Minimal", -10, 120, 1.3f, false },
        { "Dub Techno", -11, 100, 1.25f, false },
        { "Acid Techno", -8, 120, 1.6f, false },
        { "Detroit / Machine Funk", -10, 120, 1.4f, false },
        { "Vinyl Pre-Master", -11, 150, 1.4f, true },
        { "Streaming Version", -14, 120, 1.4f, false },
    };
    for (size_t i = 0; i < 10; ++i)
    {
        // Rows are matched by index, and floats by exact equality, since both sides should come
        // from the same decimal values.
        EXPECT_EQ (t[i].name, juce::String (rows[i].name));
        EXPECT_EQ (t[i].targetLufs, rows[i].lufs) << i;
        EXPECT_EQ (t[i].monoBelowHz, rows[i].mono) << i;
        EXPECT_EQ (t[i].dynamicsRatio, rows[i].ratio) << i;
        EXPECT_EQ (t[i].forVinyl, rows[i].vinyl) << i;
        EXPECT_EQ (t[i].ceilingDbtp, -1.0f) << i;
        EXPECT_EQ (t[i].tonalCurve[5], 0.0f) << "curves are relative to the 1 kHz octave";
    }
    EXPECT_EQ (t[9].tonalCurve, (std::array<float, 10> { 4, 7, 5, 2, 0.5f, 0, -2, -4.5f, -8, -14 }));
}

TEST (GenreTargets, LabelsAndDescriptions)
{
    KaldraMasterProcessor p;
    EXPECT_EQ (p.getTargetLabel (9), juce::String ("Streaming Version  -14 LUFS"));
    EXPECT_EQ (p.getTargetLabel (5), juce::String ("Dub Techno  -11 LUFS"));
    EXPECT_EQ (p.getTargetLabel (0), juce::String ("Peak-Time / Berlin  -8 LUFS"));
    EXPECT_EQ (p.getTargetDescription (8),
               juce::String ("any  |  For the cutting engineer: mono below 150 Hz, no clipping, rumble filtered, calm top end."));
    // Without a capture, 10 and the out-of-range -1 share the placeholder label, and the curve at
    // 10 falls back to that of the first target.
    EXPECT_EQ (p.getTargetLabel (10), juce::String ("Captured reference (none yet)"));
    EXPECT_EQ (p.getTargetLabel (-1), juce::String ("Captured reference (none yet)"));
    EXPECT_EQ (p.getTargetDescription (10),
               juce::String ("Play a finished commercial techno track through the plugin and press Capture Ref first."));
    EXPECT_EQ (p.getTargetCurve (10), kaldra::getGenreTargets()[0].tonalCurve);

    // The flag decides whether index 10 shows the captured values. The label prints one decimal
    // here, unlike the whole numbers of the fixed targets.
    p.assistant.hasCapturedReference = true;
    p.assistant.capturedReferenceLufs = -7.5f;
    for (int i = 0; i < 10; ++i)
        p.assistant.capturedReferenceCurve[i] = (float) i;
    EXPECT_EQ (p.getTargetLabel (10), juce::String ("Captured reference  -7.5 LUFS"));
    EXPECT_EQ (p.getTargetDescription (10), juce::String ("Matches the loudness and tonal balance of the reference track you captured."));
    EXPECT_EQ (p.getTargetCurve (10)[9], 9.0f);
}

TEST (GenreTargets, CapturedReferencePseudoTarget)
{
    const struct
    {
        float lufs;
        // The rows fit a depth of 0.75 per LU above -11, held within 0 to 3: -9 gives 2 * 0.75 =
        // 1.5, -4 would give 5.25 and stops at 3, and -20 stops at 0.
        float clipDepth;
    } cases[] = { { -4, 3 }, { -11, 0 }, { -20, 0 }, { -9, 1.5f } };
    for (auto c : cases)
    {
        KaldraMasterProcessor p;
        // Selecting index 10 is enough: hasCapturedReference stays unset, and the target is still
        // built from the captured loudness.
        p.assistant.assistantTarget = 10;
        p.assistant.capturedReferenceLufs = c.lufs;
        const auto t = p.getAssistantTarget();
        EXPECT_EQ (t.name, juce::String ("Captured reference"));
        EXPECT_EQ (t.targetLufs, c.lufs);
        EXPECT_FLOAT_EQ (t.clipDepth, c.clipDepth) << c.lufs;
        EXPECT_EQ (t.clipSoftness, 30.0f);
        EXPECT_EQ (t.monoBelowHz, 120.0f);
        EXPECT_FALSE (t.forVinyl);
    }
}
