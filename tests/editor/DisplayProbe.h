#pragma once

// Reading painted displays back: pixels, colours and columns of a headless paint.
#include "EditorTestSupport.h"
#include "engine/KaldraMasterProcessor.h"

#include <cmath>
#include <functional>
#include <optional>

namespace kaldra::testing
{
/** The card's fill colour, the background every display paints on. */
inline const juce::Colour cardFill { 0xffdee1e4u };

/** Sizes the component and paints it into a fresh image. */
inline juce::Image paintAt (juce::Component& c, int w, int h)
{
    c.setSize (w, h);
    return snapshot (c);
}

inline bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** A colour at an alpha byte laid over the card. */
inline juce::Colour overCard (juce::Colour c, juce::uint8 alpha) { return cardFill.overlaidWith (c.withAlpha (alpha)); }

using PixelTest = std::function<bool (juce::Colour)>;

/** Pixel test for one colour within a tolerance. */
inline PixelTest is (juce::Colour target, int tolerance = 3)
{
    return [=] (juce::Colour c) { return sameColour (c, target, tolerance); };
}

/** Mean row of the pixels of column x in rows y0..y1 that pass the test; empty when none do. */
inline std::optional<float> columnCentre (const juce::Image& image, int x, int y0, int y1, const PixelTest& test)
{
    double sum = 0.0;
    int count = 0;
    for (int y = juce::jmax (0, y0); y <= juce::jmin (image.getHeight() - 1, y1); ++y)
        if (test (image.getPixelAt (x, y)))
        {
            sum += y;
            ++count;
        }
    if (count == 0)
        return std::nullopt;
    return (float) (sum / count);
}

/** Number of pixels in a rectangle that pass the test. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, const PixelTest& test)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++count;
    return count;
}

/** Topmost and bottommost rows of column x that pass the test. */
inline std::optional<juce::Range<int>> columnExtent (const juce::Image& image, int x, const PixelTest& test)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        if (test (image.getPixelAt (x, y)))
        {
            if (first < 0)
                first = y;
            last = y;
        }
    if (first < 0)
        return std::nullopt;
    return juce::Range<int> (first, last);
}

/** Sets a parameter of the processor by plain value, as a host would. */
inline void setParameter (KaldraMasterProcessor& p, const juce::String& id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

} // namespace kaldra::testing
