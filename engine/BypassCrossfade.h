#pragma once

#include <vector>

namespace kaldra
{
/** The 8 ms on/off crossfade of an oversampled module against its dry signal, delayed by the
    module's latency so both sides stay time-aligned. */
class BypassCrossfade
{
public:
    /** Sizes and zeroes the rings (allocates); both fade gains start unset and jump to the first targets. */
    void prepare (int latencySamples, int maxBlock, double sampleRate);

    /** Zeroes the delayed dry signal; the fade gains and the latency stay. */
    void clearHistory() noexcept;

    /** Remembers the dry block; call before the block is processed. */
    void pushDry (const float* first, const float* second, int n) noexcept;

    /** Blends the processed block in place with the delayed dry block, fading each channel towards its target. */
    void mix (float* first, float* second, int n, bool onFirst, bool onSecond) noexcept;

    /** Fade gain of channel 0 or 1; -1 until the first mix. */
    float getFadeGain (int channel) const noexcept { return fadeGain[channel & 1]; }

    /** True while either channel is (partly) letting the processed signal through. */
    bool isAudible() const noexcept { return fadeGain[0] > 0.0f || fadeGain[1] > 0.0f; }

    int getLatency() const noexcept { return latency; }

private:
    void mixChannel (float* data, const float* ring, int n, float target, float& gain) const noexcept;

    std::vector<float> rings[2];
    int latency = 0;
    int mask = 0;
    int writePosition = 0;
    float fadeStep = 0.01f;
    float fadeGain[2] = { -1.0f, -1.0f };
};
} // namespace kaldra
