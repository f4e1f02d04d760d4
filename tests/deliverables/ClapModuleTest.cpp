// The built "Orvane Mastering.clap", loaded the way a host loads it, against the processor
// linked into this test directly.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstring>
#include <map>

#include "tests/deliverables/ClapTestHost.h"

using namespace orvane_test;

namespace
{
const clap_plugin_factory* factory()
{
    return ClapModule::get().factory;
}

// The same processor without the CLAP wrapper around it. The tests give both the same input and
// expect the same output, so a difference points at the wrapper.
std::unique_ptr<juce::AudioProcessor> directProcessor()
{
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

juce::String idOf (juce::AudioProcessorParameter* p)
{
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
    return withId != nullptr ? withId->paramID : juce::String();
}

bool isStepped (juce::AudioProcessorParameter* p) { return p->isBoolean() || p->isDiscrete(); }

// Hosts see a stepped parameter as an item number and a continuous one as 0 to 1. With 5 steps a
// normalised 0.5 becomes round (0.5 * 4) = 2. Counting at least 2 steps keeps the divisor in
// normalisedOf from being 0.
double hostValueOf (juce::AudioProcessorParameter* p, float normalised)
{
    if (isStepped (p))
        return std::round (normalised * (float) (std::max (2, p->getNumSteps()) - 1));
    return normalised;
}

// Undoes hostValueOf: item 2 of a 5-step parameter gives 2 / 4 = 0.5. Continuous values pass
// through unchanged apart from the narrowing to float.
float normalisedOf (juce::AudioProcessorParameter* p, double hostValue)
{
    if (isStepped (p))
        return (float) (hostValue / (double) (std::max (2, p->getNumSteps()) - 1));
    return (float) hostValue;
}

// A refusal comes back as its own text, so a comparison with the expected text fails visibly
// instead of matching an empty string.
std::string textOf (const clap_plugin_params* params, const clap_plugin* plugin, clap_id id, double value)
{
    char buffer[256] {};
    if (! params->value_to_text (plugin, id, value, buffer, sizeof (buffer)))
        return "<refused>";
    return buffer;
}

/** Switches dither off in both, where the layout has it: its noise is random. */
void ditherOff (juce::AudioProcessor& direct, InputEvents& events)
{
    // The direct processor is switched at once, the module when the events are handed to a process
    // call. A test has to do both before it compares sound; without a dither_on parameter nothing
    // is queued.
    for (auto* p : direct.getParameters())
        if (idOf (p) == "dither_on")
        {
            p->setValueNotifyingHost (0.0f);
            events.addValue (0, stringHash ("dither_on"), 0.0);
        }
}

// Feeds the signal through processBlock in pieces, taking the block sizes in turn and starting
// over at the end of the list. Both channels must be equally long, since left sets the length, and
// a block size of 0 would keep the loop from advancing.
std::vector<std::vector<float>> processDirect (juce::AudioProcessor& p, const std::vector<float>& left,
                                               const std::vector<float>& right, const std::vector<std::uint32_t>& blockSizes)
{
    std::vector<std::vector<float>> out (2, std::vector<float> (left.size(), 0.0f));
    juce::MidiBuffer midi;
    size_t pos = 0, block = 0;
    while (pos < left.size())
    {
        // The last piece is cut to what is left. For 192 samples and the sizes 64, 1, 17, 32 the
        // calls are 64, 1, 17, 32, 64, 1 and 13.
        const auto n = (int) std::min<size_t> (blockSizes[block++ % blockSizes.size()], left.size() - pos);
        juce::AudioBuffer<float> buffer (2, n);
        buffer.copyFrom (0, 0, left.data() + pos, n);
        buffer.copyFrom (1, 0, right.data() + pos, n);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out[0].begin() + (long) pos);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out[1].begin() + (long) pos);
        pos += (size_t) n;
    }
    return out;
}

// The largest single-sample error over two channels. The length comes from a, so b must be at
// least as long.
float maxDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float worst = 0.0f;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            worst = std::max (worst, std::abs (a[c][i] - b[c][i]));
    return worst;
}

// An empty vector divides by 1 instead of 0 and gives 0. As a guide for the thresholds below, a
// sine of amplitude 0.25 has about 0.177.
double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += (double) v * v;
    return std::sqrt (sum / (double) std::max<size_t> (1, x.size()));
}
} // namespace

//==============================================================================
TEST (ClapModule, ExportsOnlyTheEntryAndAnswersWithTheFactory)
{
    auto& m = ClapModule::get();
    ASSERT_NE (m.entry, nullptr) << m.error;
    EXPECT_EQ (m.entry->clap_version.major, 1u);
    EXPECT_GE (m.entry->clap_version.minor, 2u);
    ASSERT_NE (m.factory, nullptr);
    // An id the module does not implement, and no id, both get null rather than the plug-in
    // factory.
    EXPECT_EQ (m.entry->get_factory ("clap.preset-discovery-factory/2"), nullptr);
    EXPECT_EQ (m.entry->get_factory (nullptr), nullptr);

    // Nothing else of the framework is visible from outside.
    for (const char* hidden : { "createPluginFilter", "_ZN4juce14MessageManager11getInstanceEv", "GetPluginFactory" })
        EXPECT_EQ (::dlsym (m.handle, hidden), nullptr) << hidden;
}

TEST (ClapModule, DescriptorCarriesTheProductIdentity)
{
    ASSERT_NE (factory(), nullptr);
    ASSERT_EQ (factory()->get_plugin_count (factory()), 1u);
    EXPECT_EQ (factory()->get_plugin_descriptor (factory(), 1), nullptr);

    const auto* d = factory()->get_plugin_descriptor (factory(), 0);
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->clap_version.major, 1u);
    EXPECT_STREQ (d->id, "com.strael.orvane-mastering");
    EXPECT_STREQ (d->name, "Orvane Mastering");
    EXPECT_STREQ (d->vendor, "Strael");
    EXPECT_STREQ (d->version, "1.0.0");
    EXPECT_STREQ (d->description, "Orvane Mastering");

    std::vector<std::string> features;
    // The list ends at a null pointer and has no count. The first condition also covers a
    // descriptor with no list.
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "mastering", "stereo" }));
}

TEST (ClapModule, RefusesUnknownPluginsAndIncompatibleHosts)
{
    ASSERT_NE (factory(), nullptr);
    TestHost host;
    // A wrong id, a missing id and a missing host, one at a time, so that one refusal cannot hide
    // another.
    EXPECT_EQ (factory()->create_plugin (factory(), &host.host, "com.strael.something-else"), nullptr);
    EXPECT_EQ (factory()->create_plugin (factory(), &host.host, nullptr), nullptr);
    EXPECT_EQ (factory()->create_plugin (factory(), nullptr, "com.strael.orvane-mastering"), nullptr);

    TestHost ancient;
    // The id is right here, so the old version the host announces is the reason left for the
    // refusal.
    ancient.host.clap_version = { 0, 9, 0 };
    EXPECT_EQ (factory()->create_plugin (factory(), &ancient.host, "com.strael.orvane-mastering"), nullptr);
}

TEST (ClapModule, ExtraInitAndDeinitPairsLeaveTheModuleWorking)
{
    auto& m = ClapModule::get();
    ASSERT_NE (m.entry, nullptr);
    // The test needs init calls to be counted: if this deinit tore everything down, the plug-in
    // below could not be created and initialised.
    ASSERT_TRUE (m.entry->init (ORVANE_CLAP_MODULE_PATH));
    m.entry->deinit();

    TestHost host;
    PluginHandle plugin (host);
    ASSERT_NE (plugin.plugin, nullptr);
    EXPECT_TRUE (plugin.plugin->init (plugin.plugin));
}

TEST (ClapModule, OffersEveryExtensionItImplements)
{
    TestHost host;
    // The host is declared before the handle, so it is destroyed after it and the plug-in can
    // still call into it while being destroyed. The tests below keep this order.
    PluginHandle plugin (host);
    ASSERT_NE (plugin.plugin, nullptr);
    ASSERT_TRUE (plugin.plugin->init (plugin.plugin));

    for (const char* id : { extState, extRender, extTrackInfo, extTrackInfoCompat, extLatency, extAudioPorts, extParams,
                            extNotePorts, extTimerSupport, extPosixFdSupport, extTail, extGui })
        EXPECT_NE (plugin.plugin->get_extension (plugin.plugin, id), nullptr) << id;

    // Names have to match as a whole: clap.params.draft/0 starts with an id that is offered and
    // must still get null.
    for (const char* id : { "clap.voice-info", "clap.audio-ports-config", "", "clap.params.draft/0" })
        EXPECT_EQ (plugin.plugin->get_extension (plugin.plugin, id), nullptr) << id;
    EXPECT_EQ (plugin.plugin->get_extension (plugin.plugin, nullptr), nullptr);

    EXPECT_EQ (host.trackInfoReads, 1) << "track info is read once the plug-in is initialised";
    EXPECT_FALSE (host.offMainThreadCall);
}

TEST (ClapModule, PortsAreOneStereoInputAndOutputAndNoNotes)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));

    const auto* ports = plugin.ext<clap_plugin_audio_ports> (extAudioPorts);
    ASSERT_NE (ports, nullptr);
    struct Case
    {
        bool isInput;
        const char* name;
    };
    for (const auto& c : { Case { true, "Input" }, Case { false, "Output" } })
    {
        ASSERT_EQ (ports->count (plugin.plugin, c.isInput), 1u);
        clap_audio_port_info info {};
        ASSERT_TRUE (ports->get (plugin.plugin, 0, c.isInput, &info));
        EXPECT_STREQ (info.name, c.name);
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, "stereo");
        EXPECT_NE (info.flags & audioPortIsMain, 0u);
        // No 64-bit flag means a host has to deliver float channels, which is how the tests here
        // fill clap_audio_buffer.
        EXPECT_EQ (info.flags & audioPortSupports64Bits, 0u);
        EXPECT_FALSE (ports->get (plugin.plugin, 1, c.isInput, &info));
    }

    const auto* notes = plugin.ext<clap_plugin_note_ports> (extNotePorts);
    ASSERT_NE (notes, nullptr);
    // The extension exists and reports 0 ports, so a host gets a definite answer that there are no
    // notes. Index 0 is therefore already out of range below.
    EXPECT_EQ (notes->count (plugin.plugin, true), 0u);
    EXPECT_EQ (notes->count (plugin.plugin, false), 0u);
    clap_note_port_info noteInfo {};
    EXPECT_FALSE (notes->get (plugin.plugin, 0, true, &noteInfo));
}

//==============================================================================
TEST (ClapModule, ProcessesLikeTheProcessorAtSeveralRatesAndBlockSizes)
{
    // maxFrames is what activate announces; blocks are the sizes then used in turn, which need not
    // add up to it or stay below it.
    struct Case
    {
        double rate;
        std::uint32_t maxFrames;
        std::vector<std::uint32_t> blocks;
    };
    const Case cases[] = {
        { 44100.0, 512, { 512 } },
        { 48000.0, 64, { 64, 1, 17, 32 } },
        { 88200.0, 1024, { 1000, 24 } },
        { 96000.0, 2048, { 2048, 333 } },
        { 192000.0, 4096, { 4096 } },
        { 48000.0, 64, { 4096, 100, 64 } }, // calls longer than announced, played in pieces
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, max " + juce::String (c.maxFrames));
        TestHost host;
        PluginHandle plugin (host);
        ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
        ASSERT_TRUE (plugin.plugin->activate (plugin.plugin, c.rate, 1, c.maxFrames));
        ASSERT_TRUE (plugin.plugin->start_processing (plugin.plugin));

        auto direct = directProcessor();
        // The reference gets the same rate and largest block as activate. Anything sized or
        // smoothed by them would otherwise differ and hide what the wrapper does.
        direct->setRateAndBufferSizeDetails (c.rate, (int) c.maxFrames);
        direct->prepareToPlay (c.rate, (int) c.maxFrames);

        InputEvents setup;
        ditherOff (*direct, setup);

        const size_t silenceLength = (size_t) c.maxFrames * 3;
        const std::vector<float> silence (silenceLength, 0.0f);
        // Silence first, with the dither switch in its events. The setting stays in the module, so
        // the tone run below needs no events, and both sides go into it with the same history.
        const auto clapSilence = processThroughClap (plugin.plugin, silence, silence, c.blocks, nullptr, &setup);
        const auto directSilence = processDirect (*direct, silence, silence, c.blocks);
        EXPECT_LE (maxDifference (clapSilence, directSilence), 1.0e-6f);

        const size_t toneLength = (size_t) (c.rate * 0.5);
        // The two channels differ, so swapping them or copying one over the other would show up in
        // maxDifference.
        const auto left = sine (toneLength, 997.0, c.rate, 0.25f);
        const auto right = sine (toneLength, 997.0, c.rate, 0.25f, 0.7);
        const auto clapTone = processThroughClap (plugin.plugin, left, right, c.blocks);
        const auto directTone = processDirect (*direct, left, right, c.blocks);
        EXPECT_LE (maxDifference (clapTone, directTone), 1.0e-6f);
        // Two silent outputs would also agree, so the level is checked too.
        EXPECT_GT (rms (clapTone[0]), 0.01) << "the tone reaches the output";
        EXPECT_GT (rms (clapTone[1]), 0.01);

        plugin.plugin->stop_processing (plugin.plugin);
        plugin.plugin->deactivate (plugin.plugin);
    }
}

TEST (ClapModule, ProcessesInPlaceAndToleratesMissingBuffers)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));

    clap_process none {};
    EXPECT_EQ (plugin.plugin->process (plugin.plugin, &none), processError) << "processing before activation is refused";

    ASSERT_TRUE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, 256));
    auto direct = directProcessor();
    direct->prepareToPlay (48000.0, 256);
    InputEvents setup;
    ditherOff (*direct, setup);

    // In place: the host hands the same channel arrays as input and output.
    auto left = sine (256, 440.0, 48000.0, 0.3f);
    auto right = sine (256, 440.0, 48000.0, 0.3f, 1.0);
    // Computed before the module runs, because the in-place call overwrites left and right with
    // its output.
    const auto expected = processDirect (*direct, left, right, { 256 });
    float* channels[2] = { left.data(), right.data() };
    clap_audio_buffer buffer { channels, nullptr, 2, 0, 0 };
    OutputEvents out;
    // The one buffer stands for both the input and the output port. After the call left and right
    // hold the result, which is why they are what gets compared with expected.
    clap_process p { 0, 256, nullptr, &buffer, &buffer, 1, 1, setup.get(), &out.list };
    ASSERT_EQ (plugin.plugin->process (plugin.plugin, &p), processContinue);
    EXPECT_LE (maxDifference ({ left, right }, expected), 1.0e-6f);

    // Zero frames, no input port, no events: nothing crashes, nothing is written out of range.
    clap_process empty { 0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr };
    EXPECT_EQ (plugin.plugin->process (plugin.plugin, &empty), processContinue);

    std::vector<float> outL (256, 1.0f), outR (256, 1.0f);
    float* outs[2] = { outL.data(), outR.data() };
    clap_audio_buffer output { outs, nullptr, 2, 0, 0 };
    clap_process noInput { 0, 256, nullptr, nullptr, &output, 0, 1, nullptr, nullptr };
    EXPECT_EQ (plugin.plugin->process (plugin.plugin, &noInput), processContinue);
    for (float v : outL)
        ASSERT_TRUE (std::isfinite (v));
}

//==============================================================================
TEST (ClapModule, EveryParameterHasItsHashIdNameRangeDefaultAndValue)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* params = plugin.ext<clap_plugin_params> (extParams);
    ASSERT_NE (params, nullptr);

    auto direct = directProcessor();
    const auto& expected = direct->getParameters();
    // Both lists must have the same length and, as the loop then relies on, the same order: entry
    // i is compared with entry i.
    ASSERT_EQ (params->count (plugin.plugin), (std::uint32_t) expected.size());

    std::set<clap_id> ids;
    for (int i = 0; i < expected.size(); ++i)
    {
        auto* p = expected[i];
        const auto paramId = idOf (p);
        SCOPED_TRACE (paramId.toStdString());

        clap_param_info info {};
        ASSERT_TRUE (params->get_info (plugin.plugin, (std::uint32_t) i, &info));
        // The id is made from the parameter's ID text and not from its position, so reordering
        // parameters leaves the automation in saved projects attached to the right one.
        EXPECT_EQ (info.id, stringHash (paramId.toStdString()));
        // insert reports false when the id is already there, for instance because two ID texts
        // hash to the same 32-bit number.
        EXPECT_TRUE (ids.insert (info.id).second) << "ids are unique";
        EXPECT_EQ (juce::String::fromUTF8 (info.name), p->getName (255));
        EXPECT_NE (info.flags & paramIsAutomatable, 0u);
        EXPECT_EQ ((info.flags & paramIsStepped) != 0, isStepped (p));
        EXPECT_EQ (info.min_value, 0.0);
        // The top value is the last item: 3 steps give 0 to 2, and a parameter reporting 1 step
        // still gets 0 to 1.
        EXPECT_EQ (info.max_value, isStepped (p) ? (double) (std::max (2, p->getNumSteps()) - 1) : 1.0);
        EXPECT_NEAR (info.default_value, hostValueOf (p, p->getDefaultValue()), 1.0e-6);

        // No parameter can stand at -1, as the ranges begin at 0, so a call that returns true
        // without writing is noticed.
        double value = -1.0;
        ASSERT_TRUE (params->get_value (plugin.plugin, info.id, &value));
        EXPECT_NEAR (value, hostValueOf (p, p->getValue()), 1.0e-6);
        EXPECT_NEAR (value, info.default_value, 1.0e-6) << "a fresh instance stands at its defaults";
    }

    clap_param_info info {};
    EXPECT_FALSE (params->get_info (plugin.plugin, (std::uint32_t) expected.size(), &info));
    double value = 0.0;
    // Counts up from 1 to the first number that is no parameter's id, so the test does not depend
    // on what the hashes happen to be.
    clap_id unknown = 1;
    while (ids.count (unknown) != 0)
        ++unknown;
    EXPECT_FALSE (params->get_value (plugin.plugin, unknown, &value));
}

TEST (ClapModule, ValueTextsMatchTheProcessorAndRoundTrip)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* params = plugin.ext<clap_plugin_params> (extParams);
    ASSERT_NE (params, nullptr);

    auto direct = directProcessor();
    for (auto* p : direct->getParameters())
    {
        const auto paramId = idOf (p);
        SCOPED_TRACE (paramId.toStdString());
        const clap_id id = stringHash (paramId.toStdString());

        std::vector<float> normalised;
        // A stepped parameter is tried at each of its items, so 3 steps give 0, 0.5 and 1. A
        // continuous one gets both ends, its default and a few values in between.
        if (isStepped (p))
            for (int s = 0; s < std::max (2, p->getNumSteps()); ++s)
                normalised.push_back ((float) s / (float) (std::max (2, p->getNumSteps()) - 1));
        else
            normalised = { 0.0f, 0.125f, 0.37f, 0.5f, p->getDefaultValue(), 0.91f, 1.0f };

        for (float n : normalised)
        {
            const double hostValue = hostValueOf (p, n);
            const auto text = textOf (params, plugin.plugin, id, hostValue);
            EXPECT_EQ (juce::String (text), p->getText (normalisedOf (p, hostValue), 255)) << "at " << hostValue;

            double back = -1.0;
            ASSERT_TRUE (params->text_to_value (plugin.plugin, id, text.c_str(), &back)) << text;
            // Item names must lead back to the exact number. A continuous text is rounded for
            // display, so it is compared with what the processor itself reads from that text and
            // not with hostValue.
            if (isStepped (p))
                EXPECT_EQ (back, hostValue) << "'" << text << "' names the same item";
            else
                EXPECT_NEAR (back, hostValueOf (p, p->getValueForText (juce::String (text))), 1.0e-6) << text;
            // Even where rounding moved the value, formatting it again must give the same text, or
            // a value would drift with each edit in the host.
            EXPECT_EQ (textOf (params, plugin.plugin, id, back), text) << "the text survives a round trip";
        }

        double ignored = 0.0;
        for (const char* bad : { "", "   ", "no number here" })
            EXPECT_FALSE (params->text_to_value (plugin.plugin, id, bad, &ignored)) << "'" << bad << "'";
        EXPECT_FALSE (params->text_to_value (plugin.plugin, id, nullptr, &ignored));
    }
}

TEST (ClapModule, ValueTextFitsTheHostsBuffer)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* params = plugin.ext<clap_plugin_params> (extParams);
    clap_param_info info {};
    ASSERT_TRUE (params->get_info (plugin.plugin, 0, &info));

    char full[256] {};
    ASSERT_TRUE (params->value_to_text (plugin.plugin, info.id, info.default_value, full, sizeof (full)));
    const size_t length = std::strlen (full);
    // Cutting is tested below with room for two characters, so the full text must be longer than
    // that.
    ASSERT_GT (length, 2u);

    char small[8];
    std::memset (small, 'x', sizeof (small));
    // small is 8 bytes but announced as 3: two characters and the terminator. small[3] is the
    // first byte outside and must keep its x.
    ASSERT_TRUE (params->value_to_text (plugin.plugin, info.id, info.default_value, small, 3));
    EXPECT_LT (std::strlen (small), 3u) << "terminated inside the capacity";
    EXPECT_EQ (small[3], 'x') << "nothing written past the capacity";

    // With capacity 0 not even the terminator fits, so the call has to fail rather than cut.
    EXPECT_FALSE (params->value_to_text (plugin.plugin, info.id, info.default_value, full, 0));
    EXPECT_FALSE (params->value_to_text (plugin.plugin, info.id, std::nan (""), full, sizeof (full)));
}

TEST (ClapModule, HostAutomationIsAppliedAtItsSampleAndNotEchoed)
{
    const double rate = 48000.0;
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    ASSERT_TRUE (plugin.plugin->activate (plugin.plugin, rate, 1, 1024));
    ASSERT_TRUE (plugin.plugin->start_processing (plugin.plugin));
    const auto* params = plugin.ext<clap_plugin_params> (extParams);

    auto direct = directProcessor();
    direct->prepareToPlay (rate, 1024);
    InputEvents setup;
    ditherOff (*direct, setup);
    juce::AudioProcessorParameter* gain = nullptr;
    for (auto* p : direct->getParameters())
        if (idOf (p) == "input_gain")
            gain = p;
    ASSERT_NE (gain, nullptr);

    // Warm both up identically.
    const auto warm = sine (1024, 500.0, rate, 0.2f);
    // Both get the same 1024 samples with dither off, so filters, smoothing and delays hold the
    // same state before the change is tested.
    processThroughClap (plugin.plugin, warm, warm, { 1024 }, nullptr, &setup);
    processDirect (*direct, warm, warm, { 1024 });

    // A change at sample 300 of a 1024 block: the direct reference switches at exactly 300.
    const float target = 0.8f;
    InputEvents events;
    events.addValue (300, stringHash ("input_gain"), target);
    const auto left = sine (1024, 500.0, rate, 0.2f, 0.3);
    OutputEvents out;
    const auto viaClap = processThroughClap (plugin.plugin, left, left, { 1024 }, &out, &events);

    // The direct processor is given the change between two blocks, so the signal is split there:
    // 300 samples with the old gain, the change, then 724 with the new one, 1024 together. The
    // module gets the whole block in one call and must place the event itself.
    const auto first = processDirect (*direct, std::vector<float> (left.begin(), left.begin() + 300),
                                      std::vector<float> (left.begin(), left.begin() + 300), { 300 });
    gain->setValueNotifyingHost (target);
    const auto second = processDirect (*direct, std::vector<float> (left.begin() + 300, left.end()),
                                       std::vector<float> (left.begin() + 300, left.end()), { 724 });
    std::vector<std::vector<float>> expected (2);
    for (size_t c = 0; c < 2; ++c)
    {
        expected[c] = first[c];
        expected[c].insert (expected[c].end(), second[c].begin(), second[c].end());
    }
    EXPECT_LE (maxDifference (viaClap, expected), 1.0e-6f);

    double value = 0.0;
    ASSERT_TRUE (params->get_value (plugin.plugin, stringHash ("input_gain"), &value));
    EXPECT_NEAR (value, target, 1.0e-6);
    for (const auto& item : out.items)
        EXPECT_NE (item.id, stringHash ("input_gain")) << "a host change is not sent back to the host";
}

TEST (ClapModule, FlushAppliesValuesWhileInactive)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* params = plugin.ext<clap_plugin_params> (extParams);

    auto direct = directProcessor();
    InputEvents events;
    std::vector<std::pair<clap_id, double>> wanted;
    int index = 0;
    for (auto* p : direct->getParameters())
    {
        // Spreads the values without chance. Parameter 3 gets item 21 % 4 = 1 if it has 4 steps,
        // or 0.137 + 0.87 = 1.007, wrapped to 0.007, if it is continuous.
        const double hostValue = isStepped (p) ? (double) ((index * 7) % std::max (2, p->getNumSteps()))
                                               : std::fmod (0.137 + 0.29 * index, 1.0);
        const clap_id id = stringHash (idOf (p).toStdString());
        events.addValue (0, id, hostValue);
        // Expected: what the parameter itself keeps of that value (ranges snap to their step).
        p->setValue (normalisedOf (p, hostValue));
        // Read back after setValue, since a range with a step may keep another value than the one
        // sent; the module is expected to keep the same.
        wanted.emplace_back (id, hostValueOf (p, p->getValue()));
        ++index;
    }
    events.addValue (0, 0xdeadbeef, 0.5); // unknown ids are ignored
    OutputEvents out;
    params->flush (plugin.plugin, events.get(), &out.list);

    for (auto [id, hostValue] : wanted)
    {
        double value = -1.0;
        ASSERT_TRUE (params->get_value (plugin.plugin, id, &value));
        EXPECT_NEAR (value, hostValue, 1.0e-6) << id;
    }
    EXPECT_TRUE (out.items.empty()) << "host values are not echoed";

    // Out-of-range and non-finite values land inside the range.
    InputEvents wild;
    // wanted was filled in parameter order, so its first entry belongs to index 0, the one
    // get_info is asked about below.
    const auto firstId = wanted.front().first;
    wild.addValue (0, firstId, 7.5);
    params->flush (plugin.plugin, wild.get(), &out.list);
    double value = -1.0;
    ASSERT_TRUE (params->get_value (plugin.plugin, firstId, &value));
    clap_param_info info {};
    ASSERT_TRUE (params->get_info (plugin.plugin, 0, &info));
    EXPECT_EQ (value, info.max_value);
}

//==============================================================================
namespace
{
// A host's output stream that collects into a vector. The callback is a plain function pointer and
// finds its object through ctx, which is set to this; a copied or moved stream would still write
// to the old object, so it stays where it was created.
struct MemoryOutStream
{
    std::vector<char> bytes;
    // The most one write call takes. The writer learns from the returned count how much that was
    // and has to offer the rest again.
    size_t maxPerCall = SIZE_MAX;
    bool fail = false;
    clap_ostream stream { this, [] (const clap_ostream* s, const void* data, std::uint64_t size) -> std::int64_t {
                             auto& self = *static_cast<MemoryOutStream*> (s->ctx);
                             if (self.fail)
                                 return -1;
                             const auto n = (size_t) std::min<std::uint64_t> (size, self.maxPerCall);
                             self.bytes.insert (self.bytes.end(), static_cast<const char*> (data), static_cast<const char*> (data) + n);
                             return (std::int64_t) n;
                         } };
};

// The reading side, built the same way and just as unfit for copying. A returned 0 means the end
// of the data, -1 an error.
struct MemoryInStream
{
    std::vector<char> bytes;
    size_t pos = 0, maxPerCall = SIZE_MAX;
    bool fail = false;
    clap_istream stream { this, [] (const clap_istream* s, void* data, std::uint64_t size) -> std::int64_t {
                             auto& self = *static_cast<MemoryInStream*> (s->ctx);
                             if (self.fail)
                                 return -1;
                             // The smallest of what is asked for, the limit per call and what is
                             // left. 12 bytes with a limit of 5 arrive as 5, 5, 2 and then 0.
                             const auto n = (size_t) std::min<std::uint64_t> ({ size, (std::uint64_t) self.maxPerCall, (std::uint64_t) (self.bytes.size() - self.pos) });
                             if (n > 0) // an empty vector's data() may be null
                                 std::memcpy (data, self.bytes.data() + self.pos, n);
                             self.pos += n;
                             return (std::int64_t) n;
                         } };
};
} // namespace

TEST (ClapModule, StateSavedFromOneInstanceLoadsIntoAnother)
{
    {
        auto direct = directProcessor();
        juce::MemoryBlock blob;
        direct->getStateInformation (blob);
        if (blob.getSize() == 0)
            GTEST_SKIP() << "the processor saves no state yet";
    }

    TestHost hostA, hostB;
    PluginHandle a (hostA), b (hostB);
    ASSERT_TRUE (a.plugin != nullptr && a.plugin->init (a.plugin));
    ASSERT_TRUE (b.plugin != nullptr && b.plugin->init (b.plugin));
    const auto* paramsA = a.ext<clap_plugin_params> (extParams);
    const auto* paramsB = b.ext<clap_plugin_params> (extParams);

    // Move every parameter of A away from its default.
    InputEvents events;
    const auto count = paramsA->count (a.plugin);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        clap_param_info info {};
        ASSERT_TRUE (paramsA->get_info (a.plugin, i, &info));
        // Stepped values are mirrored in their range, so a switch that is off by default goes on.
        // Continuous ones move by 0.31 and wrap: a default of 0.8 gives 1.11 and so 0.11.
        const double v = (info.flags & paramIsStepped) != 0 ? info.max_value - info.default_value
                                                            : std::fmod (info.default_value + 0.31, 1.0);
        events.addValue (0, info.id, v);
    }
    OutputEvents out;
    paramsA->flush (a.plugin, events.get(), &out.list);

    MemoryOutStream saved;
    saved.maxPerCall = 7; // hosts may take the blob in small pieces
    ASSERT_TRUE (a.ext<clap_plugin_state> (extState)->save (a.plugin, &saved.stream));
    ASSERT_FALSE (saved.bytes.empty());

    MemoryOutStream whole;
    ASSERT_TRUE (a.ext<clap_plugin_state> (extState)->save (a.plugin, &whole.stream));
    // The bytes must not depend on how the host takes them, 7 at a time or in one go.
    EXPECT_EQ (saved.bytes, whole.bytes);

    MemoryInStream load;
    load.bytes = saved.bytes;
    load.maxPerCall = 5;
    // Counted before, because initialising b may already have asked for rescans; just the increase
    // belongs to load.
    const int rescansBefore = hostB.rescanCalls;
    ASSERT_TRUE (b.ext<clap_plugin_state> (extState)->load (b.plugin, &load.stream));
    EXPECT_GT (hostB.rescanCalls, rescansBefore) << "the host is told to read the values again";
    EXPECT_NE (hostB.lastRescanFlags & paramRescanValues, 0u);

    for (std::uint32_t i = 0; i < count; ++i)
    {
        clap_param_info info {};
        ASSERT_TRUE (paramsA->get_info (a.plugin, i, &info));
        double va = 0.0, vb = -1.0;
        ASSERT_TRUE (paramsA->get_value (a.plugin, info.id, &va));
        ASSERT_TRUE (paramsB->get_value (b.plugin, info.id, &vb));
        EXPECT_NEAR (vb, va, 1.0e-6) << info.name;
    }
}

TEST (ClapModule, StateStreamsThatFailAreReported)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* state = plugin.ext<clap_plugin_state> (extState);

    MemoryInStream broken;
    // Starts like a saved state, but the stream fails on the first read, so the bytes are not what
    // is refused.
    broken.bytes = { 'V', 'C', '2', '!' };
    broken.fail = true;
    EXPECT_FALSE (state->load (plugin.plugin, &broken.stream));
    EXPECT_FALSE (state->load (plugin.plugin, nullptr));
    EXPECT_FALSE (state->save (plugin.plugin, nullptr));

    auto direct = directProcessor();
    juce::MemoryBlock blob;
    direct->getStateInformation (blob);
    // An empty state would need no write, and the failing stream would go unnoticed.
    if (blob.getSize() > 0)
    {
        MemoryOutStream failing;
        failing.fail = true;
        EXPECT_FALSE (state->save (plugin.plugin, &failing.stream));
    }

    // Garbage is refused and reported; the plug-in stays usable.
    MemoryInStream garbage;
    garbage.bytes = std::vector<char> (300, '\x7f');
    EXPECT_FALSE (state->load (plugin.plugin, &garbage.stream));
    EXPECT_TRUE (plugin.plugin->activate (plugin.plugin, 44100.0, 1, 128));
}

namespace
{
std::vector<double> hostValues (const clap_plugin* plugin, const clap_plugin_params* params)
{
    std::vector<double> values;
    for (std::uint32_t i = 0; i < params->count (plugin); ++i)
    {
        clap_param_info info {};
        double v = 0.0;
        if (params->get_info (plugin, i, &info) && params->get_value (plugin, info.id, &v))
            values.push_back (v);
    }
    return values;
}

// Uses EXPECT because the function returns a value; gtest's ASSERT works just in functions
// returning void.
std::vector<char> savedBytes (const clap_plugin* plugin)
{
    MemoryOutStream out;
    EXPECT_TRUE (static_cast<const clap_plugin_state*> (plugin->get_extension (plugin, extState))->save (plugin, &out.stream));
    return out.bytes;
}

// Every parameter at a random value the host may send: any 0-1 value for continuous ones, any item for stepped ones.
void setRandomValues (const clap_plugin* plugin, const clap_plugin_params* params, int seed)
{
    juce::Random random (seed);
    InputEvents events;
    for (std::uint32_t i = 0; i < params->count (plugin); ++i)
    {
        clap_param_info info {};
        ASSERT_TRUE (params->get_info (plugin, i, &info));
        const bool stepped = (info.flags & paramIsStepped) != 0;
        // nextInt leaves its limit out, so with max_value 4 it is asked for 5 and gives 0 to 4.
        double v = stepped ? (double) random.nextInt ((int) info.max_value + 1) : random.nextDouble();
        // The number is drawn first and then replaced, so the parameters after it get the values
        // they would have had anyway.
        if (juce::String (info.name) == "Dither On")
            v = 0.0; // its noise differs per instance
        events.addValue (0, info.id, v);
    }
    OutputEvents out;
    params->flush (plugin, events.get(), &out.list);
}
} // namespace

// A reloaded project must be the saved one to the last bit: the same bytes when saved again, the same
// values, the same sound.
TEST (ClapModule, RandomValuesSurviveSaveLoadSaveExactly)
{
    for (const int seed : { 3, 11, 19, 42, 97, 1234 })
    {
        SCOPED_TRACE (seed);
        TestHost hostA, hostB;
        PluginHandle a (hostA), b (hostB);
        ASSERT_TRUE (a.plugin != nullptr && a.plugin->init (a.plugin));
        ASSERT_TRUE (b.plugin != nullptr && b.plugin->init (b.plugin));
        const auto* paramsA = a.ext<clap_plugin_params> (extParams);
        const auto* paramsB = b.ext<clap_plugin_params> (extParams);
        setRandomValues (a.plugin, paramsA, seed);

        // From a to b to bytes again. Comparing the bytes finds losses that the values alone could
        // miss, for instance in saved data that is not a parameter.
        const auto first = savedBytes (a.plugin);
        MemoryInStream load;
        load.bytes = first;
        ASSERT_TRUE (b.ext<clap_plugin_state> (extState)->load (b.plugin, &load.stream));
        ASSERT_EQ (savedBytes (b.plugin), first);
        EXPECT_EQ (hostValues (b.plugin, paramsB), hostValues (a.plugin, paramsA));

        for (auto* p : { a.plugin, b.plugin })
        {
            ASSERT_TRUE (p->activate (p, 48000.0, 1, 256));
            ASSERT_TRUE (p->start_processing (p));
        }
        const auto left = sine (24000, 211.0, 48000.0, 0.3f);
        const auto right = sine (24000, 3127.0, 48000.0, 0.2f, 0.4);
        const auto outA = processThroughClap (a.plugin, left, right, { 256, 97 });
        const auto outB = processThroughClap (b.plugin, left, right, { 256, 97 });
        EXPECT_EQ (outA, outB);
        // Guards against two silent outputs. The channels are added because random settings might
        // leave one of them nearly quiet.
        EXPECT_GT (rms (outA[0]) + rms (outA[1]), 1.0e-4);
        for (auto* p : { a.plugin, b.plugin })
        {
            p->stop_processing (p);
            p->deactivate (p);
        }
    }
}

// Streams that are not a state the product wrote: load says so and changes nothing.
TEST (ClapModule, RefusedStatesReportFailureAndChangeNothing)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* params = plugin.ext<clap_plugin_params> (extParams);
    const auto* state = plugin.ext<clap_plugin_state> (extState);
    // Values away from the defaults, so a refused load that resets the plug-in would be seen.
    setRandomValues (plugin.plugin, params, 5);
    const auto good = savedBytes (plugin.plugin);
    ASSERT_GT (good.size(), 1000u);
    const auto before = hostValues (plugin.plugin, params);

    // Takes a copy of the good state with one bit changed; ^ flips the bit whatever it was.
    auto flipped = [&] (size_t at, unsigned char bit) { auto b = good; b[at] = (char) (b[at] ^ bit); return b; };
    // The length sits in bytes 4 to 7 behind the 4-byte magic, lowest byte first: 0x7fffffff is
    // written as ff ff ff 7f.
    auto lengthField = [&] (std::uint32_t length) {
        auto b = good;
        for (int i = 0; i < 4; ++i)
            b[(size_t) (4 + i)] = (char) ((length >> (8 * i)) & 0xff);
        return b;
    };
    const std::string emptyTree = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KaldraMasterState/>";
    // A well-formed root tag with nothing in it, behind a length of 0x7fffffff. Reading the text
    // and ignoring the false length would find a state without parameters.
    std::vector<char> lyingEmpty { 'V', 'C', '2', '!', '\xff', '\xff', '\xff', '\x7f' };
    lyingEmpty.insert (lyingEmpty.end(), emptyTree.begin(), emptyTree.end());
    lyingEmpty.push_back (0);

    juce::Random random (8);
    std::vector<char> noise (5000);
    for (auto& c : noise)
        c = (char) random.nextInt (256);
    // 64 MiB of spaces with the first 8 bytes of a real state, so magic and length look right and
    // the trouble starts behind them.
    std::vector<char> huge (64u << 20, ' ');
    std::copy (good.begin(), good.begin() + 8, huge.begin());

    // Characters 39 to 56 of emptyTree are the opening bracket and the root name without the
    // closing part, which a state with content also contains. search returns the end if they are
    // missing, and the check below catches that.
    const auto rootAt = (size_t) (std::search (good.begin(), good.end(), emptyTree.begin() + 39, emptyTree.begin() + 57) - good.begin());
    ASSERT_LT (rootAt, good.size());

    struct Case
    {
        const char* name;
        std::vector<char> bytes;
    };
    // The flipped bits are chosen to hit one thing each. 0x04 in byte 1 turns C into G; 0x01 in
    // byte 5 changes the length by 256; 0x80 in byte 7 makes it negative if read as signed. At
    // rootAt + 2, 0x20 turns the a of the root name into A. Cutting two bytes removes the closing
    // 0 and the last character of the text.
    const Case cases[] = {
        { "empty", {} },
        { "magic only", { 'V', 'C', '2', '!' } },
        { "header only", std::vector<char> (good.begin(), good.begin() + 8) },
        { "cut in half", std::vector<char> (good.begin(), good.begin() + (long) good.size() / 2) },
        { "last byte of the text missing", std::vector<char> (good.begin(), good.end() - 2) },
        { "random bytes", noise },
        { "random bytes behind the magic", [&] { auto b = noise; std::copy (good.begin(), good.begin() + 4, b.begin()); return b; }() },
        { "64 MiB", huge },
        { "magic bit flipped", flipped (1, 0x04) },
        { "length bit flipped", flipped (5, 0x01) },
        { "length's top bit", flipped (7, 0x80) },
        { "root tag bit flipped", flipped (rootAt + 2, 0x20) },
        { "declared length 0x7fffffff", lengthField (0x7fffffffu) },
        { "declared length 0", lengthField (0) },
        { "lying length before an empty tree", lyingEmpty },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MemoryInStream in;
        in.bytes = c.bytes;
        in.maxPerCall = 1000;
        const int rescans = host.rescanCalls;
        EXPECT_FALSE (state->load (plugin.plugin, &in.stream));
        EXPECT_EQ (hostValues (plugin.plugin, params), before);
        EXPECT_EQ (host.rescanCalls, rescans);
    }

    // A default state is accepted, so what was refused above was refused for what was wrong with it.
    TestHost freshHost;
    PluginHandle fresh (freshHost);
    ASSERT_TRUE (fresh.plugin != nullptr && fresh.plugin->init (fresh.plugin));
    MemoryInStream defaults;
    defaults.bytes = savedBytes (fresh.plugin);
    EXPECT_TRUE (state->load (plugin.plugin, &defaults.stream));
    EXPECT_EQ (hostValues (plugin.plugin, params), hostValues (fresh.plugin, fresh.ext<clap_plugin_params> (extParams)));
}

// A stream far larger than any state is refused without being read to its end.
TEST (ClapModule, OverlongStreamIsReadNoFurtherThanTheLargestState)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));

    struct EndlessStream
    {
        // served counts what the module has asked for and got, which is the number the test is
        // about. Nothing is stored, so 250 million bytes cost no memory.
        std::uint64_t served = 0, length = 250'000'000;
        clap_istream stream { this, [] (const clap_istream* s, void* data, std::uint64_t size) -> std::int64_t {
                                 auto& self = *static_cast<EndlessStream*> (s->ctx);
                                 const auto n = std::min<std::uint64_t> (size, self.length - self.served);
                                 std::memset (data, ' ', (size_t) n);
                                 // The first chunk opens with the magic of a real state, so the
                                 // stream is not refused for its first bytes.
                                 if (self.served == 0 && n >= 8)
                                     std::memcpy (data, "VC2!\xf0\xff\xff\x0e", 8);
                                 self.served += n;
                                 return (std::int64_t) n;
                             } };
    } endless;

    EXPECT_FALSE (plugin.ext<clap_plugin_state> (extState)->load (plugin.plugin, &endless.stream));
    const std::uint64_t largestState = 4u << 20;
    // The reader has to go past 4,194,304 bytes to learn that there is more than a state may have,
    // but must stop at 4,198,400 at the latest, far from the end of the stream.
    EXPECT_GT (endless.served, largestState);
    EXPECT_LE (endless.served, largestState + 4096);
}

// Hosts group parameters by module path the way the editor groups its pages.
TEST (ClapModule, ParametersCarryTheirModulePath)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* params = plugin.ext<clap_plugin_params> (extParams);

    std::map<std::string, std::string> modules;
    for (std::uint32_t i = 0; i < params->count (plugin.plugin); ++i)
    {
        clap_param_info info {};
        ASSERT_TRUE (params->get_info (plugin.plugin, i, &info));
        modules[juce::String (info.name).toStdString()] = info.module;
    }

    auto direct = directProcessor();
    const std::map<std::string, std::string> moduleByPrefix {
        { "eq", "Equalizer" },
        { "le", "Low End" },
        { "dyn", "Dynamics" },
        { "exc", "Exciter" },
        { "img", "Imager" },
        { "clip", "Clipper" },
        { "max", "Maximizer" },
        { "match", "Match EQ" },
        { "res", "Resonance" },
        { "tr", "Transients" },
        { "tape", "Tape" },
        { "vc", "Vintage Comp" },
        { "dither", "Output" }
    };
    std::map<std::string, int> perPath;
    for (auto* p : direct->getParameters())
    {
        const auto id = idOf (p).toStdString();
        SCOPED_TRACE (id);
        // operator[] adds an empty entry for an unknown name, so a parameter the module does not
        // list fails the comparison instead of crashing.
        const auto& module = modules[p->getName (255).toStdString()];
        ++perPath[module];

        // The expectation, read from the ID on its own: prefix letters, optional band digits, underscore.
        std::string expected;
        if (id == "input_gain")
            expected = "Input";
        else if (id == "output_gain")
            expected = "Output";
        else
        {
            // An ID that begins eq3_ gives the head eq3, the prefix eq and the digit 3, hence
            // Equalizer/Band 3. Without digits the position is npos, and substr takes the whole
            // head.
            const auto head = id.substr (0, id.find ('_'));
            const auto digits = head.find_first_of ("0123456789");
            const auto prefix = head.substr (0, digits);
            // A new prefix has to be added to the table. Stopping here gives a clear failure,
            // where at would throw.
            ASSERT_EQ (moduleByPrefix.count (prefix), 1u);
            expected = moduleByPrefix.at (prefix);
            if (digits != std::string::npos)
                expected += "/Band " + head.substr (digits);
        }
        EXPECT_EQ (module, expected);
    }

    // Written out in full, as a check on the rule above: 8 equaliser bands, no ninth, and Output
    // holding more than output_gain.
    EXPECT_EQ (modules["EQ 3 Freq"], "Equalizer/Band 3");
    EXPECT_EQ (perPath.count ("Equalizer/Band 8"), 1u);
    EXPECT_EQ (perPath.count ("Equalizer/Band 9"), 0u);
    EXPECT_GT (perPath["Maximizer"], 3);
    EXPECT_EQ (perPath["Input"], 1);
    EXPECT_GT (perPath["Output"], 1);
}

//==============================================================================
TEST (ClapModule, LatencyAndTailFollowTheSampleRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        TestHost host;
        PluginHandle plugin (host);
        ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
        ASSERT_TRUE (plugin.plugin->activate (plugin.plugin, rate, 1, 512));

        auto direct = directProcessor();
        direct->prepareToPlay (rate, 512);

        const auto* latency = plugin.ext<clap_plugin_latency> (extLatency);
        ASSERT_NE (latency, nullptr);
        EXPECT_EQ (latency->get (plugin.plugin), (std::uint32_t) direct->getLatencySamples());
        // A latency of 0 needs no report, so one change is expected if it is something else, and
        // none if it is 0.
        EXPECT_EQ (host.latencyChanges, direct->getLatencySamples() != 0 ? 1 : 0)
            << "a latency other than 0 is reported while activating";

        const auto* tail = plugin.ext<clap_plugin_tail> (extTail);
        ASSERT_NE (tail, nullptr);
        // A tenth of a second in samples: 4410, 4800 and 9600 for the three rates.
        EXPECT_EQ (tail->get (plugin.plugin), (std::uint32_t) std::lround (0.1 * rate));

        // Same rate again: nothing new to report.
        plugin.plugin->deactivate (plugin.plugin);
        ASSERT_TRUE (plugin.plugin->activate (plugin.plugin, rate, 1, 512));
        EXPECT_EQ (host.latencyChanges, direct->getLatencySamples() != 0 ? 1 : 0);
        EXPECT_FALSE (host.offMainThreadCall);
    }
}

TEST (ClapModule, ActivationRefusesNonsense)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    EXPECT_FALSE (plugin.plugin->activate (plugin.plugin, 0.0, 1, 512));
    EXPECT_FALSE (plugin.plugin->activate (plugin.plugin, -44100.0, 1, 512));
    // NaN fails every ordering comparison, so a check like rate <= 0 alone would let it through.
    EXPECT_FALSE (plugin.plugin->activate (plugin.plugin, std::nan (""), 1, 512));
    EXPECT_FALSE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, 0));
    EXPECT_FALSE (plugin.plugin->start_processing (plugin.plugin)) << "not active";
    EXPECT_TRUE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, 512));
    EXPECT_FALSE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, 512)) << "already active";
    plugin.plugin->deactivate (plugin.plugin);
    plugin.plugin->deactivate (plugin.plugin);
}

TEST (ClapModule, RenderModeAcceptsRealtimeAndOffline)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* render = plugin.ext<clap_plugin_render> (extRender);
    ASSERT_NE (render, nullptr);
    EXPECT_FALSE (render->has_hard_realtime_requirement (plugin.plugin));
    EXPECT_TRUE (render->set (plugin.plugin, renderOffline));
    EXPECT_TRUE (render->set (plugin.plugin, renderRealtime));
    EXPECT_FALSE (render->set (plugin.plugin, 7));
}

//==============================================================================
TEST (ClapModule, MessageLoopRunsThroughOneHostAtATime)
{
    TestHost first, second;
    // On the heap, so this instance can be destroyed in the middle of the test while b lives on.
    auto a = std::make_unique<PluginHandle> (first);
    ASSERT_TRUE (a->plugin != nullptr && a->plugin->init (a->plugin));
    EXPECT_FALSE (first.fds.empty()) << "the framework's descriptors are handed to the host";
    EXPECT_TRUE (first.timers.empty()) << "no polling timer when descriptors are watched";

    PluginHandle b (second);
    ASSERT_TRUE (b.plugin != nullptr && b.plugin->init (b.plugin));
    EXPECT_TRUE (second.fds.empty()) << "one host drives the loop";

    // Destroying the instance that drives the loop must hand it on at once; otherwise b would
    // receive no framework messages.
    a.reset();
    EXPECT_TRUE (first.fds.empty()) << "a destroyed instance leaves no descriptor behind";
    EXPECT_FALSE (second.fds.empty()) << "the next instance takes the loop over";
    second.pump (20);
    EXPECT_FALSE (second.offMainThreadCall);
}

TEST (ClapModule, WithoutDescriptorSupportTheHostTimerPolls)
{
    TestHost host;
    // Set before the plug-in exists, because by the end of init it has already chosen between
    // watching descriptors and polling.
    host.offerFd = false;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    ASSERT_EQ (host.timers.size(), 1u);
    EXPECT_LE (host.timers.begin()->second, 20u) << "polls often enough for a smooth editor";
    host.pump (20);

    const auto* timer = plugin.ext<clap_plugin_timer_support> (extTimerSupport);
    timer->on_timer (plugin.plugin, 12345); // a timer it never asked for does nothing
}

//==============================================================================
namespace
{
// Members of the maker's shared link file: the module's processor joins it from a framework
// timer, so an entry appears only when the framework's messages are being dispatched.
int linkMembers()
{
    // A file in the user's data folder and not a test fixture, so it may hold entries from
    // elsewhere. That is why the test below compares with a count taken before.
    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Strael/Link.xml");
    const auto xml = juce::XmlDocument::parse (file);
    // A missing file and one that cannot be parsed both count as no members.
    if (xml == nullptr)
        return 0;
    int count = 0;
    for (auto* child : xml->getChildIterator())
        if (child->hasTagName ("Member"))
            ++count;
    return count;
}
} // namespace

TEST (ClapModule, FrameworkTimersRunOnlyThroughTheHostsMainLoop)
{
    for (bool withDescriptors : { true, false })
    {
        SCOPED_TRACE (withDescriptors ? "descriptors" : "timer");
        TestHost host;
        host.offerFd = withDescriptors;
        const int before = linkMembers();
        {
            PluginHandle plugin (host);
            ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));

            // The host is idle here. If a thread of the module dispatched messages by itself, the
            // link's timer would have had 800 ms to show it.
            std::this_thread::sleep_for (std::chrono::milliseconds (800));
            EXPECT_EQ (linkMembers(), before) << "nothing runs behind the host's back";

            // The same timer now gets its chance through the host's own loop, first by descriptors
            // and in the second round by the polling timer.
            host.pump (1500);
            EXPECT_EQ (linkMembers(), before + 1) << "the link's timer ran on the host's main thread";
            EXPECT_FALSE (host.offMainThreadCall);
        }
        // Read after the inner scope, so the plug-in has been destroyed; its entry has to be gone,
        // and the next round takes its own count again.
        EXPECT_EQ (linkMembers(), before) << "the destroyed instance left the link";
    }
}
