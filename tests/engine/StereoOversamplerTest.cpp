#include "engine/StereoOversampler.h"

#include <gtest/gtest.h>

using namespace kaldra;

TEST (StereoOversampler, MatchesTheFrameworkOversamplerSampleForSample)
{
    // The framework's own oversampler, built the way the modules used to build it, is the reference:
    // latency, the upsampled signal and the downsampled result must agree exactly, block by block,
    // including across a reset and through a fade into silence (where tiny states snap to zero).
    for (int numStages = 1; numStages <= 3; ++numStages)
    {
        const int maxBlock = 48;
        juce::dsp::Oversampling<float> reference (2, (size_t) numStages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true);
        reference.initProcessing ((size_t) maxBlock);
        reference.reset();
        StereoOversampler ours;
        ours.prepare (numStages, maxBlock);
        ASSERT_EQ (ours.getFactor(), 1 << numStages);
        EXPECT_EQ (ours.getLatencyInSamples(), reference.getLatencyInSamples()) << numStages;

        juce::Random rng (numStages);
        std::vector<float> a ((size_t) maxBlock), b ((size_t) maxBlock), c ((size_t) maxBlock), d ((size_t) maxBlock);
        int upMismatches = 0, downMismatches = 0, position = 0;
        for (int block = 0; block < 400; ++block)
        {
            if (block == 150)
            {
                reference.reset();
                ours.reset();
            }
            const int n = 1 + rng.nextInt (maxBlock);
            for (int i = 0; i < n; ++i, ++position)
            {
                const float level = position < 6000 ? 0.8f : (position < 7000 ? 1.0e-6f : 0.0f);
                a[(size_t) i] = c[(size_t) i] = level * (rng.nextFloat() * 2.0f - 1.0f);
                b[(size_t) i] = d[(size_t) i] = 0.5f * level * (float) std::sin (0.05 * position);
            }

            float* channels[2] = { a.data(), b.data() };
            juce::dsp::AudioBlock<float> hostBlock (channels, 2, (size_t) n);
            auto up = reference.processSamplesUp (hostBlock);
            ours.processUp (c.data(), d.data(), n);
            const int upCount = (int) up.getNumSamples();
            ASSERT_EQ (upCount, n << numStages);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < upCount; ++i)
                {
                    if (up.getSample (ch, i) != ours.getUpsampled (ch)[i])
                        ++upMismatches;
                    // Something for the downsampler to work on beyond the plain round trip.
                    const float shaped = std::tanh (2.0f * up.getSample (ch, i));
                    up.setSample (ch, i, shaped);
                    ours.getUpsampled (ch)[i] = shaped;
                }

            reference.processSamplesDown (hostBlock);
            ours.processDown (c.data(), d.data(), n);
            for (int i = 0; i < n; ++i)
                if (a[(size_t) i] != c[(size_t) i] || b[(size_t) i] != d[(size_t) i])
                    ++downMismatches;
        }
        EXPECT_EQ (upMismatches, 0) << numStages << " stages";
        EXPECT_EQ (downMismatches, 0) << numStages << " stages";
    }
}
