/*
 * Pins down the editor's look: the palette's exact colours, the LookAndFeel's colour ids, fonts
 * and button drawing, and the free drawing helpers. Colours and fonts are compared as values.
 * Drawing is rendered into transparent images, so that alpha shows what was covered, and is mostly
 * judged by comparing two renderings or sampling a few pixels instead of matching stored pictures.
 * paintButton and paintKnob do the rendering that several tests share.
 */
#include "EditorTestSupport.h"
#include "editor/theme/DrawingHelpers.h"
#include "editor/theme/LookAndFeel.h"
#include "editor/theme/Palette.h"

using namespace kaldra;
using kaldra::testing::imagesEqual;
using kaldra::testing::isBlank;

TEST (Palette, RolesHoldTheirColours)
{
    // The colours are written out again as numbers, so changing a palette entry fails here until
    // both places agree.
    const struct
    {
        const char* role;
        juce::Colour colour;
        juce::uint32 argb;
    } roles[] = {
        { "background", theme::background, 0xffe8eaed },
        { "surface", theme::surface, 0xffe3e6ea },
        { "control", theme::control, 0xffa9adb4 },
        { "line", theme::line, 0xffc3c8ce },
        { "text", theme::text, 0xff1c1e22 },
        { "textDim", theme::textDim, 0xff5f656d },
        { "accent", theme::accent, 0xffff7a1a },
        { "warning", theme::warning, 0xffffb347 },
        { "danger", theme::danger, 0xffff3b30 },
        { "good", theme::good, 0xff3fae6a },
        { "ink", theme::ink, 0xff16171a },
        { "darkBody", theme::darkBody, 0xff0b0c0e },
        { "darkText", theme::darkText, 0xffe9eaec },
        { "switchShade", theme::switchShade, 0xff5e6268 },
        { "switchLight", theme::switchLight, 0xfff4f5f7 },
    };
    for (const auto& r : roles)
        EXPECT_EQ (r.colour.getARGB(), r.argb) << r.role;

    // Reachable under the palette's own name too.
    EXPECT_EQ (theme::palette::accent.getARGB(), 0xffff7a1au);
}

TEST (Palette, BandAndModuleTables)
{
    // Order matters: the tables are read by index, so swapping two entries would recolour bands or
    // modules even with the same set of colours.
    const juce::uint32 bands[] = { 0xffff6a00, 0xffc9ccd2, 0xffff9a3c, 0xff8f959e, 0xffffc078, 0xffe6e8ec, 0xffff7f2a, 0xffb0b5bd };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (theme::eqBandColours[i].getARGB(), bands[i]) << "band " << i;

    const juce::uint32 modules[] = { 0xffff8c2e, 0xffff6a00, 0xffffa347, 0xffff5a1f, 0xffffb866, 0xffff7f11,
                                     0xffff9440, 0xffffa64d, 0xffff7438, 0xffffb04a, 0xffe8782a, 0xffff9a52 };
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ (theme::moduleColours[i].getARGB(), modules[i]) << "module " << i;
}

TEST (Palette, AlphaFractionsRoundAndClamp)
{
    // Fractions scale by 255 and round to nearest: 0.85 gives 216.75, so 217, and 0.28 gives 71.4,
    // so 71. Values outside 0..1 stop at 0 or 255.
    const struct
    {
        float f;
        int byte;
    } cases[] = { { 0.85f, 217 }, { 0.4f, 102 }, { 0.28f, 71 }, { -0.2f, 0 }, { 0.0f, 0 }, { 1.0f, 255 }, { 3.0f, 255 } };
    for (const auto& c : cases)
        EXPECT_EQ (theme::withAlpha (theme::accent, c.f).getAlpha(), c.byte) << c.f;
    // 217 is 0xd9; red, green and blue stay as they were.
    EXPECT_EQ (theme::withAlpha (theme::accent, 0.85f).getARGB(), 0xd9ff7a1au);
}

TEST (LookAndFeelColours, ConstructorMapsThePalette)
{
    theme::LookAndFeel lf;
    const struct
    {
        int id;
        // Alpha is part of the comparison: the slider's text box outline is fully transparent, and
        // the popup highlight is the accent at 0.85, hence 0xd9.
        juce::uint32 argb;
    } ids[] = {
        { juce::ResizableWindow::backgroundColourId, 0xffe8eaed },
        { juce::Slider::textBoxTextColourId, 0xff1c1e22 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::rotarySliderFillColourId, 0xffff7a1a },
        { juce::Slider::rotarySliderOutlineColourId, 0xffc3c8ce },
        { juce::ComboBox::backgroundColourId, 0xffa9adb4 },
        { juce::ComboBox::outlineColourId, 0xff000000 },
        { juce::ComboBox::textColourId, 0xffffffff },
        { juce::ComboBox::arrowColourId, 0xff16171a },
        { juce::PopupMenu::backgroundColourId, 0xffe3e6ea },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xd9ff7a1a },
        { juce::PopupMenu::highlightedTextColourId, 0xff16171a },
        { juce::TextButton::buttonColourId, 0xffa9adb4 },
        { juce::TextButton::buttonOnColourId, 0xffff7a1a },
        { juce::TextButton::textColourOffId, 0xffffffff },
        { juce::ToggleButton::tickColourId, 0xffff7a1a },
        { juce::TextEditor::outlineColourId, 0xffc3c8ce },
        { juce::ProgressBar::foregroundColourId, 0xffff7a1a },
        { juce::ProgressBar::backgroundColourId, 0xffe3e6ea },
    };
    // A failure prints the id in hex, the way JUCE's headers write them.
    for (const auto& c : ids)
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;
}

TEST (LookAndFeelFonts, SizesAndStyles)
{
    theme::LookAndFeel lf;
    juce::TextButton button;
    // The text grows with the button's height, from 11 px at a height of 20 to 14 px at 40.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 20).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 40).getHeight(), 14.0f);
    EXPECT_TRUE (lf.getTextButtonFont (button, 20).isBold());

    juce::ComboBox box;
    EXPECT_FLOAT_EQ (lf.getComboBoxFont (box).getHeight(), 13.0f);
    EXPECT_TRUE (lf.getComboBoxFont (box).isBold());
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 14.0f);

    juce::Label label;
    // The label's own size is kept but its bold style is dropped, which is why the font set here
    // is bold.
    label.setFont (juce::Font (17.0f, juce::Font::bold));
    const auto labelFont = lf.getLabelFont (label);
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 17.0f);
    EXPECT_FALSE (labelFont.isBold());

    // The text starts at (6, 1) and takes 30 px less than the box's width and 2 px less than its
    // height: 120 x 26 leaves 90 x 24.
    box.setBounds (0, 0, 120, 26);
    juce::Label text;
    lf.positionComboBoxText (box, text);
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (6, 1, 90, 24));
    // The same subtraction would give -10 by -1 here, and both have to end at 0.
    box.setBounds (0, 0, 20, 1);
    lf.positionComboBoxText (box, text);
    EXPECT_EQ (text.getWidth(), 0);
    EXPECT_EQ (text.getHeight(), 0);
}

namespace
{
// Draws just the background, without text. The red passed as background colour would make the blue
// check in the next test fail if the body of a toggled button were painted with it.
juce::Image paintButton (juce::Button& button, theme::LookAndFeel& lf, bool highlighted = false, bool down = false)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    lf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
    return image;
}
} // namespace

TEST (LookAndFeelButtons, ToggledOnIsOpaqueEvenWithTranslucentOnColour)
{
    theme::LookAndFeel lf;
    juce::TextButton button ("Band");
    button.setBounds (0, 0, 60, 24);
    // 0.45 is an alpha of 115, so a body filled with this colour alone would let the window show
    // through.
    button.setColour (juce::TextButton::buttonOnColourId, theme::withAlpha (juce::Colour (0xff3080ff), 0.45f));
    button.setToggleState (true, juce::dontSendNotification);
    const auto image = paintButton (button, lf);
    const auto centre = image.getPixelAt (30, 12);
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_GT (centre.getBlue(), centre.getRed()); // the on colour, not the dark body
}

TEST (LookAndFeelButtons, AccentPropertyDrawsLikeToggledOnAccent)
{
    theme::LookAndFeel lf;
    juce::TextButton accentButton ("Listen"), toggled ("Listen");
    for (auto* b : { &accentButton, &toggled })
        b->setBounds (0, 0, 76, 28);
    // The property by itself must give the look; this button is neither toggled nor given an on
    // colour.
    accentButton.getProperties().set ("accent", true);
    // The button is never attached to lf, so without this line its on colour would come from
    // JUCE's default look.
    toggled.setColour (juce::TextButton::buttonOnColourId, theme::accent);
    toggled.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (imagesEqual (paintButton (accentButton, lf), paintButton (toggled, lf)));

    juce::TextButton plain ("Listen");
    plain.setBounds (0, 0, 76, 28);
    // Guards the comparison above, which would also hold if neither the property nor the toggle
    // changed the drawing.
    EXPECT_FALSE (imagesEqual (paintButton (plain, lf), paintButton (toggled, lf)));
}

TEST (LookAndFeelButtons, OnlyHoverLiftsTheBody)
{
    theme::LookAndFeel lf;
    juce::TextButton button ("UP");
    button.setBounds (0, 0, 40, 20);
    // The flags are highlighted, then down.
    const auto hovered = paintButton (button, lf, true, false);
    const auto normal = paintButton (button, lf, false, false);
    const auto pressed = paintButton (button, lf, false, true);
    EXPECT_FALSE (imagesEqual (hovered, normal));
    // The body's top edge sits 0.8 px higher when hovered: the first row is more covered.
    EXPECT_GT (hovered.getPixelAt (20, 0).getAlpha(), normal.getPixelAt (20, 0).getAlpha());
    // Pressing may change the shading but must not move the top edge, so coverage of the first row
    // stays equal.
    EXPECT_EQ (normal.getPixelAt (20, 0).getAlpha(), pressed.getPixelAt (20, 0).getAlpha());
}

TEST (LookAndFeelProgress, OutOfRangeShowsOnlyTroughAndOutline)
{
    theme::LookAndFeel lf;
    // The progress bar keeps a reference to this variable, so it has to be declared before the bar
    // and outlive it.
    double value = 0.0;
    juce::ProgressBar bar (value);
    // The text is the same for each call, so two images can differ only through the progress
    // value.
    auto render = [&] (double progress) {
        juce::Image image (juce::Image::ARGB, 120, 8, true);
        juce::Graphics g (image);
        lf.drawProgressBar (g, bar, 120, 8, progress, "50%");
        return image;
    };
    const auto empty = render (0.0);
    EXPECT_TRUE (imagesEqual (empty, render (-1.0)));
    // 1.5 is not cut back to a full bar: it draws the same as 0, while 1.0 still counts as in
    // range.
    EXPECT_TRUE (imagesEqual (empty, render (1.5)));
    EXPECT_FALSE (imagesEqual (empty, render (0.5)));
    EXPECT_FALSE (imagesEqual (render (0.5), render (1.0)));
}

namespace
{
// size is 0.74 of the area's side, the measure the 8 px limit below applies to; 40 needs an area
// of 54.05 px, which still fits the image. The two angles are 1.25 and 2.75 pi, a sweep of 270
// degrees whose middle, 2 pi, points straight up.
juce::Image paintKnob (float size, theme::KnobStyle style, float pos = 0.5f)
{
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);
    theme::drawKnob (g, { 2.0f, 2.0f, size / 0.74f, size / 0.74f }, pos, 3.926991f, 8.639380f, style);
    return image;
}
} // namespace

TEST (DrawingHelpers, KnobBelowEightPixelsDrawsNothing)
{
    theme::KnobStyle style;
    style.fillColour = theme::accent;
    EXPECT_TRUE (isBlank (paintKnob (7.9f, style)));
    // The limit itself is drawn: 8.0 passes, 7.9 doesn't.
    EXPECT_FALSE (isBlank (paintKnob (8.0f, style)));
}

TEST (DrawingHelpers, BipolarKnobAtItsCentreHasNoValueArc)
{
    theme::KnobStyle style;
    style.fillColour = juce::Colour (0xff00ff00); // pure green, found nowhere else in a knob
    style.bipolar = true;
    // The value arc starts from this position when the knob is bipolar, so a value of 0.5 leaves
    // it no length.
    style.centre = 0.5f;
    auto countGreen = [] (const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Loose limits, so that smoothed pixels at the arc's edge count too.
                n += (c.getGreen() > 150 && c.getRed() < 90 && c.getBlue() < 90) ? 1 : 0;
            }
        return n;
    };
    EXPECT_EQ (countGreen (paintKnob (40.0f, style, 0.5f)), 0);
    // From 0.5 to 0.9 is 0.4 of the sweep, an arc of 108 degrees.
    EXPECT_GT (countGreen (paintKnob (40.0f, style, 0.9f)), 10);
    style.bipolar = false;
    // Not bipolar, the arc starts at the sweep's beginning, so the same value of 0.5 now shows 135
    // degrees.
    EXPECT_GT (countGreen (paintKnob (40.0f, style, 0.5f)), 10);
}

TEST (DrawingHelpers, GrainTextureIsRepeatableAndFaint)
{
    const auto a = theme::createGrainTexture();
    const auto b = theme::createGrainTexture();
    ASSERT_EQ (a.getWidth(), 256);
    ASSERT_EQ (a.getHeight(), 256);
    // Two separate calls must agree pixel for pixel, so the grain can't depend on a seed that
    // changes between calls.
    EXPECT_TRUE (imagesEqual (a, b));

    int maxAlpha = 0, light = 0, dark = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const auto c = a.getPixelAt (x, y);
            maxAlpha = juce::jmax (maxAlpha, (int) c.getAlpha());
            // Fully transparent pixels carry no grain and would distort the count of light and
            // dark ones.
            if (c.getAlpha() > 0)
                (c.getBrightness() > 0.5f ? light : dark)++;
        }
    // White at most 0.055 and black at most 0.07 of full alpha; both kinds occur.
    EXPECT_LE (maxAlpha, 18);
    // 1000 of the 65536 pixels is a low bar, enough to show that both kinds are really mixed in.
    EXPECT_GT (light, 1000);
    EXPECT_GT (dark, 1000);
}

TEST (DrawingHelpers, ShapesWithoutSizeAreNotDrawn)
{
    // A negative width, a negative height and a zero width. Each gets a fresh image, so a failure
    // names the area that drew something.
    const juce::Rectangle<float> areas[] = { { 10, 10, -20, 20 }, { 10, 10, 20, -5 }, { 10, 10, 0, 20 } };
    for (const auto& area : areas)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            // The inner scope ends the Graphics before the pixels are read.
            juce::Graphics g (image);
            theme::drawControlBody (g, area, 5.0f, 1.0f);
            theme::drawCard (g, area, 6.0f);
            theme::drawGrainTexture (g, area, 1.0f);
        }
        EXPECT_TRUE (isBlank (image)) << area.toString();
    }

    // A card keeps a 0.5 px margin on each side, so one a pixel wide or narrower has no face.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        theme::drawCard (g, { 10.0f, 10.0f, 1.0f, 20.0f }, 6.0f);
    }
    EXPECT_TRUE (isBlank (image));
}

TEST (DrawingHelpers, ControlBodyGripOnlyOnLargeBodies)
{
    // Samples one pixel in the middle column at row 5, where the grip would lie, and returns its
    // brightness.
    auto gripPixel = [] (float w, float h) {
        juce::Image image (juce::Image::ARGB, 80, 40, true);
        juce::Graphics g (image);
        theme::drawControlBody (g, { 0.0f, 0.0f, w, h }, 5.0f, 0.85f);
        // The grip is a light bar 3.5 px below the top, centred.
        return image.getPixelAt ((int) (w / 2.0f), 5).getBrightness();
    };
    // Both limits are inclusive, 26 px in height and 30 px in width, tested one pixel apart with
    // the other side large enough. The margin of 0.1 keeps the slight change in shading between
    // two sizes from counting as a grip.
    EXPECT_GT (gripPixel (60.0f, 26.0f), gripPixel (60.0f, 25.0f) + 0.1f);
    EXPECT_GT (gripPixel (30.0f, 30.0f), gripPixel (29.0f, 30.0f) + 0.1f);
}
