/*
 * Lets one attached instance at a time run the framework's message handling through its host.
 * attach and detach edit the list and leave the choice to chooseDriver, which keeps a driver it
 * already has. startDriving hands over the framework's descriptors where the host can watch them
 * and otherwise asks for a timer. The host's calls come back through handleFd and handleTimer,
 * which ignore an instance that is not driving. A descriptor change seen off the message thread
 * raises a flag, and handleMainThreadCallback later does the sync.
 */
#include "deliverables/clap/ClapMainLoop.h"

#include <algorithm>
#include <utility>

namespace juce
{
// Defined by the framework's Linux message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kaldra
{
namespace
{
    ClapMainLoop* theLoop = nullptr; // no static destructor: see the module's entry
    constexpr std::uint32_t pollPeriodMs = 10;
} // namespace

ClapMainLoop::ClapMainLoop()
{
    juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
}

ClapMainLoop::~ClapMainLoop()
{
    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
}

ClapMainLoop* ClapMainLoop::get() noexcept { return theLoop; }
void ClapMainLoop::create()
{
    if (theLoop == nullptr)
        theLoop = new ClapMainLoop();
}
// The pointer is cleared before the delete, so get() already returns nullptr while the destructor
// runs.
void ClapMainLoop::destroy() { delete std::exchange (theLoop, nullptr); }

void ClapMainLoop::attach (HostLoop& loop)
{
    if (std::find (loops.begin(), loops.end(), &loop) == loops.end())
        loops.push_back (&loop);
    chooseDriver();
}

void ClapMainLoop::detach (HostLoop& loop)
{
    if (loop.driving)
        stopDriving (loop);
    // The entry must leave the list before a new driver is chosen, or the departing instance could
    // be picked again.
    loops.erase (std::remove (loops.begin(), loops.end(), &loop), loops.end());
    chooseDriver();
}

void ClapMainLoop::chooseDriver()
{
    for (auto* l : loops)
        if (l->driving)
            return;

    // Prefer a host that watches descriptors: messages then run without polling delay.
    for (auto* l : loops)
        if (l->fd != nullptr && l->fd->register_fd != nullptr)
        {
            startDriving (*l);
            return;
        }
    for (auto* l : loops)
        if (l->timer != nullptr && l->timer->register_timer != nullptr)
        {
            startDriving (*l);
            return;
        }
}

void ClapMainLoop::startDriving (HostLoop& loop)
{
    loop.driving = true;
    // Kept as an atomic copy because fdCallbacksChanged reads it from other threads, where the
    // list may not be touched.
    driverHost = loop.host;
    if (loop.fd != nullptr && loop.fd->register_fd != nullptr)
    {
        syncFds (loop);
        return;
    }
    clapabi::clap_id id = clapabi::invalidId;
    if (loop.timer->register_timer (loop.host, pollPeriodMs, &id))
        loop.timerId = id;
    else
        stopDriving (loop);
}

void ClapMainLoop::stopDriving (HostLoop& loop)
{
    if (loop.fd != nullptr && loop.fd->unregister_fd != nullptr)
        for (int fd : loop.registeredFds)
            loop.fd->unregister_fd (loop.host, fd);
    // Emptied so that a later turn as driver registers its descriptors afresh.
    loop.registeredFds.clear();

    if (loop.timerId != clapabi::invalidId && loop.timer != nullptr && loop.timer->unregister_timer != nullptr)
        loop.timer->unregister_timer (loop.host, loop.timerId);
    loop.timerId = clapabi::invalidId;
    loop.driving = false;
    driverHost = nullptr;
}

void ClapMainLoop::syncFds (HostLoop& loop)
{
    const auto current = juce::LinuxEventLoopInternal::getRegisteredFds();
    const std::set<int> wanted (current.begin(), current.end());

    // With 5 and 7 registered and 7 and 9 wanted, this loop drops 5 and the next one adds 9. erase
    // returns the following element, so the iterator advances by hand only when nothing was
    // erased.
    for (auto it = loop.registeredFds.begin(); it != loop.registeredFds.end();)
    {
        if (wanted.count (*it) == 0)
        {
            if (loop.fd->unregister_fd != nullptr)
                loop.fd->unregister_fd (loop.host, *it);
            it = loop.registeredFds.erase (it);
        }
        else
        {
            ++it;
        }
    }
    // A descriptor the host refuses is not recorded, so the next sync offers it again.
    for (int fd : wanted)
        if (loop.registeredFds.count (fd) == 0 && loop.fd->register_fd (loop.host, fd, clapabi::posixFdRead | clapabi::posixFdError))
            loop.registeredFds.insert (fd);
}

void ClapMainLoop::handleFd (HostLoop& loop, int fd)
{
    if (loop.driving)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void ClapMainLoop::handleTimer (HostLoop& loop, clapabi::clap_id timerId)
{
    if (loop.driving && timerId == loop.timerId)
        dispatchPending();
}

void ClapMainLoop::dispatchPending()
{
    // Bounded, so a message that keeps posting itself cannot hold the host's main thread.
    for (int i = 0; i < 256 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

void ClapMainLoop::fdCallbacksChanged()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        for (auto* l : loops)
            if (l->driving && l->fd != nullptr && l->fd->register_fd != nullptr)
                syncFds (*l);
        return;
    }

    // Set before the host is asked, so the callback is sure to find it.
    fdsChanged = true;
    if (auto* host = driverHost.load())
        if (host->request_callback != nullptr)
            host->request_callback (host);
}

void ClapMainLoop::handleMainThreadCallback()
{
    // The flag is cleared before the sync, so a change that arrives meanwhile raises it again and
    // is not lost.
    if (fdsChanged.exchange (false))
        fdCallbacksChanged();
}
} // namespace kaldra
