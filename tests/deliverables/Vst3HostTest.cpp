/*
 * Loads the built VST3 through JUCE's plug-in hosting classes and checks what a host sees of it:
 * description, parameters, buses, latency, programs and saved state. The description test stops
 * after scanning the bundle; the others go on to a live instance through loadPlugin and give up at
 * once if it is null. The tests share nothing but the bundle path, so they can run in any order.
 */
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace
{
const juce::String bundlePath { ORVANE_VST3_BUNDLE_PATH };

// Returns null on failure and leaves the reason in error, so callers print it with their null
// check. The format and the scanned descriptions are locals: the instance outlives both.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);
    // An OwnedArray gives a null pointer for an index out of range, so types[0] must not be
    // dereferenced after an empty scan.
    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundlePath;
        return {};
    }
    return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
}
} // namespace

TEST (Vst3Host, DescriptionNameAndCategory)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);
    // Fatal on a mismatch, because the checks below dereference types[0].
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, juce::String ("Orvane Mastering"));
    EXPECT_EQ (types[0]->manufacturerName, juce::String ("Strael"));
    EXPECT_EQ (types[0]->version, juce::String ("1.0.0"));
    EXPECT_TRUE (types[0]->category.contains ("Mastering")) << types[0]->category;
    EXPECT_FALSE (types[0]->isInstrument);
}

TEST (Vst3Host, ParametersBusesTailAndMidi)
{
    juce::String error;
    auto plugin = loadPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), juce::String ("Orvane Mastering"));
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.1, 1e-9);

    // 177 of ours plus the wrapper's bypass parameter (the program one is checked below).
    const auto& params = plugin->getParameters();
    EXPECT_GE (params.size(), 178);
    int bypass = 0;
    for (auto* p : params)
    {
        const auto name = p->getName (64);
        // Adds 0 or 1 per parameter, so a missing bypass and a duplicate one both fail the check
        // for exactly 1.
        bypass += name == "Bypass";
        EXPECT_FALSE (p->getText (p->getValue(), 64).isEmpty()) << name;
    }
    EXPECT_EQ (bypass, 1);
    EXPECT_EQ (params[0]->getName (64), juce::String ("Input Gain"));
    EXPECT_EQ (params[0]->getText (params[0]->getValue(), 64), juce::String ("0.0 dB"));

    using Set = juce::AudioChannelSet;
    auto layoutOf = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::create5point1())));

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    // A new AudioBuffer's samples are uninitialised; clearing them feeds the plug-in silence.
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    // The wrapper reports a latency change through the host's message loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // Read only after the message loop has run, or the count could be stale. 2048 samples at 48
    // kHz is about 42.7 ms.
    EXPECT_GT (plugin->getLatencySamples(), 2048);
    plugin->releaseResources();
}

TEST (Vst3Host, FactoryProgramsAreListed)
{
    juce::String error;
    auto plugin = loadPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getNumPrograms(), 29);
    EXPECT_EQ (plugin->getProgramName (0), juce::String ("Default"));
    // Indices start at 0, so 28 is the last of the 29 programs.
    EXPECT_EQ (plugin->getProgramName (28), juce::String ("Deep Techno"));
    int program = 0;
    for (auto* p : plugin->getParameters())
        program += p->getName (64) == "Program";
    EXPECT_EQ (program, 1);
    // 177 of the product's own + 1 bypass + 1 program = 179.
    EXPECT_EQ (plugin->getParameters().size(), 179);
}

TEST (Vst3Host, StateSurvivesAReloadIntoASecondInstance)
{
    juce::String error;
    auto a = loadPlugin (error);
    ASSERT_NE (a, nullptr) << error;
    auto* gain = a->getParameters()[0];
    // The value is normalised, 0 to 1, not in dB. No block is processed before the save, so the
    // state must pick up the change without audio running.
    gain->setValueNotifyingHost (0.75f);
    juce::MemoryBlock state;
    a->getStateInformation (state);
    auto b = loadPlugin (error);
    ASSERT_NE (b, nullptr) << error;
    b->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (b->getParameters()[0]->getValue(), 0.75f, 1e-4f);
}
