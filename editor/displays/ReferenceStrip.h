#pragma once

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra
{
class KaldraMasterProcessor;

/** The dark reference-track strip of the listen row: the loaded track's level overview as
    mirrored bars, the played part in the accent colour, its name over them; a click or drag asks
    the audio thread to move the reference playback there. */
class ReferenceStrip : public juce::Component
{
public:
    explicit ReferenceStrip (KaldraMasterProcessor* p) : processor (p) {}

    void mouseDown (const juce::MouseEvent& e) override { seekTo (e); }
    void mouseDrag (const juce::MouseEvent& e) override { seekTo (e); }
    void paint (juce::Graphics&) override;

    /** Position 0..1 of a strip x for a strip width, the 3-px insets counted as the ends. */
    static float seekPosition (float x, float width) noexcept;

    KaldraMasterProcessor* processor = nullptr;

private:
    void seekTo (const juce::MouseEvent& e);

    FontCache fonts;
};
} // namespace kaldra
