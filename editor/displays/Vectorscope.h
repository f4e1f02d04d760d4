#pragma once

#include "editor/displays/DisplayKit.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <optional>

namespace kaldra
{
class KaldraMasterProcessor;

/** The Imager page's stereo picture: the newest output frames as a half-disc scatter (mid up,
    left-heavy to the upper left) over a correlation bar. It paints what the page writes into
    left, right and correlation. Message thread only. */
class Vectorscope : public juce::Component
{
public:
    static constexpr int numFrames = 2048;

    explicit Vectorscope (KaldraMasterProcessor& processor);
    ~Vectorscope() override = default;

    void paint (juce::Graphics&) override;

    /** The half disc for the current size: its box, radius and base point (middle of the box's bottom). */
    struct Geometry
    {
        juce::Rectangle<float> scopeArea, barStrip, box;
        float radius = 0.0f;
        juce::Point<float> base;
    };
    Geometry geometry() const noexcept;
    /** Dot scale for the current samples: r / max(peak, 0.25) x 0.7; samples that are not finite are ignored. */
    float dotScale (float radius) const noexcept;
    /** Where the frame's dot goes, or nothing when it lies more than 2 px outside the box (left, right or top). */
    static std::optional<juce::Point<float>> placeDot (float l, float r, float scale, const Geometry& geometry) noexcept;

    KaldraMasterProcessor* processor;
    std::array<float, numFrames> left {};
    std::array<float, numFrames> right {};
    float correlation = 0.0f;

    /** The dots the last paint drew. */
    const juce::RectangleList<float>& dots() const noexcept { return dotList; }

private:
    juce::RectangleList<float> dotList;
    juce::Path outline;
    CachedText correlationText;

    FontCache fonts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vectorscope)
};
} // namespace kaldra
