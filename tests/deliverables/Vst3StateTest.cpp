// Loads the built VST3 the way a host does and checks that a state saved through the
// plug-in interface reloads, in a new instance, to the same sound.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <cstring>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, ORVANE_VST3_BUNDLE_PATH);
    if (types.isEmpty())
        return {};
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    if (instance != nullptr)
    {
        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails (rate, block);
    }
    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

void processNoise (juce::AudioPluginInstance& p, juce::AudioBuffer<float>& out, unsigned seed, int blocks)
{
    juce::Random noise ((juce::int64) seed);
    juce::MidiBuffer midi;
    out.setSize (2, block * blocks);
    juce::AudioBuffer<float> buffer (2, block);
    for (int n = 0; n < blocks; ++n)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, 0.4f * (noise.nextFloat() - 0.5f));
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, n * block, buffer, c, 0, block);
    }
}
} // namespace

TEST (Vst3State, SavedStateReloadsToTheSameSound)
{
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), juce::String ("Orvane Mastering"));

    // Seeded legal values for every parameter of the product; the wrapper's bypass and program
    // parameters stay, and dither stays off (its noise is random per instance).
    juce::Random random (4321);
    int changed = 0;
    for (auto* parameter : first->getParameters())
    {
        const auto name = parameter->getName (100);
        if (name == "Bypass" || name == "Program" || name == "Dither On")
            continue;
        const int steps = parameter->getNumSteps();
        float value = random.nextFloat();
        if (parameter->isDiscrete() || parameter->isBoolean())
            value = steps > 1 ? std::round (value * (float) (steps - 1)) / (float) (steps - 1) : value;
        parameter->setValueNotifyingHost (value);
        ++changed;
    }
    EXPECT_GT (changed, 100);
    auto* dither = findParameter (*first, "Dither On");
    ASSERT_NE (dither, nullptr);
    dither->setValueNotifyingHost (0.0f);

    // Parameter changes reach the plug-in with the next processed block.
    first->prepareToPlay (rate, block);
    juce::AudioBuffer<float> ignored;
    processNoise (*first, ignored, 1, 4);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 1000u);

    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    // Choices and switches arrive exactly (continuous values are snapped to their steps inside).
    int compared = 0;
    for (int i = 0; i < first->getParameters().size(); ++i)
    {
        auto* a = first->getParameters()[i];
        auto* b = second->getParameters()[i];
        if (a->isDiscrete() && a->getNumSteps() <= 64 && a->getName (100) != "Program")
        {
            EXPECT_NEAR (b->getValue(), a->getValue(), 1.0e-6f) << a->getName (100);
            ++compared;
        }
    }
    EXPECT_GT (compared, 20);

    // Both start from a fresh preparation and get the same input.
    first->releaseResources();
    first->prepareToPlay (rate, block);
    second->prepareToPlay (rate, block);
    juce::AudioBuffer<float> outFirst, outSecond;
    processNoise (*first, outFirst, 7, 94);
    processNoise (*second, outSecond, 7, 94);

    double energy = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < outFirst.getNumSamples(); ++i)
        {
            ASSERT_EQ (outFirst.getSample (c, i), outSecond.getSample (c, i)) << "channel " << c << " sample " << i;
            energy += (double) outFirst.getSample (c, i) * outFirst.getSample (c, i);
        }
    EXPECT_GT (energy, 1.0e-3);

    // And the state is what made that sound: a default instance sounds different.
    auto fresh = loadPlugin();
    ASSERT_NE (fresh, nullptr);
    fresh->prepareToPlay (rate, block);
    juce::AudioBuffer<float> outFresh;
    processNoise (*fresh, outFresh, 7, 94);
    int differing = 0;
    for (int i = 0; i < outFresh.getNumSamples(); ++i)
        differing += outFresh.getSample (0, i) != outFirst.getSample (0, i) ? 1 : 0;
    EXPECT_GT (differing, outFresh.getNumSamples() / 2);
    fresh->releaseResources();

    first->releaseResources();
    second->releaseResources();
}

// Every parameter of the product at a random value, several seeds: the state saved from a reloaded
// instance is the saved one byte for byte, every value is the same, and so is the sound.
TEST (Vst3State, RandomValuesSurviveSaveLoadSaveExactly)
{
    for (const int seed : { 2, 17, 23, 58, 301 })
    {
        SCOPED_TRACE (seed);
        auto first = loadPlugin();
        ASSERT_NE (first, nullptr);
        juce::Random random (seed);
        for (auto* parameter : first->getParameters())
        {
            const auto name = parameter->getName (100);
            if (name != "Bypass" && name != "Program")
                parameter->setValueNotifyingHost (name == "Dither On" ? 0.0f : random.nextFloat());
        }
        first->prepareToPlay (rate, block);
        juce::AudioBuffer<float> ignored;
        processNoise (*first, ignored, 1, 2);

        juce::MemoryBlock saved;
        first->getStateInformation (saved);
        auto second = loadPlugin();
        ASSERT_NE (second, nullptr);
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock savedAgain;
        second->getStateInformation (savedAgain);
        ASSERT_EQ (savedAgain, saved);

        // The first instance still holds the host's raw values; the reloaded one holds them as the
        // plug-in stored them: stepped ones on their nearest step, the rest showing the same text.
        for (int i = 0; i < first->getParameters().size(); ++i)
        {
            auto* a = first->getParameters()[i];
            auto* b = second->getParameters()[i];
            const auto name = a->getName (100);
            if (name == "Program")
                continue;
            const int steps = a->getNumSteps();
            if (a->isDiscrete() && steps <= 64)
                EXPECT_FLOAT_EQ (b->getValue(), std::round (a->getValue() * (float) (steps - 1)) / (float) (steps - 1)) << name;
            else
                EXPECT_EQ (b->getCurrentValueAsText(), a->getCurrentValueAsText()) << name;
        }

        first->releaseResources();
        first->prepareToPlay (rate, block);
        second->prepareToPlay (rate, block);
        juce::AudioBuffer<float> outFirst, outSecond;
        processNoise (*first, outFirst, (unsigned) seed, 24);
        processNoise (*second, outSecond, (unsigned) seed, 24);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (outFirst.getReadPointer (c), outSecond.getReadPointer (c),
                                    sizeof (float) * (size_t) outFirst.getNumSamples()),
                       0)
                << "channel " << c;
        EXPECT_GT (outFirst.getMagnitude (0, outFirst.getNumSamples()), 1.0e-4f) << "the comparison heard sound";
        first->releaseResources();
        second->releaseResources();
    }
}
