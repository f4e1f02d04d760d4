#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace kaldra
{
/** Thirty values, each with exactly two decimals, joined by "," without spaces. */
juce::String formatCurveList (const float (&values)[30]);

/** Reads exactly thirty finite comma-separated values into values and returns true;
    any other text leaves values untouched and returns false. */
bool parseCurveList (const juce::String& text, float (&values)[30]);

/** Largest state blob accepted: a real state is a few tens of kilobytes. */
constexpr int maxStateBlobBytes = 4 * 1024 * 1024;

/** Unpacks and parses a "VC2!" state blob. Returns nullptr for anything malformed or hostile:
    too short or too large, wrong magic, zero length, invalid UTF-8, a document type declaration,
    an unknown entity, deeper nesting or more elements or attributes than a state can hold,
    or text that is not well-formed XML. */
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
} // namespace kaldra
