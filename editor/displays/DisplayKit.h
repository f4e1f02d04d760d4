#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace kaldra
{
/** The value, or the fallback when it is not finite: what a display draws for a feed that went bad. */
inline float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

/** Position of frequency f on the 20 Hz - 20 kHz log axis of a plot; below 1 Hz counts as 1 Hz. */
float frequencyToX (float frequency, juce::Rectangle<float> plot) noexcept;

/** Frequency at x on the plot's axis; empty when the plot has no width or x is not finite. */
std::optional<float> xToFrequency (float x, juce::Rectangle<float> plot) noexcept;

/** The vertical grid lines and their labels over a plot. */
void drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<float> plot);
/** The same with the labels in a font the caller keeps, so a paint makes no font. */
void drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<float> plot, const juce::Font& labelFont);

/** Sets a parameter from a value in its own units (snapped into its range) and tells the host.
    A null parameter or a value that is not finite is ignored. */
void setRealValueNotifyingHost (juce::RangedAudioParameter* parameter, float value);

/** A parameter's current value in its own units: the normalised value clamped to 0..1, converted
    through the range and snapped to a legal value. 0 for a null parameter. */
float parameterRealValue (const juce::RangedAudioParameter* parameter) noexcept;

/** A text rebuilt only when the value it shows changes, so steady paints build no strings. */
class CachedText
{
public:
    template <typename Make>
    const juce::String& get (float value, Make&& make)
    {
        if (! valid || std::memcmp (&value, &cachedValue, sizeof (float)) != 0)
        {
            text = make (value);
            cachedValue = value;
            valid = true;
        }
        return text;
    }

private:
    juce::String text;
    float cachedValue = 0.0f;
    bool valid = false;
};

/** The fonts one display paints with, made on first use: a font made during every paint allocates. */
class FontCache
{
public:
    const juce::Font& get (float height, bool bold)
    {
        for (int i = 0; i < used; ++i)
            if (heights[(size_t) i] == height && bolds[(size_t) i] == bold)
                return fonts[(size_t) i];
        const int slot = used < (int) fonts.size() ? used++ : (int) fonts.size() - 1;
        fonts[(size_t) slot] = juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
        heights[(size_t) slot] = height;
        bolds[(size_t) slot] = bold;
        return fonts[(size_t) slot];
    }

private:
    std::array<juce::Font, 8> fonts;
    std::array<float, 8> heights {};
    std::array<bool, 8> bolds {};
    int used = 0;
};

/** One drag of a display element on a parameter: opens the change gesture on begin, closes it on
    end, and closes it too when destroyed mid-drag, so the host never keeps a gesture open. */
class ParameterDrag
{
public:
    ParameterDrag() = default;
    ~ParameterDrag() { end(); }

    /** Starts a drag on the parameter (ending any drag still open); null starts nothing. */
    void begin (juce::RangedAudioParameter* parameter);
    /** One drag step in the parameter's own units; ignored when no drag is open or the value is not finite. */
    void set (float value);
    /** Ends the open drag, if any. */
    void end();

    bool isActive() const noexcept { return active != nullptr; }
    juce::RangedAudioParameter* getParameter() const noexcept { return active; }

private:
    juce::RangedAudioParameter* active = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ParameterDrag)
};
} // namespace kaldra
