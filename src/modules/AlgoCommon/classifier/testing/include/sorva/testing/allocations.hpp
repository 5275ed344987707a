#pragma once

// Counts the calls of the global operator new in a test program that links the allocation
// counter, so that a test can show what the code under test allocates.

#include <cstddef>

namespace sorva {
namespace testing {

// Calls of operator new so far, from every thread.
size_t allocationCount() noexcept;

// The calls of operator new that f makes.
template <class F>
size_t allocationsOf(F&& f) {
    const size_t before = allocationCount();
    f();
    return allocationCount() - before;
}

}  // namespace testing
}  // namespace sorva
