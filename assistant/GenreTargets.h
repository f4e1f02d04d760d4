#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <vector>

namespace kaldra
{
/** One assistant target: loudness goal, octave balance and the module settings it implies. */
struct GenreTarget
{
    juce::String name;
    juce::String bpmRange;
    juce::String description;
    float targetLufs = -8.0f;
    float ceilingDbtp = -1.0f;
    float monoBelowHz = 120.0f;
    std::array<float, 10> tonalCurve {};
    float clipDepth = 0.0f;
    float clipSoftness = 0.0f;
    float lowEndPunch = 0.0f;
    float lowEndSustain = 0.0f;
    float lowEndHarmonics = 0.0f;
    float midWidth = 0.0f;
    float highWidth = 0.0f;
    float dynamicsRatio = 1.0f;
    float exciterAir = 0.0f;
    bool forVinyl = false;
};

/** The ten built-in targets; the list's size (10) is the index of the captured reference. */
const std::vector<GenreTarget>& getGenreTargets();

/** Index that stands for the captured reference wherever a target index is used. */
constexpr int capturedReferenceTargetIndex = 10;
} // namespace kaldra

namespace kaldra
{
/** The assistant's job state, as stored in the processor. */
namespace AssistantState
{
    constexpr int idle = 0;
    constexpr int capturingReference = 1;
    constexpr int listening = 2;
    constexpr int fineTuningLoudness = 3;
    constexpr int learningTrack = 4;
    constexpr int done = 5;
} // namespace AssistantState
} // namespace kaldra
