/*
 * Gives the standard JUCE controls the theme's appearance. The constructor loads the palette into
 * JUCE's colour ids; afterwards JUCE calls the draw and font methods whenever a control repaints
 * or is laid out. Those methods read the control's state, turn it into a level, colour or
 * KnobStyle, and leave dark bodies and knobs to the drawing helpers, while accent buttons, lit
 * toggles and progress bars are painted here. Nothing is stored between calls, so a control's look
 * depends only on its current state, its colours and its properties.
 */
#include "editor/theme/LookAndFeel.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"

#include <cmath>

namespace kaldra::theme
{
using juce::Colour;
namespace Colours = juce::Colours;

// These are defaults: findColour prefers a colour set on the component itself, so a single control
// can differ without touching the theme.
LookAndFeel::LookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, background);
    setColour (juce::Slider::textBoxTextColourId, text);
    // Transparent outline and background leave just the number visible under a slider.
    setColour (juce::Slider::textBoxOutlineColourId, Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, Colours::transparentBlack);
    setColour (juce::Slider::rotarySliderFillColourId, accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, line);
    setColour (juce::Label::textColourId, text);
    setColour (juce::ComboBox::backgroundColourId, control);
    setColour (juce::ComboBox::outlineColourId, Colours::black);
    setColour (juce::ComboBox::textColourId, Colours::white);
    setColour (juce::ComboBox::arrowColourId, ink);
    setColour (juce::PopupMenu::backgroundColourId, surface);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlpha (accent, 0.85f));
    setColour (juce::PopupMenu::highlightedTextColourId, ink);
    setColour (juce::TextButton::buttonColourId, control);
    setColour (juce::TextButton::buttonOnColourId, accent);
    setColour (juce::TextButton::textColourOffId, Colours::white);
    setColour (juce::TextButton::textColourOnId, Colours::white);
    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, accent);
    setColour (juce::TextEditor::backgroundColourId, surface);
    setColour (juce::TextEditor::outlineColourId, line);
    setColour (juce::ProgressBar::foregroundColourId, accent);
    setColour (juce::ProgressBar::backgroundColourId, surface);
}

// Chooses between the dark body and the accent gradient. The accent look applies to a button that
// is toggled on or that carries the "accent" property, so a plain push button can have it without
// a toggle state. The colour passed in by JUCE is ignored.
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const Colour&,
                                        bool isHighlighted, bool isDown)
{
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    const bool on = button.getToggleState();
    const bool accentStyle = on || (bool) button.getProperties().getWithDefault ("accent", false);
    const bool enabled = button.isEnabled();

    if (! accentStyle)
    {
        // Pressed is tested before hovered because a button under a held mouse is usually both;
        // the enabled state counts only when neither applies.
        const float level = isDown ? 0.7f : (isHighlighted ? 1.0f : (enabled ? 0.85f : 0.5f));
        drawControlBody (g, r, 5.0f, level);
        return;
    }

    // drawControlBody checks its own area, but the gradient path below needs this test.
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    // A toggled button uses its own "on" colour, so it can be recoloured one by one; the property
    // alone takes the palette accent. Alpha is forced to full so that a translucent colour still
    // gives a solid button.
    Colour c = (on ? button.findColour (juce::TextButton::buttonOnColourId) : accent).withAlpha ((juce::uint8) 255);
    // Disabled comes first, so hovering cannot brighten a button that does not respond.
    if (! enabled)
        c = c.withMultipliedSaturation (0.3f).darker (0.4f);
    else if (isDown)
        c = c.darker (0.2f);
    else if (isHighlighted)
        c = c.brighter (0.12f);

    g.setGradientFill (juce::ColourGradient (c.brighter (0.35f), 0.0f, 0.5f, c.darker (0.3f), 0.0f, 0.5f + (h - 1.0f), false));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (Colours::black.withAlpha ((juce::uint8) 191));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    // The highlight starts after the half pixel inset and the 5 pixel corner at each end, so it
    // needs a width above 11.
    if (w - 5.5f > 5.5f)
    {
        g.setColour (Colours::white.withAlpha ((juce::uint8) 102));
        g.fillRect (juce::Rectangle<float> (5.5f, 1.0f, (w - 5.5f) - 5.5f, 1.0f));
    }
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Text takes 55 percent of the height up to 14: a button 24 high gets 13.2, one of 26 or more
    // gets 14.
    return juce::Font (juce::jmin ((float) buttonHeight * 0.55f, 14.0f), juce::Font::bold);
}

// The button text decides the shape: without text it becomes a round switch, with text a
// rectangular button that lights up when on. Both take the lit colour from tickColourId, so
// setting that on one button recolours just that one.
void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    const Colour tick = button.findColour (juce::ToggleButton::tickColourId);
    const bool on = button.getToggleState();

    if (button.getButtonText().isEmpty())
    {
        // The circle fits the shorter side with a 2 pixel margin and is centred on the longer: 40
        // by 24 gives a diameter of 20 at x 10, y 2.
        const float m = juce::jmin (w, h);
        const float d = juce::jmax (m - 4.0f, 0.0f);
        if (d <= 0.0f)
            return;
        const float x0 = (w - m) * 0.5f + 2.0f, y0 = (h - m) * 0.5f + 2.0f;
        // Hovering shows the plain palette colours and the resting state is slightly darker, so
        // the switch brightens under the mouse.
        auto shade = [isHighlighted] (Colour c) { return isHighlighted ? c : c.darker (0.1f); };

        juce::ColourGradient body (shade (switchLight), 0.0f, y0, shade (switchShade), 0.0f, y0 + d, false);
        // The stops at 0.45 and 0.55 lie close together on purpose: the quick change between them
        // reads as a crease across the middle of the dome.
        body.addColour (0.45, shade (control));
        body.addColour (0.55, shade (switchShade.brighter (0.25f)));
        body.addColour (0.85, shade (control.brighter (0.1f)));
        g.setGradientFill (body);
        g.fillEllipse (x0, y0, d, d);

        g.setColour (Colours::black.withAlpha ((juce::uint8) 178));
        g.drawEllipse (x0, y0, d, d, 1.0f);

        g.setColour (on ? tick.withAlpha ((juce::uint8) 64) : Colours::black.withAlpha ((juce::uint8) 89));
        // A lamp of 0.68 d with an offset of 0.16 d on each side fills the diameter exactly and so
        // stays centred.
        const float lamp = juce::jmax (0.68f * d, 0.0f);
        g.fillEllipse (x0 + 0.16f * d, y0 + 0.16f * d, lamp, lamp);

        g.setColour (on ? tick : ink.withAlpha ((juce::uint8) 204));
        const float cx = x0 + d * 0.5f, cy = y0 + d * 0.5f, s = 0.24f * d;
        juce::Path arc;
        // The ring leaves out 0.65 radians on each side of 12 o'clock, a gap of about 74 degrees,
        // and the bar drawn next stands in it. Together they form the usual power symbol.
        arc.addCentredArc (cx, cy, s, s, 0.0f, 0.65f, juce::MathConstants<float>::twoPi - 0.65f, true);
        g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.drawLine (cx, cy - 1.25f * s, cx, cy - 0.2f * s, 1.8f);
        return;
    }

    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    Colour textColour;
    if (on)
    {
        // Only the body is skipped when there is no room; the text colour still has to be set for
        // the label below.
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
        {
            g.setGradientFill (juce::ColourGradient (tick.brighter (0.35f), 0.0f, 1.0f, tick.darker (0.35f), 0.0f, h - 1.0f, false));
            g.fillRoundedRectangle (r, 5.0f);
            g.setColour (Colours::black.withAlpha ((juce::uint8) 178));
            g.drawRoundedRectangle (r, 5.0f, 1.0f);
        }
        textColour = ink;
    }
    else
    {
        drawControlBody (g, r, 5.0f, isHighlighted ? 0.95f : 0.82f);
        textColour = withAlpha (Colours::white, button.isEnabled() ? 0.85f : 0.4f);
    }

    g.setColour (textColour);
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, true);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return juce::Font (14.0f, juce::Font::plain);
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                int, int, int, int, juce::ComboBox& box)
{
    // Disabled outranks pressed here.
    const float level = ! box.isEnabled() ? 0.55f : (isButtonDown ? 0.8f : 0.92f);
    drawControlBody (g, { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) }, 5.0f, level);

    const float aw = (float) juce::jmin (width - 1, 22);
    // The well keeps 3 pixels from the body's right edge: at a width of 100 the body ends at 99.5
    // and the well runs from 80.5 to 96.5. On boxes narrower than 23 pixels it shrinks with the
    // width and may vanish.
    const juce::Rectangle<float> well ((float) width - 1.0f + 0.5f - aw + 3.0f, 4.5f,
                                       juce::jmax (aw - 6.0f, 0.0f), (float) juce::jmax (height - 9, 0));
    if (well.getWidth() > 0.0f && well.getHeight() > 0.0f)
    {
        g.setColour (Colours::black.withAlpha ((juce::uint8) 140));
        g.fillRoundedRectangle (well, 3.0f);
    }

    const float cx = well.getCentreX(), cy = well.getCentreY();
    juce::Path arrow;
    // The arrow has a fixed size of 8 by 5 pixels around the well's centre and does not scale with
    // the box.
    arrow.addTriangle (cx - 4.0f, cy - 2.0f, cx + 4.0f, cy - 2.0f, cx, cy + 3.0f);
    g.setColour (accent);
    g.fillPath (arrow);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (13.0f, juce::Font::bold);
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Of the 30 pixels taken off, 6 are the left margin and 24 stay free for the arrow well: at a
    // width of 100 the text ends at 76, before the well at 80.5. A change to the well's size in
    // drawComboBox needs a matching change here.
    label.setBounds (6, 1, juce::jmax (box.getWidth() - 30, 0), juce::jmax (box.getHeight() - 2, 0));
    label.setFont (getComboBoxFont (box));
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    // Takes only the height from the label's own font; its typeface and style are not carried
    // over.
    return juce::Font (label.getFont().getHeight(), juce::Font::plain);
}

// Translates a JUCE slider into a KnobStyle. The fill colour is looked up on the slider, so each
// knob can carry its own.
void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> bounds ((float) x + 2.0f, (float) y + 2.0f,
                                         (float) juce::jmax (width - 4, 0), (float) juce::jmax (height - 4, 0));
    KnobStyle style;
    style.fillColour = slider.findColour (juce::Slider::rotarySliderFillColourId);
    style.size = 0.74f;
    style.enabled = slider.isEnabled();

    // Both comparisons are strict, so a range that merely starts or ends at zero keeps an ordinary
    // arc from the start of travel.
    const bool spansZero = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    style.bipolar = spansZero || (bool) slider.getProperties().getWithDefault ("bipolar", false);
    // The arc starts where zero really lies on the travel, skew included: a linear range of -24 to
    // 12 puts it at two thirds. A slider marked "bipolar" whose range does not cross zero starts
    // from the middle.
    style.centre = spansZero ? (float) slider.valueToProportionOfLength (0.0) : 0.5f;

    drawKnob (g, bounds, sliderPos, rotaryStartAngle, rotaryEndAngle, style);
}

// Paints a rounded trough, the filled part and a thin outline. The text JUCE passes in is not
// drawn.
void LookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                   double progress, const juce::String&)
{
    const float w = (float) width, h = (float) height;
    if (w <= 0.0f || h <= 0.0f)
        return;

    g.setColour (Colours::black.withAlpha ((juce::uint8) 153));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 0.5f);

    // Progress outside 0 to 1, which JUCE uses for work of unknown length, shows an empty trough,
    // and so does NaN.
    if (progress > 0.0 && progress <= 1.0)
    {
        const Colour f = bar.findColour (juce::ProgressBar::foregroundColourId);
        // The fill lies one pixel inside the trough: at a width of 102, progress 0.25 fills 25
        // pixels.
        const float fw = juce::jmax ((w - 2.0f) * (float) progress, 0.0f), fh = juce::jmax (h - 2.0f, 0.0f);
        if (fw > 0.0f && fh > 0.0f)
        {
            g.setGradientFill (juce::ColourGradient (f.brighter (0.4f), 0.0f, 1.0f, f.darker (0.3f), 0.0f, 1.0f + fh, false));
            // The radius shrinks by the same one pixel inset, which keeps the ends of fill and
            // trough concentric.
            g.fillRoundedRectangle (1.0f, 1.0f, fw, fh, (h - 2.0f) * 0.5f);
        }
    }

    g.setColour (control.withAlpha ((juce::uint8) 128));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), h * 0.5f, 0.8f);
}
} // namespace kaldra::theme
