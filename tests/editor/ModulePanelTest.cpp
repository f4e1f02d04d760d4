/*
 * Checks the frame that ModulePanel puts around a module page: how it divides its height, when it
 * offers a channel selector and when it paints the control card. A small subclass records the
 * rectangles that the base class hands to its layout and paint hooks, and the tests compare them
 * with fixed numbers. Setting a size triggers the layout and a snapshot triggers the painting, so
 * these come before the records are read.
 */
#include "EditorTestSupport.h"
#include "editor/ModulePanel.h"
#include "editor/theme/Palette.h"
#include "engine/KaldraMasterProcessor.h"

using namespace kaldra;

namespace
{
struct ProbePanel : ModulePanel
{
    using ModulePanel::ModulePanel;
    void refresh() override { ++refreshes; }
    void layoutBody (juce::Rectangle<int> d, juce::Rectangle<int> c) override
    {
        displayArea = d;
        controlArea = c;
    }
    void paintBody (juce::Graphics&, juce::Rectangle<int> c) override
    {
        paintedControlArea = c;
        ++bodyPaints;
    }

    juce::Rectangle<int> displayArea, controlArea, paintedControlArea;
    int refreshes = 0, bodyPaints = 0;
};
} // namespace

TEST (ModulePanelFrame, AreasForEveryHeight)
{
    const struct
    {
        // The controls take the bottom 200 pixels, or the whole height if there is less, and the
        // display ends 8 pixels above them: at 648 they start at 448 and the display runs from 32
        // to 440. At 220 that end is 12, above the usual top of 32, so the display collapses to
        // zero height there instead of going negative.
        int w, h;
        juce::Rectangle<int> display, control;
    } cases[] = {
        { 800, 648, { 0, 32, 800, 408 }, { 0, 448, 800, 200 } },
        { 800, 220, { 0, 12, 800, 0 }, { 0, 20, 800, 200 } },
        { 800, 150, { 0, 0, 800, 0 }, { 0, 0, 800, 150 } },
        { 800, 240, { 0, 32, 800, 0 }, { 0, 40, 800, 200 } },
    };
    for (const auto& c : cases)
    {
        ProbePanel panel (nullptr, theme::accent, "A page", {});
        panel.setSize (c.w, c.h);
        EXPECT_EQ (panel.displayArea, c.display) << c.h;
        EXPECT_EQ (panel.controlArea, c.control) << c.h;
    }
}

TEST (ModulePanelFrame, WorksOnBoxOnlyWithAChannelParameter)
{
    KaldraMasterProcessor processor;
    ProbePanel without (&processor, theme::accent, "No channel", {});
    EXPECT_EQ (without.worksOnBox, nullptr);

    ProbePanel with (&processor, theme::accent, "Channel", ParamID::tapeChan);
    ASSERT_NE (with.worksOnBox, nullptr);
    with.setSize (800, 648);
    EXPECT_EQ (with.worksOnBox->getBounds(), juce::Rectangle<int> (680, 0, 120, 28));
    EXPECT_TRUE (with.worksOnBox->comboBox.getTooltip().startsWith ("Stereo: the whole signal."));
    EXPECT_TRUE (with.worksOnBox->isVisible());
    ASSERT_EQ (with.worksOnBox->comboBox.getNumItems(), 3);
    EXPECT_EQ (with.worksOnBox->comboBox.getItemText (1), "Mid");
    // Item ids start at 1 and the parameter counts from 0, so id 3 stores 2.0.
    with.worksOnBox->comboBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.getParameterValue (ParamID::tapeChan), 2.0f);

    // Narrower than the box's usual 120 pixels: it shrinks to the panel's width instead of
    // starting at x = -30.
    with.setSize (90, 648);
    EXPECT_EQ (with.worksOnBox->getBounds(), juce::Rectangle<int> (0, 0, 90, 28));
}

TEST (ModulePanelFrame, ControlCardPaintsOnlyWhenShown)
{
    ProbePanel panel (nullptr, theme::accent, "Some words about the module.", {});
    panel.setSize (800, 648);
    kaldra::testing::snapshot (panel);
    EXPECT_EQ (panel.bodyPaints, 1);
    EXPECT_EQ (panel.paintedControlArea, juce::Rectangle<int> (0, 448, 800, 200));

    ProbePanel bare (nullptr, theme::accent, "Some words.", {});
    bare.showsControlCard = false;
    bare.setSize (800, 648);
    const auto image = kaldra::testing::snapshot (bare);
    EXPECT_EQ (bare.bodyPaints, 0);
    EXPECT_EQ (image.getPixelAt (400, 600).getAlpha(), 0); // the bottom is left to the page
}
