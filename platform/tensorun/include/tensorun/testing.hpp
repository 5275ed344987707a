#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tensorun/export.hpp"
#include "tensorun/status.hpp"

// Hooks for tests: what the runtime was asked to do, failures on demand, and control over
// when asynchronous requests complete. Process-wide and thread-safe.
namespace Tensorun {
namespace Testing {

// One call the runtime carried out. Events and their details:
//   "plugin"    device name ("CPU")
//   "config"    "<device> <key>=<value>" for every key applied
//   "extension" "<device> <extension name>"
//   "library"   the file loaded for an extension
//   "load"      "<device> batch=<n> precision=<FP32|FP16> dynamic_batch=<YES|NO>"
//   "batch"     "network <n>" (CNNNetwork::setBatchSize) or "request <n>"
//   "infer"     "<device> sync|async|plugin batch=<n>"
//   "target"    "<device> <target>", once per compiled network at its first run: what its
//               layers ran on, CPU, OPENCL or OPENCL_FP16 (several joined by "+")
struct JournalEntry {
    std::string event;
    std::string detail;
};

TENSORUN_API std::vector<JournalEntry> journal();
// Clears the journal and starts recording: nothing is recorded before the first call, so
// that hosts pay nothing for the journal.
TENSORUN_API void clearJournal();

// The next call of operation returns status with text (the raising wrappers raise it).
// Several faults for one operation are used in order. Operations: "readNetwork",
// "readWeights", "setWeights", "isParseSuccess", "getNetwork", "setBatchSize", "addOutput",
// "getPlugin", "setConfig", "addExtension", "loadNetwork", "loadExtension",
// "createInferRequest", "setBlob", "getBlob", "setBatch", "infer", "startAsync", "wait",
// "pluginInfer"; and two steps inside an asynchronous start: "handOver", its hand-over to
// the worker threads (the start returns the status), and "startThread", the start of each
// worker thread while the runtime builds them at its first asynchronous start.
TENSORUN_API void injectFault(const std::string& operation, StatusCode status,
                              const std::string& text);
// The same, but the fault lets passes calls of operation go through first: thread k of the
// workers fails to start with passes k.
TENSORUN_API void injectFault(const std::string& operation, StatusCode status,
                              const std::string& text, size_t passes);
TENSORUN_API void clearFaults();

// Called on the thread that runs an inference, as it enters (true) and as it leaves (false)
// each inference call: a request's synchronous run, an asynchronous start's run on a worker
// thread and a plugin's inference, failed ones included. A test brackets with it what the
// runtime and the engine do inside, apart from what its own code does around them; nullptr
// stops the calls. Calls that are already inside keep the observer they entered with.
using InferenceObserver = void (*)(bool entering);
TENSORUN_API void setInferenceObserver(InferenceObserver observer);

// The asynchronous gate. While held, every request started asynchronously gets a ticket
// (0, 1, 2, ... in start order) and, once computed, does not complete until its ticket is
// released; its wait reports RESULT_NOT_READY until then. Holding again starts the
// tickets at 0 and releases every ticket of the earlier hold.
TENSORUN_API void holdAsyncCompletions();
TENSORUN_API void releaseAsync(size_t ticket);
// Releases every ticket and stops holding.
TENSORUN_API void releaseAllAsync();
// Tickets handed out since holdAsyncCompletions.
TENSORUN_API size_t asyncTicketCount();

}  // namespace Testing
}  // namespace Tensorun
