// SPDX-License-Identifier: AGPL-3.0-or-later
// Counts pthread_mutex_lock calls. Linking CountingMutexLocks.cpp into a
// test program (with pthread_mutex_lock exported from it, see
// tests/host/CMakeLists.txt) sends every blocking mutex lock in the process,
// those of the libraries it loads included, through a counter that counts
// only on a thread that has switched it on. Try-locks are not counted: they
// never wait.

#pragma once

namespace fernwell::test
{
/** Counts the blocking mutex locks taken on this thread while it lives. */
class MutexLockCounter
{
public:
    MutexLockCounter() noexcept;
    ~MutexLockCounter();

    long count() const noexcept;

    MutexLockCounter (const MutexLockCounter&) = delete;
    MutexLockCounter& operator= (const MutexLockCounter&) = delete;
};
} // namespace fernwell::test
