#include "workers.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
        }
        ready_.notify_one();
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
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace

void runOnWorker(std::function<void()> task) {
    // Never destroyed: its detached threads wait on it until the process ends.
    static Workers* workers = new Workers;
    workers->post(std::move(task));
}

}  // namespace detail
}  // namespace Tensorun
