#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "deliverables/clap/ClapAbi.h"
#include "deliverables/clap/ClapMainLoop.h"
#include "deliverables/clap/ClapParameterTable.h"

namespace kaldra
{
/** The module's identity towards hosts. */
namespace ClapIdentity
{
    inline constexpr const char* pluginId = "com.strael.orvane-mastering";
    inline constexpr const char* name = "Orvane Mastering";
    inline constexpr const char* vendor = "Strael";
    inline constexpr const char* version = "1.0.0";
    inline constexpr const char* description = "Orvane Mastering";
} // namespace ClapIdentity

/** One CLAP plug-in instance around one processor made by createPluginFilter.

    Main-thread calls run on the host's main thread, which is also the framework's message
    thread. The audio-thread path (process, and flush while active) neither allocates nor
    waits: parameter changes from the host are applied in place, changes made inside the
    plug-in (editor, assistant, presets) travel to the host through a preallocated queue. */
class ClapPluginInstance : private juce::AudioProcessorListener,
                           private juce::ComponentListener
{
public:
    explicit ClapPluginInstance (const clapabi::clap_host* host);
    ~ClapPluginInstance() override;

    /** The structure handed to the host. */
    const clapabi::clap_plugin* getClapPlugin() const noexcept { return &plugin; }

    /** The wrapped processor; nullptr before init. */
    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }

    static const clapabi::clap_plugin_descriptor& descriptor();
    /** Number of instances alive in this module. */
    static int liveInstances() noexcept;

private:
    struct Glue;
    friend struct Glue;

    struct QueuedEvent
    {
        std::uint16_t type = 0;
        std::uint32_t index = 0;
        double value = 0.0;
    };

    static ClapPluginInstance& from (const clapabi::clap_plugin* p) noexcept;

    // clap_plugin
    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    clapabi::clap_process_status process (const clapabi::clap_process& p) noexcept;
    const void* getExtension (const char* id) const noexcept;
    void onMainThread();

    // processing helpers
    void processRange (const clapabi::clap_process& p, std::uint32_t start, std::uint32_t length) noexcept;
    void applyEvent (const clapabi::clap_event_header& header) noexcept;
    void applyInputEvents (const clapabi::clap_input_events* in) noexcept;
    void sendQueuedEvents (const clapabi::clap_output_events* out) noexcept;
    void queueEvent (std::uint16_t type, int parameterIndex, double value);

    // extensions
    void flush (const clapabi::clap_input_events* in, const clapabi::clap_output_events* out) noexcept;
    bool saveState (const clapabi::clap_ostream* stream);
    bool loadState (const clapabi::clap_istream* stream);
    std::uint32_t getLatency() const noexcept;
    std::uint32_t getTail() const noexcept;
    void trackInfoChanged();
    void reportLatencyIfChanged();

    bool guiCreate (const char* api, bool isFloating);
    void guiDestroy();
    bool guiGetSize (std::uint32_t* width, std::uint32_t* height) const;
    bool guiCanResize() const;
    bool guiGetResizeHints (clapabi::clap_gui_resize_hints* hints) const;
    bool guiAdjustSize (std::uint32_t* width, std::uint32_t* height) const;
    bool guiSetSize (std::uint32_t width, std::uint32_t height);
    bool guiSetParent (const clapabi::clap_window* window);
    bool guiShow (bool visible);
    double guiScale() const;

    // juce::AudioProcessorListener
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    // juce::ComponentListener (the editor asking for a new size)
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    bool isChangeFromHost() const noexcept;
    void requestMainThreadCallback() noexcept;

    template <typename Ext>
    const Ext* hostExtension (const char* id) const noexcept
    {
        return host->get_extension != nullptr ? static_cast<const Ext*> (host->get_extension (host, id)) : nullptr;
    }

    //==============================================================================
    clapabi::clap_plugin plugin {};
    const clapabi::clap_host* host;

    std::unique_ptr<juce::AudioProcessor> processor;
    ClapParameterTable params;

    const clapabi::clap_host_params* hostParams = nullptr;
    const clapabi::clap_host_latency* hostLatency = nullptr;
    const clapabi::clap_host_state* hostState = nullptr;
    const clapabi::clap_host_gui* hostGui = nullptr;
    const clapabi::clap_host_track_info* hostTrackInfo = nullptr;
    const clapabi::clap_host_tail* hostTail = nullptr;
    ClapMainLoop::HostLoop hostLoop;

    bool active = false;
    bool activating = false;
    std::atomic<bool> processing { false };
    double currentSampleRate = 44100.0;
    std::uint32_t maxFrames = 0;
    int reportedLatency = 0;

    std::vector<float> scratch[2];
    juce::AudioBuffer<float> blockBuffer;
    juce::MidiBuffer noMidi;

    // Changes made inside the plug-in, on their way to the host.
    static constexpr int queueSize = 4096;
    juce::AbstractFifo queueFifo { queueSize };
    std::array<QueuedEvent, (size_t) queueSize> queueStorage {};
    juce::SpinLock queueWriteLock; // writers are never the audio thread
    std::atomic<bool> queueOverflowed { false };

    // The thread applying host changes, so they are not echoed back.
    std::atomic<juce::Thread::ThreadID> hostChangeThread { nullptr }, stateLoadThread { nullptr };

    std::atomic<bool> pendingLatencyCheck { false }, pendingDirty { false }, pendingRescan { false };

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingFromHost = false;

    JUCE_DECLARE_NON_COPYABLE (ClapPluginInstance)
};
} // namespace kaldra
