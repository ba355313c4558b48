// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ProcessProbe.h"

#include <ctime>
#include <unistd.h>

namespace plughost::ProcessProbe
{

// Searches the status text for the VmRSS line and reads the number after its colon;
// getLargeIntValue stops at the unit, so "VmRSS:   51200 kB" gives 51200. Without such a line the
// result is -1.
juce::int64 residentKiB()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}

// Takes the text from the first slash of each maps line, as the address, permission, offset,
// device and inode columns before the path hold none. Anonymous memory and entries such as [heap]
// have no slash and are skipped, and a library mapped in several segments is listed once.
juce::StringArray mappedFiles()
{
    juce::StringArray files;

    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
    {
        const auto slash = line.indexOfChar ('/');

        if (slash >= 0)
            files.addIfNotAlreadyThere (line.substring (slash).trim());
    }

    return files;
}

namespace
{
struct ProcessEntry
{
    pid_t pid;
    juce::String commandLine;
};

juce::Array<ProcessEntry> processesIn (pid_t group)
{
    juce::Array<ProcessEntry> found;
    const auto ownPid = getpid();

    // A process may end while /proc is being walked. Its stat then loads as an empty string, which
    // yields fewer than three fields, and the entry is dropped.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();

        if (! name.containsOnly ("0123456789"))
            continue;

        const auto pid = (pid_t) name.getIntValue();

        if (pid == ownPid)
            continue;

        // The command name in /proc/PID/stat is in parentheses and may hold
        // spaces, so the fields are counted from the closing parenthesis.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

        // After ")": state, ppid, pgrp, ...
        if (fields.size() < 3 || fields[0] == "Z" || fields[2].getIntValue() != (int) group)
            continue;

        juce::MemoryBlock rawCommandLine;
        entry.getFile().getChildFile ("cmdline").loadFileAsData (rawCommandLine);
        // The arguments are separated by zero bytes.
        for (size_t i = 0; i < rawCommandLine.getSize(); ++i)
            if (rawCommandLine[i] == 0)
                rawCommandLine[i] = ' ';

        // The zero byte after the last argument has become a trailing space by now, which trim
        // removes.
        found.add ({ pid, rawCommandLine.toString().trim() });
    }

    return found;
}
} // namespace

juce::StringArray processesInGroup (pid_t group)
{
    juce::StringArray lines;

    for (const auto& process : processesIn (group))
        lines.add (juce::String (process.pid) + " " + process.commandLine);

    return lines;
}

juce::StringArray otherProcessesInGroup()
{
    return processesInGroup (getpgrp());
}

juce::StringArray openFileDescriptors()
{
    juce::StringArray targets;

    // readlink itself: a pipe's or socket's target is no path juce::File takes.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFiles | juce::File::findDirectories))
    {
        // readlink writes no terminator and cuts a longer target off at 511 bytes, so the returned
        // length says where the string ends.
        char target[512] {};
        const auto length = readlink (entry.getFile().getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        // A failed readlink still adds an entry, so that the size of the list stays the number of
        // descriptors seen.
        targets.add (length > 0 ? juce::String::fromUTF8 (target, (int) length) : juce::String ("?"));
    }

    return targets;
}

int numThreads()
{
    int count = 0;

    // The kernel keeps one directory per thread under task, so counting directories counts
    // threads.
    for ([[maybe_unused]] const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        ++count;

    return count;
}

double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    // Whole seconds and nanoseconds are joined: 2 s and 500000000 ns give 2.5.
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

} // namespace plughost::ProcessProbe
