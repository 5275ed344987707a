#include "sorva/testing/allocations.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> allocations{0};
std::atomic<sorva::testing::AllocationObserver> observer{nullptr};
// Plain thread-local integers: constant-initialised, so that touching them never allocates.
thread_local size_t thread_allocations = 0;
thread_local size_t thread_pauses = 0;

void count(size_t size) {
    ++allocations;
    if (thread_pauses == 0) {
        ++thread_allocations;
    }
    if (const auto observe = observer.load(std::memory_order_relaxed)) {
        observe(size);
    }
}
}  // namespace

// Kept out of line: inlined, the compiler takes free() on the result of operator new for a
// mismatch.
[[gnu::noinline]] void* operator new(size_t size) {
    count(size);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Libraries ask for temporary buffers without exceptions (OpenCV's layers do): those are
// counted too, and must come from the heap that operator delete returns them to.
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
    count(size);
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

namespace sorva {
namespace testing {

size_t allocationCount() noexcept {
    return allocations.load();
}

size_t threadAllocationCount() noexcept {
    return thread_allocations;
}

void pauseThreadCount(bool pause) noexcept {
    if (pause) {
        ++thread_pauses;
    } else if (thread_pauses > 0) {
        --thread_pauses;
    }
}

void setAllocationObserver(AllocationObserver observe) noexcept {
    observer.store(observe);
}

}  // namespace testing
}  // namespace sorva
