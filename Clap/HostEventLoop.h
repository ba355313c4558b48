// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <clap/ext/timer-support.h>
#include <juce_events/juce_events.h>
#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include "abi/extensions.h"

#include <memory>
#include <vector>

/** Runs JUCE's message loop for every instance in the process, on the model
    of JUCE's own VST3 wrapper on Linux.

    Until an instance whose host offers timer-support or posix-fd-support is
    attached, JUCE's plug-in message thread runs the loop on a thread of its
    own. The first such instance makes the host's main thread JUCE's message
    thread: every file descriptor JUCE watches (its message queue, the X
    connection, the web view's pipes) is registered with that host's
    posix-fd-support, and each attached instance's timer (timer-support)
    dispatches whatever is pending, which is all a host with timers only
    gives. When the last attached instance goes, JUCE's own thread takes over
    again. All of it on the host's main thread.
*/
namespace fernwell::clap
{
class HostEventLoop : private juce::LinuxEventLoopInternal::Listener
{
public:
    HostEventLoop();
    ~HostEventLoop() override;

    /** Whether the host gives enough to drive the loop. */
    static bool canDrive (const clap_host_timer_support_t* timers, const clap_host_posix_fd_support_t* fds) noexcept;

    /** Attaches an instance; does nothing unless canDrive. Main thread. */
    void attach (const clap_plugin_t* plugin, const clap_host_t* host,
                 const clap_host_timer_support_t* timers, const clap_host_posix_fd_support_t* fds);
    void detach (const clap_plugin_t* plugin);

    /** Whether the calling thread is the one running JUCE's messages. */
    static bool isMessageThread() noexcept;

    void onFd (int fd);
    void onTimer (const clap_plugin_t* plugin, clap_id timerId);

    /** How often an attached instance's timer fires, in milliseconds. */
    static constexpr uint32_t timerPeriodMs = 10;

private:
    struct Attached
    {
        const clap_plugin_t* plugin;
        const clap_host_t* host;
        const clap_host_timer_support_t* timers;
        const clap_host_posix_fd_support_t* fds;
        clap_id timerId;
    };

    void fdCallbacksChanged() override;
    void registerFds();
    void unregisterFds();
    static void dispatchPending();

    // JUCE's plug-in message thread, shared with every other user of it in
    // the binary; it stops while a host drives the loop.
    struct OwnThread;
    std::unique_ptr<OwnThread> ownThread;

    std::vector<Attached> attached;
    std::vector<int> registeredFds; // with attached.front()'s host
    bool hostDrives = false;

    JUCE_DECLARE_NON_COPYABLE (HostEventLoop)
};
} // namespace fernwell::clap
