#pragma once

// What a module allocates beyond its inference. The runtime's inference allocates as the
// engine and its thread pool see fit: the pool's workers as they start and as they take
// work, the calling thread by whatever share of the work it takes. Around the inference, on
// the calling thread, a module's own code allocates the same for the same code every run.

#include <cstddef>

#include "sorva/testing/allocations.hpp"
#include "tensorun/testing.hpp"

namespace sorva {
namespace testing {

// The calls of operator new that f makes on the calling thread outside the runtime's
// inference calls. The program must link the allocation counter.
template <class F>
size_t allocationsBeyondInference(F&& f) {
    struct Bracket {
        Bracket() {
            Tensorun::Testing::setInferenceObserver(
                [](bool entering) { pauseThreadCount(entering); });
        }
        ~Bracket() { Tensorun::Testing::setInferenceObserver(nullptr); }
        Bracket(const Bracket&) = delete;
        Bracket& operator=(const Bracket&) = delete;
    } bracket;
    return threadAllocationsOf(f);
}

}  // namespace testing
}  // namespace sorva
