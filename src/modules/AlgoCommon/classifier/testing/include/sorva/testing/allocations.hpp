#pragma once

// Counts the calls of the global operator new in a test program that links the allocation
// counter, so that a test can show what the code under test allocates.

#include <cstddef>

namespace sorva {
namespace testing {

// Calls of operator new so far, from every thread.
size_t allocationCount() noexcept;

// Calls of operator new so far from the calling thread, leaving out those it made while its
// count was paused. Other threads allocate as they are scheduled (a thread pool's workers as
// they start, say); the calling thread's own count is the same for the same code every run.
size_t threadAllocationCount() noexcept;
// Pauses the calling thread's count (true) or resumes it (false); pauses nest.
void pauseThreadCount(bool pause) noexcept;

// Called with the size of every later call of operator new, from the allocating thread,
// before the memory is taken; nullptr stops the calls. An observer that allocates must guard
// itself against being called again from inside.
using AllocationObserver = void (*)(size_t size);
void setAllocationObserver(AllocationObserver observer) noexcept;

// The calls of operator new that f makes on the calling thread while its count runs.
template <class F>
size_t threadAllocationsOf(F&& f) {
    const size_t before = threadAllocationCount();
    f();
    return threadAllocationCount() - before;
}

}  // namespace testing
}  // namespace sorva
