#include "workers.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "testing_hooks.hpp"

namespace Tensorun {
namespace detail {
namespace {

// A fixed set of threads over one queue. cv::dnn parallelises each inference itself, so a
// few threads are enough to keep several requests in flight.
class Workers {
  public:
    // Starts all its threads or none: when one cannot be started, those already running
    // are stopped and joined before the failure leaves, for they would wait on this
    // object's memory after it is freed.
    Workers() {
        const unsigned count = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
        threads_.reserve(count);
        try {
            for (unsigned i = 0; i < count; ++i) {
                injectedFault("startThread");
                threads_.emplace_back([this] { serve(); });
            }
        } catch (...) {
            stop();
            throw;
        }
    }

    ~Workers() { stop(); }

    void post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
            ++unfinished_;
        }
        ready_.notify_one();
    }

    // Returns once every task posted so far has run and released what it held.
    void drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return unfinished_ == 0; });
    }

  private:
    // Lets the threads run out of work and joins them.
    void stop() noexcept {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty()) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            // The task's captures (a request, its compiled net) go before it counts as
            // finished, so that nothing of it outlives a drain.
            task = nullptr;
            std::lock_guard<std::mutex> lock(mutex_);
            if (--unfinished_ == 0) {
                idle_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    size_t unfinished_ = 0;  // queued or running
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

Workers& workers() {
    // Never destroyed: its threads wait on it until the process ends. An inference
    // still running when the process exits would use the runtime's and OpenCV's statics while
    // they are destroyed, so exit first waits for it. What was built before the first
    // asynchronous start (the layer registry, the compiled nets) is destroyed only after this
    // handler has run.
    // OpenCV builds some of its statics lazily, on first use, and the first use may come
    // inside an asynchronous inference, after the handler: such a static would be destroyed
    // before the handler waits. Its thread pool is one that every inference uses; asking for
    // the thread count builds it here, before the handler.
    static Workers* const instance = [] {
        Workers* created = new Workers;
        cv::getNumThreads();
        std::atexit([] { workers().drain(); });
        return created;
    }();
    return *instance;
}

}  // namespace

void runOnWorker(std::function<void()> task) {
    injectedFault("handOver");
    workers().post(std::move(task));
}

}  // namespace detail
}  // namespace Tensorun
