// SPDX-License-Identifier: AGPL-3.0-or-later
// The counter of CountingMutexLocks.h: this program's own pthread_mutex_lock,
// which libraries loaded later bind to, counts and then calls glibc's.

#include "CountingMutexLocks.h"

#include <pthread.h>

// glibc's own entry point under its other name, so that calling it does not
// come back here.
__asm__(".symver fernwell_glibc_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
extern "C" int fernwell_glibc_mutex_lock (pthread_mutex_t*);

namespace
{
thread_local bool countingOnThisThread = false;
thread_local long locksOnThisThread = 0;
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (countingOnThisThread)
        ++locksOnThisThread;

    return fernwell_glibc_mutex_lock (mutex);
}

namespace fernwell::test
{
MutexLockCounter::MutexLockCounter() noexcept
{
    locksOnThisThread = 0;
    countingOnThisThread = true;
}

MutexLockCounter::~MutexLockCounter()
{
    countingOnThisThread = false;
}

long MutexLockCounter::count() const noexcept
{
    return locksOnThisThread;
}
} // namespace fernwell::test
