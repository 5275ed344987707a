// Where the time of one process() call goes: each step of the detector core timed on its own,
// on the steady 1080p stream, next to the baseline (resize to the working size and grey) of
// the same frames; and each OpenCV call the steps make, at one OpenCV thread and at OpenCV's
// default.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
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
    {"defocus", [](ct::CTDetector& d, const cv::Mat&) { d.detectDefocus(); }},
    {"occlusion", [](ct::CTDetector& d, const cv::Mat&) { d.detectOcclusion(); }},
    {"displacement", [](ct::CTDetector& d, const cv::Mat&) { d.detectDisplacement(); }},
};
constexpr std::size_t STAGE_COUNT = sizeof STAGES / sizeof STAGES[0];

constexpr int STREAM_FRAMES = 48;
constexpr int WARM_UP_FRAMES = 200;

void BM_Stages(benchmark::State& state) {
    useOpenCvThreads(state, static_cast<int>(state.range(0)));
    const std::vector<cv::Mat> frames = makeStream(FULL_HD, STREAM_FRAMES);
    ct::CTDetector detector;
    ct::CTDetector twin;
    std::size_t next = 0;
    for (int i = 0; i < WARM_UP_FRAMES; ++i, next = (next + 1) % frames.size()) {
        detector.process(frames[next]);
        twin.process(frames[next]);
    }
    Baseline baseline;
    Meter baselineMeter;
    Meter stageMeters[STAGE_COUNT];
    double count = 0;
    for (auto _ : state) {
        const cv::Mat& frame = frames[next];
        baselineMeter.measure([&] { baseline.run(frame); });
        ++detector.frameCounter;
        for (std::size_t s = 0; s < STAGE_COUNT; ++s) {
            stageMeters[s].measure([&] { STAGES[s].run(detector, frame); });
        }
        twin.process(frame);
        next = (next + 1) % frames.size();
        ++count;
    }
    // The steps taken one by one must be exactly what process() does.
    if (detector.defocusHistory != twin.defocusHistory ||
        detector.occlusionHistory != twin.occlusionHistory ||
        detector.displacementHistory != twin.displacementHistory) {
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
BENCHMARK(BM_Stages)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The floor: the OpenCV calls that the steps must make, each timed alone on the images of a
// steady 1080p stream, with the detector's own arguments.
void BM_Calls(benchmark::State& state) {
    useOpenCvThreads(state, static_cast<int>(state.range(0)));
    const std::vector<cv::Mat> frames = makeStream(FULL_HD, STREAM_FRAMES);
    ct::CTDetector detector;
    for (int i = 0; i < WARM_UP_FRAMES; ++i) {
        detector.process(frames[static_cast<std::size_t>(i) % frames.size()]);
    }
    const ct::CTDetector& d = detector;
    const cv::Size working = workingSize(FULL_HD);
    cv::Mat small, gray, blurred, equalized, edges, mask, labels, stats, centroids, planes[3];
    std::vector<cv::Point2f> corners, tracked;
    std::vector<cv::Mat> pyramid;
    std::vector<cv::Mat> ownPyramid;
    ct::PyramidBuffers pyramidBuffers;
    std::vector<uchar> status;
    std::vector<float> errors;
    const cv::Size window(d.optflow_window_dimension, d.optflow_window_dimension);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                    d.optflow_num_iterations,
                                    static_cast<double>(d.optflow_epsilon));
    struct Call {
        const char* name;
        std::function<void()> run;
        Meter meter = {};
    };
    std::size_t next = 0;
    std::vector<Call> calls = {
        {"resize", [&] { cv::resize(frames[next], small, working, 0, 0, cv::INTER_LINEAR); }},
        {"split", [&] { cv::split(small, planes); }},
        {"gray", [&] { cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY); }},
        {"blur", [&] { cv::blur(gray, blurred, cv::Size(3, 3)); }},
        {"equalize", [&] { cv::equalizeHist(blurred, equalized); }},
        {"corners",
         [&] {
             cv::goodFeaturesToTrack(equalized, corners, d.max_corners, 1e-7, 5.0, cv::noArray(), 3,
                                     true, 0.04);
         }},
        {"pyramid",
         [&] {
             cv::buildOpticalFlowPyramid(blurred, pyramid, window, d.optflow_pyramid_levels, true,
                                         cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, true);
         }},
        {"own_pyramid",
         [&] {
             ct::buildFlowPyramid(blurred, ownPyramid, d.optflow_window_dimension,
                                  d.optflow_pyramid_levels, pyramidBuffers);
         }},
        {"canny", [&] { cv::Canny(equalized, edges, 200.0, 250.0, 3, true); }},
        {"flow",
         [&] {
             cv::calcOpticalFlowPyrLK(d.olderPyramid, d.previousPyramid, d.olderCorners, tracked,
                                      status, errors, window, d.optflow_pyramid_levels, criteria, 0,
                                      1e-4);
         }},
        {"components",
         [&] {
             mask = blurred > 128;
             cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
         }},
    };
    double count = 0;
    for (auto _ : state) {
        for (Call& call : calls) {
            call.meter.measure(call.run);
        }
        next = (next + 1) % frames.size();
        ++count;
    }
    for (const Call& call : calls) {
        reportPerFrame(state, call.name, call.meter, count);
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_Calls)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
