// SPDX-License-Identifier: AGPL-3.0-or-later
// What ends the renderer's process: a signal while a step runs that never
// looks at the interrupt flag, and a crash. Each case runs in a child process
// of its own, since both end the process that meets them; the temporary file
// the child had pending must be gone either way.

#include <gtest/gtest.h>

#include "Interrupt.h"
#include "TemporarySibling.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace fernwell::render;

namespace
{
juce::File scratchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("fernwell-interrupt-test", "", false);
    folder.createDirectory();
    return folder;
}

/** Runs the body in a forked child and gives its wait status, or nothing
    when the child was still running after half a minute (it is then killed). */
std::optional<int> statusOfChild (const std::function<void()>& body)
{
    const pid_t pid = ::fork();

    if (pid == 0)
    {
        body();
        ::_exit (0);
    }

    for (int i = 0; i < 300; ++i)
    {
        int status = 0;

        if (::waitpid (pid, &status, WNOHANG) == pid)
            return status;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    return std::nullopt;
}
} // namespace

TEST (InterruptProcess, ASignalThatNoStepLooksAtStillEndsTheProcessAsInterrupted)
{
    const auto folder = scratchFolder();
    const auto pending = folder.getChildFile (".out.wav.part-1");
    ASSERT_TRUE (pending.replaceWithText ("half a file"));

    const auto status = statusOfChild ([&] {
        installInterruptHandlers();
        setPendingTemporaryFile (pending);
        ::raise (SIGTERM);

        for (;;) // a step that never polls
            ::pause();
    });

    ASSERT_TRUE (status.has_value()) << "the process was still running after the signal";
    EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 130) << "wait status " << *status;
    EXPECT_FALSE (pending.exists());
    folder.deleteRecursively();
}

TEST (InterruptProcess, ACrashRemovesThePendingFileAndEndsAsTheCrashWould)
{
    for (const int crash : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
    {
        SCOPED_TRACE (::strsignal (crash));
        const auto folder = scratchFolder();
        const auto pending = folder.getChildFile (".out.wav.part-1");
        ASSERT_TRUE (pending.replaceWithText ("half a file"));

        const auto status = statusOfChild ([&] {
            installInterruptHandlers();
            setPendingTemporaryFile (pending);
            ::raise (crash);
        });

        ASSERT_TRUE (status.has_value());
        EXPECT_TRUE (WIFSIGNALED (*status) && WTERMSIG (*status) == crash) << "wait status " << *status;
        EXPECT_FALSE (pending.exists());
        folder.deleteRecursively();
    }
}

TEST (TemporarySiblingFiles, StaleOnesOfTheSameOutputGoWhileALivingWritersStays)
{
    // Process IDs beyond the largest the kernel hands out name no process.
    const auto folder = scratchFolder();
    const auto target = folder.getChildFile ("out.wav");
    const auto stale = folder.getChildFile (".out.wav.part-99999999");
    const auto staleSecond = folder.getChildFile (".out.wav.part-99999998 (2)");
    const auto living = folder.getChildFile (".out.wav.part-" + juce::String ((int) ::getppid()));
    const auto otherOutput = folder.getChildFile (".other.wav.part-99999999");
    const auto notOurs = folder.getChildFile (".out.wav.part-backup");

    for (const auto& file : { stale, staleSecond, living, otherOutput, notOurs })
        ASSERT_TRUE (file.replaceWithText ("x"));

    {
        const TemporarySibling temporary (target);
        EXPECT_EQ (temporary.getTemporaryFile().getParentDirectory(), folder);
    }

    EXPECT_FALSE (stale.exists());
    EXPECT_FALSE (staleSecond.exists());
    EXPECT_TRUE (living.exists());
    EXPECT_TRUE (otherOutput.exists());
    EXPECT_TRUE (notOurs.exists());
    folder.deleteRecursively();
}
