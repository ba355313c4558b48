// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FileAccessWatch.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fernwell::fuzz
{
namespace
{
// Checked without the lock, so a file call outside a watch costs one atomic load and never waits
// on seenLock.
std::atomic<bool> watching { false };
std::mutex seenLock;
std::vector<FileAccess> seen;

// Guards against recording our own bookkeeping (the vector may allocate, and
// nothing below opens files, but a future change might).
thread_local bool recording = false;

// Runs before the real call, so an attempt that then fails is recorded too.
void record (const char* function, int dirFd, const char* path, bool writes)
{
    if (! watching.load() || recording || path == nullptr)
        return;

    recording = true;
    std::string full (path);

    // A path relative to a real descriptor cannot be resolved as text, so it keeps its ".." parts
    // behind a marker: descriptor 7 with "a/b" gives "<relative to descriptor 7>/a/b". An absolute
    // path ignores dirFd.
    if (! full.empty() && full.front() != '/' && dirFd != AT_FDCWD)
        full = "<relative to descriptor " + std::to_string (dirFd) + ">/" + full; // never inside the folder
    else
        full = normalisePath (full);

    {
        // Taken once the path is built, so threads wait on each other only for the append.
        const std::scoped_lock lock (seenLock);
        seen.push_back ({ function, full, writes });
    }

    recording = false;
}

bool openFlagsWrite (int flags) noexcept
{
    // O_RDONLY has no bit of its own, so the test looks for the others. O_CREAT counts even with
    // read-only access, because it can leave a new file behind.
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

template <typename Function>
Function real (const char* name)
{
    auto* symbol = ::dlsym (RTLD_NEXT, name);

    if (symbol == nullptr)
    {
        std::fprintf (stderr, "FileAccessWatch: no %s in the C library\n", name);
        std::abort();
    }

    return reinterpret_cast<Function> (symbol);
}

mode_t modeFrom (int flags, va_list args)
{
    // Without these flag bits the caller need not pass a mode, and reading a missing variadic
    // argument is undefined, so 0 is used.
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (args, int) : 0;
}
} // namespace

// Splits on "/" and rebuilds from a stack of names: "/a/./b//../c" pushes a and b, pops b, pushes
// c and gives "/a/c". The file need not exist.
std::string normalisePath (const std::string& path)
{
    std::string absolute = path;

    if (absolute.empty() || absolute.front() != '/')
    {
        char cwd[4096];
        // If getcwd fails the path is taken from the root, so "x" becomes "/x".
        absolute = std::string (::getcwd (cwd, sizeof (cwd)) != nullptr ? cwd : "") + "/" + absolute;
    }

    std::vector<std::string> parts;
    size_t start = 0;

    // At start == size the last part is empty and is skipped, so "/a/" and "/a" give the same
    // result.
    while (start <= absolute.size())
    {
        auto end = absolute.find ('/', start);

        if (end == std::string::npos)
            end = absolute.size();

        const auto part = absolute.substr (start, end - start);

        if (part == "..")
        {
            // A ".." at the root stays at the root, as POSIX resolves it.
            if (! parts.empty())
                parts.pop_back();
        }
        else if (! part.empty() && part != ".")
        {
            parts.push_back (part);
        }

        start = end + 1;
    }

    std::string result;

    for (const auto& part : parts)
        result += "/" + part;

    return result.empty() ? "/" : result;
}

void startFileWatch()
{
    {
        // Cleared before watching is set, so no entry of the new watch is lost.
        const std::scoped_lock lock (seenLock);
        seen.clear();
    }

    watching = true;
}

std::vector<FileAccess> stopFileWatch()
{
    // Switched off before the lock is taken, so new calls stop recording while the list is handed
    // over.
    watching = false;
    const std::scoped_lock lock (seenLock);
    // Moves the entries out and leaves seen empty.
    return std::exchange (seen, {});
}
} // namespace fernwell::fuzz

//==============================================================================
// The stand-ins. Each records, then calls the C library's own function.
using fernwell::fuzz::record;

// C linkage gives these the unmangled names that callers link against.
extern "C"
{
// Declared only in fortified builds; JUCE reaches it when compiled with
// _FORTIFY_SOURCE.
int __open_2 (const char* path, int flags);

int open (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const auto mode = fernwell::fuzz::modeFrom (flags, args);
    va_end (args);
    record ("open", AT_FDCWD, path, fernwell::fuzz::openFlagsWrite (flags));
    // Looked up on the first call and kept; initialising a local static is thread-safe.
    static const auto fn = fernwell::fuzz::real<int (*) (const char*, int, ...)> ("open");
    // The real call comes last, so errno reaches the caller as the C library set it. An unneeded
    // mode is ignored.
    return fn (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const auto mode = fernwell::fuzz::modeFrom (flags, args);
    va_end (args);
    record ("open64", AT_FDCWD, path, fernwell::fuzz::openFlagsWrite (flags));
    static const auto fn = fernwell::fuzz::real<int (*) (const char*, int, ...)> ("open64");
    return fn (path, flags, mode);
}

int openat (int dirFd, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const auto mode = fernwell::fuzz::modeFrom (flags, args);
    va_end (args);
    record ("openat", dirFd, path, fernwell::fuzz::openFlagsWrite (flags));
    static const auto fn = fernwell::fuzz::real<int (*) (int, const char*, int, ...)> ("openat");
    return fn (dirFd, path, flags, mode);
}

// Takes no mode, so there are no variadic arguments to read.
int __open_2 (const char* path, int flags)
{
    record ("__open_2", AT_FDCWD, path, fernwell::fuzz::openFlagsWrite (flags));
    static const auto fn = fernwell::fuzz::real<int (*) (const char*, int)> ("__open_2");
    return fn (path, flags);
}

int creat (const char* path, mode_t mode)
{
    // creat opens for writing, creating or truncating, so it has no flags to test.
    record ("creat", AT_FDCWD, path, true);
    static const auto fn = fernwell::fuzz::real<int (*) (const char*, mode_t)> ("creat");
    return fn (path, mode);
}

int mkdir (const char* path, mode_t mode) noexcept
{
    record ("mkdir", AT_FDCWD, path, true);
    static const auto fn = fernwell::fuzz::real<int (*) (const char*, mode_t)> ("mkdir");
    return fn (path, mode);
}

// One call leaves two entries, since both the old and the new name change.
int rename (const char* from, const char* to) noexcept
{
    record ("rename (from)", AT_FDCWD, from, true);
    record ("rename (to)", AT_FDCWD, to, true);
    static const auto fn = fernwell::fuzz::real<int (*) (const char*, const char*)> ("rename");
    return fn (from, to);
}

int renameat (int fromDir, const char* from, int toDir, const char* to) noexcept
{
    // Each path goes with its own descriptor.
    record ("renameat (from)", fromDir, from, true);
    record ("renameat (to)", toDir, to, true);
    static const auto fn = fernwell::fuzz::real<int (*) (int, const char*, int, const char*)> ("renameat");
    return fn (fromDir, from, toDir, to);
}

int unlink (const char* path) noexcept
{
    record ("unlink", AT_FDCWD, path, true);
    static const auto fn = fernwell::fuzz::real<int (*) (const char*)> ("unlink");
    return fn (path);
}

int unlinkat (int dirFd, const char* path, int flags) noexcept
{
    // Deletes whatever the flags say; AT_REMOVEDIR only selects a directory.
    record ("unlinkat", dirFd, path, true);
    static const auto fn = fernwell::fuzz::real<int (*) (int, const char*, int)> ("unlinkat");
    return fn (dirFd, path, flags);
}

int rmdir (const char* path) noexcept
{
    record ("rmdir", AT_FDCWD, path, true);
    static const auto fn = fernwell::fuzz::real<int (*) (const char*)> ("rmdir");
    return fn (path);
}

int remove (const char* path) noexcept
{
    record ("remove", AT_FDCWD, path, true);
    static const auto fn = fernwell::fuzz::real<int (*) (const char*)> ("remove");
    return fn (path);
}

int truncate (const char* path, off_t length) noexcept
{
    record ("truncate", AT_FDCWD, path, true);
    static const auto fn = fernwell::fuzz::real<int (*) (const char*, off_t)> ("truncate");
    return fn (path, length);
}

int chmod (const char* path, mode_t mode) noexcept
{
    record ("chmod", AT_FDCWD, path, true);
    static const auto fn = fernwell::fuzz::real<int (*) (const char*, mode_t)> ("chmod");
    return fn (path, mode);
}

int symlink (const char* target, const char* linkPath) noexcept
{
    // Only the link is created; target is just text stored in it, so it is not recorded.
    record ("symlink", AT_FDCWD, linkPath, true);
    static const auto fn = fernwell::fuzz::real<int (*) (const char*, const char*)> ("symlink");
    return fn (target, linkPath);
}
} // extern "C"
