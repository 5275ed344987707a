// Cost of one process() call on a steady stream, against the least any tampering check must
// do per frame: bring the frame to the working size and to grey.
//
// Counters: vs_baseline is the process time over the baseline time on the same frames;
// heap_allocs is the number of operator new calls per frame (OpenCV's own buffers come from
// its allocator and are not counted).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "sorva/ctd.hpp"
#include "synthetic_scene.hpp"

namespace {

std::atomic<long> heapAllocations{0};

constexpr int STREAM_FRAMES = 48;
constexpr int WORKING_WIDTH = 280;

// A textured view that drifts back and forth by a few pixels, as a camera on a mast does, so
// that the tracker always has flow to measure and the stream never ends.
std::vector<cv::Mat> makeStream(cv::Size view) {
    const cv::Mat texture = ctd_scene::makeTexture(view + cv::Size(32, 32), 7);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < STREAM_FRAMES; ++i) {
        const int shift = i < STREAM_FRAMES / 2 ? i / 2 : (STREAM_FRAMES - i) / 2;
        frames.push_back(ctd_scene::viewAt(texture, view, cv::Point(4 + shift, 4)).clone());
    }
    return frames;
}

cv::Size workingSize(cv::Size frame) {
    int height = static_cast<int>(
        std::rint(static_cast<double>(frame.height) * WORKING_WIDTH / frame.width));
    height += height % 2;
    return cv::Size(WORKING_WIDTH, height);
}

void baseline(const cv::Mat& frame, cv::Size working, cv::Mat& small, cv::Mat& gray) {
    cv::resize(frame, small, working, 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
}

double baselineSeconds(const std::vector<cv::Mat>& frames, int rounds) {
    const cv::Size working = workingSize(frames.front().size());
    cv::Mat small;
    cv::Mat gray;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const cv::Mat& frame : frames) {
            baseline(frame, working, small, gray);
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / (rounds * static_cast<double>(frames.size()));
}

void BM_Baseline(benchmark::State& state) {
    const std::vector<cv::Mat> frames =
        makeStream(cv::Size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    const cv::Size working = workingSize(frames.front().size());
    cv::Mat small;
    cv::Mat gray;
    std::size_t next = 0;
    for (auto _ : state) {
        baseline(frames[next], working, small, gray);
        benchmark::DoNotOptimize(gray.data);
        next = (next + 1) % frames.size();
    }
}

void BM_Process(benchmark::State& state) {
    const std::vector<cv::Mat> frames =
        makeStream(cv::Size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    const auto detector = sorva::ctd::CameraTamperingDetector::create();
    // Past the start-up of every detector (the background models' delay, the edge median),
    // so that what is measured is the steady stream.
    for (int i = 0; i < 4; ++i) {
        for (const cv::Mat& frame : frames) {
            detector->process(frame);
        }
    }
    std::size_t next = 0;
    long frameCount = 0;
    const long allocationsBefore = heapAllocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(detector->process(frames[next]));
        next = (next + 1) % frames.size();
        ++frameCount;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const long allocations = heapAllocations.load() - allocationsBefore;
    state.counters["heap_allocs"] =
        static_cast<double>(allocations) / static_cast<double>(std::max(frameCount, 1L));
    state.counters["vs_baseline"] = elapsed.count() /
                                    static_cast<double>(std::max(frameCount, 1L)) /
                                    baselineSeconds(frames, 20);
}

BENCHMARK(BM_Process)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMillisecond);

}  // namespace

// Counting replacements of the global allocation functions; the compiler cannot see that the
// pair below matches and would warn about free() on memory from operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
