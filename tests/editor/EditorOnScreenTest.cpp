// The editor in a real window on an X display (the suite runs these once more under Xvfb).
#include "EditorTestSupport.h"
#include "editor/KaldraMasterEditor.h"
#include "engine/KaldraMasterProcessor.h"

#include <cstdlib>
#include <X11/Xlib.h>

using namespace kaldra;

namespace
{
bool haveDisplay()
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != 0 && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST (EditorOnScreen, TakesKeyboardFocusWhenItOpens)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";

    // As in a real host, X errors are reported, not fatal: a bare X server has no window
    // manager, so some of the atoms a window sets do not exist.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    KaldraMasterProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::DocumentWindow window ("Orvane Mastering test", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    window.toFront (true);

    for (int i = 0; i < 40 && ! editor->hasKeyboardFocus (true); ++i)
        pumpMessages (50);
    EXPECT_TRUE (editor->isShowing());
    EXPECT_TRUE (editor->hasKeyboardFocus (true));

    // Resized by the window system within the limits, the layout follows.
    window.setSize (1900, 1200 + window.getHeight() - window.getContentComponent()->getHeight());
    pumpMessages (100);
    auto& ed = dynamic_cast<KaldraMasterEditor&> (*editor);
    EXPECT_EQ (ed.pages[(size_t) ed.selectedModule]->getWidth(), editor->getWidth() - 440);
    window.clearContentComponent();
}
