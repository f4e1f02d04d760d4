/*
 * Adapts the processor to the CLAP C interface: the static functions in Glue find the instance
 * through plugin_data and forward to its methods. init builds the processor, the parameter table
 * and the link to the main loop; activate sizes the scratch buffers that process then works in.
 * Host events are applied between slices of a block, while edits from the plug-in side pass
 * through a FIFO that process or flush empties. Work that belongs on the main thread is noted in
 * atomic flags and done in onMainThread. The editor functions translate between the host's pixels
 * and the editor's own units.
 */
#include "deliverables/clap/ClapPluginInstance.h"
#include "engine/KaldraMasterProcessor.h"
#include "engine/ProcessorState.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kaldra
{
using namespace clapabi;

namespace
{
    // Counts constructed objects, while the next counter covers those whose init succeeded; init
    // uses that one to tell whether it is the first.
    std::atomic<int> instanceCount { 0 };
    std::atomic<int> initialisedCount { 0 };

    // Host events closer together than this share one processing slice; the slice then starts
    // at most this many samples before the event's own time.
    constexpr std::uint32_t minSliceFrames = 16;
    // Refuses absurd block sizes instead of failing an allocation.
    constexpr std::uint32_t maxAcceptedFrames = 1u << 20;

    // A null first argument equals nothing; the second must be a valid string.
    bool equals (const char* a, const char* b) noexcept { return a != nullptr && std::strcmp (a, b) == 0; }
} // namespace

//==============================================================================
struct ClapPluginInstance::Glue
{
    static bool init (const clap_plugin* p) { return from (p).init(); }
    // The clap_plugin structure is a member of the instance, so p is dead once this returns.
    static void destroy (const clap_plugin* p) { delete &from (p); }
    static bool activate (const clap_plugin* p, double rate, std::uint32_t minFrames, std::uint32_t maxFramesCount)
    {
        return from (p).activate (rate, minFrames, maxFramesCount);
    }
    static void deactivate (const clap_plugin* p) { from (p).deactivate(); }
    static bool startProcessing (const clap_plugin* p)
    {
        auto& self = from (p);
        // Processing may start only between activate and deactivate. The flag also tells
        // queueEvent whether a coming block will deliver its events.
        if (! self.active)
            return false;
        self.processing = true;
        return true;
    }
    static void stopProcessing (const clap_plugin* p) { from (p).processing = false; }
    static void reset (const clap_plugin* p)
    {
        if (auto& self = from (p); self.processor != nullptr)
            self.processor->reset();
    }
    static clap_process_status process (const clap_plugin* p, const clap_process* block)
    {
        return block != nullptr ? from (p).process (*block) : processError;
    }
    static const void* getExtension (const clap_plugin* p, const char* id) { return from (p).getExtension (id); }
    static void onMainThread (const clap_plugin* p) { from (p).onMainThread(); }

    //==============================================================================
    static std::uint32_t paramsCount (const clap_plugin* p) { return (std::uint32_t) from (p).params.size(); }
    static bool paramsGetInfo (const clap_plugin* p, std::uint32_t index, clap_param_info* info)
    {
        // An index above the int range turns negative in the cast, and entryAt then returns
        // nullptr.
        const auto* e = from (p).params.entryAt ((int) index);
        if (e == nullptr || info == nullptr || index > (std::uint32_t) std::numeric_limits<int>::max())
            return false;
        ClapParameterTable::fillInfo (*e, *info);
        return true;
    }
    static bool paramsGetValue (const clap_plugin* p, clap_id id, double* value)
    {
        const auto* e = from (p).params.find (id);
        if (e == nullptr || value == nullptr)
            return false;
        *value = ClapParameterTable::toHost (*e, e->parameter->getValue());
        return true;
    }
    static bool paramsValueToText (const clap_plugin* p, clap_id id, double value, char* buffer, std::uint32_t capacity)
    {
        const auto* e = from (p).params.find (id);
        return e != nullptr && ClapParameterTable::valueToText (*e, value, buffer, capacity);
    }
    static bool paramsTextToValue (const clap_plugin* p, clap_id id, const char* text, double* value)
    {
        const auto* e = from (p).params.find (id);
        // Parsed into a local, so the host's variable stays untouched when the text names no
        // value.
        double v = 0.0;
        if (e == nullptr || value == nullptr || ! ClapParameterTable::textToValue (*e, text, v))
            return false;
        *value = v;
        return true;
    }
    static void paramsFlush (const clap_plugin* p, const clap_input_events* in, const clap_output_events* out)
    {
        from (p).flush (in, out);
    }

    static bool stateSave (const clap_plugin* p, const clap_ostream* stream) { return from (p).saveState (stream); }
    static bool stateLoad (const clap_plugin* p, const clap_istream* stream) { return from (p).loadState (stream); }

    static std::uint32_t latencyGet (const clap_plugin* p) { return from (p).getLatency(); }
    static std::uint32_t tailGet (const clap_plugin* p) { return from (p).getTail(); }

    static bool renderHardRealtime (const clap_plugin*) { return false; }
    static bool renderSet (const clap_plugin* p, clap_plugin_render_mode mode)
    {
        auto& self = from (p);
        // An unknown mode is refused and leaves the current one in place.
        if ((mode != renderRealtime && mode != renderOffline) || self.processor == nullptr)
            return false;
        self.processor->setNonRealtime (mode == renderOffline);
        return true;
    }

    static void trackInfoChanged (const clap_plugin* p) { from (p).trackInfoChanged(); }

    static std::uint32_t audioPortsCount (const clap_plugin*, bool) { return 1; }
    static bool audioPortsGet (const clap_plugin* p, std::uint32_t index, bool isInput, clap_audio_port_info* info)
    {
        auto& self = from (p);
        if (index != 0 || info == nullptr || self.processor == nullptr)
            return false;
        std::memset (info, 0, sizeof (*info));
        info->id = 0;
        const auto* bus = self.processor->getBus (isInput, 0);
        const juce::String name = bus != nullptr ? bus->getName() : juce::String (isInput ? "Input" : "Output");
        name.copyToUTF8 (info->name, nameSize);
        info->flags = audioPortIsMain;
        info->channel_count = 2;
        info->port_type = portStereo;
        // Input and output both have the id 0, so each names the other as its partner for in-place
        // processing. That works because processRange copies the input into scratch before it
        // writes any output.
        info->in_place_pair = 0;
        return true;
    }

    static std::uint32_t notePortsCount (const clap_plugin*, bool) { return 0; }
    static bool notePortsGet (const clap_plugin*, std::uint32_t, bool, clap_note_port_info*) { return false; }

    static void onTimer (const clap_plugin* p, clap_id timerId)
    {
        // get() returns nullptr once the module's loop is destroyed, so a late call from the host
        // does nothing.
        if (auto* loop = ClapMainLoop::get())
            loop->handleTimer (from (p).hostLoop, timerId);
    }
    static void onFd (const clap_plugin* p, int fd, std::uint32_t)
    {
        if (auto* loop = ClapMainLoop::get())
            loop->handleFd (from (p).hostLoop, fd);
    }

    static bool guiIsApiSupported (const clap_plugin*, const char* api, bool isFloating)
    {
        // Only embedding in an X11 window is offered; guiCreate applies the same test.
        return ! isFloating && equals (api, windowApiX11);
    }
    static bool guiGetPreferredApi (const clap_plugin*, const char** api, bool* isFloating)
    {
        if (api == nullptr || isFloating == nullptr)
            return false;
        *api = windowApiX11;
        *isFloating = false;
        return true;
    }
    static bool guiCreate (const clap_plugin* p, const char* api, bool isFloating) { return from (p).guiCreate (api, isFloating); }
    static void guiDestroy (const clap_plugin* p) { from (p).guiDestroy(); }
    static bool guiSetScale (const clap_plugin*, double) { return false; } // the framework follows the display's own scale
    static bool guiGetSize (const clap_plugin* p, std::uint32_t* w, std::uint32_t* h) { return from (p).guiGetSize (w, h); }
    static bool guiCanResize (const clap_plugin* p) { return from (p).guiCanResize(); }
    static bool guiGetResizeHints (const clap_plugin* p, clap_gui_resize_hints* hints) { return from (p).guiGetResizeHints (hints); }
    static bool guiAdjustSize (const clap_plugin* p, std::uint32_t* w, std::uint32_t* h) { return from (p).guiAdjustSize (w, h); }
    static bool guiSetSize (const clap_plugin* p, std::uint32_t w, std::uint32_t h) { return from (p).guiSetSize (w, h); }
    static bool guiSetParent (const clap_plugin* p, const clap_window* window) { return from (p).guiSetParent (window); }
    static bool guiSetTransient (const clap_plugin*, const clap_window*) { return false; }
    static void guiSuggestTitle (const clap_plugin*, const char*) {}
    static bool guiShow (const clap_plugin* p) { return from (p).guiShow (true); }
    static bool guiHide (const clap_plugin* p) { return from (p).guiShow (false); }

    static constexpr clap_plugin_params paramsExt { paramsCount, paramsGetInfo, paramsGetValue,
                                                    paramsValueToText, paramsTextToValue, paramsFlush };
    static constexpr clap_plugin_state stateExt { stateSave, stateLoad };
    static constexpr clap_plugin_latency latencyExt { latencyGet };
    static constexpr clap_plugin_tail tailExt { tailGet };
    static constexpr clap_plugin_render renderExt { renderHardRealtime, renderSet };
    static constexpr clap_plugin_track_info trackInfoExt { trackInfoChanged };
    static constexpr clap_plugin_audio_ports audioPortsExt { audioPortsCount, audioPortsGet };
    static constexpr clap_plugin_note_ports notePortsExt { notePortsCount, notePortsGet };
    static constexpr clap_plugin_timer_support timerExt { onTimer };
    static constexpr clap_plugin_posix_fd_support fdExt { onFd };
    static constexpr clap_plugin_gui guiExt { guiIsApiSupported, guiGetPreferredApi, guiCreate, guiDestroy, guiSetScale,
                                              guiGetSize, guiCanResize, guiGetResizeHints, guiAdjustSize, guiSetSize,
                                              guiSetParent, guiSetTransient, guiSuggestTitle, guiShow, guiHide };
};

//==============================================================================
const clap_plugin_descriptor& ClapPluginInstance::descriptor()
{
    // The list ends in nullptr because the host is given no count.
    static const char* const features[] = { "audio-effect", "mastering", "stereo", nullptr };
    // Static because the plugin structure and the factory hand out its address, which must outlive
    // the instances.
    static const clap_plugin_descriptor d { abiVersion,
                                            ClapIdentity::pluginId,
                                            ClapIdentity::name,
                                            ClapIdentity::vendor,
                                            "",
                                            "",
                                            "",
                                            ClapIdentity::version,
                                            ClapIdentity::description,
                                            features };
    return d;
}

int ClapPluginInstance::liveInstances() noexcept { return instanceCount.load(); }

ClapPluginInstance& ClapPluginInstance::from (const clap_plugin* p) noexcept
{
    return *static_cast<ClapPluginInstance*> (p->plugin_data);
}

// Fills the function table and nothing more. The processor is made in init, since a CLAP plug-in
// may not call its host while it is being created.
ClapPluginInstance::ClapPluginInstance (const clap_host* hostToUse) : host (hostToUse)
{
    plugin.desc = &descriptor();
    plugin.plugin_data = this;
    plugin.init = Glue::init;
    plugin.destroy = Glue::destroy;
    plugin.activate = Glue::activate;
    plugin.deactivate = Glue::deactivate;
    plugin.start_processing = Glue::startProcessing;
    plugin.stop_processing = Glue::stopProcessing;
    plugin.reset = Glue::reset;
    plugin.process = Glue::process;
    plugin.get_extension = Glue::getExtension;
    plugin.on_main_thread = Glue::onMainThread;
    ++instanceCount;
}

ClapPluginInstance::~ClapPluginInstance()
{
    // The editor refers to the processor and must be gone before it.
    guiDestroy();

    if (processor != nullptr)
    {
        // Removed first, so that releasing resources cannot call back into an object that is being
        // torn down.
        processor->removeListener (this);
        if (active)
            processor->releaseResources();
        processor.reset();
        // Inside the test because init raises this count only when it keeps its processor.
        --initialisedCount;
    }

    // This also runs when init failed or was never called; detach then finds nothing to stop or
    // remove.
    if (auto* loop = ClapMainLoop::get())
        loop->detach (hostLoop);

    --instanceCount;
}

//==============================================================================
bool ClapPluginInstance::init()
{
    // A repeated init succeeds without building anything twice.
    if (processor != nullptr)
        return true;

    // Every main-thread call arrives on the host's main thread, so that is the framework's
    // message thread too (the module may have been initialised on a scanning thread).
    if (initialisedCount.load() == 0)
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    // A host may lack some of these extensions, so the callers below test the pointer and the
    // function they need before calling.
    hostParams = hostExtension<clap_host_params> (extParams);
    hostLatency = hostExtension<clap_host_latency> (extLatency);
    hostState = hostExtension<clap_host_state> (extState);
    hostGui = hostExtension<clap_host_gui> (extGui);
    hostTail = hostExtension<clap_host_tail> (extTail);
    hostTrackInfo = hostExtension<clap_host_track_info> (extTrackInfo);
    if (hostTrackInfo == nullptr)
        hostTrackInfo = hostExtension<clap_host_track_info> (extTrackInfoCompat);
    // Must be complete before attach, which may start to register descriptors or a timer with this
    // host at once.
    hostLoop.host = host;
    hostLoop.fd = hostExtension<clap_host_posix_fd_support> (extPosixFdSupport);
    hostLoop.timer = hostExtension<clap_host_timer_support> (extTimerSupport);

    processor.reset (createPluginFilter());
    if (processor == nullptr)
        return false;

    // Dropping the processor on failure keeps the rule the other methods rely on: a processor that
    // exists comes with a complete table.
    if (! params.build (*processor))
    {
        processor.reset();
        return false;
    }

    ++initialisedCount;
    // Only now, because the listener callbacks look parameters up in the table.
    processor->addListener (this);

    if (auto* loop = ClapMainLoop::get())
        loop->attach (hostLoop);

    // The host may already know the track's name and colour, so they are fetched once here without
    // waiting for a change notice.
    trackInfoChanged();
    return true;
}

bool ClapPluginInstance::activate (double sampleRate, std::uint32_t, std::uint32_t maxFramesCount)
{
    // Written as a negated comparison so that a NaN rate is refused too. A second activate without
    // a deactivate also fails.
    if (processor == nullptr || active || ! (sampleRate > 0.0) || maxFramesCount == 0 || maxFramesCount > maxAcceptedFrames)
        return false;

    currentSampleRate = sampleRate;
    // processRange relies on this limit: process never passes it more frames than the scratch
    // channels hold.
    maxFrames = maxFramesCount;
    // Allocated here so that the audio thread need not do it.
    for (auto& channel : scratch)
        channel.assign (maxFrames, 0.0f);

    // prepareToPlay may announce a new latency. While this flag is set, audioProcessorChanged does
    // not treat that as a reason to restart, since the latency is reported a few lines below.
    activating = true;
    processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
    processor->prepareToPlay (sampleRate, (int) maxFrames);
    activating = false;
    active = true;

    // A check still pending from before is settled by the report that follows.
    pendingLatencyCheck = false;
    reportLatencyIfChanged();
    return true;
}

void ClapPluginInstance::deactivate()
{
    if (! active)
        return;
    active = false;
    processing = false;
    processor->releaseResources();
}

void ClapPluginInstance::reportLatencyIfChanged()
{
    const int latency = processor->getLatencySamples();
    if (latency == reportedLatency)
        return;
    // Stored even if the host has no latency extension, because onMainThread compares against it
    // to decide on a restart.
    reportedLatency = latency;
    if (hostLatency != nullptr && hostLatency->changed != nullptr)
        hostLatency->changed (host);
}

//==============================================================================
clap_process_status ClapPluginInstance::process (const clap_process& p) noexcept
{
    // Covers a block that arrives before activate or after deactivate, when the scratch buffers
    // may not be ready.
    if (! active || processor == nullptr)
        return processError;

    juce::ScopedNoDenormals noDenormals;
    // Parameter changes made on this thread until the reset below count as the host's own, so
    // audioProcessorParameterChanged does not send them back.
    hostChangeThread = juce::Thread::getCurrentThreadId();

    const auto* in = p.in_events;
    // A missing list, or one without its functions, counts as empty; the later calls to get are
    // then never reached.
    const std::uint32_t numEvents = (in != nullptr && in->size != nullptr && in->get != nullptr) ? in->size (in) : 0;
    const std::uint32_t n = p.frames_count;
    std::uint32_t nextEvent = 0;
    std::uint32_t pos = 0;

    // With 512 frames, maxFrames at 512 and events at 0, 100, 110 and 500, the slices are 0-100,
    // 100-500 and 500-512. The events at 100 and 110 are both applied before the second slice, as
    // they lie within 16 samples of its start.
    while (pos < n)
    {
        std::uint32_t end = n;
        while (nextEvent < numEvents)
        {
            const auto* header = in->get (in, nextEvent);
            // Events stamped before pos pass this test as well, so one that is out of order is
            // applied late and not lost. A null header is just skipped.
            if (header == nullptr || header->time < pos + minSliceFrames)
            {
                if (header != nullptr)
                    applyEvent (*header);
                ++nextEvent;
                continue;
            }
            // Ends the slice at the event but does not consume it; the next round applies it. An
            // event past the block is capped to n and left to the loop after this one.
            end = juce::jmin (n, header->time);
            break;
        }

        // Keeps a slice within the scratch buffers. With maxFrames at 64 and an event at 100, the
        // slices are 0-64 and 64-100, and the event is applied after them.
        end = juce::jmin (end, pos + maxFrames);
        processRange (p, pos, end - pos);
        pos = end;
    }

    // Events stamped at or past the block's end (or a block without frames) still count.
    for (; nextEvent < numEvents; ++nextEvent)
        if (const auto* header = in->get (in, nextEvent))
            applyEvent (*header);

    // Sent after the audio, so edits queued from other threads while the block ran still go out
    // with it.
    sendQueuedEvents (p.out_events);
    // Left set, it would make later edits on this thread look like the host's.
    hostChangeThread = nullptr;
    return processContinue;
}

void ClapPluginInstance::processRange (const clap_process& p, std::uint32_t start, std::uint32_t length) noexcept
{
    float* work[2] = { scratch[0].data(), scratch[1].data() };
    const auto bytes = (size_t) length * sizeof (float);

    const clap_audio_buffer* input = (p.audio_inputs_count > 0 && p.audio_inputs != nullptr) ? p.audio_inputs : nullptr;
    for (std::uint32_t c = 0; c < 2; ++c)
    {
        // A mono input feeds both channels, as the index is capped to the last one present.
        // Without an input the channel is filled with silence.
        const float* source = nullptr;
        if (input != nullptr && input->data32 != nullptr && input->channel_count > 0)
            source = input->data32[juce::jmin (c, input->channel_count - 1)];
        if (source != nullptr)
            std::memcpy (work[c], source + start, bytes);
        else
            std::memset (work[c], 0, bytes);
    }

    // The buffer refers to the scratch memory, so processBlock overwrites the copied input and
    // never the host's.
    blockBuffer.setDataToReferTo (work, 2, (int) length);
    if (processor->isSuspended())
        blockBuffer.clear();
    else
        processor->processBlock (blockBuffer, noMidi);
    // Anything the processor wrote into the MIDI buffer is discarded, so it cannot turn up as
    // input to the next slice.
    noMidi.clear();

    // Checked only now, so the processor's internal state advances even when nobody takes the
    // output.
    if (p.audio_outputs_count == 0 || p.audio_outputs == nullptr || p.audio_outputs->data32 == nullptr)
        return;

    auto& output = *p.audio_outputs;
    // Tells the host that no channel is promised to hold one constant value.
    output.constant_mask = 0;
    for (std::uint32_t c = 0; c < output.channel_count; ++c)
    {
        // A null channel is skipped, and channels beyond the stereo pair get silence so that they
        // hold no stale data.
        if (float* dest = output.data32[c])
        {
            if (c < 2)
                std::memcpy (dest + start, work[c], bytes);
            else
                std::memset (dest + start, 0, bytes);
        }
    }
}

void ClapPluginInstance::applyEvent (const clap_event_header& header) noexcept
{
    // The size is checked before the cast, as the header alone is shorter than the value event
    // whose later fields are read below. Other event types are ignored.
    if (header.space_id != coreEventSpaceId || header.type != eventParamValue || header.size < sizeof (clap_event_param_value))
        return;

    const auto& event = reinterpret_cast<const clap_event_param_value&> (header);
    // Found by id, not by the cookie, so a stale or missing cookie does no harm. An unknown id is
    // ignored.
    const auto* e = params.find (event.param_id);
    if (e == nullptr)
        return;

    const float normalised = ClapParameterTable::toNormalised (*e, event.value);
    auto* parameter = e->parameter;
    // An exact comparison, so a host that repeats the same value in each block does not wake the
    // listeners each time.
    if (parameter->getValue() == normalised)
        return;

    // The framework's own wrappers apply host changes the same way: the value, then the
    // listeners (the parameter tree's raw values among them).
    parameter->setValue (normalised);
    parameter->sendValueChangedMessageToListeners (normalised);
}

void ClapPluginInstance::applyInputEvents (const clap_input_events* in) noexcept
{
    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;
    const auto count = in->size (in);
    for (std::uint32_t i = 0; i < count; ++i)
        if (const auto* header = in->get (in, i))
            applyEvent (*header);
}

void ClapPluginInstance::flush (const clap_input_events* in, const clap_output_events* out) noexcept
{
    if (processor == nullptr)
        return;
    // The same mark as in process, for the same reason: the host's changes must not be queued back
    // to it.
    hostChangeThread = juce::Thread::getCurrentThreadId();
    applyInputEvents (in);
    // Changes wait here when no block is running, which is why queueEvent asks the host for a
    // flush.
    sendQueuedEvents (out);
    hostChangeThread = nullptr;
}

void ClapPluginInstance::sendQueuedEvents (const clap_output_events* out) noexcept
{
    // Read and cleared in one step, so an overflow on another thread right after it is kept for
    // the next call.
    if (queueOverflowed.exchange (false))
    {
        // Some changes were dropped: let the host read every value again.
        pendingRescan = true;
        requestMainThreadCallback();
    }

    // Without an output list the events stay in the FIFO for a later call.
    if (out == nullptr || out->try_push == nullptr)
        return;

    // The slots are released when reader goes out of scope, so writers cannot overwrite them
    // during the loop. forEach also covers a range that wraps past the end of the storage.
    const auto reader = queueFifo.read (queueFifo.getNumReady());
    reader.forEach ([this, out] (int slot) {
        const auto& q = queueStorage[(size_t) slot];
        // The queue holds the framework's parameter index, which is also the table index because
        // build keeps the processor's order. Returning from the lambda skips just this event.
        const auto* e = params.entryAt ((int) q.index);
        if (e == nullptr)
            return;

        if (q.type == eventParamValue)
        {
            clap_event_param_value event {};
            // The time is 0, so the edit applies from the start of the block.
            event.header = { (std::uint32_t) sizeof (event), 0, coreEventSpaceId, eventParamValue, 0 };
            event.param_id = e->id;
            event.cookie = e->parameter;
            // In CLAP, -1 means no particular note, port, channel or key: the change is for the
            // whole plug-in.
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = q.value;
            out->try_push (out, &event.header);
        }
        else
        {
            clap_event_param_gesture event {};
            // Begin and end gestures share one layout and differ only in the type taken from the
            // queue.
            event.header = { (std::uint32_t) sizeof (event), 0, coreEventSpaceId, q.type, 0 };
            event.param_id = e->id;
            out->try_push (out, &event.header);
        }
    });
}

void ClapPluginInstance::queueEvent (std::uint16_t type, int parameterIndex, double value)
{
    {
        // The FIFO supports one writer and one reader. The lock makes several writing threads take
        // turns; the reader does not take it, so sending never waits for a writer.
        const juce::SpinLock::ScopedLockType lock (queueWriteLock);
        if (queueFifo.getFreeSpace() < 1)
        {
            // The new event is dropped and the earlier ones stay. sendQueuedEvents later turns the
            // flag into a full rescan, which brings the host up to date.
            queueOverflowed = true;
        }
        else
        {
            const auto writer = queueFifo.write (1);
            writer.forEach ([&] (int slot) { queueStorage[(size_t) slot] = { type, (std::uint32_t) parameterIndex, value }; });
        }
    }

    // While processing, the next block delivers it; otherwise ask for a flush.
    if (! processing.load() && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

//==============================================================================
bool ClapPluginInstance::isChangeFromHost() const noexcept
{
    // Comparing threads, not a plain flag, keeps an edit made in the editor during a block from
    // being taken for automation: it arrives on a different thread from the one inside process.
    const auto me = juce::Thread::getCurrentThreadId();
    return hostChangeThread.load() == me || stateLoadThread.load() == me;
}

void ClapPluginInstance::requestMainThreadCallback() noexcept
{
    if (host->request_callback != nullptr)
        host->request_callback (host);
}

void ClapPluginInstance::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    // Without this, automation would return to the host as if the user had made the edit.
    if (isChangeFromHost())
        return;
    if (const auto* e = params.entryAt (parameterIndex))
        queueEvent (eventParamValue, parameterIndex, ClapParameterTable::toHost (*e, newValue));
}

void ClapPluginInstance::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // Gestures are not filtered by thread as values are. The 0.0 is a filler, since the gesture
    // branch in sendQueuedEvents does not read a value.
    if (params.entryAt (parameterIndex) != nullptr)
        queueEvent (eventParamGestureBegin, parameterIndex, 0.0);
}

void ClapPluginInstance::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (params.entryAt (parameterIndex) != nullptr)
        queueEvent (eventParamGestureEnd, parameterIndex, 0.0);
}

void ClapPluginInstance::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    bool callback = false;
    if (details.latencyChanged && ! activating)
    {
        // This callback may come from any thread, so it only raises flags; onMainThread does the
        // work.
        pendingLatencyCheck = true;
        callback = true;
    }
    // The program number is saved with the state but is no parameter: the host only learns the
    // state changed. The product reports its own choices later, from its message thread.
    if (details.nonParameterStateChanged || details.programChanged)
    {
        pendingDirty = true;
        callback = true;
    }
    if (details.parameterInfoChanged)
    {
        pendingRescan = true;
        callback = true;
    }
    // One request is enough for several flags, as onMainThread looks at all of them.
    if (callback)
        requestMainThreadCallback();
}

void ClapPluginInstance::onMainThread()
{
    // Comes before the processor test because the loop serves the whole module, not just this
    // instance.
    if (auto* loop = ClapMainLoop::get())
        loop->handleMainThreadCallback();

    if (processor == nullptr)
        return;

    // The latency may only change while the host activates the plug-in: ask for a restart.
    if (pendingLatencyCheck.exchange (false) && active && processor->getLatencySamples() != reportedLatency)
        host->request_restart (host);

    // exchange stands first so that the flag is cleared even when the host lacks the extension,
    // and before the call so that a change made meanwhile is reported again.
    if (pendingDirty.exchange (false) && hostState != nullptr && hostState->mark_dirty != nullptr)
        hostState->mark_dirty (host);

    if (pendingRescan.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, paramRescanValues | paramRescanText);
}

//==============================================================================
bool ClapPluginInstance::saveState (const clap_ostream* stream)
{
    if (processor == nullptr || stream == nullptr || stream->write == nullptr)
        return false;

    juce::MemoryBlock block;
    processor->getStateInformation (block);

    const auto* data = static_cast<const char*> (block.getData());
    std::uint64_t remaining = block.getSize();
    // The host may take less than it is offered: a 10000-byte state can go out as 4096, 4096 and
    // 1808 bytes.
    while (remaining > 0)
    {
        const auto written = stream->write (stream, data, remaining);
        // Zero must count as failure, or the loop would never end. A count above what was offered
        // would make the unsigned remainder wrap round.
        if (written <= 0 || (std::uint64_t) written > remaining)
            return false;
        data += written;
        remaining -= (std::uint64_t) written;
    }
    return true;
}

bool ClapPluginInstance::loadState (const clap_istream* stream)
{
    // The cast also yields nullptr when there is no processor yet, so one test covers both cases.
    auto* kaldra = dynamic_cast<KaldraMasterProcessor*> (processor.get());
    if (kaldra == nullptr || stream == nullptr || stream->read == nullptr)
        return false;

    // One byte past the largest state the processor accepts is enough to know the stream is too long.
    constexpr std::size_t readLimit = (std::size_t) maxStateBlobBytes + 1;
    juce::MemoryBlock block;
    char chunk[4096];
    while (block.getSize() < readLimit)
    {
        // The last request shrinks to what is left, so the block never grows past readLimit.
        const auto wanted = juce::jmin (sizeof (chunk), readLimit - block.getSize());
        const auto got = stream->read (stream, chunk, wanted);
        // A count above the request would make the append below read past the end of chunk.
        if (got < 0 || got > (std::int64_t) wanted)
            return false;
        if (got == 0)
            break;
        block.append (chunk, (size_t) got);
    }
    // Reaching the limit means there is at least one byte too many, so the stream is refused
    // before the processor's state is touched.
    if (block.getSize() >= readLimit)
        return false;

    // The host reads every value again afterwards, so the load's own changes are not echoed.
    stateLoadThread = juce::Thread::getCurrentThreadId();
    const bool restored = kaldra->restoreState (block.getData(), (int) block.getSize());
    // Reset straight after the restore, so that later edits on this thread are queued for the host
    // again.
    stateLoadThread = nullptr;

    // Only after a successful restore, and needed because the changes made by the load were not
    // queued.
    if (restored && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, paramRescanValues | paramRescanText);
    return restored;
}

std::uint32_t ClapPluginInstance::getLatency() const noexcept
{
    // A negative latency would turn into a huge unsigned number, so it is reported as 0.
    return processor != nullptr ? (std::uint32_t) juce::jmax (0, processor->getLatencySamples()) : 0;
}

std::uint32_t ClapPluginInstance::getTail() const noexcept
{
    if (processor == nullptr)
        return 0;
    const double seconds = processor->getTailLengthSeconds();
    // The negated comparison also sends a NaN to 0.
    if (! (seconds > 0.0))
        return 0;
    // 2.5 seconds at 48000 Hz give 120000 frames.
    const double frames = std::round (seconds * currentSampleRate);
    // An infinite or very long tail becomes the largest 32-bit value. The test must precede the
    // cast, which is undefined for a number out of range.
    if (! std::isfinite (frames) || frames >= (double) std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    return (std::uint32_t) frames;
}

void ClapPluginInstance::trackInfoChanged()
{
    if (processor == nullptr || hostTrackInfo == nullptr || hostTrackInfo->get == nullptr)
        return;

    // Hosts built against later revisions fill a longer structure: give them room.
    union
    {
        clap_track_info info;
        unsigned char room[1024];
    } storage;
    // Zeroed first, so that flags and fields the host leaves alone read as absent.
    std::memset (&storage, 0, sizeof (storage));
    if (! hostTrackInfo->get (host, &storage.info))
        return;

    // The name is read up to its terminator or nameSize bytes, whichever comes first, so an
    // unterminated one is not read past its end. A property whose flag is not set keeps its
    // default.
    const auto& info = storage.info;
    juce::AudioProcessor::TrackProperties properties;
    if ((info.flags & trackInfoHasTrackName) != 0)
        properties.name = juce::String::fromUTF8 (info.name, (int) ::strnlen (info.name, nameSize));
    if ((info.flags & trackInfoHasTrackColor) != 0)
        properties.colour = juce::Colour (info.color.red, info.color.green, info.color.blue, info.color.alpha);
    processor->updateTrackProperties (properties);
}

//==============================================================================
const void* ClapPluginInstance::getExtension (const char* id) const noexcept
{
    // Here and at the end, nullptr tells the host that the extension is not supported.
    if (id == nullptr)
        return nullptr;
    if (equals (id, extParams))
        return &Glue::paramsExt;
    if (equals (id, extState))
        return &Glue::stateExt;
    if (equals (id, extLatency))
        return &Glue::latencyExt;
    if (equals (id, extTail))
        return &Glue::tailExt;
    if (equals (id, extRender))
        return &Glue::renderExt;
    // Both ids lead to the same table, so a host that knows only the older one is served as well.
    if (equals (id, extTrackInfo) || equals (id, extTrackInfoCompat))
        return &Glue::trackInfoExt;
    if (equals (id, extAudioPorts))
        return &Glue::audioPortsExt;
    if (equals (id, extNotePorts))
        return &Glue::notePortsExt;
    if (equals (id, extTimerSupport))
        return &Glue::timerExt;
    if (equals (id, extPosixFdSupport))
        return &Glue::fdExt;
    if (equals (id, extGui))
        return &Glue::guiExt;
    return nullptr;
}

//==============================================================================
bool ClapPluginInstance::guiCreate (const char* api, bool isFloating)
{
    // One editor at a time: a second create fails until guiDestroy has run.
    if (processor == nullptr || editor != nullptr || isFloating || ! equals (api, windowApiX11) || ! processor->hasEditor())
        return false;

    // The framework leaves deletion to the caller, so the smart pointer takes ownership here.
    editor.reset (processor->createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    // Lets componentMovedOrResized pass the editor's own size changes on to the host.
    editor->addComponentListener (this);
    return true;
}

void ClapPluginInstance::guiDestroy()
{
    if (editor == nullptr)
        return;
    // Removed first, so that nothing that happens during the teardown is sent to the host as a
    // resize request.
    editor->removeComponentListener (this);
    if (editor->isOnDesktop())
        editor->removeFromDesktop();
    editor.reset();
}

double ClapPluginInstance::guiScale() const
{
    // The editor has a peer only once it is on the desktop, so the scale is 1.0 until guiSetParent
    // has run. The lower limit of 0.25 keeps the divisions by this value within bounds.
    if (editor != nullptr)
        if (auto* peer = editor->getPeer())
            return juce::jmax (0.25, peer->getPlatformScaleFactor());
    return 1.0;
}

bool ClapPluginInstance::guiGetSize (std::uint32_t* width, std::uint32_t* height) const
{
    if (editor == nullptr || width == nullptr || height == nullptr)
        return false;
    // The host counts physical pixels and the editor its own units: at a scale of 1.5, an editor
    // 800 units wide is reported as 1200.
    const double scale = guiScale();
    *width = (std::uint32_t) juce::roundToInt (editor->getWidth() * scale);
    *height = (std::uint32_t) juce::roundToInt (editor->getHeight() * scale);
    return true;
}

bool ClapPluginInstance::guiCanResize() const
{
    return editor != nullptr && editor->isResizable();
}

bool ClapPluginInstance::guiGetResizeHints (clap_gui_resize_hints* hints) const
{
    if (editor == nullptr || hints == nullptr)
        return false;
    const bool resizable = editor->isResizable();
    hints->can_resize_horizontally = resizable;
    hints->can_resize_vertically = resizable;
    // The ratio is width over height, with 0 for none. It is passed on as whole numbers in
    // thousandths, so 1.6 becomes 1600 to 1000.
    const double ratio = editor->getConstrainer() != nullptr ? editor->getConstrainer()->getFixedAspectRatio() : 0.0;
    hints->preserve_aspect_ratio = ratio > 0.0;
    hints->aspect_ratio_width = ratio > 0.0 ? (std::uint32_t) juce::roundToInt (ratio * 1000.0) : 0;
    hints->aspect_ratio_height = ratio > 0.0 ? 1000u : 0u;
    return true;
}

bool ClapPluginInstance::guiAdjustSize (std::uint32_t* width, std::uint32_t* height) const
{
    if (! guiCanResize() || width == nullptr || height == nullptr)
        return false;
    const double scale = guiScale();
    // The limits are in the editor's units, so the size is converted, limited and converted back.
    // At a scale of 2 with a minimum width of 600, an offer of 1000 becomes 500, then 600, and
    // returns as 1200.
    int w = juce::roundToInt (*width / scale);
    int h = juce::roundToInt (*height / scale);
    if (auto* c = editor->getConstrainer())
    {
        // The upper limit is raised to the minimum if it lies below it, because jlimit needs an
        // ordered range.
        w = juce::jlimit (c->getMinimumWidth(), juce::jmax (c->getMinimumWidth(), c->getMaximumWidth()), w);
        h = juce::jlimit (c->getMinimumHeight(), juce::jmax (c->getMinimumHeight(), c->getMaximumHeight()), h);
    }
    *width = (std::uint32_t) juce::roundToInt (w * scale);
    *height = (std::uint32_t) juce::roundToInt (h * scale);
    return true;
}

bool ClapPluginInstance::guiSetSize (std::uint32_t width, std::uint32_t height)
{
    if (editor == nullptr)
        return false;
    const double scale = guiScale();
    const int w = juce::roundToInt (width / scale);
    const int h = juce::roundToInt (height / scale);
    // An editor of fixed size accepts its present size and refuses any other, without changing
    // anything.
    if (! editor->isResizable())
        return w == editor->getWidth() && h == editor->getHeight();

    // setSize calls componentMovedOrResized before it returns. The flag keeps that from asking the
    // host for the size it has just set, and falls back to its old value on leaving the function.
    const juce::ScopedValueSetter<bool> fromHost (resizingFromHost, true);
    editor->setSize (w, h);
    return true;
}

bool ClapPluginInstance::guiSetParent (const clap_window* window)
{
    if (editor == nullptr || window == nullptr || ! equals (window->api, windowApiX11) || window->x11 == 0)
        return false;
    // Must come before addToDesktop, which picks the native window's style from the component's
    // opacity.
    editor->setOpaque (true);
    // No style flags, so the window gets no title bar or border of its own; the handle makes it a
    // child of the host's window.
    editor->addToDesktop (0, (void*) window->x11);
    editor->setVisible (true);
    return editor->isOnDesktop();
}

bool ClapPluginInstance::guiShow (bool visible)
{
    if (editor == nullptr)
        return false;
    editor->setVisible (visible);
    return true;
}

void ClapPluginInstance::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Plain moves are ignored, and so are size changes that began in guiSetSize, which the host
    // already knows about.
    if (! wasResized || resizingFromHost || hostGui == nullptr || hostGui->request_resize == nullptr)
        return;
    const double scale = guiScale();
    // Converted to physical pixels, the same unit that guiGetSize reports.
    hostGui->request_resize (host,
                             (std::uint32_t) juce::roundToInt (component.getWidth() * scale),
                             (std::uint32_t) juce::roundToInt (component.getHeight() * scale));
}
} // namespace kaldra
