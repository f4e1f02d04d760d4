#include "engine/BypassCrossfade.h"

#include <algorithm>

namespace kaldra
{
void BypassCrossfade::prepare (int latencySamples, int maxBlock, double sampleRate, Shape blendShape)
{
    shape = blendShape;
    latency = std::max (latencySamples, 0);
    const int needed = latency + std::max (maxBlock, 16);
    int length = 1;
    while (length <= needed)
        length <<= 1;

    for (auto& ring : rings)
        ring.assign ((size_t) length, 0.0f);

    mask = length - 1;
    writePosition = 0;
    fadeStep = sampleRate > 0.0 ? (float) (1.0 / (0.008 * sampleRate)) : 0.01f;
    fadeGain[0] = fadeGain[1] = -1.0f;
}

void BypassCrossfade::clearHistory() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);
}

void BypassCrossfade::pushDry (const float* first, const float* second, int n) noexcept
{
    if (rings[0].empty())
        return;

    const float* input[2] = { first, second };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* ring = rings[ch].data();
        int done = 0;
        while (done < n)
        {
            // Straight copies up to the ring's end, then on from its start.
            const int at = (writePosition + done) & mask;
            const int count = std::min (n - done, mask + 1 - at);
            for (int k = 0; k < count; ++k) // a plain loop: no library call for one-sample blocks
                ring[at + k] = input[ch][done + k];
            done += count;
        }
    }
}

void BypassCrossfade::copyDelayed (float* data, const float* ring, int n) const noexcept
{
    int done = 0;
    while (done < n)
    {
        const int at = (writePosition + done - latency) & mask;
        const int count = std::min (n - done, mask + 1 - at);
        for (int k = 0; k < count; ++k)
            data[done + k] = ring[at + k];
        done += count;
    }
}

void BypassCrossfade::mixChannel (float* data, const float* ring, int n, float target, float& gain) const noexcept
{
    if (gain < 0.0f)
        gain = target;

    // At rest the blend below is the processed block untouched (on) or the delayed dry one (off).
    if (gain == target)
    {
        if (target == 0.0f)
            copyDelayed (data, ring, n);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        if (gain != target)
            gain = gain < target ? std::min (gain + fadeStep, target) : std::max (gain - fadeStep, target);

        if (gain >= 1.0f)
            continue;

        const float dry = ring[(writePosition + i - latency) & mask];
        const float blend = shape == Shape::smooth ? gain * gain * (3.0f - 2.0f * gain) : gain;
        data[i] = gain <= 0.0f ? dry : dry + (data[i] - dry) * blend;
    }
}

void BypassCrossfade::mix (float* first, float* second, int n, bool onFirst, bool onSecond) noexcept
{
    if (rings[0].empty())
        return;

    mixChannel (first, rings[0].data(), n, onFirst ? 1.0f : 0.0f, fadeGain[0]);
    mixChannel (second, rings[1].data(), n, onSecond ? 1.0f : 0.0f, fadeGain[1]);
    writePosition = (writePosition + n) & mask;
}

void BypassCrossfade::passDelayed (float* first, float* second, int n) noexcept
{
    if (rings[0].empty())
        return;

    // An unset gain takes its first target, as mix would.
    for (auto& gain : fadeGain)
        gain = std::max (gain, 0.0f);

    // Below a few samples the copies' segment bookkeeping costs more than the samples: write and
    // read each sample through the mask instead. The write comes first, so a zero latency reads
    // the sample just written.
    constexpr int shortBlock = 16;
    if (n < shortBlock)
    {
        const int m = mask, write = writePosition, read = writePosition - latency;
        float* const ringA = rings[0].data();
        float* const ringB = rings[1].data();
#pragma GCC unroll 1
        for (int i = 0; i < n; ++i)
        {
            ringA[(write + i) & m] = first[i];
            ringB[(write + i) & m] = second[i];
            first[i] = ringA[(read + i) & m];
            second[i] = ringB[(read + i) & m];
        }
    }
    else
    {
        pushDry (first, second, n);
        copyDelayed (first, rings[0].data(), n);
        copyDelayed (second, rings[1].data(), n);
    }
    writePosition = (writePosition + n) & mask;
}
} // namespace kaldra
