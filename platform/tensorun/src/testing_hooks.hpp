#pragma once

// The runtime's side of the test hooks (tensorun/testing.hpp).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "tensorun/status.hpp"

namespace Tensorun {
namespace detail {

// Journal recording is off until a test clears the journal, so that hosts pay nothing:
// the detail text is only built while recording.
bool journaling() noexcept;
void recordEntry(const char* event, std::string detail);
template <class Detail>
void record(const char* event, Detail&& detail) {
    if (journaling()) {
        recordEntry(event, detail());
    }
}

// Raises the Failure injected for operation, if any. Costs one atomic load while no fault
// is pending.
void injectedFault(const char* operation);

// Brackets one inference call for the observer of Testing::setInferenceObserver. Costs one
// atomic load while no observer is set.
class InferenceScope {
  public:
    InferenceScope() noexcept;
    ~InferenceScope();
    InferenceScope(const InferenceScope&) = delete;
    InferenceScope& operator=(const InferenceScope&) = delete;

  private:
    void (*observer_)(bool entering);
};

// The gate: a ticket for a starting asynchronous request while completions are held. A
// ticket belongs to one hold; once that hold ends, its number may be handed out again.
struct GateTicket {
    size_t hold;
    size_t number;
};
std::optional<GateTicket> gateTicket();
// Completes now, or when ticket is released.
void gateArrive(const GateTicket& ticket, std::function<void()> complete);
// Gives back the ticket of a start that failed, so that the next start gets its number.
void gateReturn(const GateTicket& ticket) noexcept;

}  // namespace detail
}  // namespace Tensorun
