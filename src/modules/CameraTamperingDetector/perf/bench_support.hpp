#pragma once

// What the tampering detector's benchmarks share: the 1080p streams (a generated one, and a
// real clip when one is given), the least any tampering check must do per frame (bring the
// frame to the working size and to grey), and clocks for the time a call takes and the
// processor time the whole process spent on it.
//
// A real clip is given by path in the environment variable CTD_BENCH_CLIP (any video that
// OpenCV decodes, for example a surveillance clip of 768 x 576). Its first CLIP_FRAMES frames
// are cropped to 16:9 about their centre, scaled to 1920 x 1080 and played forwards and
// backwards in turn, so that the stream never jumps. Without it only the generated stream is
// measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>
#include <string>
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

enum Source { GENERATED = 0, CLIP = 1 };

constexpr int GENERATED_FRAMES = 48;
constexpr int CLIP_FRAMES = 60;
// A steady stream, as a camera gives it after its first minutes: past the long-term models'
// start-up (every frame until frame 300, then every fifth) and with the edge history full
// (10,000 counts).
constexpr int STEADY_FRAMES = 10100;

inline const char* clipPath() {
    const char* path = std::getenv("CTD_BENCH_CLIP");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

inline const char* sourceName(int source) {
    return source == CLIP ? "clip" : "generated";
}

// The clip's frames in playing order, without the turning points twice.
inline std::vector<cv::Mat> loadClip(const char* path, cv::Size view) {
    const int backend =
        cv::videoio_registry::hasBackend(cv::CAP_FFMPEG) ? cv::CAP_FFMPEG : cv::CAP_ANY;
    cv::VideoCapture capture(path, backend);
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    while (static_cast<int>(frames.size()) < CLIP_FRAMES && capture.read(frame) && !frame.empty()) {
        // The largest 16:9 window about the centre.
        const int width = std::min(frame.cols, frame.rows * 16 / 9);
        const int height = std::min(frame.rows, width * 9 / 16);
        const cv::Rect window((frame.cols - width) / 2, (frame.rows - height) / 2, width, height);
        cv::Mat scaled;
        cv::resize(frame(window), scaled, view, 0, 0, cv::INTER_LINEAR);
        frames.push_back(scaled);
    }
    if (frames.size() < 2) {
        std::fprintf(stderr, "cannot read a clip of at least two frames from %s\n", path);
        std::exit(1);
    }
    for (std::size_t i = frames.size() - 2; i > 0; --i) {
        frames.push_back(frames[i]);
    }
    return frames;
}

// The frames of a source at 1080p, loaded once per process.
inline const std::vector<cv::Mat>& sourceFrames(int source) {
    static const std::vector<cv::Mat> generated = makeStream(FULL_HD, GENERATED_FRAMES);
    if (source != CLIP) {
        return generated;
    }
    static const std::vector<cv::Mat> clip = loadClip(clipPath(), FULL_HD);
    return clip;
}

// Registers a benchmark's arguments for each source: the generated stream always, the clip
// when one is given. `rest` is the list of the other arguments' sets.
inline void forEachSource(benchmark::internal::Benchmark* b,
                          const std::vector<std::vector<int64_t>>& rest) {
    for (const int source : {GENERATED, CLIP}) {
        if (source == CLIP && clipPath() == nullptr) {
            continue;
        }
        for (std::vector<int64_t> args : rest) {
            args.insert(args.begin(), source);
            b->Args(args);
        }
    }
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
inline void useOpenCvThreads(benchmark::State& state, int argument, int source = GENERATED) {
    cv::setNumThreads(argument == 0 ? -1 : argument);
    state.SetLabel(std::string(sourceName(source)) +
                   (argument == 0 ? ", opencv threads: default" : ", opencv threads: 1"));
}

inline void reportPerFrame(benchmark::State& state, const char* name, const Meter& meter,
                           double frames) {
    state.counters[std::string(name) + "_wall_ms"] = 1e3 * meter.wall / frames;
    state.counters[std::string(name) + "_cpu_ms"] = 1e3 * meter.cpu / frames;
}

}  // namespace ctd_bench
