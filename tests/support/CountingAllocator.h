// SPDX-License-Identifier: AGPL-3.0-or-later
// A replacement for the process's allocator that counts heap allocations.
// Linking CountingAllocator.cpp into a test program sends every malloc,
// calloc, realloc, aligned allocation and operator new in the process (JUCE,
// the C++ runtime and any library the program loads included) through a
// counter, which counts only on a thread that has switched it on.

#pragma once

namespace fernwell::test
{
/** Counts the heap allocations made on this thread while it lives. */
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    long count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};
} // namespace fernwell::test
