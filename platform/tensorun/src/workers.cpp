#include "workers.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <opencv2/core/utility.hpp>

namespace Tensorun {
namespace detail {
namespace {

// A fixed set of threads over one queue. cv::dnn parallelises each inference itself, so a
// few threads are enough to keep several requests in flight.
class Workers {
  public:
    Workers() {
        const unsigned count = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
        for (unsigned i = 0; i < count; ++i) {
            std::thread([this] { serve(); }).detach();
        }
    }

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
    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !tasks_.empty(); });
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
};

Workers& workers() {
    // Never destroyed: its detached threads wait on it until the process ends. An inference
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
    workers().post(std::move(task));
}

}  // namespace detail
}  // namespace Tensorun
