#pragma once

#include "engine/BypassCrossfade.h"
#include "engine/StereoOversampler.h"

#include <juce_dsp/juce_dsp.h>

namespace kaldra
{
/** The oversampled flow shared by the exciter, clipper and tape stage: a 2-channel half-band
    polyphase IIR oversampler (maximum quality, integer latency; see StereoOversampler) plus the
    latency-aligned bypass crossfade. Runs whether the module is on or off so its latency never changes, and skips the
    oversampler while both channels are off and fully faded out. */
class OversampledStage
{
public:
    /** Builds the oversampler with the given number of 2x stages (allocates) and the crossfade. */
    void prepare (int numStages, double sampleRate, int maxBlock)
    {
        const int stages = juce::jlimit (1, 4, numStages);
        oversampler.prepare (stages, juce::jmax (1, maxBlock));
        builtStages = stages;
        latency = juce::roundToInt (oversampler.getLatencyInSamples());
        crossfade.prepare (latency, maxBlock, sampleRate, BypassCrossfade::Shape::smooth);
        preparedBlock = juce::jmax (1, maxBlock);
        oversamplerIdle = false;
    }

    /** Zeroes the oversampler's filters and the delayed dry signal; nothing is rebuilt. */
    void reset() noexcept
    {
        oversampler.reset();
        crossfade.clearHistory();
    }

    /** The oversampler's latency rounded to whole host samples. */
    int getLatencySamples() const noexcept { return latency; }

    /** Oversampling factor (2 to the number of stages); 1 before prepare. */
    int getFactor() const noexcept { return builtStages > 0 ? (1 << builtStages) : 1; }

    /** Processes one block in place. kernel (int channel, float* samples, int numSamples) runs over the
        oversampled samples of channel 0, then channel 1; it is not called while nothing can be heard. */
    template <typename Kernel>
    void process (float* first, float* second, int n, bool onFirst, bool onSecond, Kernel&& kernel) noexcept
    {
        processPairs (first, second, n, onFirst, onSecond, [&kernel] (float* a, float* b, int count) noexcept {
            kernel (0, a, count);
            kernel (1, b, count);
        });
    }

    /** As process, but kernel (float* first, float* second, int numSamples) gets both oversampled
        channels in one call, for kernels that work on the two side by side. */
    template <typename Kernel>
    void processPairs (float* first, float* second, int n, bool onFirst, bool onSecond, Kernel&& kernel) noexcept
    {
        processPairs (first, second, n, onFirst, onSecond, kernel, [] {});
    }

    /** As processPairs; clearKernel () runs when the oversampler comes back after a skip, so the
        kernel forgets its own history too and starts from cleared state. */
    template <typename Kernel, typename ClearKernel>
    void processPairs (float* first, float* second, int n, bool onFirst, bool onSecond, Kernel&& kernel,
                       ClearKernel&& clearKernel) noexcept
    {
        if (builtStages == 0 || n <= 0)
            return;

        // Off and faded out: only the latency-aligned dry signal is heard.
        if (! onFirst && ! onSecond && ! crossfade.isAudible())
        {
            oversamplerIdle = true;
            crossfade.passDelayed (first, second, n);
            return;
        }

        crossfade.pushDry (first, second, n);

        // Coming back after a skip: forget the stale filter history.
        if (oversamplerIdle)
        {
            oversampler.reset();
            clearKernel();
            oversamplerIdle = false;
        }

        // No snapping of tiny filter states: done once per call, it would make the output follow
        // the host's call sizes, and the processor's call already flushes denormals.
        for (int offset = 0; offset < n; offset += preparedBlock)
        {
            const int count = juce::jmin (preparedBlock, n - offset);
            oversampler.processUp (first + offset, second + offset, count, false);
            kernel (oversampler.getUpsampled (0), oversampler.getUpsampled (1), count * getFactor());
            oversampler.processDown (first + offset, second + offset, count, false);
        }

        crossfade.mix (first, second, n, onFirst, onSecond);
    }

    const BypassCrossfade& getCrossfade() const noexcept { return crossfade; }

    /** True when the last block skipped the oversampler. */
    bool isOversamplerIdle() const noexcept { return oversamplerIdle; }

private:
    StereoOversampler oversampler;
    BypassCrossfade crossfade;
    int builtStages = 0;
    int latency = 0;
    int preparedBlock = 1;
    bool oversamplerIdle = false;
};
} // namespace kaldra
