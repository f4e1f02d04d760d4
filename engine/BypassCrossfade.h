#pragma once

#include <vector>

namespace kaldra
{
/** The 8 ms on/off crossfade of an oversampled module against its dry signal, delayed by the
    module's latency so both sides stay time-aligned. */
class BypassCrossfade
{
public:
    /** How the blend follows the fade gain: in proportion, or along 3g^2 - 2g^3, whose flat ends add
        no corner to the signal (both blends sum the two sides to unity gain). */
    enum class Shape
    {
        linear,
        smooth
    };

    /** Sizes and zeroes the rings (allocates); both fade gains start unset and jump to the first targets. */
    void prepare (int latencySamples, int maxBlock, double sampleRate, Shape blendShape = Shape::linear);

    /** Zeroes the delayed dry signal; the fade gains and the latency stay. */
    void clearHistory() noexcept;

    /** Remembers the dry block; call before the block is processed. */
    void pushDry (const float* first, const float* second, int n) noexcept;

    /** Blends the processed block in place with the delayed dry block, fading each channel towards its target. */
    void mix (float* first, float* second, int n, bool onFirst, bool onSecond) noexcept;

    /** pushDry then mix with both channels off, in one pass: the block becomes the dry signal
        latency samples back. Only while nothing is audible, so no fade can be under way. */
    void passDelayed (float* first, float* second, int n) noexcept;

    /** Both fade gains straight to fully on or off, with no fade (the state before any switch). */
    void settle (bool on) noexcept { fadeGain[0] = fadeGain[1] = on ? 1.0f : 0.0f; }

    /** True when both channels rest fully on (or fully off): mixing would change nothing. */
    bool isSettledAt (bool on) const noexcept
    {
        const float target = on ? 1.0f : 0.0f;
        return fadeGain[0] == target && fadeGain[1] == target;
    }

    /** Fade gain of channel 0 or 1; -1 until the first mix. */
    float getFadeGain (int channel) const noexcept { return fadeGain[channel & 1]; }

    /** True while either channel is (partly) letting the processed signal through. */
    bool isAudible() const noexcept { return fadeGain[0] > 0.0f || fadeGain[1] > 0.0f; }

    int getLatency() const noexcept { return latency; }

private:
    void mixChannel (float* data, const float* ring, int n, float target, float& gain) const noexcept;
    /** data = the dry signal latency samples back, as a plain copy out of the ring. */
    void copyDelayed (float* data, const float* ring, int n) const noexcept;

    std::vector<float> rings[2];
    int latency = 0;
    int mask = 0;
    int writePosition = 0;
    float fadeStep = 0.01f;
    float fadeGain[2] = { -1.0f, -1.0f };
    Shape shape = Shape::linear;
};
} // namespace kaldra
