#pragma once

#include <functional>

namespace Tensorun {
namespace detail {

// Runs task on one of the runtime's worker threads.
void runOnWorker(std::function<void()> task);

}  // namespace detail
}  // namespace Tensorun
