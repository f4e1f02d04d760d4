/*
 * ClapModule opens the module and holds its factory, PluginHandle creates an instance from that
 * factory and registers it with a TestHost, and the instance reaches the host again through
 * host_data. A test makes the TestHost first, then the handle, and calls init itself before
 * anything else. Audio and events go in through clap_process, built by hand or by
 * processThroughClap, with InputEvents and OutputEvents as the two event lists. Main-thread work
 * happens only when the test calls pumpOnce or pump. The host and both event lists hand out
 * pointers to themselves, so they must stay where they were built while in use.
 */
#pragma once

// A small CLAP host for the tests: loads the built module with dlopen, offers the host
// extensions the module asks for, counts what the plug-in asks of it and drives the
// plug-in's main-thread work (callbacks, file descriptors, timers) on demand.

#include <dlfcn.h>
#include <poll.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "deliverables/clap/ClapAbi.h"

namespace orvane_test
{
using namespace kaldra::clapabi;

/** The framework's 32-bit string hash, evaluated here on its own: h = 31 h + c. */
inline clap_id stringHash (const std::string& text)
{
    // Unsigned, so overflow wraps modulo 2^32 as the hash needs. "ab" gives 97, then 31 * 97 + 98
    // = 3105. Going through unsigned char keeps bytes above 127 positive.
    std::uint32_t h = 0;
    for (char c : text)
        h = 31u * h + (std::uint32_t) (unsigned char) c;
    return h;
}

//==============================================================================
/** Host-to-plug-in events for one call, kept sorted by the caller. */
struct InputEvents
{
    std::vector<clap_event_param_value> values;
    // Pointers into values, rebuilt by get(). Adding or sorting events afterwards makes them
    // stale.
    std::vector<const clap_event_header*> headers;
    // The context is this object's address, so a copy's list would still read the original's
    // events.
    clap_input_events list { this, &InputEvents::size, &InputEvents::get };

    void addValue (std::uint32_t time, clap_id id, double value)
    {
        clap_event_param_value e {};
        // The size covers the whole event, not just the header, so a receiver can check it before
        // casting.
        e.header = { (std::uint32_t) sizeof (e), time, coreEventSpaceId, eventParamValue, 0 };
        e.param_id = id;
        // In CLAP, -1 is a wildcard: the value applies to the parameter as a whole, not to one
        // note, port, channel or key.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        values.push_back (e);
    }

    void clear()
    {
        values.clear();
        headers.clear();
    }

    const clap_input_events* get()
    {
        // Rebuilt on each call, because addValue may have moved the vector's storage. Until get()
        // has run, the list reports the events of the previous call, or none.
        headers.clear();
        for (auto& v : values)
            headers.push_back (&v.header);
        return &list;
    }

    static std::uint32_t size (const clap_input_events* l) { return (std::uint32_t) static_cast<InputEvents*> (l->ctx)->headers.size(); }
    static const clap_event_header* get (const clap_input_events* l, std::uint32_t i)
    {
        auto& self = *static_cast<InputEvents*> (l->ctx);
        // An index past the end gives null instead of reading outside the vector.
        return i < self.headers.size() ? self.headers[i] : nullptr;
    }
};

/** Plug-in-to-host events, copied as they arrive. */
struct OutputEvents
{
    struct Item
    {
        std::uint16_t type;
        clap_id id;
        double value;
        std::uint32_t time;
    };
    std::vector<Item> items;
    clap_output_events list { this, &OutputEvents::tryPush };

    // Returns false for what it doesn't record: another event space, another type, or an event too
    // short for its type.
    static bool tryPush (const clap_output_events* l, const clap_event_header* h)
    {
        auto& self = *static_cast<OutputEvents*> (l->ctx);
        if (h->space_id != coreEventSpaceId)
            return false;
        // The size is checked before the cast, so a short event isn't read past its end; a longer
        // one is accepted.
        if (h->type == eventParamValue && h->size >= sizeof (clap_event_param_value))
        {
            const auto& e = *reinterpret_cast<const clap_event_param_value*> (h);
            // May allocate when items is full, so a test that counts allocations reserves room
            // beforehand.
            self.items.push_back ({ h->type, e.param_id, e.value, h->time });
            return true;
        }
        if ((h->type == eventParamGestureBegin || h->type == eventParamGestureEnd) && h->size >= sizeof (clap_event_param_gesture))
        {
            const auto& e = *reinterpret_cast<const clap_event_param_gesture*> (h);
            // Gestures carry no value, so 0.0 fills the field; tell them from real values by type.
            self.items.push_back ({ h->type, e.param_id, 0.0, h->time });
            return true;
        }
        return false;
    }
};

//==============================================================================
struct TestHost
{
    clap_host host {};
    const clap_plugin* plugin = nullptr;

    // Read whenever the plug-in asks for an extension, so clear a flag before init to imitate a
    // host that lacks it.
    bool offerFd = true, offerTimer = true, offerTrackInfo = true;
    // The thread that constructs the host counts as its main thread.
    std::thread::id mainThread = std::this_thread::get_id();

    int rescanCalls = 0, flushRequests = 0, latencyChanges = 0, dirtyMarks = 0;
    int restartRequests = 0, callbackRequests = 0, tailChanges = 0, resizeRequests = 0, trackInfoReads = 0;
    std::uint32_t lastRescanFlags = 0;
    // A flag, not a queue: several requests between two turns lead to one on_main_thread call,
    // while callbackRequests counts them all.
    bool callbackPending = false;
    bool insideMainThreadCallback = false;
    int dirtyMarksOutsideCallback = 0;
    // Stays true once set, so a test can check it at the end for a call made at some earlier
    // point.
    bool offMainThreadCall = false;
    std::set<int> fds;
    std::map<clap_id, std::uint32_t> timers;
    clap_id nextTimerId = 100;

    TestHost()
    {
        host.clap_version = abiVersion;
        // The way back from the C struct to this object, used by self(). A copy would still point
        // at the original, hence the deleted copy constructor.
        host.host_data = this;
        host.name = "Orvane test host";
        host.vendor = "Strael";
        host.url = "";
        host.version = "1.0";
        host.get_extension = &TestHost::getExtension;
        host.request_restart = [] (const clap_host* h) { self (h).restartRequests++; };
        // Nothing to do: the tests decide when process runs.
        host.request_process = [] (const clap_host*) {};
        host.request_callback = [] (const clap_host* h) {
            self (h).callbackRequests++;
            self (h).callbackPending = true;
        };
    }

    TestHost (const TestHost&) = delete;

    static TestHost& self (const clap_host* h) { return *static_cast<TestHost*> (h->host_data); }

    void checkMainThread()
    {
        if (std::this_thread::get_id() != mainThread)
            offMainThreadCall = true;
    }

    static const void* getExtension (const clap_host* h, const char* id)
    {
        auto& t = self (h);
        // These tables are static and shared by all hosts. Their lambdas capture nothing and find
        // the right TestHost through the clap_host argument.
        static const clap_host_params params {
            [] (const clap_host* hh, std::uint32_t flags) { self (hh).checkMainThread(); self (hh).rescanCalls++; self (hh).lastRescanFlags = flags; },
            [] (const clap_host*, clap_id, std::uint32_t) {},
            [] (const clap_host* hh) { self (hh).flushRequests++; }
        };
        static const clap_host_latency latency { [] (const clap_host* hh) { self (hh).checkMainThread(); self (hh).latencyChanges++; } };
        static const clap_host_state state { [] (const clap_host* hh) {
            auto& s = self (hh);
            s.checkMainThread();
            s.dirtyMarks++;
            // Counts a dirty mark made anywhere but within on_main_thread, even if it came from
            // the main thread.
            s.dirtyMarksOutsideCallback += s.insideMainThreadCallback ? 0 : 1;
        } };
        // No thread check here, since CLAP has the tail change reported from the audio thread.
        static const clap_host_tail tail { [] (const clap_host* hh) { self (hh).tailChanges++; } };
        static const clap_host_gui gui {
            [] (const clap_host*) {},
            [] (const clap_host* hh, std::uint32_t, std::uint32_t) { self (hh).resizeRequests++; return true; },
            [] (const clap_host*) { return true; },
            [] (const clap_host*) { return true; },
            [] (const clap_host*, bool) {}
        };
        static const clap_host_track_info trackInfo { [] (const clap_host* hh, clap_track_info* info) {
            self (hh).trackInfoReads++;
            // Zeroing first leaves the name terminated, as strncpy copies at most nameSize - 1
            // characters.
            std::memset (info, 0, sizeof (*info));
            info->flags = trackInfoHasTrackName | trackInfoHasTrackColor;
            std::strncpy (info->name, "Master Bus", nameSize - 1);
            info->color = { 255, 200, 40, 10 };
            return true;
        } };
        // Registering a descriptor twice, or removing an unknown one, returns false. Modifying
        // changes nothing, because pumpOnce polls for input whatever flags were given.
        static const clap_host_posix_fd_support fd {
            [] (const clap_host* hh, int f, std::uint32_t) { self (hh).checkMainThread(); return self (hh).fds.insert (f).second; },
            [] (const clap_host* hh, int f, std::uint32_t) { return self (hh).fds.count (f) > 0; },
            [] (const clap_host* hh, int f) { self (hh).checkMainThread(); return self (hh).fds.erase (f) > 0; }
        };
        static const clap_host_timer_support timer {
            [] (const clap_host* hh, std::uint32_t period, clap_id* timerId) {
                auto& s = self (hh);
                *timerId = s.nextTimerId++;
                // The period is kept for inspection only; pumpOnce calls the timer on every turn.
                s.timers[*timerId] = period;
                return true;
            },
            [] (const clap_host* hh, clap_id timerId) { return self (hh).timers.erase (timerId) > 0; }
        };
        static const clap_host_thread_check threadCheck {
            [] (const clap_host* hh) { return std::this_thread::get_id() == self (hh).mainThread; },
            [] (const clap_host* hh) { return std::this_thread::get_id() != self (hh).mainThread; }
        };

        // As a std::string, == compares characters rather than addresses, and a null id can be
        // compared too.
        const std::string name = id != nullptr ? id : "";
        if (name == extParams)
            return &params;
        if (name == extLatency)
            return &latency;
        if (name == extState)
            return &state;
        if (name == extTail)
            return &tail;
        if (name == extGui)
            return &gui;
        if (name == extThreadCheck)
            return &threadCheck;
        if (name == extTrackInfo && t.offerTrackInfo)
            return &trackInfo;
        if (name == extPosixFdSupport && t.offerFd)
            return &fd;
        if (name == extTimerSupport && t.offerTimer)
            return &timer;
        return nullptr;
    }

    /** One turn of the host's main loop: callbacks, ready descriptors, timers. */
    void pumpOnce()
    {
        // True before an instance exists and after its PluginHandle has gone; pumping then does
        // nothing.
        if (plugin == nullptr)
            return;
        if (callbackPending)
        {
            // Cleared before the call, so a request made from within on_main_thread is kept for
            // the next turn.
            callbackPending = false;
            insideMainThreadCallback = true;
            plugin->on_main_thread (plugin);
            insideMainThreadCallback = false;
        }
        if (! fds.empty())
        {
            // A copy, because on_fd may register or remove descriptors while the loop runs.
            std::vector<pollfd> p;
            for (int f : fds)
                p.push_back ({ f, POLLIN, 0 });
            // A timeout of 0 returns at once. Errors and hang-ups are passed on as reads too, so
            // the plug-in hears of them.
            if (::poll (p.data(), (nfds_t) p.size(), 0) > 0)
                if (auto* ext = static_cast<const clap_plugin_posix_fd_support*> (plugin->get_extension (plugin, extPosixFdSupport)))
                    for (auto& q : p)
                        if ((q.revents & (POLLIN | POLLERR | POLLHUP)) != 0)
                            ext->on_fd (plugin, q.fd, posixFdRead);
        }
        // The loop goes over a copy of the map, as on_timer may add or remove timers and
        // invalidate an iterator into the original.
        if (! timers.empty())
            if (auto* ext = static_cast<const clap_plugin_timer_support*> (plugin->get_extension (plugin, extTimerSupport)))
                for (auto [id, period] : std::map<clap_id, std::uint32_t> (timers))
                    ext->on_timer (plugin, id);
    }

    void pump (int milliseconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        // Tests the time after the turn, so even pump (0) does one. Slow plug-in work can make it
        // last longer than asked.
        do
        {
            pumpOnce();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        } while (std::chrono::steady_clock::now() < until);
    }
};

//==============================================================================
/** The built module, loaded once per test process and initialised until the process ends,
    when it is deinitialised, as the format asks of every host that initialised it, and left
    mapped, as a quitting host leaves it. */
struct ClapModule
{
    void* handle = nullptr;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;
    std::string error;

    static ClapModule& get()
    {
        // Built on first use and destroyed at process exit, which is when deinit runs.
        static ClapModule module (ORVANE_CLAP_MODULE_PATH);
        return module;
    }

    // Doesn't throw: on failure factory stays null and error says why, so callers must check
    // factory.
    explicit ClapModule (const char* path)
    {
        // RTLD_NOW resolves functions at load, so a missing symbol fails here and not at its first
        // call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
        handle = ::dlopen (path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = ::dlerror();
            return;
        }
        entry = static_cast<const clap_plugin_entry*> (::dlsym (handle, "clap_entry"));
        if (entry == nullptr || ! entry->init (path))
        {
            error = "no clap_entry or init failed";
            // Reset so that the destructor doesn't call deinit after a failed init.
            entry = nullptr;
            return;
        }
        factory = static_cast<const clap_plugin_factory*> (entry->get_factory (pluginFactoryId));
    }

    ~ClapModule()
    {
        if (entry != nullptr)
            entry->deinit();
    }

    ClapModule (const ClapModule&) = delete;
};

/** One plug-in instance of the module, destroyed with the handle. */
struct PluginHandle
{
    // A reference, so the host must outlive the handle.
    TestHost& testHost;
    const clap_plugin* plugin = nullptr;

    // Only creates the instance; the test calls init. plugin is null when the module didn't load
    // or the factory refused the id, so check it first.
    explicit PluginHandle (TestHost& h, const char* id = "com.strael.orvane-mastering") : testHost (h)
    {
        auto& m = ClapModule::get();
        if (m.factory != nullptr)
            plugin = m.factory->create_plugin (m.factory, &h.host, id);
        // pumpOnce drives one instance: a second handle on the same host takes the place of the
        // first.
        h.plugin = plugin;
    }

    ~PluginHandle()
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
        // Cleared only if the host still points at this instance, so destroying an older handle
        // doesn't detach a newer one.
        if (testHost.plugin == plugin)
            testHost.plugin = nullptr;
    }

    PluginHandle (const PluginHandle&) = delete;

    template <typename Ext>
    const Ext* ext (const char* id) const
    {
        // Needs a non-null plugin. The result is null when the plug-in lacks the extension, and
        // Ext must be the type that belongs to id.
        return static_cast<const Ext*> (plugin->get_extension (plugin, id));
    }
};

//==============================================================================
/** Runs stereo audio through a CLAP plug-in in blocks of the given sizes. */
inline std::vector<std::vector<float>> processThroughClap (const clap_plugin* plugin,
                                                           const std::vector<float>& left,
                                                           const std::vector<float>& right,
                                                           const std::vector<std::uint32_t>& blockSizes,
                                                           OutputEvents* outEvents = nullptr,
                                                           InputEvents* firstBlockEvents = nullptr)
{
    std::vector<std::vector<float>> out (2, std::vector<float> (left.size(), 0.0f));
    InputEvents none;
    OutputEvents sink;
    size_t pos = 0, block = 0;
    std::int64_t steady = 0;
    while (pos < left.size())
    {
        // The sizes are used in turn and the last block is cut to fit: 400 samples with { 64, 256
        // } run as 64, 256, 64 and 16. The list must not be empty or hold only zeros, and right
        // must be at least as long as left.
        const auto n = (std::uint32_t) std::min<size_t> (blockSizes[block++ % blockSizes.size()], left.size() - pos);
        // Copies, because the ABI takes non-const pointers and the caller's vectors are const.
        std::vector<float> inL (left.begin() + (long) pos, left.begin() + (long) (pos + n));
        std::vector<float> inR (right.begin() + (long) pos, right.begin() + (long) (pos + n));
        float* inPtrs[2] = { inL.data(), inR.data() };
        // The plug-in writes straight into the result at the current position, so nothing is
        // joined afterwards.
        float* outPtrs[2] = { out[0].data() + pos, out[1].data() + pos };
        clap_audio_buffer in { inPtrs, nullptr, 2, 0, 0 };
        clap_audio_buffer o { outPtrs, nullptr, 2, 0, 0 };
        // Event times count from the start of a block, so the caller's events go out once, with
        // the first block.
        auto* events = (pos == 0 && firstBlockEvents != nullptr) ? firstBlockEvents : &none;
        clap_process p { steady, n, nullptr, &in, &o, 1, 1, events->get(), outEvents != nullptr ? &outEvents->list : &sink.list };
        plugin->process (plugin, &p);
        pos += n;
        // Sample time runs on across the blocks, but starts from 0 again with each call of this
        // function.
        steady += n;
    }
    return out;
}

inline std::vector<float> sine (size_t n, double frequency, double rate, float amplitude, double phase = 0.0)
{
    // Computed in double and narrowed at the end, so long signals keep their phase. The phase is
    // in radians: sample 0 is amplitude * sin (phase), and 440 Hz at 48000 repeats about every
    // 109.1 samples.
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * (double) i / rate + phase);
    return x;
}
} // namespace orvane_test
