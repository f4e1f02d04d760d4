// A second process for the link tests. Usage:
//   orvane_link_peer <link file> <lock file> visit <name to wait for>
//       syncs as "Peer" until it lists that name and <link file>.stop exists, then leaves
//       normally; exit code 0 when it saw the name.
//   orvane_link_peer <link file> <lock file> vanish
//       syncs once as "Ghost" and dies without its final sync.
//   orvane_link_peer <link file> <lock file> hold <ms>
//       holds the link lock for ms milliseconds, announcing it with <lock file>.held.
#include "shared/HaldenLink.h"

#include <juce_events/juce_events.h>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

static void useTemporaryHome()
{
    char pattern[] = "/tmp/orvane-test-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
    {
        const std::string home (dir);
        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
}

int main (int argc, char** argv)
{
    useTemporaryHome();
    if (argc < 4)
        return 2;

    juce::ScopedJuceInitialiser_GUI juceInit;
    qm::HaldenLink::Settings settings;
    settings.file = juce::File (juce::String (argv[1]));
    settings.lockFile = juce::File (juce::String (argv[2]));
    const juce::String mode (argv[3]);
    const juce::String arg (argc > 4 ? argv[4] : "");
    using namespace std::chrono_literals;

    if (mode == "visit")
    {
        bool sawParent = false;
        {
            qm::HaldenLink link ("Peer", nullptr, nullptr, nullptr, settings);
            const auto stop = settings.file.getSiblingFile (settings.file.getFileName() + ".stop");
            const auto giveUp = juce::Time::getMillisecondCounter() + 15000;
            while (juce::Time::getMillisecondCounter() < giveUp)
            {
                link.sync (false);
                for (auto& m : link.members)
                    sawParent = sawParent || m.name == arg;
                if (sawParent && stop.exists())
                    break;
                std::this_thread::sleep_for (50ms);
            }
        }
        return sawParent ? 0 : 1;
    }

    if (mode == "vanish")
    {
        auto* link = new qm::HaldenLink ("Ghost", nullptr, nullptr, nullptr, settings);
        const bool ok = link->sync (false);
        ::_exit (ok ? 0 : 1);
    }

    if (mode == "hold")
    {
        qm::HaldenLinkLock lock (settings.lockFile, 2000);
        if (! lock.isHeld())
            return 1;
        settings.lockFile.getSiblingFile (settings.lockFile.getFileName() + ".held").create();
        std::this_thread::sleep_for (std::chrono::milliseconds (arg.getIntValue()));
        return 0;
    }

    return 2;
}
