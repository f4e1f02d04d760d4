// The VST3 module's factory. It hands out the framework wrapper's classes, adds the compatibility
// class, and puts a checking layer in front of the wrapper's component, so a damaged saved state
// never reaches the wrapper's own state reader.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "deliverables/vst3/PluginCompatibility.h"
#include "deliverables/vst3/Vst3StateCheck.h"
#include "engine/ProcessorState.h"

using namespace Steinberg;

// The framework wrapper's factory, renamed at build time so this file's GetPluginFactory is the module's.
extern "C" IPluginFactory* PLUGIN_API orvaneWrapperPluginFactory();

namespace orvane_vst3
{
namespace
{
    // A null on either side counts as no match, even when both are null. The ids are raw 16-byte
    // arrays that may contain zero bytes, so they are compared whole and not as strings.
    bool sameId (const char* a, const char* b) noexcept { return a != nullptr && b != nullptr && std::memcmp (a, b, sizeof (TUID)) == 0; }

    // A stored state may carry the wrapper's block after the product's blob: room for both.
    constexpr std::size_t largestStoredState = (std::size_t) kaldra::maxStateBlobBytes + 64 * 1024;

    // Announced as the class id by the factory's info methods and matched by createInstance, both
    // through compatibilityTuid. It has to differ from the wrapper's class ids, because
    // createInstance tests it before it asks the wrapper.
    const FUID compatibilityClassId (0x4F72766E, 0x436F6D70, 0x4B647278, 0x4B64724D);

    /** The count behind addRef and release of the classes this module makes: it starts at one
        (the creator's reference), and the last release deletes its owner. */
    class RefCount
    {
    public:
        uint32 add() noexcept { return (uint32) ++count; }

        // The owner passes itself in with its concrete type, so the delete runs that type's own
        // destructor. Those destructors are private and name this class as friend, which keeps
        // other code from deleting a counted object.
        template <typename Owner>
        uint32 release (Owner* owner) noexcept
        {
            // The atomic decrement gives one caller alone the zero. Reading count a second time
            // could show zero to two threads, or read memory the delete has already freed.
            const int remaining = --count;
            if (remaining == 0)
                delete owner; // this count goes with it: only the local is read after
            return (uint32) remaining;
        }

    private:
        // Traced through createInstance: new gives 1, a successful queryInterface makes 2, and the
        // creator's release leaves the host's 1. When queryInterface refuses, that same release
        // reaches 0 and deletes the object.
        std::atomic<int> count { 1 };
    };

    //==============================================================================
    /** Bytes in memory, read the way the wrapper reads a host's stream. */
    class MemoryStream final : public IBStream, public ISizeableStream
    {
    public:
        // The bytes are borrowed, not copied. In setState the vector is declared before the stream
        // and is not changed afterwards, so the pointer stays valid for as long as the stream
        // exists.
        MemoryStream (const unsigned char* d, std::size_t n) : data (d), size ((int64) n) {}

        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            // Both bases derive from FUnknown, so that id needs one fixed answer: the IBStream
            // side. Each cast may give a different address, which is why the pointer has to be
            // cast to the interface that was asked for.
            if (sameId (wanted, IBStream::iid) || sameId (wanted, FUnknown::iid))
                *obj = static_cast<IBStream*> (this);
            else if (sameId (wanted, ISizeableStream::iid))
                *obj = static_cast<ISizeableStream*> (this);
            else
                return *obj = nullptr, kNoInterface;
            addRef();
            return kResultOk;
        }
        // Lives on the caller's stack for the length of one call.
        uint32 PLUGIN_API addRef() override { return 1; }
        // The count is a constant, so no number of releases deletes the object, and holding a
        // reference does not keep it alive. A reader must be finished with the pointer when its
        // call returns.
        uint32 PLUGIN_API release() override { return 1; }

        // Reading past the end gives fewer bytes and still kResultOk, so the end shows in the
        // count alone. With 100 bytes and the position at 90, a request for 32 gives 10 and the
        // next one gives 0.
        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            // A negative or zero request becomes 0, so memcpy never sees a negative length. The
            // comparison is done in 64 bits because size and position are 64-bit while the request
            // is 32-bit.
            const int64 n = numBytes > 0 ? std::min<int64> (numBytes, size - position) : 0;
            if (n > 0)
                std::memcpy (buffer, data + position, (std::size_t) n);
            position += n;
            if (numBytesRead != nullptr)
                *numBytesRead = (int32) n;
            return kResultOk;
        }
        tresult PLUGIN_API write (void*, int32, int32*) override { return kNotImplemented; }
        // The target is clamped to the range from 0 to size. With 100 bytes, -8 from the end lands
        // on 92, and 150 from the start lands on 100. read relies on this range, since it
        // subtracts position from size.
        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position
                                                                           : size;
            // An unknown mode was given the end as its base above, so it has to be turned away
            // here, before position changes.
            if (mode != kIBSeekSet && mode != kIBSeekCur && mode != kIBSeekEnd)
                return kInvalidArgument;
            position = std::max<int64> (0, std::min<int64> (size, base + pos));
            if (result != nullptr)
                *result = position;
            return kResultTrue;
        }
        tresult PLUGIN_API tell (int64* pos) override
        {
            if (pos != nullptr)
                *pos = position;
            return kResultTrue;
        }
        // This is the length given to the constructor. After bytesForWrapper has cut a damaged
        // block off, the wrapper sees the shortened size and not that of the host's stream.
        tresult PLUGIN_API getStreamSize (int64& s) override { return s = size, kResultTrue; }
        tresult PLUGIN_API setStreamSize (int64) override { return kNotImplemented; }

    private:
        const unsigned char* data;
        int64 size, position = 0;
    };

    /** Reads a host's stream from its start; false when it fails or holds more than any state. */
    bool readWhole (IBStream& stream, std::vector<unsigned char>& out)
    {
        // The stream may arrive at any position, and the length check needs the state from its
        // first byte. A stream that cannot go back to its start is refused.
        if (stream.seek (0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
            return false;
        unsigned char chunk[4096];
        for (;;)
        {
            // Reset on every pass, so a read that leaves the count untouched is taken as the end
            // and not as a repeat of the previous chunk.
            int32 got = 0;
            const auto status = stream.read (chunk, (int32) sizeof (chunk), &got);
            // With no bytes delivered, both kResultOk and kResultFalse mean the end of the stream.
            // Any other status is a failed read, and what was collected so far must not be used.
            if (got <= 0)
                return status == kResultOk || status == kResultFalse;
            // A count above the chunk size would make the insert read beyond the array. The total
            // is tested before the insert, so out never grows past largestStoredState: a state of
            // exactly that size passes, one byte more fails.
            if (got > (int32) sizeof (chunk) || out.size() + (std::size_t) got > largestStoredState)
                return false;
            out.insert (out.end(), chunk, chunk + got);
            // Bytes that came with a status other than kResultOk are kept, and the stream is taken
            // to have ended there.
            if (status != kResultOk)
                return true;
        }
    }

    //==============================================================================
    /** The wrapper's component, with its state checked before the wrapper reads it. Every other call
        goes straight through. */
    class CheckedComponent final : public Vst::IComponent,
                                   public Vst::IAudioProcessor,
                                   public Vst::IUnitInfo,
                                   public Vst::IConnectionPoint,
                                   public Vst::IProcessContextRequirements
    {
    public:
        // Takes over the caller's reference to the component without adding one; the destructor
        // gives it back. Each successful query below adds a further reference, which the
        // destructor also releases.
        CheckedComponent (Vst::IComponent* componentIn) : component (componentIn)
        {
            // The results of these four queries are not looked at. The pointers start as null, and
            // isComplete judges by them afterwards.
            component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
            component->queryInterface (Vst::IUnitInfo::iid, (void**) &units);
            component->queryInterface (Vst::IConnectionPoint::iid, (void**) &connection);
            component->queryInterface (Vst::IProcessContextRequirements::iid, (void**) &contextRequirements);
        }

        // createInstance asks this before it hands the object out. The forwarding methods use the
        // four pointers without testing them, so an object that fails here must not reach a host.
        bool isComplete() const noexcept
        {
            return processor != nullptr && units != nullptr && connection != nullptr && contextRequirements != nullptr;
        }

        // The interfaces implemented here are answered with this object, so a host's calls pass
        // through setState, setupProcessing and process below. FUnknown and IPluginBase are
        // reached through several bases or one of them, and both go by way of IComponent, so a
        // host gets the same FUnknown pointer each time.
        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            if (sameId (wanted, FUnknown::iid) || sameId (wanted, IPluginBase::iid) || sameId (wanted, Vst::IComponent::iid))
                *obj = static_cast<Vst::IComponent*> (this);
            else if (sameId (wanted, Vst::IAudioProcessor::iid))
                *obj = static_cast<Vst::IAudioProcessor*> (this);
            else if (sameId (wanted, Vst::IUnitInfo::iid))
                *obj = static_cast<Vst::IUnitInfo*> (this);
            else if (sameId (wanted, Vst::IConnectionPoint::iid))
                *obj = static_cast<Vst::IConnectionPoint*> (this);
            else if (sameId (wanted, Vst::IProcessContextRequirements::iid))
                *obj = static_cast<Vst::IProcessContextRequirements*> (this);
            else
                return component->queryInterface (wanted, obj); // the wrapper's private interfaces
            // Reached only for pointers to this object. In the forwarded case above, the wrapper's
            // queryInterface does its own counting, and adding one here would keep this object
            // alive for good.
            addRef();
            return kResultOk;
        }
        uint32 PLUGIN_API addRef() override { return references.add(); }
        uint32 PLUGIN_API release() override { return references.release (this); }

        // IPluginBase
        tresult PLUGIN_API initialize (FUnknown* context) override { return component->initialize (context); }
        tresult PLUGIN_API terminate() override { return component->terminate(); }

        // IComponent
        tresult PLUGIN_API getControllerClassId (TUID classId) override { return component->getControllerClassId (classId); }
        tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return component->setIoMode (mode); }
        int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override { return component->getBusCount (type, dir); }
        tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
        {
            return component->getBusInfo (type, dir, index, bus);
        }
        tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& in, Vst::RoutingInfo& out) override { return component->getRoutingInfo (in, out); }
        tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
        {
            return component->activateBus (type, dir, index, state);
        }
        tresult PLUGIN_API setActive (TBool state) override { return component->setActive (state); }
        // Saving needs no check: the wrapper writes straight into the host's stream, and its
        // private block is examined when the bytes come back through setState.
        tresult PLUGIN_API getState (IBStream* state) override { return component->getState (state); }

        // The whole state is read into memory first, then measured by bytesForWrapper, and only
        // the usable front part is offered to the wrapper. Each refusal happens before the wrapper
        // is called, so its current state stays as it was.
        tresult PLUGIN_API setState (IBStream* state) override
        {
            if (state == nullptr)
                return kInvalidArgument;
            std::vector<unsigned char> bytes;
            if (! readWhole (*state, bytes))
                return kResultFalse;
            // Example: a 291-character text makes a blob of 8 + 291 + 1 = 300 bytes. If a damaged
            // private block follows it, the result is 300 and the wrapper sees just those bytes;
            // with an intact block the result is the full length.
            const auto usable = bytesForWrapper (bytes.data(), bytes.size());
            // Two cases end here: a damaged state with no complete blob in front, which gives no
            // value, and an empty stream, which gives 0 because bytesForWrapper returns the size
            // unchanged when there is no private block.
            if (! usable.has_value() || *usable == 0)
                return kResultFalse;
            MemoryStream checked (bytes.data(), *usable);
            return component->setState (&checked);
        }

        // IAudioProcessor
        tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                               Vst::SpeakerArrangement* outputs, int32 numOuts) override
        {
            return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
        }
        tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
        {
            return processor->getBusArrangement (dir, index, arr);
        }
        tresult PLUGIN_API canProcessSampleSize (int32 size) override { return processor->canProcessSampleSize (size); }
        uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
        tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
        {
            // The wrapper sizes its buffers for the announced block: never for less than a piece.
            Vst::ProcessSetup checked = setup;
            // A host that announces 16 gets a wrapper prepared for 32, while 512 stays 512. The
            // change is made on a copy, so the host's own setup structure is not altered.
            checked.maxSamplesPerBlock = std::max (setup.maxSamplesPerBlock, smallestAnnouncedBlock);
            const auto result = processor->setupProcessing (checked);
            // Stored only after the wrapper has accepted the setup. After a refusal, process goes
            // on using the last limit that was accepted.
            if (result == kResultTrue)
                announcedBlock.store (checked.maxSamplesPerBlock);
            return result;
        }
        tresult PLUGIN_API setProcessing (TBool state) override { return processor->setProcessing (state); }
        tresult PLUGIN_API process (Vst::ProcessData& data) override
        {
            // Relaxed order is enough because the number stands alone: no other data is handed
            // between threads through it.
            const int32 largest = announcedBlock.load (std::memory_order_relaxed);
            // The usual path, with the host's data passed on untouched. Calls with no samples,
            // which hosts use to deliver parameter changes, also take it.
            if (data.numSamples <= largest)
                return processor->process (data);
            return processInPieces (data, largest);
        }
        uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

        // IUnitInfo
        int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }
        tresult PLUGIN_API getUnitInfo (int32 index, Vst::UnitInfo& info) override { return units->getUnitInfo (index, info); }
        int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }
        tresult PLUGIN_API getProgramListInfo (int32 index, Vst::ProgramListInfo& info) override { return units->getProgramListInfo (index, info); }
        tresult PLUGIN_API getProgramName (Vst::ProgramListID list, int32 program, Vst::String128 name) override
        {
            return units->getProgramName (list, program, name);
        }
        tresult PLUGIN_API getProgramInfo (Vst::ProgramListID list, int32 program, Vst::CString attribute, Vst::String128 value) override
        {
            return units->getProgramInfo (list, program, attribute, value);
        }
        tresult PLUGIN_API hasProgramPitchNames (Vst::ProgramListID list, int32 program) override { return units->hasProgramPitchNames (list, program); }
        tresult PLUGIN_API getProgramPitchName (Vst::ProgramListID list, int32 program, int16 pitch, Vst::String128 name) override
        {
            return units->getProgramPitchName (list, program, pitch, name);
        }
        Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }
        tresult PLUGIN_API selectUnit (Vst::UnitID unit) override { return units->selectUnit (unit); }
        tresult PLUGIN_API getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 bus, int32 channel, Vst::UnitID& unit) override
        {
            return units->getUnitByBus (type, dir, bus, channel, unit);
        }
        tresult PLUGIN_API setUnitProgramData (int32 listOrUnit, int32 program, IBStream* data) override
        {
            return units->setUnitProgramData (listOrUnit, program, data);
        }

        // IConnectionPoint
        tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override { return connection->connect (other); }
        tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override { return connection->disconnect (other); }
        tresult PLUGIN_API notify (Vst::IMessage* message) override { return connection->notify (message); }

        // IProcessContextRequirements
        uint32 PLUGIN_API getProcessContextRequirements() override { return contextRequirements->getProcessContextRequirements(); }

    private:
        // Also keeps every limit stored by setupProcessing above zero, so the loop in
        // processInPieces moves forward with each piece.
        static constexpr int32 smallestAnnouncedBlock = 32;
        // Fixed limits let the pointer tables live inside the object, so cutting up a call
        // allocates nothing on the audio thread. PieceBuses::fits turns away a layout that exceeds
        // them.
        static constexpr int32 maxPieceBuses = 4, maxPieceChannels = 8;

        /** One side's buses of a piece: the host's channels, moved on to the piece's first sample. */
        struct PieceBuses
        {
            // These tables hold bus descriptions and pointers, never audio: a piece reads and
            // writes directly in the host's buffers. A call fills either the 32-bit or the 64-bit
            // pointers, as its sample size demands.
            Vst::AudioBusBuffers buses[maxPieceBuses] {};
            Vst::Sample32* samples32[maxPieceBuses][maxPieceChannels] {};
            Vst::Sample64* samples64[maxPieceBuses][maxPieceChannels] {};

            // Must hold before point is called, because point indexes the tables without testing.
            // Four buses of eight channels pass; a fifth bus or a ninth channel does not. No buses
            // at all pass even with a null pointer.
            static bool fits (const Vst::AudioBusBuffers* host, int32 count) noexcept
            {
                if (count < 0 || count > maxPieceBuses || (count > 0 && host == nullptr))
                    return false;
                for (int32 b = 0; b < count; ++b)
                    if (host[b].numChannels < 0 || host[b].numChannels > maxPieceChannels)
                        return false;
                return true;
            }

            // Each piece is worked out afresh from the host's pointers with the offset from the
            // start of the call, so nothing accumulates. The third piece of 512 samples has offset
            // 1024. Null channels and null channel tables stay null and are not moved to an
            // invalid address.
            Vst::AudioBusBuffers* point (Vst::AudioBusBuffers* host, int32 count, bool wide, int32 offset) noexcept
            {
                if (count == 0)
                    return host;
                for (int32 b = 0; b < count; ++b)
                {
                    auto& bus = buses[b];
                    bus.numChannels = host[b].numChannels;
                    // The host's flags describe its whole block. Zero marks no channel as silent,
                    // which holds for any piece of it.
                    bus.silenceFlags = 0;
                    if (wide)
                    {
                        auto** channels = host[b].channelBuffers64;
                        for (int32 c = 0; channels != nullptr && c < bus.numChannels; ++c)
                            samples64[b][c] = channels[c] != nullptr ? channels[c] + offset : nullptr;
                        bus.channelBuffers64 = channels != nullptr ? samples64[b] : nullptr;
                    }
                    else
                    {
                        auto** channels = host[b].channelBuffers32;
                        for (int32 c = 0; channels != nullptr && c < bus.numChannels; ++c)
                            samples32[b][c] = channels[c] != nullptr ? channels[c] + offset : nullptr;
                        bus.channelBuffers32 = channels != nullptr ? samples32[b] : nullptr;
                    }
                }
                return buses;
            }
        };

        // Used when a long call is refused, so the host does not play whatever its buffers held
        // before. It walks the host's own arrays and not the piece tables, and therefore also
        // covers layouts too large for those tables.
        static void clearOutputs (Vst::ProcessData& data) noexcept
        {
            for (int32 b = 0; data.outputs != nullptr && b < data.numOutputs; ++b)
                for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                {
                    // The two channel pointers share storage in the SDK's structure, so the sample
                    // size has to decide which one is read and how wide the zeros are.
                    if (data.symbolicSampleSize == Vst::kSample64 && data.outputs[b].channelBuffers64 != nullptr
                        && data.outputs[b].channelBuffers64[c] != nullptr)
                        std::fill_n (data.outputs[b].channelBuffers64[c], data.numSamples, 0.0);
                    else if (data.symbolicSampleSize == Vst::kSample32 && data.outputs[b].channelBuffers32 != nullptr
                             && data.outputs[b].channelBuffers32[c] != nullptr)
                        std::fill_n (data.outputs[b].channelBuffers32[c], data.numSamples, 0.0f);
                }
        }

        /** A call longer than the announced block, as calls of at most that size: the wrapper's buffers
            hold no more. The parameter changes and events go with the first piece (the wrapper applies
            them at the start of a call anyway), the plug-in's own changes come back with the last,
            and the transport moves on from piece to piece. */
        tresult processInPieces (Vst::ProcessData& data, int32 largest) noexcept
        {
            // A limit of zero or less would leave the loop below without progress. All tests come
            // before the first piece, so a refused call has not been partly processed.
            if (largest <= 0 || ! PieceBuses::fits (data.inputs, data.numInputs) || ! PieceBuses::fits (data.outputs, data.numOutputs))
            {
                clearOutputs (data);
                return kResultFalse;
            }
            const bool wide = data.symbolicSampleSize == Vst::kSample64;
            // The copy carries over what stays the same for all pieces, such as the process mode
            // and sample size. The loop replaces what differs.
            Vst::ProcessData piece = data;
            Vst::ProcessContext context {};
            if (data.processContext != nullptr)
            {
                // The transport is advanced in a local copy, so the host's context keeps its
                // values. Without a host context the pieces get none either, and the local one is
                // advanced to no effect.
                context = *data.processContext;
                piece.processContext = &context;
            }
            tresult result = kResultTrue;
            // With a limit of 512, a call of 1200 samples becomes pieces of 512, 512 and 176,
            // starting at 0, 512 and 1024.
            for (int32 done = 0; done < data.numSamples;)
            {
                const int32 n = std::min (largest, data.numSamples - done);
                // process comes here only with more samples than the limit, so there are at least
                // two pieces and no piece is both first and last.
                const bool first = done == 0, last = done + n == data.numSamples;
                piece.numSamples = n;
                piece.inputs = inputPieces.point (data.inputs, data.numInputs, wide, done);
                piece.outputs = outputPieces.point (data.outputs, data.numOutputs, wide, done);
                piece.inputParameterChanges = first ? data.inputParameterChanges : nullptr;
                piece.inputEvents = first ? data.inputEvents : nullptr;
                piece.outputParameterChanges = last ? data.outputParameterChanges : nullptr;
                piece.outputEvents = last ? data.outputEvents : nullptr;
                // A failed piece does not end the loop. The later pieces still run and the output
                // events still get their turn with the last one, while the failure is kept for the
                // return value.
                if (processor->process (piece) != kResultTrue)
                    result = kResultFalse;
                done += n;
                context.projectTimeSamples += n;
                context.continousTimeSamples += n;
                // The musical position counts quarter notes and needs a valid tempo and a sample
                // rate to divide by. At 48000 Hz and 120 beats per minute, 512 samples add 512 /
                // 48000 * 120 / 60, about 0.0213.
                if ((context.state & Vst::ProcessContext::kProjectTimeMusicValid) != 0 && (context.state & Vst::ProcessContext::kTempoValid) != 0
                    && context.sampleRate > 0.0)
                    context.projectTimeMusic += (double) n / context.sampleRate * context.tempo / 60.0;
            }
            // The wrapper set its silence flags in the piece tables, where each piece overwrites
            // the last. The host's flags are therefore cleared here, so that it takes no output
            // channel for silent.
            for (int32 b = 0; b < data.numOutputs; ++b)
                data.outputs[b].silenceFlags = 0;
            return result;
        }

        friend class RefCount; // deletes it on the last release
        ~CheckedComponent()
        {
            // Gives back the references taken by the constructor's queries, skipping those that
            // found nothing. The casts give the list a single type, since the four interfaces are
            // unrelated.
            for (FUnknown* part : { (FUnknown*) contextRequirements, (FUnknown*) connection, (FUnknown*) units, (FUnknown*) processor })
                if (part != nullptr)
                    part->release();
            // The reference taken over in the constructor goes last, after those to the
            // component's other interfaces.
            component->release();
        }

        RefCount references;
        // Written by setupProcessing, read by process: a host may call them from different threads.
        std::atomic<int32> announcedBlock { 1024 };
        // Working space for processInPieces, overwritten by each piece. It belongs to the object,
        // so two process calls on one component must not overlap.
        PieceBuses inputPieces, outputPieces;
        // Owned and never null: createInstance checks the pointer before it constructs this
        // object.
        Vst::IComponent* component;
        Vst::IAudioProcessor* processor = nullptr;
        Vst::IUnitInfo* units = nullptr;
        Vst::IConnectionPoint* connection = nullptr;
        Vst::IProcessContextRequirements* contextRequirements = nullptr;
    };

    //==============================================================================
    /** The compatibility class: this product replaces no older plug-in. */
    class Compatibility final : public IPluginCompatibility
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            // Built from the four words on each call, because the interface declares no ready-made
            // iid for comparison.
            TUID own;
            pluginCompatibilityIid (own);
            // A refusal adds no reference, so the release in createInstance then deletes the
            // object.
            if (! sameId (wanted, own) && ! sameId (wanted, FUnknown::iid))
                return *obj = nullptr, kNoInterface;
            addRef();
            *obj = static_cast<IPluginCompatibility*> (this);
            return kResultOk;
        }
        uint32 PLUGIN_API addRef() override { return references.add(); }
        uint32 PLUGIN_API release() override { return references.release (this); }

        tresult PLUGIN_API getCompatibilityJSON (IBStream* stream) override
        {
            if (stream == nullptr)
                return kInvalidArgument;
            // An empty JSON array. It is a local array and not a pointer to a literal because the
            // stream's write takes a non-const buffer.
            char json[] = "[]";
            int32 written = 0;
            // Two bytes are sent, without the terminating zero. A stream that accepts fewer counts
            // as failed even if it reports success, since half an array is not valid JSON.
            return stream->write (json, 2, &written) == kResultOk && written == 2 ? kResultTrue : kResultFalse;
        }

    private:
        friend class RefCount; // deletes it on the last release
        ~Compatibility() = default;
        RefCount references;
    };

    //==============================================================================
    class Factory;
    // Holds no reference of its own. GetPluginFactory sets it and the factory's destructor clears
    // it, so it is non-null just while a factory exists.
    Factory* theFactory = nullptr;

    // Presents the wrapper's classes under their own indices and adds one after them. If the
    // wrapper has two, they stay at 0 and 1, the compatibility class is 2, and countClasses gives
    // 3.
    class Factory final : public IPluginFactory3
    {
    public:
        // Takes over the caller's reference to the wrapper's factory; the two newer interfaces add
        // their own when they exist. Where one is absent its pointer stays null, and the methods
        // that need it return an error.
        explicit Factory (IPluginFactory* wrapperFactory) : wrapper (wrapperFactory)
        {
            wrapper->queryInterface (IPluginFactory2::iid, (void**) &wrapper2);
            wrapper->queryInterface (IPluginFactory3::iid, (void**) &wrapper3);
        }

        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            // The factory interfaces derive from one another in a single line, so one pointer
            // answers all four ids.
            if (sameId (wanted, IPluginFactory3::iid) || sameId (wanted, IPluginFactory2::iid)
                || sameId (wanted, IPluginFactory::iid) || sameId (wanted, FUnknown::iid))
            {
                addRef();
                *obj = static_cast<IPluginFactory3*> (this);
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return references.add(); }
        uint32 PLUGIN_API release() override { return references.release (this); }

        tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return wrapper->getFactoryInfo (info); }
        int32 PLUGIN_API countClasses() override { return wrapperClasses() + 1; }

        tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
        {
            // An index equal to the wrapper's count is valid here, because it is the added class.
            // That index must not be passed on to the wrapper, which does not know it.
            if (info == nullptr || index < 0 || index > wrapperClasses())
                return kInvalidArgument;
            if (index != wrapperClasses())
                return wrapper->getClassInfo (index, info);
            *info = PClassInfo (compatibilityTuid(), PClassInfo::kManyInstances, pluginCompatibilityClass, JucePlugin_Name);
            return kResultOk;
        }

        tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
        {
            // Without the wrapper's second interface the call is refused for every index, the
            // added class included.
            if (info == nullptr || wrapper2 == nullptr || index < 0 || index > wrapperClasses())
                return kInvalidArgument;
            if (index != wrapperClasses())
                return wrapper2->getClassInfo2 (index, info);
            *info = PClassInfo2 (compatibilityTuid(), PClassInfo::kManyInstances, pluginCompatibilityClass, JucePlugin_Name,
                                 0, "", JucePlugin_Manufacturer, JucePlugin_VersionString, kVstVersionString);
            return kResultOk;
        }

        tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
        {
            if (info == nullptr || wrapper3 == nullptr || index < 0 || index > wrapperClasses())
                return kInvalidArgument;
            if (index != wrapperClasses())
                return wrapper3->getClassInfoUnicode (index, info);
            // Built from the 8-bit description, so both forms of the added class carry the same
            // id, category and names.
            PClassInfo2 ascii;
            getClassInfo2 (index, &ascii);
            info->fromAscii (ascii);
            return kResultOk;
        }

        // Sends each class id one of three ways: the compatibility class is made here, audio
        // components are made by the wrapper and then wrapped, and everything else comes from the
        // wrapper unchanged.
        tresult PLUGIN_API createInstance (FIDString cid, FIDString wanted, void** obj) override
        {
            if (obj == nullptr)
                return kInvalidArgument;
            *obj = nullptr;
            // The result was set to null first, so the refusals from here on leave the host with a
            // null pointer.
            if (cid == nullptr || wanted == nullptr)
                return kInvalidArgument;

            if (sameId (cid, compatibilityTuid()))
            {
                auto* compatibility = new Compatibility();
                const auto result = compatibility->queryInterface (wanted, obj);
                compatibility->release();
                return result;
            }

            // This covers ids the wrapper does not list as well, so the wrapper gives its own
            // answer to them.
            if (! isComponentClass (cid))
                return wrapper->createInstance (cid, wanted, obj);

            Vst::IComponent* component = nullptr;
            // The wrapper is asked for IComponent whatever the host wanted, since that is what
            // CheckedComponent needs. The host's wanted interface is then answered by the checked
            // object.
            if (wrapper->createInstance (cid, Vst::IComponent::iid, (void**) &component) != kResultOk || component == nullptr)
                return kNoInterface;
            auto* checked = new CheckedComponent (component);
            // If one of the four interfaces is missing, creation fails as a whole and obj stays
            // null.
            const auto result = checked->isComplete() ? checked->queryInterface (wanted, obj) : kNoInterface;
            // Drops the creator's reference. After success the host's reference remains; after a
            // failure this deletes the checked object, whose destructor releases the wrapper's
            // component too.
            checked->release();
            return result;
        }

        tresult PLUGIN_API setHostContext (FUnknown* context) override
        {
            return wrapper3 != nullptr ? wrapper3->setHostContext (context) : kNotImplemented;
        }

    private:
        friend class RefCount; // deletes it on the last release
        ~Factory()
        {
            // Lets a later GetPluginFactory build a new factory and not return the deleted one.
            theFactory = nullptr;
            for (FUnknown* part : { (FUnknown*) wrapper3, (FUnknown*) wrapper2 })
                if (part != nullptr)
                    part->release();
            wrapper->release();
        }

        // Asked anew each time, so the position of the added class follows whatever the wrapper
        // reports.
        int32 wrapperClasses() { return wrapper->countClasses(); }

        static const TUID& compatibilityTuid()
        {
            // Static, because callers receive a reference to it and it must outlive the call.
            static TUID id {};
            // The conversion runs inside the initialiser of a static, which the language carries
            // out once even when several threads arrive together. The comma expression merely
            // supplies a value to store.
            static const bool made = (compatibilityClassId.toTUID (id), true);
            (void) made;
            return id;
        }

        // Looks the id up in the wrapper's list and lets the category of the first match decide.
        // An id that is not listed gives false.
        bool isComponentClass (FIDString cid)
        {
            for (int32 i = 0; i < wrapperClasses(); ++i)
            {
                PClassInfo info;
                if (wrapper->getClassInfo (i, &info) == kResultOk && sameId (cid, info.cid))
                    return std::strcmp (info.category, kVstAudioEffectClass) == 0;
            }
            return false;
        }

        RefCount references;
        IPluginFactory* wrapper;
        IPluginFactory2* wrapper2 = nullptr;
        IPluginFactory3* wrapper3 = nullptr;
    };
} // namespace
} // namespace orvane_vst3

// The module's entry point. While a factory is alive each call returns that same one with another
// reference, so every caller owes one release; after the last release the next call starts afresh.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    using orvane_vst3::theFactory;
    if (theFactory != nullptr)
    {
        theFactory->addRef();
        return theFactory;
    }
    // The reference that comes with this pointer passes to the new Factory, which releases it in
    // its destructor.
    auto* wrapper = orvaneWrapperPluginFactory();
    if (wrapper == nullptr)
        return nullptr;
    // No addRef is needed here: the count starts at one, and that reference is the caller's.
    theFactory = new orvane_vst3::Factory (wrapper);
    return theFactory;
}
