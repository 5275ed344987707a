// Cost of one process() call on a steady 1080p stream, through the public interface, and the
// frame rate of many detectors side by side, one per host thread as a host with one detector
// per camera runs them.
//
// Every figure comes with the baseline (resize to the working size and grey) measured in the
// same run, on the same frames, so that the ratios hold on a loaded machine. Processor time
// is that of the whole process, so that OpenCV's worker threads are counted.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "sorva/ctd.hpp"
#include "sorva/testing/allocations.hpp"

namespace {

using namespace ctd_bench;
using sorva::ctd::CameraTamperingDetector;

// Each detector of the one-stream measures is brought to the steady state once per source and
// then carries on where the last measure left it, so the long warm-up is paid once.
struct SteadyStream {
    std::unique_ptr<CameraTamperingDetector> detector;
    std::size_t next = 0;

    const cv::Mat& frame(const std::vector<cv::Mat>& frames) {
        const cv::Mat& f = frames[next];
        next = (next + 1) % frames.size();
        return f;
    }
};

SteadyStream& steadyStream(int source) {
    static SteadyStream streams[2];
    SteadyStream& stream = streams[source];
    if (!stream.detector) {
        const std::vector<cv::Mat>& frames = sourceFrames(source);
        stream.detector = CameraTamperingDetector::create();
        // Results do not depend on the thread count; the default gets there sooner.
        cv::setNumThreads(-1);
        for (int i = 0; i < STEADY_FRAMES; ++i) {
            stream.detector->process(stream.frame(frames));
        }
    }
    return stream;
}

// One frame per iteration: the baseline, then process() on the same frame.
// heap_allocs: operator new calls per frame (OpenCV's image buffers come from its own
// allocator and are not counted).
void BM_Frame(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    const std::vector<cv::Mat>& frames = sourceFrames(source);
    SteadyStream& stream = steadyStream(source);
    useOpenCvThreads(state, static_cast<int>(state.range(1)), source);
    Baseline baseline;
    Meter baselineMeter;
    Meter processMeter;
    double count = 0;
    const std::size_t allocationsBefore = sorva::testing::allocationCount();
    for (auto _ : state) {
        const cv::Mat& frame = stream.frame(frames);
        baselineMeter.measure([&] { baseline.run(frame); });
        processMeter.measure([&] { benchmark::DoNotOptimize(stream.detector->process(frame)); });
        ++count;
    }
    state.counters["heap_allocs"] =
        static_cast<double>(sorva::testing::allocationCount() - allocationsBefore) / count;
    reportPerFrame(state, "baseline", baselineMeter, count);
    reportPerFrame(state, "process", processMeter, count);
    state.counters["cpu_vs_baseline"] = processMeter.cpu / baselineMeter.cpu;
    state.counters["wall_vs_baseline"] = processMeter.wall / baselineMeter.wall;
    cv::setNumThreads(-1);
}

void sourcesAndThreads(benchmark::internal::Benchmark* b) {
    forEachSource(b, {{1}, {0}});
}
BENCHMARK(BM_Frame)
    ->Apply(sourcesAndThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// process() alone and the baseline alone, so that all the processor time of OpenCV's worker
// threads around the calls (their spinning after a parallel call included) lands on what
// caused it: the CPU column is the whole process's time per frame.
void BM_ProcessOnly(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    const std::vector<cv::Mat>& frames = sourceFrames(source);
    SteadyStream& stream = steadyStream(source);
    useOpenCvThreads(state, static_cast<int>(state.range(1)), source);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stream.detector->process(stream.frame(frames)));
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_ProcessOnly)
    ->Apply(sourcesAndThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_BaselineOnly(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    const std::vector<cv::Mat>& frames = sourceFrames(source);
    useOpenCvThreads(state, static_cast<int>(state.range(1)), source);
    Baseline baseline;
    std::size_t next = 0;
    for (auto _ : state) {
        baseline.run(frames[next]);
        next = (next + 1) % frames.size();
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_BaselineOnly)
    ->Apply(sourcesAndThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// What handing work to OpenCV's threads costs in processor time beyond the work itself. With
// more than one OpenCV thread, process() hands its steps out once per frame; this gives three
// jobs of about a millisecond each to cv::parallel_for_ in one call, frame after frame,
// and runs the same jobs one after the other on the caller, each block timed whole so that
// the workers' spinning after a call is counted. extra_cpu_ms: processor time per hand-out
// beyond the serial run, the least by which a frame's processor time at OpenCV's default
// exceeds its time at one thread.
constexpr int JOBS = 3;
constexpr int HAND_OUTS_PER_BLOCK = 20;

struct Job {
    std::vector<float> values = std::vector<float>(280 * 158, 0.5f);
    float run() const {
        float sum = 0.f;
        for (int pass = 0; pass < 12; ++pass) {
            for (const float v : values) {
                sum = sum * 0.999f + v;
            }
        }
        return sum;
    }
};

void BM_HandOut(benchmark::State& state) {
    useOpenCvThreads(state, static_cast<int>(state.range(0)));
    const Job job;
    const auto serialBlock = [&] {
        for (int i = 0; i < HAND_OUTS_PER_BLOCK; ++i) {
            for (int k = 0; k < JOBS; ++k) {
                benchmark::DoNotOptimize(job.run());
            }
        }
    };
    const auto handOutBlock = [&] {
        for (int i = 0; i < HAND_OUTS_PER_BLOCK; ++i) {
            cv::parallel_for_(
                cv::Range(0, JOBS),
                [&](const cv::Range& range) {
                    for (int k = range.start; k < range.end; ++k) {
                        benchmark::DoNotOptimize(job.run());
                    }
                },
                JOBS);
        }
    };
    // Lets the workers park between blocks, so that no block pays for another's spinning.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    Meter serial;
    Meter handedOut;
    double count = 0;
    for (auto _ : state) {
        serial.measure(serialBlock);
        settle();
        handedOut.measure(handOutBlock);
        settle();
        count += HAND_OUTS_PER_BLOCK;
    }
    reportPerFrame(state, "serial", serial, count);
    reportPerFrame(state, "hand_out", handedOut, count);
    state.counters["extra_cpu_ms"] = 1e3 * (handedOut.cpu - serial.cpu) / count;
    cv::setNumThreads(-1);
}
BENCHMARK(BM_HandOut)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// N detectors on N host threads, each on the source's frames from its own place. Each
// iteration lets every thread process FRAMES_PER_ROUND frames. fps: frames per second of all
// streams together; fps_per_stream: the same divided by N; frames_per_cpu_s: frames per
// second of processor time, that is per core kept busy. The detectors are measured past the
// long-term models' start-up, but before their edge histories fill (a warm-up of 10,000
// frames per detector would take minutes here), so the ratios compare like with like while
// the absolute rates are a little above a camera's after its first minutes.
constexpr int FRAMES_PER_ROUND = 24;
constexpr int STREAMS_WARM_UP_FRAMES = 400;

void BM_Streams(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    const int streams = static_cast<int>(state.range(1));
    const std::vector<cv::Mat>& input = sourceFrames(source);
    useOpenCvThreads(state, static_cast<int>(state.range(2)), source);
    std::vector<std::unique_ptr<CameraTamperingDetector>> detectors;
    std::vector<std::size_t> next;
    for (int s = 0; s < streams; ++s) {
        detectors.push_back(CameraTamperingDetector::create());
        next.push_back(static_cast<std::size_t>(s) * 7 % input.size());
    }
    const auto runAll = [&](int frames) {
        std::vector<std::thread> threads;
        for (std::size_t s = 0; s < detectors.size(); ++s) {
            threads.emplace_back([&, s] {
                for (int i = 0; i < frames; ++i) {
                    detectors[s]->process(input[next[s]]);
                    next[s] = (next[s] + 1) % input.size();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    };
    runAll(STREAMS_WARM_UP_FRAMES);
    Meter meter;
    double frames = 0;
    for (auto _ : state) {
        const double w0 = wallSeconds();
        meter.measure([&] { runAll(FRAMES_PER_ROUND); });
        state.SetIterationTime(wallSeconds() - w0);
        frames += static_cast<double>(streams) * FRAMES_PER_ROUND;
    }
    state.counters["fps"] = frames / meter.wall;
    state.counters["fps_per_stream"] = frames / meter.wall / streams;
    state.counters["frames_per_cpu_s"] = frames / meter.cpu;
    cv::setNumThreads(-1);
}

// N = 1, 4, 8 and the cores this process may run on.
void streamCounts(benchmark::internal::Benchmark* b) {
    const int cores = cv::getNumberOfCPUs();
    std::vector<std::vector<int64_t>> args;
    for (const int threads : {1, 0}) {
        for (const int n : {1, 4, 8, cores}) {
            args.push_back({n, threads});
        }
    }
    forEachSource(b, args);
}
BENCHMARK(BM_Streams)
    ->Apply(streamCounts)
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
