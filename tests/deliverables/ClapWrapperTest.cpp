// The CLAP wrapper compiled into the test, so the test can reach the processor behind it and
// make the changes only the plug-in itself makes (editor, assistant, presets).

#include <gtest/gtest.h>

#include "deliverables/clap/ClapPluginInstance.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/Presets.h"
#include "tests/deliverables/ClapTestHost.h"

using namespace orvane_test;

namespace
{
// Members are built in declaration order, so the host exists before the instance that takes its
// address. The destructor body runs before any member goes, so the host also outlives the plug-in.
// The instance is released through the CLAP destroy call; a delete here would free it twice.
struct Wrapped
{
    TestHost host;
    kaldra::ClapPluginInstance* instance = new kaldra::ClapPluginInstance (&host.host);
    const clap_plugin* plugin = instance->getClapPlugin();

    Wrapped()
    {
        // Set before init, so that a call the plug-in makes back into the host during init already
        // finds it.
        host.plugin = plugin;
        // The result is kept instead of asserted because the fatal gtest assertions cannot be used
        // in a constructor; each test asserts it first.
        initialised = plugin->init (plugin);
    }
    ~Wrapped() { plugin->destroy (plugin); }

    juce::AudioProcessor& processor() { return *instance->getProcessor(); }
    const clap_plugin_params& params() { return *static_cast<const clap_plugin_params*> (plugin->get_extension (plugin, extParams)); }

    bool initialised = false;
};

// Works only for parameters that carry a string ID, as the cast result is used unchecked. Hashing
// this string gives the numeric id the CLAP side uses.
juce::String idOf (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
}
} // namespace

TEST (ClapWrapper, EditorChangesReachTheHostAsGestureAndValueEvents)
{
    Wrapped w;
    ASSERT_TRUE (w.initialised);
    auto* p = w.processor().getParameters()[0];
    const clap_id id = stringHash (idOf (p).toStdString());

    // The plug-in was never activated, so no process call will come to carry the events out.
    const int flushesBefore = w.host.flushRequests;
    p->beginChangeGesture();
    p->setValueNotifyingHost (0.25f);
    p->setValueNotifyingHost (0.75f);
    p->endChangeGesture();
    EXPECT_GT (w.host.flushRequests, flushesBefore) << "an inactive plug-in asks for a flush";

    OutputEvents out;
    w.params().flush (w.plugin, nullptr, &out.list);
    // Begin, two values, end: the two values must stay separate and in order, not be merged into
    // the last one.
    ASSERT_EQ (out.items.size(), 4u);
    EXPECT_EQ (out.items[0].type, eventParamGestureBegin);
    EXPECT_EQ (out.items[1].type, eventParamValue);
    EXPECT_EQ (out.items[2].type, eventParamValue);
    EXPECT_EQ (out.items[3].type, eventParamGestureEnd);
    for (const auto& item : out.items)
        EXPECT_EQ (item.id, id);
    // The host sees a discrete parameter as a step index and any other as its normalised value.
    // With 5 steps, 0.25 becomes round (0.25 * 4) = 1 and 0.75 becomes 3; a continuous parameter
    // sends 0.25 and 0.75 unchanged.
    EXPECT_NEAR (out.items[1].value, p->isDiscrete() ? std::round (0.25 * (p->getNumSteps() - 1)) : 0.25, 1.0e-6);
    EXPECT_NEAR (out.items[2].value, p->isDiscrete() ? std::round (0.75 * (p->getNumSteps() - 1)) : 0.75, 1.0e-6);

    OutputEvents again;
    w.params().flush (w.plugin, nullptr, &again.list);
    EXPECT_TRUE (again.items.empty()) << "each change is sent once";
}

TEST (ClapWrapper, ChangesWhileProcessingLeaveWithTheNextBlock)
{
    Wrapped w;
    ASSERT_TRUE (w.initialised);
    ASSERT_TRUE (w.plugin->activate (w.plugin, 48000.0, 1, 256));
    ASSERT_TRUE (w.plugin->start_processing (w.plugin));

    auto* p = w.processor().getParameters()[1];
    // Read after activation, so requests made while starting up do not count.
    const int flushesBefore = w.host.flushRequests;
    p->setValueNotifyingHost (0.6f);
    EXPECT_EQ (w.host.flushRequests, flushesBefore) << "no flush request while the host calls process anyway";

    OutputEvents out;
    const std::vector<float> silence (256, 0.0f);
    processThroughClap (w.plugin, silence, silence, { 256 }, &out);
    // The value was set without a gesture around it, so one event is all that may come out, placed
    // on the first sample of the block.
    ASSERT_EQ (out.items.size(), 1u);
    EXPECT_EQ (out.items[0].id, stringHash (idOf (p).toStdString()));
    EXPECT_EQ (out.items[0].time, 0u);
}

TEST (ClapWrapper, AFloodOfChangesEndsInARescanInsteadOfLostValues)
{
    Wrapped w;
    ASSERT_TRUE (w.initialised);
    auto* p = w.processor().getParameters()[0];
    // The values cycle through 0.00 to 0.99, so each differs from the one before and none can be
    // dropped as a repeat.
    for (int i = 0; i < 10000; ++i)
        p->setValueNotifyingHost ((float) (i % 100) / 100.0f);

    OutputEvents out;
    w.params().flush (w.plugin, nullptr, &out.list);
    // The two bounds show that the queue holds a useful number of events yet is limited, without
    // tying the test to its exact capacity.
    EXPECT_GT (out.items.size(), 1000u);
    EXPECT_LT (out.items.size(), 10000u);

    // Counted after the flush: the rescan has to come from the host's callback, which pumpOnce
    // runs.
    const int rescansBefore = w.host.rescanCalls;
    w.host.pumpOnce();
    EXPECT_GT (w.host.rescanCalls, rescansBefore);
    // Tested as a bit, since the flags may hold other rescan reasons as well.
    EXPECT_NE (w.host.lastRescanFlags & paramRescanValues, 0u);
}

TEST (ClapWrapper, HostValuesReachTheParameterTreeWithoutEcho)
{
    Wrapped w;
    ASSERT_TRUE (w.initialised);
    auto* p = w.processor().getParameters()[0];
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
    ASSERT_NE (ranged, nullptr);
    auto* tree = dynamic_cast<kaldra::KaldraMasterProcessor*> (&w.processor());
    ASSERT_NE (tree, nullptr);

    InputEvents events;
    events.addValue (0, stringHash (idOf (p).toStdString()), 0.8);
    OutputEvents out;
    w.params().flush (w.plugin, events.get(), &out.list);

    // The module chain reads the raw values, so those must follow too.
    EXPECT_NEAR (tree->getParameterValue (idOf (p)), ranged->convertFrom0to1 (0.8f), 1.0e-4);
    // An echoed value would look to the host like a new edit made in the plug-in.
    EXPECT_TRUE (out.items.empty());
}

TEST (ClapWrapper, OfflineRenderingReachesTheProcessor)
{
    Wrapped w;
    ASSERT_TRUE (w.initialised);
    const auto* render = static_cast<const clap_plugin_render*> (w.plugin->get_extension (w.plugin, extRender));
    ASSERT_TRUE (render->set (w.plugin, renderOffline));
    // Both directions are checked, so a wrapper that only ever switches offline mode on would
    // fail.
    EXPECT_TRUE (w.processor().isNonRealtime());
    ASSERT_TRUE (render->set (w.plugin, renderRealtime));
    EXPECT_FALSE (w.processor().isNonRealtime());
}

TEST (ClapWrapper, ALatencyChangeWhileActiveAsksForARestart)
{
    Wrapped w;
    ASSERT_TRUE (w.initialised);
    ASSERT_TRUE (w.plugin->activate (w.plugin, 48000.0, 1, 256));
    // Activation may report a latency of its own, so the baseline is taken after it.
    const int changesAfterActivate = w.host.latencyChanges;

    // Adding to the current latency guarantees a real change; the framework does not notify when
    // the same number is set again.
    w.processor().setLatencySamples (w.processor().getLatencySamples() + 64);
    EXPECT_TRUE (w.host.callbackPending);
    w.host.pumpOnce();
    EXPECT_EQ (w.host.restartRequests, 1);
    EXPECT_EQ (w.host.latencyChanges, changesAfterActivate) << "outside activation only a restart may be asked for";

    // The restart reports the new latency while activating.
    w.plugin->deactivate (w.plugin);
    ASSERT_TRUE (w.plugin->activate (w.plugin, 48000.0, 1, 256));
    const auto* latency = static_cast<const clap_plugin_latency*> (w.plugin->get_extension (w.plugin, extLatency));
    // Compared with what the processor says now, not with the raised number, because activating
    // may set the latency afresh.
    EXPECT_EQ (latency->get (w.plugin), (std::uint32_t) w.processor().getLatencySamples());
}

TEST (ClapWrapper, TrackInfoIsReadAgainWhenTheHostSaysItChanged)
{
    Wrapped w;
    ASSERT_TRUE (w.initialised);
    // The one read so far happened during init.
    EXPECT_EQ (w.host.trackInfoReads, 1);
    const auto* info = static_cast<const clap_plugin_track_info*> (w.plugin->get_extension (w.plugin, extTrackInfo));
    info->changed (w.plugin);
    EXPECT_EQ (w.host.trackInfoReads, 2);
}

TEST (ClapWrapper, HostWithoutExtensionsStillGetsAWorkingPlugin)
{
    // Everything starts as zero, so the version and each callback must be filled in by hand. The
    // request callbacks do nothing, so whatever the plug-in asks for never happens.
    struct Bare
    {
        clap_host host {};
    } bare;
    bare.host.clap_version = abiVersion;
    bare.host.get_extension = [] (const clap_host*, const char*) -> const void* { return nullptr; };
    bare.host.request_restart = [] (const clap_host*) {};
    bare.host.request_process = [] (const clap_host*) {};
    bare.host.request_callback = [] (const clap_host*) {};

    auto* instance = new kaldra::ClapPluginInstance (&bare.host);
    const auto* plugin = instance->getClapPlugin();
    ASSERT_TRUE (plugin->init (plugin));
    ASSERT_TRUE (plugin->activate (plugin, 44100.0, 1, 128));
    // This change would normally lead to a flush request through the host's params extension,
    // which is null here.
    instance->getProcessor()->getParameters()[0]->setValueNotifyingHost (0.3f);
    const std::vector<float> tone = sine (512, 1000.0, 44100.0, 0.1f);
    const auto out = processThroughClap (plugin, tone, tone, { 128 });
    for (float v : out[0])
        ASSERT_TRUE (std::isfinite (v));
    plugin->destroy (plugin);
}

// A program chosen inside the product (its preset box) reaches the host as value events and one
// dirty mark, and the mark comes from the host's main-thread callback after the choice has returned,
// never from inside it: a host may be in a call of its own there.
TEST (ClapWrapper, ProgramChosenInTheProductIsReportedLaterFromTheMainThread)
{
    Wrapped w;
    ASSERT_TRUE (w.initialised);
    auto* product = dynamic_cast<kaldra::KaldraMasterProcessor*> (&w.processor());
    ASSERT_NE (product, nullptr);
    const auto& presets = kaldra::getPresets();
    // Index 5 needs at least six presets.
    ASSERT_GT (presets.size(), 5u);
    const auto& preset = presets[5];

    // Empties the queue, so that the next flush holds only what the program choice caused.
    OutputEvents drained;
    w.params().flush (w.plugin, nullptr, &drained.list);
    const int dirtyBefore = w.host.dirtyMarks, rescansBefore = w.host.rescanCalls;

    product->chooseProgram (5);
    EXPECT_EQ (w.host.dirtyMarks, dirtyBefore) << "reported from inside the choice";
    EXPECT_EQ (w.host.rescanCalls, rescansBefore);
    EXPECT_EQ (product->getCurrentProgram(), 5);

    // The values go out with the next flush, each as the host reads it back.
    OutputEvents out;
    w.params().flush (w.plugin, nullptr, &out.list);
    // A parameter may be sent more than once; later events overwrite earlier ones, leaving the
    // value the host ends up with.
    std::map<clap_id, double> lastSent;
    for (const auto& item : out.items)
    {
        EXPECT_EQ (item.type, eventParamValue) << "a program is no gesture";
        lastSent[item.id] = item.value;
    }
    int presetValuesSent = 0;
    for (const auto& [id, plain] : preset.values)
    {
        auto* parameter = product->parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        const auto it = lastSent.find (stringHash (id.toStdString()));
        // A preset parameter without an event is passed over; the count checked after the loop
        // keeps the test from passing with nothing compared.
        if (it == lastSent.end())
            continue;
        ++presetValuesSent;
        double hostValue = 0.0;
        ASSERT_TRUE (w.params().get_value (w.plugin, it->first, &hostValue));
        EXPECT_EQ (hostValue, it->second) << id;
    }
    EXPECT_GT (presetValuesSent, 0);

    // The report waits for the message loop, then for the host's main-thread callback.
    for (int turn = 0; turn < 20 && w.host.dirtyMarks == dirtyBefore; ++turn)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // Checked between the message loop and the pump, so a mark made straight from the message
        // loop is caught here.
        EXPECT_EQ (w.host.dirtyMarksOutsideCallback, 0);
        w.host.pumpOnce();
    }
    // One mark for the whole program, however many values it moved.
    EXPECT_EQ (w.host.dirtyMarks, dirtyBefore + 1);
    EXPECT_EQ (w.host.dirtyMarksOutsideCallback, 0);
    EXPECT_FALSE (w.host.offMainThreadCall);
}
