// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Interrupt.h"

#include "Problem.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace fernwell::render
{
namespace
{
// Lock-free atomics are safe to touch from a signal handler.
std::atomic<int> signalCount { 0 };
static_assert (std::atomic<int>::is_always_lock_free);

constexpr size_t maxPathBytes = 4096;

/** One thread's pending path. The handler may interrupt any thread, including
    the one rewriting the path, so the path is guarded like a sequence lock:
    the count is odd while the path changes, and the handler uses a copy only
    when the count was even and the same before and after it read. The
    characters are relaxed atomics so that the copy is no data race. */
struct PendingSlot
{
    std::atomic<bool> owned { false };
    std::atomic<unsigned> sequence { 0 };
    std::array<std::atomic<char>, maxPathBytes> path {};
};

static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free
               && std::atomic<char>::is_always_lock_free);

std::array<PendingSlot, (size_t) maxPendingTemporaryFiles> pendingSlots;

void writeSlot (PendingSlot& slot, const char* path, size_t length);

/** The slot a thread writes, held from its first pending file until the
    thread ends, so that a slot only ever has one writer at a time. */
struct ThreadSlot
{
    PendingSlot* slot = nullptr;

    ~ThreadSlot()
    {
        if (slot != nullptr)
        {
            writeSlot (*slot, "", 0);
            slot->owned.store (false);
        }
    }
};

thread_local ThreadSlot threadSlot;

/** The calling thread's slot, claimed on first use; null when all are taken. */
PendingSlot* slotOfThisThread()
{
    for (size_t i = 0; threadSlot.slot == nullptr && i < pendingSlots.size(); ++i)
        if (bool unowned = false; pendingSlots[i].owned.compare_exchange_strong (unowned, true))
            threadSlot.slot = &pendingSlots[i];

    return threadSlot.slot;
}

void writeSlot (PendingSlot& slot, const char* path, size_t length)
{
    const auto start = slot.sequence.load (std::memory_order_relaxed);
    slot.sequence.store (start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    for (size_t i = 0; i < length; ++i)
        slot.path[i].store (path[i], std::memory_order_relaxed);

    slot.path[length].store ('\0', std::memory_order_relaxed);
    slot.sequence.store (start + 2, std::memory_order_release);
}

/** Copies the slot's path into the buffer; false when there is none, or it
    was being rewritten. */
bool readSlot (const PendingSlot& slot, std::array<char, maxPathBytes>& copy) noexcept
{
    const auto before = slot.sequence.load (std::memory_order_acquire);

    if ((before & 1u) != 0)
        return false;

    for (size_t i = 0; i < maxPathBytes; ++i)
        if ((copy[i] = slot.path[i].load (std::memory_order_relaxed)) == '\0')
            break;

    copy.back() = '\0';
    std::atomic_thread_fence (std::memory_order_acquire);
    return slot.sequence.load (std::memory_order_relaxed) == before && copy[0] != '\0';
}

// Posted by the first signal (sem_post is safe in a signal handler), so
// that the watchdog thread wakes.
sem_t firstSignal;

extern "C" void handleInterrupt (int)
{
    if (signalCount.fetch_add (1) == 0)
    {
        ::sem_post (&firstSignal);
        return;
    }

    removePendingTemporaryFiles();
    ::_exit (exitInterrupted);
}

/** A step that does not poll the flag (opening files, setting up a
    processor, or a render that takes long over one block) would keep the
    process running past the promised second; the watchdog ends it then as
    a second signal would. */
void watchForStuckInterrupt()
{
    while (::sem_wait (&firstSignal) != 0)
    {
    }

    std::this_thread::sleep_for (interruptGracePeriod);
    removePendingTemporaryFiles();
    ::_exit (exitInterrupted);
}

/** Keeps a crash from leaving a temporary file behind, then lets the signal
    end the process as it would have. */
extern "C" void handleCrash (int signalNumber)
{
    removePendingTemporaryFiles();
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}

// Room for the crash handler when the crash was a stack overflow.
std::array<char, 64 * 1024> crashStack;
} // namespace

void installInterruptHandlers()
{
    ::sem_init (&firstSignal, 0, 0);
    std::thread (watchForStuckInterrupt).detach();

    struct sigaction action
    {};
    action.sa_handler = handleInterrupt;
    sigemptyset (&action.sa_mask);
    action.sa_flags = 0;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);

    stack_t alternateStack {};
    alternateStack.ss_sp = crashStack.data();
    alternateStack.ss_size = crashStack.size();
    ::sigaltstack (&alternateStack, nullptr);

    struct sigaction crash
    {};
    crash.sa_handler = handleCrash;
    sigemptyset (&crash.sa_mask);
    crash.sa_flags = (int) (SA_ONSTACK | SA_RESETHAND);

    for (const int signalNumber : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        sigaction (signalNumber, &crash, nullptr);
}

bool interruptRequested() noexcept
{
    return signalCount.load() != 0;
}

void setPendingTemporaryFile (const juce::File& file)
{
    auto* slot = slotOfThisThread();

    if (slot == nullptr)
        return;

    const auto path = file.getFullPathName().toStdString();

    // A path too long for the slot is not tracked rather than cut short: a
    // shortened path could name some other file.
    writeSlot (*slot, path.c_str(), path.size() < maxPathBytes ? path.size() : 0);
}

void removePendingTemporaryFiles() noexcept
{
    std::array<char, maxPathBytes> path;

    for (const auto& slot : pendingSlots)
        if (readSlot (slot, path))
            ::unlink (path.data());
}
} // namespace fernwell::render
