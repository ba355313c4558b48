// SPDX-License-Identifier: AGPL-3.0-or-later
// The counting allocator of CountingAllocator.h. Sanitizer runtimes own the
// allocator, so sanitizer builds leave this file out.

#include "CountingAllocator.h"

#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <new>

// Each allocating entry point adds one to a per-thread tally if that thread is counting, then
// passes the request to glibc's allocator. Freeing goes straight to glibc and leaves the tally
// alone. An AllocationCounter zeroes the tally and switches counting on for its own thread, and
// its destructor switches it off, so work on other threads is not seen.
extern "C"
{
// glibc's own entry points under their other names: calling malloc from the malloc below would
// recurse without end.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
// Constant initial values, so a thread's first allocation needs no set-up code to have run.
thread_local bool countingOnThisThread = false;
thread_local long allocationsOnThisThread = 0;

// Runs before the request is passed on, so a failed allocation counts too, as does a realloc that
// stays in place.
inline void noteAllocation() noexcept
{
    if (countingOnThisThread)
        ++allocationsOnThisThread;
}

void* alignedOrNull (size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}
} // namespace

//==============================================================================
// The replacements. glibc lets a program define these; everything in the
// process, JUCE and the C++ runtime included, then comes through here.
// clang-format off
extern "C"
{
void* malloc (size_t size)                  { noteAllocation(); return __libc_malloc (size); }
void* calloc (size_t count, size_t size)    { noteAllocation(); return __libc_calloc (count, size); }
void* realloc (void* p, size_t size)        { noteAllocation(); return __libc_realloc (p, size); }
void free (void* p)                         { __libc_free (p); }
void* memalign (size_t alignment, size_t size)      { return alignedOrNull (alignment, size); }
void* aligned_alloc (size_t alignment, size_t size) { return alignedOrNull (alignment, size); }

int posix_memalign (void** result, size_t alignment, size_t size)
{
    void* p = alignedOrNull (alignment, size);

    // Failure is reported by the return value, and *result is left untouched.
    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}
}

void* operator new (size_t size)
{
    noteAllocation();

    // malloc (0) may return null, which would look like failure here, so zero bytes become one.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// Counted once, inside the operator new it calls.
void* operator new[] (size_t size)                                    { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept      { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept    { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }

void* operator new (size_t size, std::align_val_t alignment)
{
    // alignedOrNull does the counting; another noteAllocation here would make one aligned new
    // count as two.
    if (void* p = alignedOrNull ((size_t) alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (size_t size, std::align_val_t alignment)        { return operator new (size, alignment); }
// Plain and aligned blocks both come from glibc's heap, so __libc_free takes either and the size
// and alignment go unused.
void operator delete (void* p) noexcept                               { __libc_free (p); }
void operator delete[] (void* p) noexcept                             { __libc_free (p); }
void operator delete (void* p, size_t) noexcept                       { __libc_free (p); }
void operator delete[] (void* p, size_t) noexcept                     { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept             { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept           { __libc_free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept     { __libc_free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept   { __libc_free (p); }

namespace fernwell::test
{
// The tally and switch belong to the thread, not the object, so keep one counter alive per thread:
// a second would zero the first's count.
AllocationCounter::AllocationCounter() noexcept  { allocationsOnThisThread = 0; countingOnThisThread = true; }
AllocationCounter::~AllocationCounter()          { countingOnThisThread = false; }
long AllocationCounter::count() const noexcept   { return allocationsOnThisThread; }
} // namespace fernwell::test
// clang-format on
