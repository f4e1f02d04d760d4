/*
 * Holds what the displays share: a logarithmic frequency axis with its inverse and grid, and
 * access to parameters in their own units. frequencyToX and xToFrequency must use the same 20 Hz
 * start and factor of 1000, or a dragged element would drift from the pointer. ParameterDrag puts
 * a series of value changes inside one host gesture.
 */
#include "editor/displays/DisplayKit.h"
#include "editor/theme/Palette.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace kaldra
{
namespace
{
    const float lineFrequencies[] = { 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600,
                                      700, 800, 900, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000 };
    const float labelFrequencies[] = { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
    const juce::String frequencyLabels[] = { "50", "100", "200", "500", "1k", "2k", "5k", "10k" };
    const float logThreeDecades = std::log (1000.0f);
} // namespace

float frequencyToX (float frequency, juce::Rectangle<float> plot) noexcept
{
    // 200 Hz on a 600 px plot gives log(10) / log(1000) = 1/3, so 200 px from the left.
    // Frequencies outside 20 Hz to 20 kHz land outside the plot.
    return plot.getX() + plot.getWidth() * std::log (juce::jmax (frequency, 1.0f) / 20.0f) / logThreeDecades;
}

std::optional<float> xToFrequency (float x, juce::Rectangle<float> plot) noexcept
{
    // Written as a negated comparison so that a NaN width is rejected as well.
    if (! (plot.getWidth() > 0.0f) || ! std::isfinite (x) || ! std::isfinite (plot.getX()))
        return std::nullopt;
    const float f = 20.0f * std::pow (1000.0f, (x - plot.getX()) / plot.getWidth());
    // An x far to the right of the plot can overflow the power to infinity.
    if (! std::isfinite (f))
        return std::nullopt;
    return f;
}

void drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<float> plot)
{
    drawFrequencyGrid (g, plot, juce::Font (10.5f, juce::Font::plain));
}

void drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<float> plot, const juce::Font& labelFont)
{
    const float y = plot.getY(), h = plot.getHeight();

    for (const float f : lineFrequencies)
    {
        const bool decade = f == 100.0f || f == 1000.0f || f == 10000.0f;
        g.setColour (theme::withAlpha (theme::line, decade ? 0.9f : 0.4f));
        // Rounded to a whole pixel so that the 1 px line stays sharp.
        const float px = (float) juce::roundToInt (frequencyToX (f, plot));
        if (h > 0.0f)
            g.fillRect (juce::Rectangle<float> (px, y, 1.0f, h));
    }

    g.setFont (labelFont);
    g.setColour (theme::textDim);
    for (size_t i = 0; i < std::size (labelFrequencies); ++i)
        g.drawText (frequencyLabels[i], juce::Rectangle<float> (frequencyToX (labelFrequencies[i], plot) - 20.0f, y + h - 14.0f, 40.0f, 12.0f),
                    juce::Justification::centred, true);
}

void setRealValueNotifyingHost (juce::RangedAudioParameter* parameter, float value)
{
    if (parameter == nullptr || ! std::isfinite (value))
        return;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float parameterRealValue (const juce::RangedAudioParameter* parameter) noexcept
{
    if (parameter == nullptr)
        return 0.0f;
    const auto& range = parameter->getNormalisableRange();
    // The range conversion expects a proportion from 0 to 1, hence the clamp before it.
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue())));
}

void ParameterDrag::begin (juce::RangedAudioParameter* parameter)
{
    // Closes the gesture of a previous drag before its parameter pointer is overwritten.
    end();
    active = parameter;
    if (active != nullptr)
        active->beginChangeGesture();
}

void ParameterDrag::set (float value)
{
    if (active != nullptr)
        setRealValueNotifyingHost (active, value);
}

void ParameterDrag::end()
{
    // The pointer is cleared before the host is told, so a listener that calls back into end()
    // cannot close the gesture twice.
    if (active != nullptr)
        std::exchange (active, nullptr)->endChangeGesture();
}
} // namespace kaldra
