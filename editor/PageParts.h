#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

#include "editor/ParameterControls.h"

namespace kaldra::pageParts
{
/** The control card's caption row: the top 18 px inside its 14 / 10 px margins. */
inline juce::Rectangle<int> captionRow (juce::Rectangle<int> controlArea) noexcept
{
    return controlArea.reduced (14, 10).removeFromTop (18);
}

/** The control card's row below the caption. */
inline juce::Rectangle<int> controlRow (juce::Rectangle<int> controlArea) noexcept
{
    auto row = controlArea.reduced (14, 10);
    row.removeFromTop (18);
    return row;
}

/** Colours a knob's arc in the page accent, shows it on the page and binds it. */
inline void addKnob (juce::Component& page, Knob& knob, juce::Colour accent,
                     juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID)
{
    knob.slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    knob.slider.repaint();
    knob.attach (tree, parameterID);
    page.addAndMakeVisible (knob);
}

/** A hold that keeps the larger of its decayed self and the new value. */
inline float holdLarger (float held, float value, float decay) noexcept
{
    return juce::jmax (held * decay, value);
}

/** Writes one value into a ring and moves on to the next slot. */
template <size_t N>
void pushRing (std::array<float, N>& ring, int& writeIndex, float value) noexcept
{
    ring[(size_t) juce::jlimit (0, (int) N - 1, writeIndex)] = value;
    writeIndex = (juce::jlimit (0, (int) N - 1, writeIndex) + 1) % (int) N;
}

/** A held amount in whole tenths, as its readout shows it; nothing (or NaN) is 0. */
inline int tenthsOf (float value) noexcept
{
    return value > 0.0f ? juce::roundToInt (juce::jmin (value, 99999.0f) * 10.0f) : 0;
}

/** One decimal from whole tenths: 14 reads "1.4". */
inline juce::String tenthsText (int tenths)
{
    return juce::String (tenths / 10) + "." + juce::String (tenths % 10);
}

/** What a readout last showed, so a refresh repaints it only when its text or colour changes. */
struct ShownReadout
{
    int tenths = 0;
    juce::Colour colour;

    /** Records the new look; true when it differs from what is shown. */
    bool update (int newTenths, juce::Colour newColour) noexcept
    {
        if (newTenths == tenths && newColour == colour)
            return false;
        tenths = newTenths;
        colour = newColour;
        return true;
    }
};

/** How a readout column looks: its caption, the big value and the note under it. */
struct ReadoutStyle
{
    const char* caption;
    float valueHeight;
    int valueRowHeight;
    const char* note;
    int noteLines;
};

/** Draws a caption row, the value and the note from the top of area. */
inline void paintReadout (juce::Graphics& g, juce::Rectangle<int> area, const ReadoutStyle& style,
                          const juce::String& value, juce::Colour valueColour, juce::Colour captionColour)
{
    if (area.isEmpty())
        return;
    g.setColour (captionColour);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (style.caption, area.removeFromTop (16), juce::Justification::centred, true);

    g.setColour (valueColour);
    g.setFont (juce::Font (style.valueHeight, juce::Font::bold));
    g.drawText (value, area.removeFromTop (style.valueRowHeight), juce::Justification::centred, true);

    g.setColour (captionColour);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawFittedText (style.note, area, juce::Justification::centredTop, style.noteLines);
}
} // namespace kaldra::pageParts
