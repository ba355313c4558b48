// SPDX-License-Identifier: AGPL-3.0-or-later
// JUCE's plug-in message thread opens the X display, so it needs JUCE's
// declarations of its X11 layer.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "HostEventLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <algorithm>

namespace fernwell::clap
{
struct HostEventLoop::OwnThread
{
    juce::SharedResourcePointer<juce::detail::MessageThread> thread;
};

HostEventLoop::HostEventLoop()
    : ownThread (std::make_unique<OwnThread>())
{
    juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
}

HostEventLoop::~HostEventLoop()
{
    jassert (attached.empty());
    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
}

bool HostEventLoop::canDrive (const clap_host_timer_support_t* timers, const clap_host_posix_fd_support_t* fds) noexcept
{
    const bool timersUsable = timers != nullptr && timers->register_timer != nullptr && timers->unregister_timer != nullptr;
    const bool fdsUsable = fds != nullptr && fds->register_fd != nullptr && fds->unregister_fd != nullptr;
    return timersUsable || fdsUsable;
}

bool HostEventLoop::isMessageThread() noexcept
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

void HostEventLoop::attach (const clap_plugin_t* plugin, const clap_host_t* host,
                            const clap_host_timer_support_t* timers, const clap_host_posix_fd_support_t* fds)
{
    if (! canDrive (timers, fds))
        return;

    if (timers != nullptr && (timers->register_timer == nullptr || timers->unregister_timer == nullptr))
        timers = nullptr;

    if (fds != nullptr && (fds->register_fd == nullptr || fds->unregister_fd == nullptr))
        fds = nullptr;

    if (! hostDrives)
    {
        // JUCE's own thread hands over: from here on the host's main thread
        // runs every message, timer and window event.
        if (ownThread->thread->isRunning())
            ownThread->thread->stop();

        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        hostDrives = true;
    }

    Attached entry { plugin, host, timers, fds, CLAP_INVALID_ID };

    if (timers != nullptr && ! timers->register_timer (host, timerPeriodMs, &entry.timerId))
        entry.timerId = CLAP_INVALID_ID;

    unregisterFds();
    attached.push_back (entry);
    registerFds();
}

void HostEventLoop::detach (const clap_plugin_t* plugin)
{
    const auto it = std::find_if (attached.begin(), attached.end(), [plugin] (const Attached& a) { return a.plugin == plugin; });

    if (it == attached.end())
        return;

    unregisterFds();

    if (it->timers != nullptr && it->timerId != CLAP_INVALID_ID)
        it->timers->unregister_timer (it->host, it->timerId);

    attached.erase (it);
    registerFds();

    if (attached.empty() && hostDrives)
    {
        // Whatever the remaining instances (or the last one's teardown) post
        // is run by JUCE's own thread again.
        hostDrives = false;
        if (! ownThread->thread->isRunning())
            ownThread->thread->start();
    }
}

void HostEventLoop::onFd (int fd)
{
    if (! hostDrives)
        return;

    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void HostEventLoop::onTimer (const clap_plugin_t* plugin, clap_id timerId)
{
    const auto it = std::find_if (attached.begin(), attached.end(), [plugin] (const Attached& a) { return a.plugin == plugin; });

    if (it == attached.end() || it->timerId != timerId)
        return;

    dispatchPending();
}

void HostEventLoop::dispatchPending()
{
    // Polls every watched descriptor without waiting and runs what is ready,
    // the queued messages among it.
    for (int i = 0; i < 256; ++i)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            return;
}

void HostEventLoop::fdCallbacksChanged()
{
    // JUCE tells of a change on the thread that made it; the host may be
    // called on its main thread only, which is ours while it drives.
    if (! hostDrives || ! isMessageThread())
        return;

    unregisterFds();
    registerFds();
}

void HostEventLoop::registerFds()
{
    if (attached.empty() || attached.front().fds == nullptr)
        return;

    const auto& front = attached.front();

    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (front.fds->register_fd (front.host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            registeredFds.push_back (fd);
}

void HostEventLoop::unregisterFds()
{
    if (! attached.empty() && attached.front().fds != nullptr)
        for (const int fd : registeredFds)
            attached.front().fds->unregister_fd (attached.front().host, fd);

    registeredFds.clear();
}
} // namespace fernwell::clap
