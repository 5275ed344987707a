// Plates per second: one synchronous decoding at a time against the asynchronous ring kept
// full, on the test network (16 x 4 input) and on a plate-sized one (96 x 24), whose
// plates are resized on the way in. Process CPU time counts the runtime's worker threads
// as well.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "plate_network.hpp"
#include "sorva/lpr.hpp"

namespace {

constexpr size_t kPlatesPerIteration = 64;

struct Bench {
    explicit Bench(int64_t width)
        : files([&] {
              plate_testing::PlateNetwork shape;
              const size_t w = static_cast<size_t>(width);
              shape.data_dims = {1, 3, w / 4, w};
              return shape;
          }()) {
        for (size_t i = 0; i < 8; ++i) {
            images.push_back(plate_testing::plateImage({i, (i + 3) % 10, (i + 5) % 10, i}, 2));
        }
    }

    const plate_testing::PlateFiles files;
    const std::unique_ptr<sorva::lpr::LicensePlateDecoder> decoder =
        sorva::lpr::LicensePlateDecoder::create(files.model, files.weights, files.dictionary,
                                                sorva::lpr::BackendType::CPU);
    std::vector<cv::Mat> images;
};

void BM_DecodeSync(benchmark::State& state) {
    Bench bench(state.range(0));
    for (auto _ : state) {
        for (size_t i = 0; i < kPlatesPerIteration; ++i) {
            benchmark::DoNotOptimize(bench.decoder->decodeSync(bench.images[i % 8]));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPlatesPerIteration));
}

void BM_Ring(benchmark::State& state) {
    Bench bench(state.range(1));
    const size_t slots = static_cast<size_t>(state.range(0));
    bench.decoder->setRequestCount(slots);
    for (auto _ : state) {
        size_t pending = 0;
        for (size_t i = 0; i < kPlatesPerIteration; ++i) {
            if (pending == slots) {
                benchmark::DoNotOptimize(bench.decoder->fetchResult());
                --pending;
            }
            bench.decoder->submit(bench.images[i % 8]);
            ++pending;
        }
        for (; pending > 0; --pending) {
            benchmark::DoNotOptimize(bench.decoder->fetchResult());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPlatesPerIteration));
}

BENCHMARK(BM_DecodeSync)
    ->ArgName("width")
    ->Arg(16)
    ->Arg(96)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ring)
    ->ArgNames({"slots", "width"})
    ->ArgsProduct({{1, 2, 4, 8}, {16, 96}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
