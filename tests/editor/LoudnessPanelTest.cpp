/*
 * Feeds plain numbers into a LoudnessPanel's public fields and checks what the panel makes of
 * them: row text and colour, painted pixels, and the click callback. No processor or audio takes
 * part, so each case depends only on the values it sets. The first test reads rows through row()
 * and valueText(). The second paints the sized panel, which catches a colour that is right in the
 * row but lost on the way to the screen.
 */
#include "EditorTestSupport.h"
#include "editor/displays/LoudnessPanel.h"
#include "editor/theme/Palette.h"

#include <cmath>
#include <limits>

using kaldra::LoudnessPanel;
namespace theme = kaldra::theme;

TEST (LoudnessPanel, ReadoutsWarningsAndEmptyForms)
{
    // -100 stands for "no value" in the loudness fields and must read as dashes, and NaN must end
    // in the same dashes.
    const float none = -100.0f, nan = std::numeric_limits<float>::quiet_NaN();
    // truePeak is a linear gain, not decibels. linear (-1.5f) is about 0.841, and with -8.0
    // integrated the PLR is -1.5 + 8.0 = 6.5 dB.
    const auto linear = [] (float dB) { return std::pow (10.0f, dB / 20.0f); };
    const struct
    {
        const char* what;
        float integrated, shortTerm, momentary, truePeak;
        const char *integratedText, *peakText, *plrText;
        bool peakAmber, plrAmber;
    } cases[] = {
        { "before any audio", none, none, none, 0.0f, "--", "-- dBTP", "-- dB", false, false },
        { "true peak 0.9 is amber", -9.0f, -8.5f, -7.9f, 0.9f, "-9.0", "-0.9 dBTP", "8.1 dB", true, false },
        { "true peak 0.89 is not", -9.0f, -8.5f, -7.9f, 0.89f, "-9.0", "-1.0 dBTP", "8.0 dB", false, false },
        { "PLR 6.5 is amber", -8.0f, -8.0f, -8.0f, linear (-1.5f), "-8.0", "-1.5 dBTP", "6.5 dB", false, true },
        { "PLR 8.5 is not", -10.0f, -10.0f, -10.0f, linear (-1.5f), "-10.0", "-1.5 dBTP", "8.5 dB", false, false },
        { "no integrated value, peak present", none, -12.0f, -11.0f, 0.5f, "--", "-6.0 dBTP", "-- dB", false, false },
        { "values that are not finite", nan, nan, nan, nan, "--", "-- dBTP", "-- dB", false, false },
    };
    for (const auto& c : cases)
    {
        LoudnessPanel panel;
        panel.integratedLufs = c.integrated;
        panel.shortTermLufs = c.shortTerm;
        panel.momentaryLufs = c.momentary;
        panel.truePeak = c.truePeak;
        // Goes through row() and valueText() together, so number, rounding and unit are checked as
        // one string.
        const auto text = [&] (int i) { const auto r = panel.row (i); return LoudnessPanel::valueText (r.value, r.unit); };
        EXPECT_EQ (text (0), juce::String (c.integratedText)) << c.what;
        EXPECT_EQ (text (3), juce::String (c.peakText)) << c.what;
        EXPECT_EQ (text (4), juce::String (c.plrText)) << c.what;
        EXPECT_EQ (panel.row (3).colour, c.peakAmber ? theme::warning : theme::text) << c.what;
        EXPECT_EQ (panel.row (4).colour, c.plrAmber ? theme::warning : theme::text) << c.what;
        EXPECT_EQ (panel.row (0).colour, theme::accent) << c.what;
    }
}

TEST (LoudnessPanel, AmberTruePeakReachesThePixels)
{
    for (const float tp : { 0.9f, 0.89f })
    {
        LoudnessPanel panel;
        panel.setSize (174, 192);
        panel.integratedLufs = -9.0f;
        panel.truePeak = tp;
        const auto image = kaldra::testing::snapshot (panel);
        // The true-peak row: 6 + 16 title + 30 + 20 + 20 = 92, 20 px high; its value on the right.
        int amber = 0;
        for (int y = 92; y < 112; ++y)
            for (int x = 90; x < 166; ++x)
                amber += image.getPixelAt (x, y) == theme::warning ? 1 : 0;
        // Only exact matches were counted, and smoothed glyph edges blend with the background, so
        // the limit is a handful of pixels rather than a full glyph count.
        EXPECT_EQ (amber > 5, tp == 0.9f) << tp;
    }
}

TEST (LoudnessPanel, ClickCallsTheResetOnlyWhenSet)
{
    LoudnessPanel panel;
    const auto click = kaldra::testing::mouseEvent (panel, {}, {}, juce::ModifierKeys::leftButtonModifier);
    panel.mouseDown (click); // no reset function: nothing happens
    int resets = 0;
    panel.onReset = [&] { ++resets; };
    panel.mouseDown (click);
    // The first click came before the counter was attached, so a count of one shows that it was
    // dropped, not kept for later.
    EXPECT_EQ (resets, 1);
}
