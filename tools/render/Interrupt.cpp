#include "Interrupt.h"

#include "Problem.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace fernwell::render
{
namespace
{
// Lock-free atomics are safe to touch from a signal handler.
std::atomic<int> signalCount { 0 };
static_assert (std::atomic<int>::is_always_lock_free);

// The signal handler may only read plain memory, so the path lives in a
// fixed buffer; the flag says whether the buffer holds a complete path.
std::array<char, 4096> pendingPath {};
std::atomic<bool> pendingPathValid { false };
static_assert (std::atomic<bool>::is_always_lock_free);

extern "C" void handleInterrupt (int)
{
    if (signalCount.fetch_add (1) == 0)
        return;

    if (pendingPathValid.load())
        ::unlink (pendingPath.data());

    ::_exit (exitInterrupted);
}
} // namespace

void installInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = handleInterrupt;
    sigemptyset (&action.sa_mask);
    action.sa_flags = 0;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

bool interruptRequested() noexcept
{
    return signalCount.load() != 0;
}

void setPendingTemporaryFile (const juce::File& file)
{
    pendingPathValid.store (false);

    const auto path = file.getFullPathName().toStdString();

    if (path.empty() || path.size() >= pendingPath.size())
        return;

    std::memcpy (pendingPath.data(), path.c_str(), path.size() + 1);
    pendingPathValid.store (true);
}
} // namespace fernwell::render
