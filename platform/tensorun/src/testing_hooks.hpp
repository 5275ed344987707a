#pragma once

// The runtime's side of the test hooks (tensorun/testing.hpp).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "tensorun/status.hpp"

namespace Tensorun {
namespace detail {

void record(const std::string& event, const std::string& detail);
// Raises the Failure injected for operation, if any.
void injectedFault(const char* operation);

// The gate: a ticket for a starting asynchronous request while completions are held.
std::optional<size_t> gateTicket();
// Completes now, or when ticket is released.
void gateArrive(size_t ticket, std::function<void()> complete);

}  // namespace detail
}  // namespace Tensorun
