/*
 * Supplies what the editor tests share: a processor with real parameters to bind controls to, a
 * listener that counts host notifications, synthetic mouse events, and image capture with
 * comparison. A test typically builds a TreeProcessor, attaches a GestureCounter to one of its
 * parameters, drives a control and reads the counts. The counter keeps a raw pointer to the
 * parameter, so it has to be destroyed before the processor that owns it. Painting tests pass a
 * component to snapshot and hand the result to imagesEqual or isBlank.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace kaldra::testing
{
/** A bare processor holding a small parameter tree for binding controls to. */
class TreeProcessor : public juce::AudioProcessor
{
public:
    TreeProcessor() : tree (*this, nullptr, "TestTree", createLayout()) {}

    // Static because it runs while the tree member is still being constructed, so it cannot use
    // the object's state.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // Steps of 1 Hz with a skew of 0.25, which gives the low end more travel: the normalised
        // value 0.5 maps to 20 + 19980 * 0.5^4, about 1269 Hz.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "freq", 1 }, "Freq",
                                                                 juce::NormalisableRange<float> (20.0f, 20000.0f, 1.0f, 0.25f), 1000.0f));
        // The half-unit step makes rounding visible in tests: 33.3 becomes 33.5.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "amount", 1 }, "Amount",
                                                                 juce::NormalisableRange<float> (0.0f, 100.0f, 0.5f), 35.0f));
        // The last argument is an index into the list, so the default here is "Opto".
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                  juce::StringArray { "Glue", "Opto", "Vari-Mu", "Wide" }, 1));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "bits", 1 }, "Bits",
                                                                  juce::StringArray { "16 bit", "24 bit" }, 0));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "on", 1 }, "On", false));
        return layout;
    }

    const juce::String getName() const override { return "TreeProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Leaves the buffer as it came; the class exists for its parameters, not for audio.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState tree;
};

/** Counts change gestures and value changes of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // The parameter must not be null: it is dereferenced here and again in the destructor, which
    // unregisters the listener.
    explicit GestureCounter (juce::AudioProcessorParameter* p) : parameter (p) { parameter->addListener (this); }
    ~GestureCounter() override { parameter->removeListener (this); }

    // Counts notifications and ignores the value, so two writes of the same number count twice if
    // both are announced.
    void parameterValueChanged (int, float) override { ++changes; }
    // True marks the start of a gesture and false its end; after a complete drag begins equals
    // ends.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter* parameter;
    int begins = 0, ends = 0, changes = 0;
};

/** A mouse event on a component, as the framework would deliver it. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                                    juce::ModifierKeys mods, int clicks = 1, bool dragged = false)
{
    // One time stamp serves as both event time and press time, so a drag built here has no
    // duration. Positions are relative to the component.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downPosition, now, clicks, dragged);
}

/** Paints a component with its children into a fresh image. */
inline juce::Image snapshot (juce::Component& c, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    // At least 1 x 1, because an image without area is invalid and could not be painted into. It
    // starts cleared, so unpainted ARGB pixels stay transparent.
    juce::Image image (format, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    // False keeps the component's own alpha in effect.
    c.paintEntireComponent (g, false);
    return image;
}

// Exact comparison with no tolerance; images of different size are unequal before a pixel is read.
inline bool imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;
    return true;
}

// Needs an image with an alpha channel: pixels of an RGB image read as opaque, so such an image is
// never blank.
inline bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace kaldra::testing
