#pragma once

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

namespace kaldra
{
struct GenreTarget;

/** One factory preset: a partial parameter set applied over the defaults. */
struct Preset
{
    /** Program name shown by hosts and the preset box. */
    juce::String name;
    /** (parameter ID, plain value) in the order they are applied; bools 0 or 1, choices the item index. */
    std::vector<std::pair<juce::String, float>> values;
    /** Heading in the preset box; empty for "Default". */
    juce::String group;

    /** Appends one (ID, plain value) pair. */
    void addValue (const juce::String& parameterId, float plainValue);
};

/** One row of the recipe table the "Where it plays" and "Genre" presets are built from. */
struct PresetRecipe
{
    const char* name;
    const char* group;
    float targetLufs, ceilingDb, lowCutHz, lowShelfDb, lowMidDb, presenceDb, highShelfDb, presenceDynamicDb,
        resonanceAmount;
    float lowEndPunch, lowEndSustain, lowEndSubDb, lowEndHarmonics, attackLow, attackMid, attackHigh, dynamicsRatio;
    int vintageModel;
    float vintageThresholdDb, vintageRatio, tapeDrive;
    int tapeSpeed;
    float tapeHigh, exciterAir;
    float monoBelowHz, midWidth, highWidth, clipDepth, clipSoftness;
    int limiterMode;
    float limiterReleaseMs;
};

/** The fourteen recipes, in program order (programs 15 to 28). */
extern const PresetRecipe presetRecipes[14];

/** A preset from one recipe row; name and group come from the row. */
Preset presetFromRecipe (const PresetRecipe& recipe);
/** A fixed reading of a genre target that never looks at audio; the group is left empty. */
Preset presetFromTarget (const GenreTarget& target);
/** Builds the 29 factory presets in program order. */
std::vector<Preset> buildPresets();
/** The read-only factory presets; the first call from any thread builds them. */
const std::vector<Preset>& getPresets();
} // namespace kaldra
