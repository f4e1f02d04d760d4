#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra
{
/** The three band columns of the dynamics, exciter, imager and transients cards: the card less its
    margins, an optional global column on the right, and three columns 8 px apart. Widths may come
    out negative in a tiny card; positions use them as they are, sizes through size(). */
struct BandColumns
{
    /** marginX and marginY are taken from each side; globalWidth is the widest the right column
        may be (0 for none, which also drops the 8 px gap before it). */
    BandColumns (juce::Rectangle<int> controlArea, int marginX, int marginY, int globalWidth);

    /** Left edge of band i (0..2). */
    int x (int band) const noexcept { return inner.getX() + band * (bandWidth + 8); }
    /** A computed length used as a size: never below 0. */
    static int size (int length) noexcept { return juce::jmax (length, 0); }

    /** The caption row's height: 16 px, or the whole card when it is shorter. */
    int captionHeight() const noexcept { return juce::jmin (inner.getHeight(), 16); }

    /** The global column's title, dimmed, in its top captionHeight px. */
    void paintGlobalTitle (juce::Graphics& g, int captionHeight, const juce::String& title) const;
    /** LOW BAND, MID BAND, HIGH BAND centred over the columns in the top captionHeight px. */
    void paintCaptions (juce::Graphics& g, int captionHeight, juce::Colour colour) const;
    /** 1 px lines in the middle of the gaps before bands 1 and 2, from below the captions down. */
    void paintSeparators (juce::Graphics& g, int captionHeight) const;

    juce::Rectangle<int> inner;
    int globalWidth = 0; /**< the right column's width, 0..inner width */
    int bandsWidth = 0;  /**< the three columns and their two gaps; may be negative */
    int bandWidth = 0;   /**< may be negative when the card is too narrow */
};

/** The band names the overlays and captions use: "Low", "Mid", "High". */
const juce::String& bandName (int band);
} // namespace kaldra
