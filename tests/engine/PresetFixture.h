/*
 * Holds the expected factory presets as plain constant tables, so that code comparing against them
 * has a source independent of the presets themselves. The program number ties the tables together:
 * the name table is indexed by it, while the others carry it in their first field. Programs 1 to
 * 10 are described by targets, 11 to 14 by explicit parameter lists and 15 to 28 by recipes;
 * program 0 has a name row only. The variables are inline, so several source files can include the
 * header and share one copy.
 */
#pragma once

// The factory preset tables as the product defines them, written out by hand (not taken from the preset code).

#include <vector>

namespace presetfixture
{
// Rows carry no number of their own, so inserting or moving one renumbers each program after it
// and breaks the link to the other tables.
struct NameRow
{
    const char* name;
    // Programs of one group sit next to each other: 1 to 10, 11 to 14, 15 to 19 and 20 to 28.
    const char* group;
};

// Program index = row index.
inline const NameRow programs[29] = {
    { "Default", "" },
    { "Peak-Time / Berlin", "Techno targets" },
    { "Hard / Industrial", "Techno targets" },
    { "Hypnotic / Raw Groove", "Techno targets" },
    { "Melodic Techno", "Techno targets" },
    { "Minimal", "Techno targets" },
    { "Dub Techno", "Techno targets" },
    { "Acid Techno", "Techno targets" },
    { "Detroit / Machine Funk", "Techno targets" },
    { "Vinyl Pre-Master", "Techno targets" },
    { "Streaming Version", "Techno targets" },
    { "Kick Punch Only", "Fixes" },
    { "Club Low-End Fix (mono + tight)", "Fixes" },
    { "Clip + Limit (loud, transparent)", "Fixes" },
    { "Transparent Limiter Only", "Fixes" },
    { "Studio (clean reference)", "Where it plays" },
    { "Club (big system)", "Where it plays" },
    { "Festival (outdoor, loudest)", "Where it plays" },
    { "Radio (broadcast, small speakers)", "Where it plays" },
    { "Stereo (home hi-fi, headphones)", "Where it plays" },
    { "Hypnotic Techno", "Genre" },
    { "Dark Techno", "Genre" },
    { "Minimal Techno", "Genre" },
    { "Raw Techno", "Genre" },
    { "Peak Time Techno", "Genre" },
    { "Hard Techno", "Genre" },
    { "Dark Driving Techno", "Genre" },
    { "Groove Techno", "Genre" },
    { "Deep Techno", "Genre" },
};

// One parameter id with its expected value. Ids ending in _on are switches and hold 0 or 1 here.
struct FixValue
{
    const char* id;
    float value;
};

struct Fix
{
    int program;
    // Lists differ in length, from 6 entries for program 11 to 13 for program 12. A parameter that
    // is not listed has no expectation stated here.
    std::vector<FixValue> values;
};

// The array takes its length from its rows, so loop over it rather than assuming a count.
inline const Fix fixes[] = {
    { 11, { { "eq_on", 0 }, { "le_on", 1 }, { "le_punch", 40 }, { "le_sustain", -20 }, { "max_on", 1 }, { "max_threshold", 0 } } },
    { 12, { { "eq_on", 1 }, { "eq1_on", 1 }, { "eq1_freq", 25 }, { "eq3_gain", -1.5f }, { "eq3_freq", 220 }, { "le_on", 1 }, { "le_punch", 15 }, { "le_sustain", -25 }, { "img_on", 1 }, { "img_mono_on", 1 }, { "img_mono_freq", 130 }, { "max_on", 1 }, { "max_threshold", -2 } } },
    { 13, { { "eq_on", 0 }, { "clip_on", 1 }, { "clip_drive", 0 }, { "clip_ceiling", 0.5f }, { "clip_soft", 25 }, { "max_on", 1 }, { "max_threshold", -5 }, { "max_ceiling", -1 }, { "max_release", 60 } } },
    { 14, { { "eq_on", 0 }, { "max_on", 1 }, { "max_threshold", -3 }, { "max_ceiling", -1 }, { "max_release", 200 }, { "max_mode", 0 }, { "max_truepeak", 1 } } },
};

// The fourteen recipes, programs 15 to 28.
struct Recipe
{
    // The rows below are filled by position, so the field order here is part of the data. Most
    // fields are float, and swapping two of them would still compile while silently moving numbers
    // to the wrong setting.
    int program;
    float lufs, ceiling, lowCut, lowShelf, lowMid, presence, highShelf, presenceDyn, resonance;
    float punch, sustain, sub, harmonics, attackLow, attackMid, attackHigh, ratio;
    // Ranges from -1 to 2 in the table. The two rows with -1, programs 15 and 22, also have a
    // vcThreshold of 0, whereas the others lie between -18 and -22.
    int vcModel;
    float vcThreshold, vcRatio, tapeDrive;
    // Where tapeDrive is 0 (programs 15, 16, 18 and 22), the rows all hold speed 1 and tapeHigh 0.
    int tapeSpeed;
    float tapeHigh, air;
    float mono, midWidth, highWidth, clipDepth, clipSoft;
    int limiterMode;
    float limiterRelease;
};

// To read a row, count along the struct: program 16 starts with lufs -8, ceiling -1, lowCut 28 and
// lowShelf 0.5, and ends with clipDepth 2, clipSoft 30, limiterMode 1 and limiterRelease 60.
// Program 18 is the one row whose ceiling is not -1.
inline const Recipe recipes[14] = {
    { 15, -12, -1, 20, 0, 0, 0, 0, 0, 20, 5, 0, 0, 0, 0, 0, 0, 1.2f, -1, 0, 2, 0, 1, 0, 0, 100, 0, 0, 0, 50, 3, 150 },
    { 16, -8, -1, 28, 0.5f, -1, 0, -0.5f, -2, 35, 20, -15, 0, 10, 10, 0, 0, 1.5f, 0, -20, 2, 0, 1, 0, 5, 130, 5, 10, 2, 30, 1, 60 },
    { 17, -7, -1, 32, 0, -1.5f, 0.5f, -1, -3, 45, 30, -25, 0, 15, 20, 10, 0, 1.7f, 0, -20, 2.5f, 20, 2, 30, 0, 150, 0, 5, 3, 20, 2, 50 },
    { 18, -12, -1.5f, 35, -1, -1, 1, 0.5f, -2, 30, 10, -10, -1, 35, 0, 0, 0, 1.6f, 0, -22, 2.5f, 0, 1, 0, 8, 150, -10, 0, 0, 50, 4, 120 },
    { 19, -11, -1, 22, 0.5f, 0, 0, 1, 0, 20, 5, 5, 0.5f, 5, 0, 0, 0, 1.3f, 1, -18, 1.8f, 20, 2, 20, 10, 90, 15, 30, 0, 50, 3, 150 },
    { 20, -9, -1, 24, 0.5f, -0.5f, 0, -0.5f, 0, 25, 15, 0, 0, 5, 0, 0, 0, 1.4f, 1, -18, 2, 25, 1, 40, 0, 120, 5, 12, 1.5f, 40, 4, 140 },
    { 21, -8.5f, -1, 24, 1, -0.5f, -0.5f, -1.5f, 0, 30, 15, 5, 0.5f, 15, 0, 0, 0, 1.5f, 0, -20, 2, 40, 0, 60, 0, 120, 0, 5, 1.5f, 35, 0, 90 },
    { 22, -10, -1, 24, 0, -1, 0, 0.5f, 0, 20, 25, -20, 0, 5, 10, 10, 20, 1.3f, -1, 0, 2, 0, 1, 0, 8, 120, 5, 10, 1, 50, 3, 120 },
    { 23, -8, -1, 26, 0.5f, 0, 1, 0, -2, 30, 20, -5, 0, 20, 10, 10, 0, 1.6f, 0, -20, 3, 60, 1, 30, 0, 120, 0, 8, 2.5f, 15, 5, 60 },
    { 24, -8, -1, 26, 0.5f, -1, 0, 0.5f, -2, 30, 20, -10, 0, 10, 10, 0, 0, 1.5f, 0, -20, 2, 15, 2, 20, 10, 120, 5, 10, 2, 30, 1, 60 },
    { 25, -7, -1, 30, 0, -1, 0.5f, 0, -3, 40, 30, -15, 0, 20, 15, 10, 0, 2, 0, -22, 3, 30, 1, 30, 10, 130, 0, 10, 3, 15, 2, 50 },
    { 26, -8, -1, 26, 1, -1, 0, -1, -2, 30, 25, -5, 0.5f, 15, 15, 5, 0, 1.6f, 0, -20, 2.5f, 45, 0, 50, 0, 125, 0, 8, 2, 25, 1, 70 },
    { 27, -9.5f, -1, 24, 0.5f, -0.5f, 0.5f, 0.5f, 0, 20, 10, 0, 0, 10, 5, 15, 10, 1.3f, 2, -18, 1.8f, 20, 1, 30, 5, 115, 8, 15, 1, 45, 3, 110 },
    { 28, -10.5f, -1, 22, 1, 0, -0.5f, -0.5f, 0, 20, 5, 10, 1, 5, 0, 0, 0, 1.3f, 1, -18, 1.8f, 30, 1, 45, 0, 100, 10, 20, 0, 60, 4, 160 },
};

// The ten genre targets, programs 1 to 10 (ceiling -1 dBTP in all).
struct Target
{
    int program;
    // The order is not that of Recipe: mono comes right after lufs and ratio near the end, so
    // values cannot be copied across by position.
    float lufs, mono, clipDepth, clipSoft, punch, sustain, harmonics, midWidth, highWidth, ratio, air;
    // True for program 9 alone, which also has the highest mono value, 150.
    bool vinyl;
};

// Program 1 reads as lufs -8, mono 120, clipDepth 2, clipSoft 30, punch 20, sustain -10. Program 7
// repeats it except for ratio, 1.6 against 1.5, and air, 0 against 10.
inline const Target targets[10] = {
    { 1, -8, 120, 2, 30, 20, -10, 10, 5, 10, 1.5f, 10, false },
    { 2, -7, 130, 3, 15, 30, -15, 20, 0, 10, 2, 15, false },
    { 3, -9, 120, 1.5f, 40, 15, 0, 5, 5, 12, 1.4f, 0, false },
    { 4, -9, 110, 1, 50, 10, 10, 5, 8, 20, 1.4f, 10, false },
    { 5, -10, 120, 1, 50, 25, -20, 5, 5, 10, 1.3f, 5, false },
    { 6, -11, 100, 0, 60, 0, 15, 0, 10, 20, 1.25f, 0, false },
    { 7, -8, 120, 2, 30, 20, -10, 10, 5, 10, 1.6f, 0, false },
    { 8, -10, 120, 1, 50, 10, 0, 10, 8, 12, 1.4f, 15, false },
    { 9, -11, 150, 0, 60, 0, 0, 0, 0, 5, 1.4f, 0, true },
    { 10, -14, 120, 0.5f, 50, 15, 0, 10, 5, 10, 1.4f, 5, false },
};
} // namespace presetfixture
