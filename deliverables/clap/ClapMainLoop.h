#pragma once

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <set>
#include <vector>

#include "deliverables/clap/ClapAbi.h"

namespace kaldra
{
/** Drives the framework's message handling from the host's main thread.

    The framework's message queue, timers and X11 connection all signal through file
    descriptors. One plug-in instance at a time (the first whose host offers fd support)
    hands those descriptors to its host's main loop; without fd support the host's timer
    polls them instead. When that instance goes, the next one takes over. Main thread only,
    except fdCallbacksChanged, which defers to the main thread. */
class ClapMainLoop : private juce::LinuxEventLoopInternal::Listener
{
public:
    struct HostLoop
    {
        const clapabi::clap_host* host = nullptr;
        const clapabi::clap_host_posix_fd_support* fd = nullptr;
        const clapabi::clap_host_timer_support* timer = nullptr;
        clapabi::clap_id timerId = clapabi::invalidId;
        std::set<int> registeredFds;
        bool driving = false;
    };

    ClapMainLoop();
    ~ClapMainLoop() override;

    /** The module's single loop, or nullptr outside an initialised module. */
    static ClapMainLoop* get() noexcept;
    static void create();
    static void destroy();

    void attach (HostLoop& loop);
    void detach (HostLoop& loop);

    void handleFd (HostLoop& loop, int fd);
    void handleTimer (HostLoop& loop, clapabi::clap_id timerId);
    /** Re-registers the descriptors if they changed off the main thread. */
    void handleMainThreadCallback();

    /** Runs every pending message now; for hosts that drive no loop at all. */
    static void dispatchPending();

private:
    void fdCallbacksChanged() override;
    void chooseDriver();
    void startDriving (HostLoop& loop);
    void stopDriving (HostLoop& loop);
    void syncFds (HostLoop& loop);

    std::vector<HostLoop*> loops;
    std::atomic<bool> fdsChanged { false };
    std::atomic<const clapabi::clap_host*> driverHost { nullptr };
};
} // namespace kaldra
