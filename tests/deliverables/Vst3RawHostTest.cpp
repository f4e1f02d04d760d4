// The built VST3 module driven through the plug-in interfaces alone, the way a DAW drives it: its
// factory's classes, saved states with damaged trailing blocks, and the host's own program change.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deliverables/vst3/PluginCompatibility.h"
#include "tests/support/Vst3RawHost.h"

using namespace Steinberg;
using namespace orvane_raw_vst3;

namespace
{
/** Records every call the plug-in makes back into the host: its thread, and whether it came while
    the host was still inside one of its own calls into the plug-in. */
class RecordingHandler final : public Vst::IComponentHandler
{
public:
    struct Call
    {
        std::string what;
        std::thread::id thread;
        bool reentrant;
    };

    std::atomic<bool> insideHostCall { false };

    std::vector<Call> calls()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (same (queried, Vst::IComponentHandler::iid) || same (queried, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return record ("beginEdit"); }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return record ("performEdit"); }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return record ("endEdit"); }
    tresult PLUGIN_API restartComponent (int32 flags) override { return record ("restartComponent " + std::to_string (flags)); }

private:
    tresult record (std::string what)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back ({ std::move (what), std::this_thread::get_id(), insideHostCall.load() });
        return kResultOk;
    }

    std::mutex mutex;
    std::vector<Call> recorded;
};

std::vector<unsigned char> stateOf (Vst::IComponent& component)
{
    VectorStream out;
    EXPECT_EQ (component.getState (&out), kResultOk);
    return out.bytes;
}

tresult load (Vst::IComponent& component, const std::vector<unsigned char>& bytes)
{
    VectorStream in;
    in.bytes = bytes;
    return component.setState (&in);
}

// The product's own blob, written out by hand.
std::vector<unsigned char> productBlob (const std::string& text, std::uint32_t declaredLength)
{
    std::vector<unsigned char> b { 'V', 'C', '2', '!' };
    for (int i = 0; i < 4; ++i)
        b.push_back ((unsigned char) ((declaredLength >> (8 * i)) & 0xff));
    b.insert (b.end(), text.begin(), text.end());
    b.push_back (0);
    return b;
}

std::vector<unsigned char> productBlob (const std::string& text) { return productBlob (text, (std::uint32_t) text.size()); }

std::string stateWithInputGain (const char* gain)
{
    return std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KaldraMasterState program=\"0\"><PARAM id=\"input_gain\" value=\"")
         + gain + "\"/></KaldraMasterState>";
}

// The wrapper's block as it writes it: a zero, the private tree, the tree's size and the magic.
std::vector<unsigned char> withTrailer (std::vector<unsigned char> blob, const std::vector<unsigned char>& tree, std::uint64_t declaredSize)
{
    blob.insert (blob.end(), 8, 0);
    blob.insert (blob.end(), tree.begin(), tree.end());
    for (int i = 0; i < 8; ++i)
        blob.push_back ((unsigned char) ((declaredSize >> (8 * i)) & 0xff));
    const char magic[] = "JUCEPrivateData";
    blob.insert (blob.end(), magic, magic + 15);
    return blob;
}

/** The input gain the product's part of a saved component state holds. */
juce::String savedInputGain (const std::vector<unsigned char>& state)
{
    if (state.size() < 9)
        return "<none>";
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | state[(size_t) (4 + i)];
    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) state.data() + 8, (int) length));
    if (xml == nullptr)
        return "<unreadable>";
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == "input_gain")
            return child->getStringAttribute ("value");
    return "<missing>";
}
} // namespace

TEST (Vst3RawHost, FactoryOffersThreeClassesAndAnEmptyCompatibilityList)
{
    Module module (ORVANE_VST3_BUNDLE_PATH);
    ASSERT_NE (module.factory, nullptr);
    ASSERT_EQ (module.factory->countClasses(), 3);

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (IPluginFactory2::iid, (void**) &factory2), kResultOk);
    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (IPluginFactory3::iid, (void**) &factory3), kResultOk);

    PFactoryInfo factoryInfo;
    ASSERT_EQ (module.factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Strael");

    const struct
    {
        const char* category;
        const char* subCategories;
    } expected[] = {
        { "Audio Module Class", "Fx|Mastering" },
        { "Component Controller Class", "Fx|Mastering" },
        { "Plugin Compatibility Class", "" },
    };
    std::vector<std::string> ids;
    for (int32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_STREQ (info.subCategories, expected[i].subCategories);
        EXPECT_STREQ (info.name, "Orvane Mastering");
        EXPECT_STREQ (info.vendor, "Strael");
        EXPECT_STREQ (info.version, "1.0.0");
        ids.emplace_back (info.cid, info.cid + 16);

        PClassInfoW wide;
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_TRUE (same (wide.cid, info.cid));
        EXPECT_EQ (std::u16string ((const char16_t*) wide.name), u"Orvane Mastering");
    }
    EXPECT_NE (ids[0], ids[2]);
    EXPECT_NE (ids[1], ids[2]);
    PClassInfo2 none;
    EXPECT_NE (factory2->getClassInfo2 (3, &none), kResultOk);
    EXPECT_NE (factory2->getClassInfo2 (-1, &none), kResultOk);

    PClassInfo info;
    ASSERT_TRUE (module.classOf ("Plugin Compatibility Class", info));
    TUID iid;
    orvane_vst3::pluginCompatibilityIid (iid);
    void* obj = nullptr;
    ASSERT_EQ (module.factory->createInstance (info.cid, iid, &obj), kResultOk);
    auto* compatibility = static_cast<orvane_vst3::IPluginCompatibility*> (obj);
    VectorStream json;
    EXPECT_EQ (compatibility->getCompatibilityJSON (&json), kResultTrue);
    EXPECT_EQ (std::string (json.bytes.begin(), json.bytes.end()), "[]");
    compatibility->release();

    factory3->release();
    factory2->release();
}

// The wrapper's own reader trusts the size in its trailing block: a huge one crashes, a larger-than-
// the-blob one reads past it, a negative one underflows. Such a block is dropped and the product's
// own part still loads; a damaged block with nothing intact in front refuses the whole state.
TEST (Vst3RawHost, TheLastReleaseEndsTheFactoryAndTheNextRequestMakesANewOne)
{
    Module module (ORVANE_VST3_BUNDLE_PATH);
    ASSERT_NE (module.factory, nullptr);
    using GetFactory = IPluginFactory* (*) ();
    auto getFactory = reinterpret_cast<GetFactory> (::dlsym (module.handle, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);

    // The counts come back as they stand after each call, the creator's reference being the first.
    EXPECT_EQ (module.factory->addRef(), 2u);
    EXPECT_EQ (module.factory->release(), 1u);
    IPluginFactory* again = getFactory();
    EXPECT_EQ (again, module.factory); // a live factory is shared, with one more reference
    EXPECT_EQ (again->release(), 1u);
    IPluginFactory2* second = nullptr;
    ASSERT_EQ (module.factory->queryInterface (IPluginFactory2::iid, (void**) &second), kResultOk);
    EXPECT_EQ (second->release(), 1u);

    // The last release deletes it; the next request must build a fresh one, not hand back the old.
    EXPECT_EQ (module.factory->release(), 0u);
    module.factory = getFactory();
    ASSERT_NE (module.factory, nullptr);
    EXPECT_EQ (module.factory->addRef(), 2u);
    EXPECT_EQ (module.factory->release(), 1u);
    EXPECT_EQ (module.factory->countClasses(), 3);
}

TEST (Vst3RawHost, DamagedTrailingBlocksNeverReachTheWrapper)
{
    Module module (ORVANE_VST3_BUNDLE_PATH);
    ASSERT_NE (module.factory, nullptr);
    HostApplication hostApp;
    auto* component = module.create<Vst::IComponent> ("Audio Module Class");
    ASSERT_NE (component, nullptr);
    ASSERT_EQ (component->initialize (&hostApp), kResultOk);

    // The block the wrapper writes today, taken from a state it saved.
    const auto saved = stateOf (*component);
    ASSERT_GT (saved.size(), 40u);
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | saved[(size_t) (4 + i)];
    const size_t treeStart = 8 + length + 1 + 8, treeEnd = saved.size() - 23;
    ASSERT_LT (treeStart, treeEnd);
    const std::vector<unsigned char> tree (saved.begin() + (long) treeStart, saved.begin() + (long) treeEnd);

    const auto baseline = withTrailer (productBlob (stateWithInputGain ("-1.5")), tree, tree.size());
    const auto wanted = productBlob (stateWithInputGain ("-6.5"));
    const auto intact = withTrailer (wanted, tree, tree.size());

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* gainAfter;
    };
    const Case cases[] = {
        { "intact block", intact, "-6.5" },
        { "huge size", withTrailer (wanted, tree, 0x7fffffffffffull), "-6.5" },
        { "size larger than the blob", withTrailer (wanted, tree, intact.size() + 100), "-6.5" },
        { "size just past the tree", withTrailer (wanted, tree, tree.size() + 9), "-6.5" },
        { "negative size", withTrailer (wanted, tree, (std::uint64_t) -5), "-6.5" },
        { "damaged block, no blob in front", withTrailer ({ 'x', 'y', 'z' }, tree, 0xffffffffffull), "-1.5" },
        { "lying length in front of an intact block", withTrailer (productBlob (stateWithInputGain ("-6.5"), 0x7fffffff), tree, tree.size()), "-1.5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (load (*component, baseline), kResultTrue);
        ASSERT_EQ (savedInputGain (stateOf (*component)), "-1.5");
        load (*component, c.bytes);
        EXPECT_EQ (savedInputGain (stateOf (*component)), c.gainAfter);
    }

    component->terminate();
    component->release();
}

// A host that changes the program through the program parameter must not hear about it from the
// plug-in: not from inside its own call, which freezes a host that waits there, and not later from
// the plug-in's own thread.
TEST (Vst3RawHost, HostProgramChangeIsNotReportedBack)
{
    Module module (ORVANE_VST3_BUNDLE_PATH);
    ASSERT_NE (module.factory, nullptr);
    HostApplication hostApp;
    auto* component = module.create<Vst::IComponent> ("Audio Module Class");
    auto* controller = module.create<Vst::IEditController> ("Component Controller Class");
    ASSERT_TRUE (component != nullptr && controller != nullptr);
    ASSERT_EQ (component->initialize (&hostApp), kResultOk);
    ASSERT_EQ (controller->initialize (&hostApp), kResultOk);

    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint), kResultOk);
    ASSERT_EQ (controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint), kResultOk);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    RecordingHandler handler;
    ASSERT_EQ (controller->setComponentHandler (&handler), kResultOk);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const auto before = handler.calls().size();

    Vst::ParamID programId = 0;
    int32 steps = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
        {
            programId = info.id;
            steps = info.stepCount;
        }
    }
    ASSERT_EQ (steps, 28);

    handler.insideHostCall = true;
    EXPECT_EQ (controller->setParamNormalized (programId, 5.0 / steps), kResultTrue);
    handler.insideHostCall = false;
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    // A latency the plug-in settles on its own message loop may still be reported; nothing about
    // the program or its values may be, and nothing at all from inside the host's call.
    const auto calls = handler.calls();
    for (size_t i = before; i < calls.size(); ++i)
    {
        const auto& call = calls[i];
        const bool latencyOnly = call.what == "restartComponent " + std::to_string (Vst::kLatencyChanged);
        if (call.reentrant || ! latencyOnly)
            ADD_FAILURE() << call.what << (call.reentrant ? " from inside the host's call" : " afterwards")
                          << (call.thread == std::this_thread::get_id() ? "" : ", on another thread");
    }

    // The program did change.
    const auto state = stateOf (*component);
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | state[(size_t) (4 + i)];
    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) state.data() + 8, (int) length));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("program", -1), 5);

    controller->setComponentHandler (nullptr);
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}

// Hosts automate through the parameter list they hand to each call, and split their blocks where
// the automation changes: the change arrives in a call one sample long and the output level
// follows it, by the measured level of a steady tone below the limiter's ceiling.
TEST (Vst3RawHost, AParameterChangeInAOneSampleCallReachesTheSound)
{
    Module module (ORVANE_VST3_BUNDLE_PATH);
    ASSERT_NE (module.factory, nullptr);
    constexpr double rate = 48000.0;
    constexpr int block = 32;

    for (const double gainDb : { -6.0, 3.5 })
    {
        SCOPED_TRACE (gainDb);
        Instance host (module, rate, block);
        ASSERT_TRUE (host.isReady());
        const auto id = host.parameterId (u"Output Gain");
        ASSERT_GE (id, 0);
        // The value as a host gets it from text typed into its own field.
        const juce::String text (gainDb, 1);
        const auto typed = text.toUTF16();
        Vst::ParamValue normalised = -1.0;
        ASSERT_EQ (host.controller->getParamValueByString ((Vst::ParamID) id, (Vst::TChar*) typed.getAddress(), normalised), kResultTrue);

        long long t = 0;
        bool refused = false;
        // Calls of n samples over the given time; the output's mean square over them.
        auto run = [&] (double seconds, int n, bool changeFirst) {
            double sum = 0.0;
            long long count = 0;
            for (int done = 0; done < (int) (seconds * rate); done += n)
            {
                host.prepareCall();
                if (changeFirst && done == 0)
                    host.inputChanges.add ((Vst::ParamID) id, 0, normalised);
                for (int i = 0; i < n; ++i)
                {
                    const auto x = (float) (0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * (double) t++ / rate));
                    host.left()[i] = x;
                    host.right()[i] = x;
                }
                refused = ! host.process (n) || refused;
                for (int i = 0; i < n; ++i)
                    sum += (double) host.outLeft()[i] * host.outLeft()[i];
                count += n;
            }
            return sum / (double) count;
        };

        run (1.0, block, false);
        const double before = run (0.5, block, false);
        run (1.0 / rate, 1, true);
        run (0.2, block, false);
        const double after = run (0.5, block, false);
        EXPECT_FALSE (refused);
        ASSERT_GT (before, 1e-4);
        EXPECT_NEAR (10.0 * std::log10 (after / before), gainDb, 0.01);
    }
}
