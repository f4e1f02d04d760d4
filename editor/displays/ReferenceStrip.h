#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kaldra
{
class KaldraMasterProcessor;

/** The dark reference-track strip of the listen row (stand-in: shows whether a track is loaded). */
class ReferenceStrip : public juce::Component
{
public:
    explicit ReferenceStrip (KaldraMasterProcessor* p) : processor (p) {}

    void paint (juce::Graphics&) override;

    KaldraMasterProcessor* processor = nullptr;
};
} // namespace kaldra
