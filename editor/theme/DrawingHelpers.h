#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra::theme
{
/** What the look-and-feel knows about one knob when it draws it. */
struct KnobStyle
{
    juce::Colour fillColour;
    float size = 0.74f;   /**< outer arc diameter over the shorter side of the bounds */
    bool bipolar = false; /**< value arc runs from centre, with a centre dot */
    float centre = 0.5f;  /**< travel position the bipolar arc starts from, 0..1 */
    bool enabled = true;
};

/** A rotary knob: a short cylinder seen slightly from above, with a value arc.
    Angles in radians, 0 at 12 o'clock, clockwise. */
void drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float sliderPos,
               float startAngle, float endAngle, const KnobStyle& style);

/** Builds the 256 x 256 grain image; always the same pixels. */
juce::Image createGrainTexture();

/** Tiles the shared grain image over an area at an opacity 0..1. */
void drawGrainTexture (juce::Graphics& g, juce::Rectangle<float> area, float opacity);

/** The raised dark body of buttons and combo boxes; a level below 1 draws it pressed in. */
void drawControlBody (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float level);

/** The light card that frames displays and panels. */
void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);
} // namespace kaldra::theme

namespace kaldra
{
/** A card's small upper-case caption, centred in the area. */
void drawCardTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour);

/** A card's help text, dimmed in 11.5 px from the area's top left, on at most maxLines lines. */
void drawHelpText (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, int maxLines);
} // namespace kaldra
