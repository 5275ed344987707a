/*
 * Lets tests observe and steer the runtime through one shared, mutex-guarded Hooks record. Runtime
 * code reports journal entries, asks whether an injected fault is due, and passes asynchronous
 * completions through a gate; the Testing functions read the journal, queue faults and open or
 * close the gate. Atomics beside the record let the journal, fault and observer checks skip the
 * mutex while those hooks are idle. While completions are held, a start takes a ticket, the
 * computed result arrives with it, and whichever of arrival and release comes second runs the
 * completion.
 */
#include "tensorun/testing.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "guard.hpp"
#include "testing_hooks.hpp"

namespace Tensorun {
namespace detail {
namespace {

struct PendingFault {
    Failure failure;
    size_t passes;  // calls that go through before it
};

struct Hooks {
    std::mutex mutex;
    std::vector<Testing::JournalEntry> journal;
    // One queue per operation name. Only the front fault is looked at, so a later fault starts
    // counting its passes once the one before it has been thrown.
    std::map<std::string, std::deque<PendingFault>> faults;
    bool holding = false;
    size_t hold = 0;  // counts holds and releases of all: tickets of an ended hold go at once
    // The next number to hand out, which is also the count reported by asyncTicketCount.
    size_t tickets = 0;
    std::map<size_t, std::function<void()>> waiting;  // computed, not yet released
    std::map<size_t, bool> released;                  // released before computed
};

std::atomic<bool> recording{false};
// Faults queued over all operations. It changes only under Hooks::mutex, so that it agrees with
// the queues, but is read without the mutex.
std::atomic<size_t> pending_faults{0};
std::atomic<Testing::InferenceObserver> inference_observer{nullptr};

Hooks& hooks() {
    static Hooks* instance = new Hooks;  // never destroyed: worker threads may outlive main
    return *instance;
}

}  // namespace

bool journaling() noexcept {
    return recording.load(std::memory_order_relaxed);
}

void recordEntry(const char* event, std::string detail) {
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.journal.push_back({event, std::move(detail)});
}

void injectedFault(const char* operation) {
    if (pending_faults.load(std::memory_order_acquire) == 0) {
        return;
    }
    Hooks& h = hooks();
    std::unique_lock<std::mutex> lock(h.mutex);
    const auto it = h.faults.find(operation);
    if (it == h.faults.end() || it->second.empty()) {
        return;
    }
    PendingFault& next = it->second.front();
    // With passes = 2 the first two calls return here, leaving 1 and then 0, and the third call
    // throws.
    if (next.passes > 0) {
        --next.passes;
        return;
    }
    // The failure is moved out first because next refers into the deque and dangles after
    // pop_front.
    Failure f = std::move(next.failure);
    it->second.pop_front();
    pending_faults.fetch_sub(1, std::memory_order_acq_rel);
    lock.unlock();
    throw f;
}

// The observer is loaded once and kept, so the leaving call goes to the function that got the
// entering call even if the observer is replaced in between. Both calls run in noexcept functions,
// so an observer that throws ends the process.
InferenceScope::InferenceScope() noexcept
    : observer_(inference_observer.load(std::memory_order_acquire)) {
    if (observer_ != nullptr) {
        observer_(true);
    }
}

InferenceScope::~InferenceScope() {
    if (observer_ != nullptr) {
        observer_(false);
    }
}

std::optional<GateTicket> gateTicket() {
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.holding) {
        return std::nullopt;
    }
    return GateTicket{h.hold, h.tickets++};
}

void gateArrive(const GateTicket& ticket, std::function<void()> complete) {
    Hooks& h = hooks();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        // The hold is compared first on purpose: a ticket of an ended hold must not erase a
        // release meant for the same number in the current hold. If this ticket was released
        // before, erase returns 1, and the completion runs below.
        if (ticket.hold == h.hold && h.released.erase(ticket.number) == 0) {
            h.waiting[ticket.number] = std::move(complete);
            return;
        }
    }
    // Runs without the mutex, since a completion that records an entry or starts another request
    // would lock it again and deadlock.
    complete();
}

void gateReturn(const GateTicket& ticket) noexcept {
    Hooks& h = hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    // A later ticket of another thread's start keeps its number; this one then stays unused.
    if (ticket.hold == h.hold && ticket.number + 1 == h.tickets) {
        --h.tickets;
    }
}

// Ends the current hold: its tickets are released, those already computed complete now
// and the others as soon as they are.
void endHold(Hooks& h, bool hold_again) {
    std::map<size_t, std::function<void()>> waiting;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        ++h.hold;
        h.holding = hold_again;
        // A new hold numbers from 0 again, while a final release keeps the count so that a test
        // can still read it.
        h.tickets = hold_again ? 0 : h.tickets;
        h.released.clear();
        // Taking the map out under the lock lets the completions run below without it, in ticket
        // order.
        waiting.swap(h.waiting);
    }
    for (auto& w : waiting) {
        w.second();
    }
}

// The first matching type decides, so a type derived from another in this list has to be tested
// before its base. A type matching none of them becomes GENERAL_ERROR.
StatusCode statusOf(const std::logic_error& error) noexcept {
    const std::logic_error* e = &error;
    if (dynamic_cast<const NotImplemented*>(e))
        return NOT_IMPLEMENTED;
    if (dynamic_cast<const NetworkNotLoaded*>(e))
        return NETWORK_NOT_LOADED;
    if (dynamic_cast<const ParameterMismatch*>(e))
        return PARAMETER_MISMATCH;
    if (dynamic_cast<const NotFound*>(e))
        return NOT_FOUND;
    if (dynamic_cast<const OutOfBounds*>(e))
        return OUT_OF_BOUNDS;
    if (dynamic_cast<const Unexpected*>(e))
        return UNEXPECTED;
    if (dynamic_cast<const RequestBusy*>(e))
        return REQUEST_BUSY;
    if (dynamic_cast<const ResultNotReady*>(e))
        return RESULT_NOT_READY;
    if (dynamic_cast<const NotAllocated*>(e))
        return NOT_ALLOCATED;
    if (dynamic_cast<const InferNotStarted*>(e))
        return INFER_NOT_STARTED;
    if (dynamic_cast<const NetworkNotRead*>(e))
        return NETWORK_NOT_READ;
    return GENERAL_ERROR;
}

}  // namespace detail

namespace Testing {

std::vector<JournalEntry> journal() {
    detail::Hooks& h = detail::hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.journal;
}

// Also switches recording on, so a test calls this before the actions whose entries it wants to
// read.
void clearJournal() {
    detail::Hooks& h = detail::hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.journal.clear();
    detail::recording.store(true, std::memory_order_relaxed);
}

void injectFault(const std::string& operation, StatusCode status, const std::string& text) {
    injectFault(operation, status, text, 0);
}

void injectFault(const std::string& operation, StatusCode status, const std::string& text,
                 size_t passes) {
    detail::Hooks& h = detail::hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.faults[operation].push_back({{status, text}, passes});
    detail::pending_faults.fetch_add(1, std::memory_order_acq_rel);
}

void clearFaults() {
    detail::Hooks& h = detail::hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.faults.clear();
    detail::pending_faults.store(0, std::memory_order_release);
}

void setInferenceObserver(InferenceObserver observer) {
    detail::inference_observer.store(observer, std::memory_order_release);
}

void holdAsyncCompletions() {
    detail::endHold(detail::hooks(), true);
}

void releaseAsync(size_t ticket) {
    detail::Hooks& h = detail::hooks();
    std::function<void()> complete;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        const auto it = h.waiting.find(ticket);
        if (it == h.waiting.end()) {
            // The result is not computed yet, or the ticket not even handed out. The mark makes
            // gateArrive complete at once, and it lasts until the hold ends.
            h.released[ticket] = true;
            return;
        }
        complete = std::move(it->second);
        h.waiting.erase(it);
    }
    complete();
}

void releaseAllAsync() {
    detail::endHold(detail::hooks(), false);
}

size_t asyncTicketCount() {
    detail::Hooks& h = detail::hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.tickets;
}

}  // namespace Testing
}  // namespace Tensorun
