// Where the time of one process() call goes: each step of the detector core timed on its own,
// on the steady 1080p stream, next to the baseline (resize to the working size and grey) of
// the same frames; and each OpenCV call the steps make, at one OpenCV thread and at OpenCV's
// default.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "ct_detector.hpp"

#include <opencv2/video/tracking.hpp>

namespace {

using namespace ctd_bench;

struct Stage {
    const char* name;
    void (*run)(ct::CTDetector&, const cv::Mat&);
};

// The steps of CTDetector::process on a stream past its first frame.
const Stage STAGES[] = {
    {"shift", [](ct::CTDetector& d, const cv::Mat&) { d.shiftBuffers(); }},
    {"prepare", [](ct::CTDetector& d, const cv::Mat& frame) { d.prepareFrame(frame); }},
    {"edges", [](ct::CTDetector& d, const cv::Mat&) { d.findPreviousEdges(); }},
    {"defocus", [](ct::CTDetector& d, const cv::Mat&) { d.detectDefocus(); }},
    {"occlusion", [](ct::CTDetector& d, const cv::Mat&) { d.detectOcclusion(); }},
    {"displacement", [](ct::CTDetector& d, const cv::Mat&) { d.detectDisplacement(); }},
};
constexpr std::size_t STAGE_COUNT = sizeof STAGES / sizeof STAGES[0];

// A detector brought to the steady state once per source, with a twin that process() keeps
// in step, so that the steps timed one by one can be checked against process().
struct SteadyPair {
    std::unique_ptr<ct::CTDetector> detector;
    std::unique_ptr<ct::CTDetector> twin;
    std::size_t next = 0;
};

SteadyPair& steadyPair(int source) {
    static SteadyPair pairs[2];
    SteadyPair& pair = pairs[source];
    if (!pair.detector) {
        const std::vector<cv::Mat>& frames = sourceFrames(source);
        pair.detector = std::make_unique<ct::CTDetector>();
        pair.twin = std::make_unique<ct::CTDetector>();
        // Results do not depend on the thread count; the default gets there sooner.
        cv::setNumThreads(-1);
        for (int i = 0; i < STEADY_FRAMES; ++i, pair.next = (pair.next + 1) % frames.size()) {
            pair.detector->process(frames[pair.next]);
            pair.twin->process(frames[pair.next]);
        }
    }
    return pair;
}

bool sameHistories(const ct::CTDetector& a, const ct::CTDetector& b) {
    return a.defocusHistory == b.defocusHistory && a.occlusionHistory == b.occlusionHistory &&
           a.displacementHistory == b.displacementHistory && a.edgesHistory == b.edgesHistory;
}

void BM_Stages(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    const std::vector<cv::Mat>& frames = sourceFrames(source);
    SteadyPair& pair = steadyPair(source);
    useOpenCvThreads(state, 1, source);
    ct::CTDetector& detector = *pair.detector;
    Baseline baseline;
    Meter baselineMeter;
    Meter stageMeters[STAGE_COUNT];
    double count = 0;
    for (auto _ : state) {
        const cv::Mat& frame = frames[pair.next];
        baselineMeter.measure([&] { baseline.run(frame); });
        ++detector.frameCounter;
        for (std::size_t s = 0; s < STAGE_COUNT; ++s) {
            stageMeters[s].measure([&] { STAGES[s].run(detector, frame); });
        }
        pair.twin->process(frame);
        pair.next = (pair.next + 1) % frames.size();
        ++count;
    }
    // The steps taken one by one must be exactly what process() does.
    if (!sameHistories(detector, *pair.twin)) {
        state.SkipWithError("the staged steps differ from process()");
    }
    reportPerFrame(state, "baseline", baselineMeter, count);
    Meter total;
    for (std::size_t s = 0; s < STAGE_COUNT; ++s) {
        reportPerFrame(state, STAGES[s].name, stageMeters[s], count);
        state.counters[std::string(STAGES[s].name) + "_cpu_x"] =
            stageMeters[s].cpu / baselineMeter.cpu;
        total.wall += stageMeters[s].wall;
        total.cpu += stageMeters[s].cpu;
    }
    reportPerFrame(state, "total", total, count);
    state.counters["total_cpu_x"] = total.cpu / baselineMeter.cpu;
    state.counters["total_wall_x"] = total.wall / baselineMeter.wall;
    cv::setNumThreads(-1);
}
// At one OpenCV thread only: with more, process() runs the steps side by side in one hand-out,
// which timing them one by one cannot show.
BENCHMARK(BM_Stages)
    ->Apply([](benchmark::internal::Benchmark* b) { forEachSource(b, {{}}); })
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The floor: the OpenCV calls that the steps must make, each timed alone on the images of the
// steady stream, with the detector's own arguments, and process() of the detector on the same
// frame right after them. floor: the sum of the calls; process_vs_floor: process() over it.
// Base frames are tried one by one until one matches, so the floor counts the one call that a
// steady stream makes; the long-term models blend every fifth frame, as they do past start-up.
void BM_Calls(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    const std::vector<cv::Mat>& frames = sourceFrames(source);
    SteadyPair& pair = steadyPair(source);
    useOpenCvThreads(state, static_cast<int>(state.range(1)), source);
    ct::CTDetector& detector = *pair.detector;
    const ct::CTDetector& d = detector;
    const cv::Size working = workingSize(FULL_HD);
    cv::Mat small, gray, blurred, equalizedBlurred, equalizedGray, edges, planes[3];
    cv::Mat fixed[3], delta, mask, labels, stats, centroids;
    std::vector<cv::Point2f> corners, tracked;
    std::vector<cv::Mat> pyramid;
    std::vector<uchar> status;
    std::vector<float> errors;
    const cv::Size window(d.optflow_window_dimension, d.optflow_window_dimension);
    const cv::Size blurSize(d.motion_blur_kernel_size, d.motion_blur_kernel_size);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                    d.optflow_num_iterations,
                                    static_cast<double>(d.optflow_epsilon));
    const double rate = static_cast<double>(d.bm_update_rate);
    struct Call {
        const char* name;
        std::function<void()> run;
        bool inFloor = true;
        Meter meter = {};
    };
    std::int64_t frameIndex = 0;
    const auto track = [&](const std::vector<cv::Mat>& from,
                           const std::vector<cv::Point2f>& points) {
        if (!from.empty() && !points.empty()) {
            cv::calcOpticalFlowPyrLK(from, d.previousPyramid, points, tracked, status, errors,
                                     window, d.optflow_pyramid_levels, criteria, 0, 1e-4);
        }
    };
    const auto blend = [&](int models) {
        for (int i = 0; i < models; ++i) {
            cv::addWeighted(fixed[i % 3], rate, fixed[(i + 1) % 3], -rate, 0, delta);
        }
    };
    std::vector<Call> calls = {
        {"resize", [&] { cv::resize(frames[pair.next], small, working, 0, 0, cv::INTER_LINEAR); }},
        {"split", [&] { cv::split(small, planes); }},
        {"gray", [&] { cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY); }},
        {"blur", [&] { cv::blur(gray, blurred, blurSize); }},
        {"equalize_blurred", [&] { cv::equalizeHist(blurred, equalizedBlurred); }},
        {"corners",
         [&] {
             cv::goodFeaturesToTrack(
                 equalizedBlurred, corners, d.max_corners, static_cast<double>(d.harris_threshold),
                 static_cast<double>(d.harris_min_distance), cv::noArray(), d.harris_sobel_size,
                 true, static_cast<double>(d.harris_sensitivity));
         }},
        {"pyramid",
         [&] {
             cv::buildOpticalFlowPyramid(blurred, pyramid, window, d.optflow_pyramid_levels, true,
                                         cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
         }},
        {"equalize_gray", [&] { cv::equalizeHist(gray, equalizedGray); }},
        {"canny",
         [&] {
             cv::Canny(equalizedGray, edges, static_cast<double>(d.canny_low_threshold),
                       static_cast<double>(d.canny_up_threshold), 3, true);
         }},
        {"flow", [&] { track(d.olderPyramid, d.olderCorners); }},
        {"flow_base_frame",
         [&] {
             if (!d.baseFrames.empty()) {
                 track(d.baseFrames.front().pyramid, d.baseFrames.front().corners);
             }
         }},
        {"block_stddev",
         [&] {
             float global = 0.f;
             float local = 0.f;
             ct::blockStdDev(gray, d.local_stddev_blocks_count, &global, &local);
             benchmark::DoNotOptimize(local);
         }},
        {"add_weighted", [&] { blend(frameIndex % d.long_term_bm_update_frame == 0 ? 6 : 3); }},
        {"count_non_zero", [&] { benchmark::DoNotOptimize(cv::countNonZero(edges)); }},
        {"components",
         [&] {
             mask = blurred > 128;
             cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
         },
         false},
    };
    Meter floor;
    Meter process;
    double count = 0;
    for (auto _ : state) {
        ++frameIndex;
        for (int i = 0; i < 3; ++i) {
            d.previousPlanes[static_cast<std::size_t>(i)].convertTo(fixed[i], CV_16S, 128);
        }
        for (Call& call : calls) {
            const Meter before = call.meter;
            call.meter.measure(call.run);
            if (call.inFloor) {
                floor.wall += call.meter.wall - before.wall;
                floor.cpu += call.meter.cpu - before.cpu;
            }
        }
        const cv::Mat& frame = frames[pair.next];
        process.measure([&] { benchmark::DoNotOptimize(detector.process(frame)); });
        pair.twin->process(frame);
        pair.next = (pair.next + 1) % frames.size();
        ++count;
    }
    for (const Call& call : calls) {
        reportPerFrame(state, call.name, call.meter, count);
    }
    reportPerFrame(state, "floor", floor, count);
    reportPerFrame(state, "process", process, count);
    state.counters["process_vs_floor_cpu"] = process.cpu / floor.cpu;
    state.counters["process_vs_floor_wall"] = process.wall / floor.wall;
    cv::setNumThreads(-1);
}
BENCHMARK(BM_Calls)
    ->Apply([](benchmark::internal::Benchmark* b) {
        forEachSource(b, {{1}, {0}});
    })
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
