// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ChildRun.h"

#include "PrivateHome.h"
#include "ProcessProbe.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plughost
{

// Forks and re-executes the running program with its output going into a pipe, then follows it
// until it ends or its time is up. The parent loops over three steps: wait briefly for output,
// drain the pipe, ask whether the child has gone. The child's pid doubles as its process group id,
// which lets one kill reach its helpers too. Arguments and environment are prepared before the
// fork, and the group is searched only after the child has been reaped.
ChildOutcome runSelfInOwnGroup (const juce::StringArray& arguments, const juce::File& home, double timeoutSeconds)
{
    ChildOutcome outcome;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // Made here: the child, forked from a process with threads, only sets them.
    const std::filesystem::path homePath (home.getFullPathName().toStdString());
    std::error_code ignored;
    std::filesystem::create_directories (homePath / ".local" / "share", ignored);
    const auto homeVariables = fernwell::test::privateHomeVariables (homePath);

    std::vector<std::string> argStrings { self.toStdString() };

    for (const auto& argument : arguments)
        argStrings.push_back (argument.toStdString());

    // These pointers refer to the strings in argStrings, which must not grow or change from here
    // until execv.
    std::vector<char*> argv;

    for (auto& argument : argStrings)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    int pipeEnds[2];

    // A failed pipe or fork returns the defaults, with started false and exitCode -1.
    if (pipe (pipeEnds) != 0)
        return outcome;

    const auto pid = fork();

    if (pid < 0)
        return outcome;

    if (pid == 0)
    {
        setpgid (0, 0);
        for (const auto& [name, value] : homeVariables)
            setenv (name.c_str(), value.c_str(), 1);
        dup2 (pipeEnds[1], STDOUT_FILENO);
        dup2 (pipeEnds[1], STDERR_FILENO);
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        execv (argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit (127);
    }

    // Set here as well, so that the group exists before anything looks for it.
    setpgid (pid, pid);
    close (pipeEnds[1]);
    outcome.started = true;
    // Without O_NONBLOCK the drain loop would hang on an empty pipe and the deadline would never
    // be looked at.
    fcntl (pipeEnds[0], F_SETFL, fcntl (pipeEnds[0], F_GETFL) | O_NONBLOCK);

    // A helper process that the child forked keeps the pipe open after the
    // child has gone, so the read ends with the child, not with end-of-file.
    const auto readAvailable = [&] {
        char buffer[4096];

        for (;;)
        {
            const auto n = read (pipeEnds[0], buffer, sizeof (buffer));

            if (n <= 0)
                return;

            std::fwrite (buffer, 1, (size_t) n, stdout);
            std::fflush (stdout);
            outcome.output += juce::String::fromUTF8 (buffer, (int) n);
        }
    };

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
    int status = 0;

    for (;;)
    {
        pollfd descriptor { pipeEnds[0], POLLIN, 0 };
        // Waits at most 100 ms, so a silent child's exit or overrun is still noticed soon.
        poll (&descriptor, 1, 100);
        readAvailable();

        if (waitpid (pid, &status, WNOHANG) == pid)
            break;

        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            outcome.timedOut = true;
            // A negative pid addresses the whole group. The blocking waitpid then collects the
            // status, so signal is normally SIGKILL after a timeout.
            kill (-pid, SIGKILL);
            waitpid (pid, &status, 0);
            break;
        }
    }

    // Picks up what the child wrote between the last drain and its exit.
    readAvailable();
    close (pipeEnds[0]);

    if (WIFEXITED (status))
        outcome.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        outcome.signal = WTERMSIG (status);

    outcome.leftBehind = ProcessProbe::processesInGroup (pid);

    if (! outcome.leftBehind.isEmpty())
        kill (-pid, SIGKILL);

    return outcome;
}

} // namespace plughost
