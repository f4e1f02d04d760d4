// The built VST3 loaded by the framework's own VST3 host, with its editor opened in a window on
// an X display (the suite runs this under Xvfb).
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <cstdlib>

namespace
{
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST (Vst3Editor, OpensInAHostWindowAtItsDefaultSizeAndResizes)
{
    const char* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == '\0')
        GTEST_SKIP() << "no X display (the suite runs this under Xvfb)";
    // A bare X server has no window manager; its missing atoms are reported, not fatal.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, ORVANE_VST3_BUNDLE_PATH);
    ASSERT_EQ (types.size(), 1) << ORVANE_VST3_BUNDLE_PATH;
    EXPECT_EQ (types[0]->name, "Orvane Mastering");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (instance->hasEditor());

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1300);
        EXPECT_EQ (editor->getHeight(), 800);

        juce::DocumentWindow window ("VST3 host", juce::Colours::black, juce::DocumentWindow::allButtons, true);
        window.setUsingNativeTitleBar (false);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        pumpMessages (500);
        EXPECT_TRUE (editor->isShowing());

        // The host asks for the largest size; the plug-in's view follows.
        editor->setSize (1900, 1200);
        pumpMessages (300);
        EXPECT_EQ (editor->getWidth(), 1900);
        EXPECT_EQ (editor->getHeight(), 1200);

        window.clearContentComponent();
        instance->editorBeingDeleted (editor.get());
    }
    instance->releaseResources();
    instance.reset();
    pumpMessages (100);
}
