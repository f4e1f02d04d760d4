#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace kaldra
{
/** The texts the editor's timer builds from what the processor publishes. Pure functions, so
    every rule can be checked without a window. */
namespace EditorTexts
{
    /** "C" .. "B" for 0..11; empty outside. */
    juce::String keyName (int key);
    /** "Minor", "Major", "Minor Pent", "Major Pent", "Chromatic" for 0..4; empty outside. */
    juce::String scaleName (int scale);

    /** The link line: the shared key and scale (when the key is 0 or more) and the other
        instances' names, each listed once, in their order. */
    juce::String linkLine (const juce::StringArray& memberNames, int sharedKey, int sharedScale);

    /** The streaming preview line for service value `service` (0 = preview off; 1..6 select
        serviceName). integratedLufs matters only while the preview is off, gainDb only while on. */
    juce::String streamingLine (int service, const juce::String& serviceName, float integratedLufs, float gainDb);

    /** The Level Match button text: the matched gain while matching moves the level by 0.1 dB or more. */
    juce::String levelMatchText (bool levelMatchOn, float gainDb);

    /** A target label up to its first double space (its loudness follows there). */
    juce::String targetNameFromLabel (const juce::String& label);

    /** The status line after a reference file loaded, with its stored loudness. */
    juce::String referenceLoadedText (const juce::String& referenceName, float lufs);

    /** The "Why?" box's message: one "- " line per report line and the closing sentence. */
    juce::String assistantReportMessage (const juce::StringArray& lines);
} // namespace EditorTexts
} // namespace kaldra
