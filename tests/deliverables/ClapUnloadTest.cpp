// The module unloaded the way a host unloads it: every instance destroyed, deinit, dlclose,
// and then loaded again. Its own program, so that nothing else holds the module open.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dirent.h>
#include <link.h>

#include <cstdlib>

#include "tests/deliverables/ClapTestHost.h"

#include <X11/Xlib.h>

using namespace orvane_test;

namespace
{
int threadsInProcess()
{
    int count = 0;
    if (DIR* dir = ::opendir ("/proc/self/task"))
    {
        while (const dirent* e = ::readdir (dir))
            count += e->d_name[0] != '.' ? 1 : 0;
        ::closedir (dir);
    }
    return count;
}

/** Keeps every library the module brought in loaded, as a host that uses them itself does, so
    that unloading the module unloads the module alone: an outside library's caches are left to
    that library. */
void keepTheModulesLibrariesLoaded()
{
    void* handle = ::dlopen (ORVANE_CLAP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    std::vector<std::string> libraries;
    ::dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (! name.empty() && name != ORVANE_CLAP_MODULE_PATH)
                static_cast<std::vector<std::string>*> (out)->push_back (name);
            return 0;
        },
        &libraries);
    for (const auto& library : libraries)
        ::dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL); // never closed
    ::dlclose (handle);
}

bool moduleIsMapped()
{
    void* h = ::dlopen (ORVANE_CLAP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (h != nullptr)
        ::dlclose (h);
    return h != nullptr;
}

/** A few seconds of noise in a WAV, long enough that its load is still running when the
    instance goes. */
juce::File writeReferenceWav()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("unload-reference", ".wav");
    juce::AudioBuffer<float> audio (2, 48000 * 20);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.3f * (random.nextFloat() - 0.5f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

struct MemoryOut
{
    juce::MemoryBlock data;
    clap_ostream stream { this, [] (const clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                             static_cast<MemoryOut*> (s->ctx)->data.append (buffer, (size_t) size);
                             return (std::int64_t) size;
                         } };
};

struct MemoryIn
{
    juce::MemoryBlock data;
    size_t position = 0;
    clap_istream stream { this, [] (const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
                             auto& self = *static_cast<MemoryIn*> (s->ctx);
                             const auto n = std::min<size_t> ((size_t) size, self.data.getSize() - self.position);
                             std::memcpy (buffer, static_cast<const char*> (self.data.getData()) + self.position, n);
                             self.position += n;
                             return (std::int64_t) n;
                         } };
};

/** The instance's own state with a reference file named in it: loading it starts the
    reference loader's thread. */
bool loadStateNamingReference (const clap_plugin* plugin, const juce::File& reference)
{
    const auto* state = static_cast<const clap_plugin_state*> (plugin->get_extension (plugin, extState));
    MemoryOut saved;
    if (state == nullptr || ! state->save (plugin, &saved.stream))
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.data.getData(), (int) saved.data.getSize());
    if (xml == nullptr)
        return false;
    xml->setAttribute ("referenceFile", reference.getFullPathName());
    MemoryIn in;
    juce::AudioProcessor::copyXmlToBinary (*xml, in.data);
    return state->load (plugin, &in.stream);
}

/** The plug-in's editor embedded in a window of the host's own, when there is a display. */
struct EditorWindow
{
    const clap_plugin* plugin;
    const clap_plugin_gui* gui;
    Display* display = nullptr;
    Window parent = 0;
    bool open = false;

    explicit EditorWindow (const clap_plugin* p)
        : plugin (p), gui (static_cast<const clap_plugin_gui*> (p->get_extension (p, extGui)))
    {
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            return;
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 900, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);
        open = gui->create (plugin, "x11", false);
        clap_window window {};
        window.api = "x11";
        window.x11 = parent;
        EXPECT_TRUE (open && gui->set_parent (plugin, &window) && gui->show (plugin));
    }

    void close()
    {
        if (open)
            gui->destroy (plugin);
        open = false;
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
        display = nullptr;
    }

    ~EditorWindow() { close(); }
};

/** One host session: load, two instances that process, run their timers and start a reference
    load, then everything torn down in the order a host uses. */
void runOneSession (const juce::File& reference, int threadsBefore)
{
    void* handle = ::dlopen (ORVANE_CLAP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << ::dlerror();
    const auto* entry = static_cast<const clap_plugin_entry*> (::dlsym (handle, "clap_entry"));
    ASSERT_NE (entry, nullptr);
    ASSERT_TRUE (entry->init (ORVANE_CLAP_MODULE_PATH));
    const auto* factory = static_cast<const clap_plugin_factory*> (entry->get_factory (pluginFactoryId));
    ASSERT_NE (factory, nullptr);

    {
        TestHost driving, polling;
        polling.offerFd = false;
        std::vector<const clap_plugin*> plugins;
        for (auto* host : { &driving, &polling })
        {
            const auto* p = factory->create_plugin (factory, &host->host, "com.strael.orvane-mastering");
            ASSERT_NE (p, nullptr);
            host->plugin = p;
            plugins.push_back (p);
            ASSERT_TRUE (p->init (p));
            ASSERT_TRUE (p->activate (p, 48000.0, 1, 512));
            ASSERT_TRUE (p->start_processing (p));
            const auto tone = sine (48000, 440.0, 48000.0, 0.25f);
            processThroughClap (p, tone, tone, { 512 });
        }

        // With a display, the first instance shows its editor, so the framework's desktop,
        // fonts and caches are made and torn down as well.
        EditorWindow editor (plugins[0]);
        // The link's sync timer and the processor's async work run on the host's main loop.
        driving.pump (700);
        ASSERT_TRUE (loadStateNamingReference (plugins[0], reference));
        driving.pump (30);
        EXPECT_GT (threadsInProcess(), threadsBefore) << "the framework's timer and the reference loader are running";

        editor.close();
        for (auto* p : plugins)
        {
            p->stop_processing (p);
            p->deactivate (p);
            p->destroy (p);
        }
    }

    entry->deinit();
    EXPECT_EQ (::dlclose (handle), 0);
}
} // namespace

TEST (ClapUnload, EachUnloadStopsEveryThreadAndFreesTheModule)
{
    const auto reference = writeReferenceWav();
    ASSERT_TRUE (reference.existsAsFile());
    keepTheModulesLibrariesLoaded();
    ASSERT_FALSE (moduleIsMapped());
    // A sanitizer's runtime starts a helper thread of its own with the first thread made.
    std::thread ([] {}).join();
    const int threadsBefore = threadsInProcess();

    for (int session = 0; session < 3; ++session)
    {
        SCOPED_TRACE (session);
        runOneSession (reference, threadsBefore);
        if (HasFatalFailure())
            break;
        // A thread of the module left running would run code that is no longer mapped.
        EXPECT_EQ (threadsInProcess(), threadsBefore);
        EXPECT_FALSE (moduleIsMapped()) << "nothing keeps the module loaded after deinit";
    }
    reference.deleteFile();
}

namespace
{
struct ExitUnload
{
    void* handle = nullptr;
    const clap_plugin_entry* entry = nullptr;
    int threadsBefore = 0;
} exitUnload;

// Runs after every static made since it was registered is gone, as a host's own exit handler
// or static destructor would. A failure here can only show as the exit status.
void unloadAtExit()
{
    exitUnload.entry->deinit();
    ::dlclose (exitUnload.handle);
    const int left = threadsInProcess() - exitUnload.threadsBefore;
    if (left != 0 || moduleIsMapped())
    {
        std::fprintf (stderr, "after deinit at exit: %d thread(s) left, module %s\n", left, moduleIsMapped() ? "still mapped" : "unmapped");
        std::_Exit (3);
    }
}
} // namespace

// A host that initialises the module and deinitialises it from an exit handler, after an instance
// has started the framework's timer.
TEST (ClapUnload, DeinitFromTheHostsExitHandlerStopsTheFramework)
{
    keepTheModulesLibrariesLoaded();
    ASSERT_FALSE (moduleIsMapped()) << "this check needs the module to itself";
    std::thread ([] {}).join();
    exitUnload.threadsBefore = threadsInProcess();

    exitUnload.handle = ::dlopen (ORVANE_CLAP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (exitUnload.handle, nullptr) << ::dlerror();
    exitUnload.entry = static_cast<const clap_plugin_entry*> (::dlsym (exitUnload.handle, "clap_entry"));
    ASSERT_NE (exitUnload.entry, nullptr);
    ASSERT_TRUE (exitUnload.entry->init (ORVANE_CLAP_MODULE_PATH));
    ASSERT_EQ (std::atexit (unloadAtExit), 0);

    const auto* factory = static_cast<const clap_plugin_factory*> (exitUnload.entry->get_factory (pluginFactoryId));
    TestHost host;
    const auto* plugin = factory->create_plugin (factory, &host.host, "com.strael.orvane-mastering");
    ASSERT_NE (plugin, nullptr);
    host.plugin = plugin;
    ASSERT_TRUE (plugin->init (plugin));
    {
        EditorWindow editor (plugin);
        host.pump (300);
    }
    host.pump (50);
    EXPECT_GT (threadsInProcess(), exitUnload.threadsBefore) << "the framework's timer thread runs";
    plugin->destroy (plugin);
}
