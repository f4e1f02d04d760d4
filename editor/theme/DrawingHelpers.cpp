/*
 * Paints the shared look of knobs, control bodies, cards, grain and short texts by stacking shapes
 * from back to front, so the order of the fills within a routine is part of the result. The
 * routines work from their arguments and keep nothing between calls, apart from one grain image
 * built on first use and then reused. Areas that are too small are skipped. Apart from the grain
 * routine, they leave their last colour, fill or font set on the graphics context.
 */
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/Palette.h"

#include <cmath>

namespace kaldra::theme
{
namespace
{
    // Negative or empty shapes make the renderer draw folded-over paths; skip them.
    bool isDrawable (juce::Rectangle<float> r) noexcept
    {
        return r.getWidth() > 0.0f && r.getHeight() > 0.0f && std::isfinite (r.getX()) && std::isfinite (r.getY())
            && std::isfinite (r.getWidth()) && std::isfinite (r.getHeight());
    }

    // Multiplies the colour's own alpha instead of replacing it, so a translucent fill keeps its
    // proportion: at 0.45, 255 becomes 115 and 128 becomes 58.
    juce::Colour alphaByteScaled (juce::Colour c, float factor) noexcept
    {
        const int a = juce::jlimit (0, 255, juce::roundToInt ((float) c.getAlpha() * factor));
        return c.withAlpha ((juce::uint8) a);
    }

    // Angles are in radians, clockwise from twelve o'clock. The rounded ends reach half the stroke
    // width past both angles.
    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float width)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
} // namespace

// The layers are track, value arc, centre dot, shadow, side wall, face, rings, rim, disabled veil
// and pointer. The value arc and the pointer share valueAngle, so they cannot drift apart.
void drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float sliderPos,
               float startAngle, float endAngle, const KnobStyle& style)
{
    const float diameter = juce::jmin (bounds.getWidth(), bounds.getHeight()) * style.size;
    // Written as a negated comparison so that a NaN size returns as well. It also ensures that the
    // radii below are positive, which the ring loop relies on.
    if (! (diameter >= 8.0f))
        return;

    const float R = diameter * 0.5f;
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const float p = juce::jlimit (0.0f, 1.0f, std::isfinite (sliderPos) ? sliderPos : 0.0f);
    const float valueAngle = startAngle + p * (endAngle - startAngle);
    const float centreAngle = style.bipolar ? startAngle + style.centre * (endAngle - startAngle) : startAngle;
    // Sorted because a bipolar value can lie on either side of its centre. With angles from -2.4
    // to 2.4 and a centre of 0.5, position 0.25 gives an arc from -1.2 to 0, and 0.75 gives 0 to
    // 1.2.
    const float a0 = juce::jmin (valueAngle, centreAngle), a1 = juce::jmax (valueAngle, centreAngle);

    const float a = style.enabled ? 1.0f : 0.45f;
    // The lower limit keeps the arc visible on small knobs: a radius of 40 gives 2.8 px, while 20
    // would give 1.4 and is raised to 1.6.
    const float sw = juce::jmax (0.07f * R, 1.6f);
    const float ra = R - 1.0f;

    g.setColour (withAlpha (juce::Colour (0xff9aa0a7u), 0.35f * a));
    strokeArc (g, cx, cy, ra, startAngle, endAngle, sw);

    if (a1 - a0 > 0.001f)
    {
        g.setColour (alphaByteScaled (style.fillColour, a));
        strokeArc (g, cx, cy, ra, a0, a1, sw);
    }

    if (style.bipolar)
    {
        const float dot = 1.4f * sw;
        g.setColour (withAlpha (juce::Colour (0xff6b7178u), a));
        g.fillEllipse (cx + ra * std::sin (centreAngle) - dot * 0.5f, cy - ra * std::cos (centreAngle) - dot * 0.5f, dot, dot);
    }

    // The cap is two discs of radius r set t apart vertically, half above and half below the
    // knob's centre. The upper one becomes the face and the lower one the bottom of the side wall.
    const float r = 0.74f * R;
    const float t = 0.22f * r;
    const float xl = cx - r;
    const float yTop = cy - r - t * 0.5f;
    const float yLow = yTop + t;
    const float d = 2.0f * r;

    // Three growing translucent discs overlap, so the shadow is darkest near the cap and fades
    // outwards. Subtracting 0.03 r n undoes half of the growth, so each centre moves by exactly
    // 0.05 r n to the right and 0.07 r n down.
    for (int n = 3; n >= 1; --n)
    {
        const float fn = (float) n;
        g.setColour (withAlpha (juce::Colours::black, 0.07f * a));
        const float size = juce::jmax (d + 0.06f * r * fn, 0.0f);
        g.fillEllipse (xl + 0.05f * r * fn - 0.03f * r * fn, yLow + 0.07f * r * fn - 0.03f * r * fn, size, size);
    }

    {
        juce::ColourGradient side (juce::Colour (0xffc9cdd2u), xl, 0.0f, juce::Colour (0xff7d838au), xl + d, 0.0f, false);
        side.addColour (0.35, juce::Colour (0xffb3b8beu));
        g.setGradientFill (side);
        // The ellipse and the rectangle are filled one after the other: as one path their
        // opposite windings would punch a hole where they overlap.
        g.fillEllipse (xl, yLow, d, d);
        // Joins the two discs at their widest points, from the centre height of the upper one to
        // that of the lower one.
        g.fillRect (juce::Rectangle<float> (xl, yTop + r, d, t));
    }

    g.setColour (withAlpha (juce::Colours::black, 0.25f * a));
    g.drawEllipse (juce::Rectangle<float> (xl + 0.3f, yLow + 0.3f, juce::jmax (d - 0.6f, 0.0f), juce::jmax (d - 0.6f, 0.0f)), 0.8f);

    {
        // A radial gradient whose centre sits near the upper left of the face, so the light seems
        // to come from there.
        juce::ColourGradient face (juce::Colour (0xfff3f4f6u), xl + 0.3f * r, yTop + 0.2f * r,
                                   juce::Colour (0xffbfc4c9u), xl + d, yTop + d, true);
        face.addColour (0.6, juce::Colour (0xffdadde1u));
        g.setGradientFill (face);
        g.fillEllipse (xl, yTop, d, d);
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 9));
    // The 1.5 px minimum keeps rings apart on small knobs. For r = 29.6 the step is 2.66 and eight
    // rings fit between 7.4 and 28.1.
    const float ringStep = juce::jmax (0.09f * r, 1.5f);
    for (float q = 0.25f * r; q < 0.95f * r; q += ringStep)
        g.drawEllipse (cx - q, yTop + r - q, 2.0f * q, 2.0f * q, 0.6f);

    {
        juce::ColourGradient rim (withAlpha (juce::Colours::white, 0.95f * a), xl, yTop,
                                  withAlpha (juce::Colour (0xff8d939au), a), xl + d, yTop + d, false);
        g.setGradientFill (rim);
        const float rd = juce::jmax (d - 1.0f, 0.0f);
        g.drawEllipse (juce::Rectangle<float> (xl + 0.5f, yTop + 0.5f, rd, rd), juce::jmax (0.045f * r, 0.9f));
    }

    // The veil lies under the pointer, which is therefore faded by its own alpha further down.
    if (! style.enabled)
    {
        g.setColour (juce::Colour (0xffd6d9ddu).withAlpha ((juce::uint8) 128));
        g.fillEllipse (xl, yTop, d, d);
    }

    const float s = juce::jmax (0.2f * r, 2.6f);
    const float px = cx + 0.66f * r * std::sin (valueAngle);
    // Turns around the centre of the raised face at yTop + r, not around cy, which lies t / 2
    // lower.
    const float py = yTop + r - 0.66f * r * std::cos (valueAngle);
    // A pale copy 0.6 px lower goes down first, so a light edge shows beneath the dark pointer
    // dot.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 178));
    g.fillEllipse (px - s * 0.5f, py + 0.6f - s * 0.5f, s, s);
    g.setColour (juce::Colour (0xff2a2d31u).withAlpha ((juce::uint8) (style.enabled ? 255 : 128)));
    g.fillEllipse (px - s * 0.5f, py - s * 0.5f, s, s);
}

juce::Image createGrainTexture()
{
    constexpr int size = 256;
    juce::Image image (juce::Image::ARGB, size, size, true);
    // The fixed seed makes the pattern repeatable. Adding, removing or reordering random calls
    // changes the whole texture.
    juce::Random random (24301);
    float buffer[size] {};

    for (int y = 0; y < size; ++y)
    {
        // One brightness shift for the whole row, up to ±0.45, which makes neighbouring rows
        // differ as streaks.
        const float offset = (random.nextFloat() - 0.5f) * 0.9f;
        float sum = 0.0f;
        // A low-pass filter over noise, which smooths along x and gives horizontal streaks. The
        // first 256 steps are thrown away: by then the zero start has decayed by 0.93 to the power
        // of 256, so the left edge looks like the rest of the row.
        for (int step = 0; step < 2 * size; ++step)
        {
            sum = (random.nextFloat() - 0.5f) * 0.07f + sum * 0.93f;
            if (step >= size)
                buffer[step - size] = sum;
        }

        for (int x = 0; x < size; ++x)
        {
            const float e = juce::jlimit (-1.0f, 1.0f, buffer[x] * 6.0f + offset);
            // The sign picks the tint and the size picks the alpha: 0.5 gives white at 0.0275, and
            // -0.5 gives black at 0.035.
            image.setPixelAt (x, y, e > 0.0f ? withAlpha (juce::Colours::white, e * 0.055f) : withAlpha (juce::Colours::black, -e * 0.07f));
        }
    }
    return image;
}

static const juce::Image& grainTexture()
{
    // A local static is built once, on the first call, and its initialisation is thread-safe;
    // later calls skip the pixel loop.
    static const juce::Image texture = createGrainTexture();
    return texture;
}

void drawGrainTexture (juce::Graphics& g, juce::Rectangle<float> area, float opacity)
{
    if (! isDrawable (area))
        return;

    // Restores the caller's clip and fill on return. Without it, the reduced clip would cut off
    // later drawing.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                        juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()));
    // Tiles start at the context's origin, not at the area's corner, so neighbouring areas show
    // one continuous grain.
    g.setTiledImageFill (grainTexture(), 0, 0, juce::jlimit (0.0f, 1.0f, opacity));
    g.fillRect (area);
}

void drawControlBody (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius, float level)
{
    if (! isDrawable (area))
        return;

    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Radii below 3 are raised to 3, and larger ones stop at half the height: 14 on a body 20 px
    // high becomes 10.
    const float c = cornerRadius < 3.0f ? 3.0f : juce::jmin (h * 0.5f, cornerRadius);
    // A level below 1 lowers the body by 0.8 px and shortens the shadow's drop from 1.4 to 0.92
    // px, so the body looks pressed in.
    const float p = level < 1.0f ? 0.8f : 0.0f;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 46));
    g.fillRoundedRectangle (x, y + 1.4f - 0.6f * p, w, h, c);

    const float yb = y + p;
    juce::Path body;
    body.addRoundedRectangle (x, yb, w, h, c);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff26282cu), 0.0f, yb, juce::Colour (0xff17181bu), 0.0f, yb + h, false));
    g.fillPath (body);

    if (x + w - c > x + c)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 26));
        // The highlight stops short of both rounded corners, and truncating y puts the line on a
        // whole pixel row so that it stays sharp.
        g.fillRect (juce::Rectangle<float> (x + c, std::trunc (yb) + 1.0f, (x + w - c) - (x + c), 1.0f));
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 153));
    g.strokePath (body, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (h >= 26.0f && w >= 30.0f)
    {
        // The grip mark is 34 % of the width up to 34 px, a limit reached at a width of 100; a
        // width of 60 gives 20.4.
        const float gw = juce::jmin (34.0f, 0.34f * w);
        g.setColour (juce::Colour (0xff55595fu));
        g.fillRoundedRectangle (x + w * 0.5f - gw * 0.5f, yb + 3.5f, gw, 2.0f, 1.0f);
    }
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    const float w = juce::jmax (area.getWidth() - 1.0f, 0.0f), h = juce::jmax (area.getHeight() - 1.0f, 0.0f);
    if (w <= 0.0f || h <= 0.0f)
        return;

    juce::Path card;
    // Half a pixel of inset with one pixel less in size keeps the 1 px outline inside the area and
    // on whole pixels. The radius stops at 5, so a caller's 6 has the same effect as 5.
    card.addRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, w, h, juce::jmin (5.0f, cornerRadius));

    g.setColour (juce::Colour (0xffdee1e4u));
    g.fillPath (card);

    const juce::PathStrokeType stroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 230));
    // The white outline is shifted right and down and drawn before the grey one, which leaves a
    // thin light edge beside it.
    g.strokePath (card, stroke, juce::AffineTransform::translation (0.6f, 0.8f));
    g.setColour (juce::Colour (0xffadb2b8u));
    g.strokePath (card, stroke);
}
} // namespace kaldra::theme

namespace kaldra
{
void drawCardTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, juce::Colour colour)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    g.setColour (colour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (text.toUpperCase(), area, juce::Justification::centred, true);
}

void drawHelpText (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, int maxLines)
{
    if (area.isEmpty())
        return;
    g.setColour (theme::textDim);
    g.setFont (juce::Font (11.5f, juce::Font::plain));
    // Wraps the text over at most maxLines lines; text that is still too long is squeezed or
    // shortened to fit.
    g.drawFittedText (text, area, juce::Justification::topLeft, maxLines);
}
} // namespace kaldra
