#include <juce_events/juce_events.h>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "deliverables/clap/ClapAbi.h"
#include "deliverables/clap/ClapMainLoop.h"
#include "deliverables/clap/ClapPluginInstance.h"

namespace
{
using namespace kaldra::clapabi;

std::mutex entryLock;
int entryInitCount = 0;
// Deliberately not a static object with a destructor: a host that exits without deinit must
// not run the framework's shutdown after the module's other statics are gone.
juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;

// The framework keeps the objects its shutdown deletes in a list that the first such object
// creates, and that list is a static of this module: made later (by the first timer or editor),
// it would be destroyed before a host that calls deinit from its own static destructor or exit
// handler gets there, and the shutdown would then walk freed memory. Made during init, it
// outlives any such host object.
void makeShutdownListNow()
{
    struct First : juce::DeletedAtShutdown
    {
    };
    delete new First();
}

// Hosts may pair init and deinit more than once (a wrapper loading the module beside its
// host), so the framework starts with the first init and stops with the last deinit.
bool entryInit (const char* pluginPath)
{
    juce::ignoreUnused (pluginPath);
    const std::lock_guard<std::mutex> lock (entryLock);
    if (entryInitCount++ == 0)
    {
        makeShutdownListNow();
        juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
        kaldra::ClapMainLoop::create();
    }
    return true;
}

void entryDeinit()
{
    const std::lock_guard<std::mutex> lock (entryLock);
    if (entryInitCount == 0 || --entryInitCount > 0)
        return;
    kaldra::ClapMainLoop::destroy();
    delete std::exchange (juceInitialiser, nullptr);
}

std::uint32_t factoryCount (const clap_plugin_factory*) { return 1; }

const clap_plugin_descriptor* factoryDescriptor (const clap_plugin_factory*, std::uint32_t index)
{
    return index == 0 ? &kaldra::ClapPluginInstance::descriptor() : nullptr;
}

const clap_plugin* factoryCreate (const clap_plugin_factory*, const clap_host* host, const char* pluginId)
{
    if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, kaldra::ClapIdentity::pluginId) != 0
        || ! isCompatible (host->clap_version))
        return nullptr;

    {
        const std::lock_guard<std::mutex> lock (entryLock);
        if (entryInitCount == 0)
            return nullptr;
    }
    return (new kaldra::ClapPluginInstance (host))->getClapPlugin();
}

const clap_plugin_factory pluginFactory { factoryCount, factoryDescriptor, factoryCreate };

const void* entryGetFactory (const char* factoryId)
{
    return factoryId != nullptr && std::strcmp (factoryId, pluginFactoryId) == 0 ? &pluginFactory : nullptr;
}
} // namespace

extern "C"
{
    __attribute__ ((visibility ("default"))) extern const clap_plugin_entry clap_entry;
    const clap_plugin_entry clap_entry { abiVersion, entryInit, entryDeinit, entryGetFactory };
}
