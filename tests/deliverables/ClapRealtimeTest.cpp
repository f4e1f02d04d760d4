// The audio-thread path of the CLAP module allocates nothing: this program replaces the C
// allocator (the framework's buffers and operator new both end there) with one that counts
// the calls made on a watched thread while the module processes.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "deliverables/clap/ClapPluginInstance.h"
#include "tests/deliverables/ClapTestHost.h"
#include "tests/support/Sanitizers.h"

namespace
{
// All three are atomic because the replaced allocator runs on whichever thread allocates, also
// while a watch is being set up. They start from constants, so allocations made before main find
// watching false.
std::atomic<bool> watching { false };
std::atomic<pthread_t> watchedThread {};
std::atomic<long> allocations { 0 };

// Runs inside malloc, so it must not allocate itself or it would call itself without end. The flag
// is tested first, which leaves one relaxed load as the cost when no watch is on.
inline void noteAllocation() noexcept
{
    if (watching.load (std::memory_order_relaxed) && pthread_equal (watchedThread.load(), pthread_self()))
        allocations.fetch_add (1);
}

// Scope guard over the shared counter. The count survives the destructor, so a test can read it
// after the scope; a second guard opened inside the first would reset it.
struct WatchThisThread
{
    WatchThisThread()
    {
        allocations = 0;
        watchedThread = pthread_self();
        // Set last: switched on earlier, a call could be compared with the previous thread or be
        // counted and then wiped.
        watching = true;
    }
    ~WatchThisThread() { watching = false; }
};
} // namespace

#if ! ORVANE_UNDER_SANITIZER
// glibc's own names for its allocator. Calling malloc from the replacement would recurse. free is
// left alone, since the blocks still come from glibc's heap.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t n)
    {
        noteAllocation();
        return __libc_malloc (n);
    }
    void* calloc (size_t count, size_t n)
    {
        noteAllocation();
        return __libc_calloc (count, n);
    }
    void* realloc (void* p, size_t n)
    {
        noteAllocation();
        return __libc_realloc (p, n);
    }
    void* memalign (size_t alignment, size_t n)
    {
        noteAllocation();
        return __libc_memalign (alignment, n);
    }
    void* aligned_alloc (size_t alignment, size_t n)
    {
        noteAllocation();
        return __libc_memalign (alignment, n);
    }
    // Reports failure through the return value instead of errno, and writes null to *out in that
    // case.
    int posix_memalign (void** out, size_t alignment, size_t n)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, n);
        return *out != nullptr ? 0 : ENOMEM;
    }
}
#endif

using namespace orvane_test;

TEST (ClapRealtime, TheCountingAllocatorSeesTheModulesAllocations)
{
    // Guards the test itself: a counter that never counts, or never sees the module, would pass
    // everything. A value text is a main-thread call that builds a string inside the module.
    TestHost host;
    // Declared after the host, so it is destroyed first, while the host it refers to still exists.
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* params = plugin.ext<clap_plugin_params> (extParams);
    clap_param_info info {};
    ASSERT_TRUE (params->get_info (plugin.plugin, 0, &info));
    char text[64] {};
    {
        WatchThisThread watch;
        params->value_to_text (plugin.plugin, info.id, 0.5, text, sizeof (text));
    }
    // A lower bound, because how many allocations one text takes is up to the module.
    EXPECT_GE (allocations.load(), 1);

    // Volatile, so the compiler can't drop the malloc and free pair as unused.
    void* volatile p = nullptr;
    {
        WatchThisThread watch;
        p = std::malloc (64);
    }
    std::free (p);
    // Exactly one: the second watch set the count back to zero, and free isn't counted.
    EXPECT_EQ (allocations.load(), 1);
}

TEST (ClapRealtime, ProcessingWithAutomationAllocatesNothing)
{
    TestHost host;
    PluginHandle plugin (host);
    ASSERT_TRUE (plugin.plugin != nullptr && plugin.plugin->init (plugin.plugin));
    const auto* params = plugin.ext<clap_plugin_params> (extParams);
    ASSERT_TRUE (plugin.plugin->activate (plugin.plugin, 48000.0, 1, 512));
    ASSERT_TRUE (plugin.plugin->start_processing (plugin.plugin));

    // Events on continuous and stepped parameters, spread over the block.
    InputEvents events;
    const auto count = params->count (plugin.plugin);
    for (std::uint32_t i = 0; i < count; i += 9)
    {
        clap_param_info info {};
        ASSERT_TRUE (params->get_info (plugin.plugin, i, &info));
        // Times come out unordered: parameters 0, 9 and 18 land on samples 0, 333 and 154 (666 %
        // 512).
        events.addValue ((i * 37) % 512, info.id, (info.flags & paramIsStepped) != 0 ? info.max_value : 0.4);
    }
    // CLAP wants events in time order. Sorting must come before events.get(), which takes pointers
    // to the elements.
    std::sort (events.values.begin(), events.values.end(), [] (auto& a, auto& b) { return a.header.time < b.header.time; });

    auto left = sine (512, 440.0, 48000.0, 0.5f);
    auto right = sine (512, 440.0, 48000.0, 0.5f, 0.4);
    std::vector<float> outL (512), outR (512);
    float* ins[2] = { left.data(), right.data() };
    float* outs[2] = { outL.data(), outR.data() };
    clap_audio_buffer in { ins, nullptr, 2, 0, 0 };
    clap_audio_buffer out { outs, nullptr, 2, 0, 0 };
    OutputEvents sink;
    // The sink grows inside the watched calls, so without this room its own push_back would be
    // counted.
    sink.items.reserve (100000);
    // Fetched before the watch starts, because get() fills a vector and may allocate.
    const auto* eventList = events.get();
    InputEvents none;
    const auto* noEvents = none.get();

    {
        WatchThisThread watch;
        for (int block = 0; block < 200; ++block)
        {
            // Even blocks carry the automation and odd ones none, so both cases are measured.
            clap_process p { block * 512, 512, nullptr, &in, &out, 1, 1, block % 2 == 0 ? eventList : noEvents, &sink.list };
            plugin.plugin->process (plugin.plugin, &p);
        }
        // Parameter events can also arrive without audio, so flush is held to the same rule.
        params->flush (plugin.plugin, eventList, &sink.list);
    }
    EXPECT_EQ (allocations.load(), 0) << "allocations on the audio thread";
}

TEST (ClapRealtime, SendingThePluginsOwnChangesAllocatesNothing)
{
    TestHost host;
    // Built directly rather than through the module's factory, because the test needs
    // getProcessor() to change parameters from the plug-in's side.
    auto* instance = new kaldra::ClapPluginInstance (&host.host);
    const auto* plugin = instance->getClapPlugin();
    ASSERT_TRUE (plugin->init (plugin));
    ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 256));
    ASSERT_TRUE (plugin->start_processing (plugin));

    std::vector<float> silence (256, 0.0f), outL (256), outR (256);
    float* ins[2] = { silence.data(), silence.data() };
    float* outs[2] = { outL.data(), outR.data() };
    clap_audio_buffer in { ins, nullptr, 2, 0, 0 };
    clap_audio_buffer out { outs, nullptr, 2, 0, 0 };
    OutputEvents sink;
    sink.items.reserve (10000);

    long total = 0;
    for (int block = 0; block < 20; ++block)
    {
        // The editor's side (not watched): a gesture with a few values.
        auto* p = instance->getProcessor()->getParameters()[block % 5];
        p->beginChangeGesture();
        // Block 7, for example, sets parameter 2 to 0.35.
        p->setValueNotifyingHost ((float) block / 20.0f);
        p->endChangeGesture();

        // Begun after the gesture, which is free to allocate, and alive until the end of the loop
        // body.
        WatchThisThread watch;
        clap_process blockCall { block * 256, 256, nullptr, &in, &out, 1, 1, nullptr, &sink.list };
        plugin->process (plugin, &blockCall);
        // Each block's watch restarts the count at zero, so the sum is kept here.
        total += allocations.load();
    }
    EXPECT_EQ (total, 0);
    // 20 blocks times three events: gesture begin, value, gesture end.
    EXPECT_EQ (sink.items.size(), 60u) << "every change went out";
    plugin->destroy (plugin);
}
