#pragma once

// What the tampering detector's benchmarks share: a steady 1080p stream, the least any
// tampering check must do per frame (bring the frame to the working size and to grey), and
// clocks for the time a call takes and the processor time the whole process spent on it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "synthetic_scene.hpp"

namespace ctd_bench {

constexpr int WORKING_WIDTH = 280;
const cv::Size FULL_HD(1920, 1080);

// A textured view that drifts back and forth by a few pixels, as a camera on a mast does, so
// that the tracker always has flow to measure and the stream never ends. `phase` starts each
// stream of a many-stream run at its own place.
inline std::vector<cv::Mat> makeStream(cv::Size view, int frameCount, int phase = 0) {
    const cv::Mat texture = ctd_scene::makeTexture(view + cv::Size(32, 32), 7);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < frameCount; ++i) {
        const int k = (i + phase) % frameCount;
        const int shift = k < frameCount / 2 ? k / 2 : (frameCount - k) / 2;
        frames.push_back(ctd_scene::viewAt(texture, view, cv::Point(4 + shift, 4)).clone());
    }
    return frames;
}

inline cv::Size workingSize(cv::Size frame) {
    int height = static_cast<int>(
        std::rint(static_cast<double>(frame.height) * WORKING_WIDTH / frame.width));
    height += height % 2;
    return cv::Size(WORKING_WIDTH, height);
}

// The usual OpenCV path that every figure is compared with.
struct Baseline {
    void run(const cv::Mat& frame) {
        cv::resize(frame, small, workingSize(frame.size()), 0, 0, cv::INTER_LINEAR);
        cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(gray.data);
    }
    cv::Mat small;
    cv::Mat gray;
};

// Processor time of every thread of the process, OpenCV's workers included.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wall and processor time summed over the calls it measures.
struct Meter {
    template <typename F>
    void measure(F&& f) {
        const double w0 = wallSeconds();
        const double c0 = processCpuSeconds();
        f();
        cpu += processCpuSeconds() - c0;
        wall += wallSeconds() - w0;
    }
    double wall = 0.0;
    double cpu = 0.0;
};

// Argument 0 selects OpenCV's default thread count, any other value that count.
inline void useOpenCvThreads(benchmark::State& state, int argument) {
    cv::setNumThreads(argument == 0 ? -1 : argument);
    state.SetLabel(argument == 0 ? "opencv threads: default" : "opencv threads: 1");
}

inline void reportPerFrame(benchmark::State& state, const char* name, const Meter& meter,
                           double frames) {
    state.counters[std::string(name) + "_wall_ms"] = 1e3 * meter.wall / frames;
    state.counters[std::string(name) + "_cpu_ms"] = 1e3 * meter.cpu / frames;
}

}  // namespace ctd_bench
