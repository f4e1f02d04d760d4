/*
 * Turns key numbers, loudness values, gains and names into the short texts the editor shows. Each
 * function works from its arguments and fixed tables alone, so the caller decides when to refresh
 * a text. Numbers are printed with one decimal.
 */
#include "editor/EditorTexts.h"

#include <cmath>

namespace kaldra::EditorTexts
{
namespace
{
    const char* const keyNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const char* const scaleNames[] = { "Minor", "Major", "Minor Pent", "Major Pent", "Chromatic" };

    juce::String oneDecimal (float value) { return juce::String (value, 1); }
} // namespace

juce::String keyName (int key)
{
    return juce::isPositiveAndBelow (key, (int) std::size (keyNames)) ? juce::String (keyNames[key]) : juce::String();
}

juce::String scaleName (int scale)
{
    return juce::isPositiveAndBelow (scale, (int) std::size (scaleNames)) ? juce::String (scaleNames[scale]) : juce::String();
}

juce::String linkLine (const juce::StringArray& memberNames, int sharedKey, int sharedScale)
{
    juce::StringArray names;
    // The comparison is case-sensitive, so names that differ only in case are both listed.
    for (const auto& name : memberNames)
        names.addIfNotAlreadyThere (name, false);

    juce::String text ("ORVANE LINK");
    // A key of 9 with scale 0 adds "A Minor"; a negative key leaves this part out.
    if (sharedKey >= 0)
        text << "  " << keyName (sharedKey) << " " << scaleName (sharedScale);
    text << "  -  " << (names.isEmpty() ? juce::String ("no other Orvane plugins in this session") : names.joinIntoString (", "));
    return text;
}

juce::String streamingLine (int service, const juce::String& serviceName, float integratedLufs, float gainDb)
{
    if (service <= 0)
    {
        // With the preview off the comparison is against -14 LUFS: a master at -9.5 is reported as
        // turned down by 4.5 dB.
        if (integratedLufs > -70.0f && integratedLufs > -14.0f)
            return "Spotify and YouTube would turn this down about " + oneDecimal (integratedLufs + 14.0f) + " dB.";
        return "Pick a service to hear how it will play.";
    }

    // NaN lands here too: nothing measured is shown as "as it is".
    if (! (std::abs (gainDb) >= 0.1f))
        return serviceName + " plays it as it is.";
    // The wording carries the sign, so the number is printed without it: -3.2 gives "turns it down
    // 3.2 dB".
    return serviceName + (gainDb < 0.0f ? " turns it down " : " turns it up ") + oneDecimal (std::abs (gainDb)) + " dB.";
}

juce::String levelMatchText (bool levelMatchOn, float gainDb)
{
    // A NaN gain fails this test and gives the plain button text. Only a plus has to be added by
    // hand; a minus comes with the number.
    if (levelMatchOn && std::abs (gainDb) >= 0.1f)
        return "Matched " + juce::String (gainDb > 0.0f ? "+" : "") + oneDecimal (gainDb) + " dB";
    return "Level Match";
}

juce::String targetNameFromLabel (const juce::String& label)
{
    const int split = label.indexOf ("  ");
    return split < 0 ? label : label.substring (0, split);
}

juce::String referenceLoadedText (const juce::String& referenceName, float lufs)
{
    return "Reference loaded: " + referenceName + " (" + oneDecimal (lufs)
         + " LUFS). Press Reference to hear it; it is also the Match EQ's reference now.";
}

juce::String assistantReportMessage (const juce::StringArray& lines)
{
    // The join puts a dash only between lines, so the first one is written separately. An empty
    // list would still give a lone dash; the editor hides the "Why?" button in that case.
    return "- " + lines.joinIntoString ("\n- ") + "\n\nEvery move is a normal setting: change any of them by ear.";
}
} // namespace kaldra::EditorTexts
