#pragma once

// Counts every allocation of the test program, the libraries it loads included (they bind
// operator new to the program's). Include it in exactly one source file of a program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace sorva {
namespace testing {
inline std::atomic<size_t> allocations{0};
}  // namespace testing
}  // namespace sorva

// Kept out of line: inlined, the compiler takes free() on the result of operator new for a
// mismatch.
[[gnu::noinline]] void* operator new(size_t size) {
    ++sorva::testing::allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Libraries ask for temporary buffers without exceptions: those are counted too, and must
// come from the same heap that operator delete returns them to.
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++sorva::testing::allocations;
    return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
