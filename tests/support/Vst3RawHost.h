/*
 * Plays the host for one VST3 plug-in, from loading its shared library to exchanging audio blocks
 * with it. Module opens the bundle and hands out objects from its factory; Instance takes a
 * component and a controller from it, sets them up and runs calls. For each block a caller runs
 * prepareCall, queues points in inputChanges, fills the input buffers, calls process and reads the
 * output buffers. The plug-in's code lives in the library, so the Module must outlive each
 * Instance made from it. The objects implemented here belong to ordinary C++ scopes, not to
 * reference counts.
 */
#pragma once

// A host's side of the VST3 interfaces, written against the interfaces alone: the built module
// opened with dlopen, its factory, a stream, the host application, and one instance set up for
// processing (stereo in and out, 32-bit) with the parameter-change lists a host hands to every
// call. The raw-host tests and the hosted benchmark share it; the benchmark times the plug-in
// through it without the framework's own hosting layer in between.
#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace orvane_raw_vst3
{
using namespace Steinberg;

// Interface ids are 16 raw bytes that may include zeros, so the whole length is compared and not a
// string up to its first zero.
inline bool same (const char* a, const char* b) { return std::memcmp (a, b, 16) == 0; }

/** A stream over a byte vector; writes append at the position. */
class VectorStream final : public IBStream
{
public:
    std::vector<unsigned char> bytes;
    // Shared by reads and writes: after writing, seek back to 0 before reading the same bytes.
    // seek keeps it between 0 and the size, which read and write rely on when they index the
    // vector.
    int64 position = 0;

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (same (queried, IBStream::iid) || same (queried, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is fixed at 1 and release never deletes, because the C++ owner decides the
    // lifetime. The owner must keep the stream alive for as long as the plug-in may use it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 n, int32* got) override
    {
        // Cuts the request to what is left: with 10 bytes and position 8, asking for 4 copies 2.
        // At the end it copies 0 and still returns kResultOk, so a reader has to look at got to
        // notice the end.
        const auto count = std::max<int64> (0, std::min<int64> (n, (int64) bytes.size() - position));
        std::memcpy (buffer, bytes.data() + position, (size_t) count);
        position += count;
        if (got != nullptr)
            *got = (int32) count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 n, int32* written) override
    {
        const auto* p = static_cast<const unsigned char*> (buffer);
        // Grows only by what does not fit, and existing bytes under the write are replaced. With
        // 10 bytes and position 8, writing 4 resizes to 12, overwrites two bytes and adds two.
        if ((size_t) position + (size_t) n > bytes.size())
            bytes.resize ((size_t) position + (size_t) n);
        std::memcpy (bytes.data() + position, p, (size_t) n);
        position += n;
        if (written != nullptr)
            *written = n;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any mode other than set or current counts from the end: with 10 bytes, pos -3 gives 7.
        position = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? position + pos
                                                                 : (int64) bytes.size() + pos;
        // Seeking beyond either end stops at that end, so position 20 in a 10-byte stream becomes
        // 10 and a later write leaves no gap.
        position = std::max<int64> (0, std::min<int64> (position, (int64) bytes.size()));
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultTrue;
    }
};

// The context passed to initialize on both halves of the plug-in. It answers only for its name and
// offers no object creation.
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (same (queried, Vst::IHostApplication::iid) || same (queried, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Test Host";
        // sizeof counts the terminator too: nine characters plus the zero make 10 units, or 20
        // bytes, well within the 128 units of a String128.
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        // A plug-in that asks the host for an object, such as a message, gets a null pointer and
        // this refusal.
        return kResultFalse;
    }
};

/** The module, opened as a host opens it. */
struct Module
{
    void* handle = nullptr;
    // Stays null when the library, either entry point or the module's own start-up fails. Check it
    // before calling classOf or create, as both use it directly.
    IPluginFactory* factory = nullptr;

    explicit Module (const char* bundlePath)
    {
        const auto path = juce::File (bundlePath).getChildFile ("Contents/x86_64-linux/Orvane Mastering.so");
        // RTLD_NOW resolves the library's functions here, so a missing one fails the load and not
        // a later call. RTLD_LOCAL keeps its symbols from satisfying other libraries' lookups.
        handle = ::dlopen (path.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*) ();
        auto entry = reinterpret_cast<Entry> (::dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (::dlsym (handle, "GetPluginFactory"));
        // The module's entry function must run and succeed before the factory is requested; the &&
        // chain keeps that order.
        if (entry != nullptr && getFactory != nullptr && entry (handle))
            factory = getFactory();
    }

    ~Module()
    {
        // Teardown reverses the start: the factory goes first, then the module's exit function
        // runs, and only then is the library closed, since both earlier steps execute code inside
        // it.
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            using Exit = bool (*)();
            if (auto exit = reinterpret_cast<Exit> (::dlsym (handle, "ModuleExit")))
                exit();
            ::dlclose (handle);
        }
    }

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    bool classOf (const char* category, PClassInfo& info) const
    {
        // Takes the first class whose category matches exactly. On false, info may still hold the
        // last class looked at, so use it only after true.
        for (int32 i = 0; i < factory->countClasses(); ++i)
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
                return true;
        return false;
    }

    // Returns a reference the caller owns and must release, or null when no class matches or
    // creation fails. The object is requested by Interface::iid, which is what makes the cast from
    // void* valid.
    template <typename Interface>
    Interface* create (const char* category) const
    {
        PClassInfo info;
        void* obj = nullptr;
        if (! classOf (category, info) || factory->createInstance (info.cid, Interface::iid, &obj) != kResultOk)
            return nullptr;
        return static_cast<Interface*> (obj);
    }
};

/** One parameter's points in one call, in fixed storage: filling it never allocates. */
class ParamValueQueue final : public Vst::IParamValueQueue
{
public:
    static constexpr int32 capacity = 16;

    // Readies a reused queue for another parameter. Old points stay in the arrays but cannot be
    // reached, because getPoint checks against count.
    void start (Vst::ParamID parameter)
    {
        id = parameter;
        count = 0;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (same (queried, Vst::IParamValueQueue::iid) || same (queried, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= count)
            return kResultFalse;
        sampleOffset = offsets[(size_t) index];
        value = values[(size_t) index];
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // A full queue refuses the point and leaves index alone: after 16 points the 17th gets
        // kResultFalse.
        if (count == capacity)
            return kResultFalse;
        // Points keep their order of arrival and are not sorted by offset, so add them in rising
        // sampleOffset.
        index = count++;
        offsets[(size_t) index] = sampleOffset;
        values[(size_t) index] = value;
        return kResultTrue;
    }

private:
    Vst::ParamID id = 0;
    int32 count = 0;
    std::array<int32, capacity> offsets {};
    std::array<Vst::ParamValue, capacity> values {};
};

/** The list of changed parameters a host passes in (and takes back) with each call. */
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    static constexpr int32 capacity = 128;

    // Costs the same however much was queued: the old queues are only hidden here, and
    // addParameterData restarts each one when it hands it out again.
    void clear() { used = 0; }

    /** Queues one point, as a host does for automation or a control it moved. */
    bool add (Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
    {
        int32 queueIndex = 0, pointIndex = 0;
        auto* queue = addParameterData (id, queueIndex);
        // False means the point was not queued, either because 128 other parameters already have
        // queues or because this parameter's queue holds 16 points.
        return queue != nullptr && queue->addPoint (sampleOffset, value, pointIndex) == kResultTrue;
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        if (same (queried, Vst::IParameterChanges::iid) || same (queried, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return used; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < used ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // One parameter gets one queue per call: adding ids 7, 9 and 7 yields indices 0, 1 and 0,
        // with both points for 7 in the first queue.
        for (int32 i = 0; i < used; ++i)
            if (queues[(size_t) i].getParameterId() == id)
            {
                index = i;
                return &queues[(size_t) i];
            }
        // Only a new id can fail here; parameters already listed were found by the loop above,
        // even when the list is full.
        if (used == capacity)
            return nullptr;
        index = used++;
        queues[(size_t) index].start (id);
        return &queues[(size_t) index];
    }

private:
    std::array<ParamValueQueue, capacity> queues;
    int32 used = 0;
};

/** One instance of the plug-in as a host runs it: component and controller connected, stereo in
    and out, 32-bit realtime processing at the given rate, separate input and output buffers, a
    playing transport, and the parameter-change lists handed to every call. */
class Instance
{
public:
    /** bufferLength, when above maxBlock, sizes the buffers for calls longer than the announced maximum. */
    Instance (const Module& module, double rate, int maxBlock, int bufferLength = 0) : block (std::max (maxBlock, bufferLength))
    {
        // Sized before the first early return, so the buffer accessors work even on an instance
        // that never becomes ready.
        for (auto& channel : inputs)
            channel.assign ((size_t) block, 0.0f);
        for (auto& channel : outputs)
            channel.assign ((size_t) block, 0.0f);
        // Each failed step from here on returns with ready still false. The pointers obtained so
        // far stay set, and the destructor uses them to release just what exists.
        if (module.factory == nullptr)
            return;
        component = module.create<Vst::IComponent> ("Audio Module Class");
        controller = module.create<Vst::IEditController> ("Component Controller Class");
        if (component == nullptr || controller == nullptr || component->initialize (&hostApp) != kResultOk
            || controller->initialize (&hostApp) != kResultOk)
            return;
        if (component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint) == kResultOk
            && controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint) == kResultOk)
        {
            // Linked in both directions, and only when both halves offer a connection point, so
            // each can send messages to the other.
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
        if (component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor) != kResultOk)
            return;

        Vst::SpeakerArrangement stereoIn = Vst::SpeakerArr::kStereo, stereoOut = Vst::SpeakerArr::kStereo;
        // Announces maxBlock, not the buffer length: with maxBlock 512 and bufferLength 1024 the
        // plug-in is told 512 while process may pass up to 1024.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, rate };
        // The order matters: bus layout, bus activation and processing setup all come before
        // setActive, since a VST3 component is configured while inactive.
        if (processor->setBusArrangements (&stereoIn, 1, &stereoOut, 1) != kResultTrue
            || component->activateBus (Vst::kAudio, Vst::kInput, 0, true) != kResultOk
            || component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk
            || processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
            return;
        active = true;
        processor->setProcessing (true);

        for (size_t c = 0; c < 2; ++c)
        {
            // These addresses stay valid for the instance's life because the vectors are never
            // resized after this.
            inputPointers[c] = inputs[c].data();
            outputPointers[c] = outputs[c].data();
        }
        inputBus.numChannels = outputBus.numChannels = 2;
        inputBus.channelBuffers32 = inputPointers;
        outputBus.channelBuffers32 = outputPointers;

        // The flags tell the plug-in which context fields it may trust; here the tempo and the
        // time signature set below.
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid;
        context.sampleRate = rate;
        context.tempo = 120.0;
        context.timeSigNumerator = context.timeSigDenominator = 4;

        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        data.inputParameterChanges = &inputChanges;
        data.outputParameterChanges = &outputChanges;
        data.processContext = &context;
        ready = true;
    }

    ~Instance()
    {
        if (processor != nullptr)
        {
            if (active)
            {
                // Processing stops before the component is deactivated, the reverse of the
                // constructor.
                processor->setProcessing (false);
                component->setActive (false);
            }
            processor->release();
        }
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            // The halves are separated while both are still alive and before either is terminated,
            // so neither keeps a peer that is gone.
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        // Releases each point on its own, as one half may have supplied a point when the other did
        // not.
        for (FUnknown* point : { (FUnknown*) componentPoint, (FUnknown*) controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // Not copyable: data, the buses and the channel pointers all point into this object's own
    // members, and a copy would share the plug-in references that the destructor releases.
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Must be true before process or parameterId is used, as they call through the processor and
    // controller without a null check.
    bool isReady() const { return ready; }

    /** The id of the parameter the controller shows under this title; -1 when there is none. */
    int64 parameterId (const std::u16string& title) const
    {
        // Titles must match exactly, and the first match wins. The result is int64 because ids are
        // unsigned 32-bit values, so -1 cannot collide with a real one.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) == kResultOk && std::u16string ((const char16_t*) info.title) == title)
                return info.id;
        }
        return -1;
    }

    // The input keeps its contents between calls; write the next block from index 0 each time.
    float* left() { return inputs[0].data(); }
    float* right() { return inputs[1].data(); }
    const float* outLeft() const { return outputs[0].data(); }
    const float* outRight() const { return outputs[1].data(); }

    /** Untimed, the host's own work between calls: last call's lists emptied, the transport moved on. */
    void prepareCall()
    {
        // Run this before queuing points for the next call, since anything already in inputChanges
        // is dropped.
        inputChanges.clear();
        outputChanges.clear();
        // data.numSamples still holds the previous call's length: after a call of 256 the
        // transport moves on by 256, and before the first call it moves by 0.
        context.projectTimeSamples += data.numSamples;
        context.continousTimeSamples += data.numSamples;
    }

    /** One call over the first n samples of the buffers (at most their length); false when the plug-in refused it. */
    bool process (int n)
    {
        // Longer requests are cut to the buffers: n 2048 with 1024-sample buffers processes 1024.
        // The stored length is also what prepareCall advances by.
        data.numSamples = std::min (n, block);
        return processor->process (data) == kResultTrue;
    }

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    /** What the next call hands in; emptied by prepareCall. */
    ParameterChanges inputChanges;

private:
    HostApplication hostApp;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    const int block;
    std::array<std::vector<float>, 2> inputs, outputs;
    float* inputPointers[2] {};
    float* outputPointers[2] {};
    Vst::AudioBusBuffers inputBus, outputBus;
    // Receives the changes the plug-in reports during a call. They last until the next
    // prepareCall.
    ParameterChanges outputChanges;
    Vst::ProcessContext context {};
    Vst::ProcessData data;
    bool active = false, ready = false;
};
} // namespace orvane_raw_vst3
