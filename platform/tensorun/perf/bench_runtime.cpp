// The cost of the runtime over cv::dnn: the same small CNN, run through an inference
// request and straight through cv::dnn, at batch 1 and 8. Prints runtime / cv::dnn for
// each batch after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "network_support.hpp"

namespace {

using tensorun_test::SmallCnn;

// Both benchmarks take their input from here, so at equal batch they get tensors of the same
// shape: batch 8 gives 8 x 3 x 64 x 64, or 98304 floats. A newly allocated cv::Mat is continuous,
// which is why one memcpy can fill it.
cv::Mat images(size_t batch) {
    const int shape[] = {static_cast<int>(batch), 3, 64, 64};
    cv::Mat m(4, shape, CV_32F);
    const auto values = tensorun_test::randomValues(m.total(), 3, 0.0f, 1.0f);
    std::memcpy(m.data, values.data(), values.size() * sizeof(float));
    return m;
}

void Runtime(benchmark::State& state) {
    const auto batch = static_cast<size_t>(state.range(0));
    SmallCnn net(batch);
    // The dispatcher, plugin and loaded network are temporaries that end with this statement; the
    // request alone lives through the loop.
    Tensorun::InferRequest request = Tensorun::PluginDispatcher({""})
                                         .getPluginByName("CPU")
                                         .loadNetwork(tensorun_test::readNetwork(net.writer))
                                         .createInferRequest();
    const cv::Mat input = images(batch);
    // The input is copied once, before timing starts; 4 is the size of a float, so batch 1 copies
    // 12288 x 4 = 49152 bytes.
    std::memcpy(request.getBlob("data")->buffer().get(), input.data, input.total() * 4);
    for (auto _ : state) {
        request.infer();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch));
}

void CvDnn(benchmark::State& state) {
    const auto batch = static_cast<size_t>(state.range(0));
    SmallCnn net(batch);
    const cv::Mat input = images(batch);
    std::vector<cv::Mat> outputs;
    const std::vector<cv::String> names{"prob"};
    for (auto _ : state) {
        // setInput stays inside the timed loop because CompiledNet::run also sets its inputs
        // before each forward.
        net.direct.setInput(input, "data");
        net.direct.forward(outputs, names);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch));
}

// MinTime and UseRealTime become part of the run's name, and RatioReporter::Finalize looks for
// exactly that text. Change the time or the batches here and the names there must follow, or the
// ratio lines silently vanish.
BENCHMARK(Runtime)->Arg(1)->Arg(8)->MinTime(2.0)->UseRealTime();
BENCHMARK(CvDnn)->Arg(1)->Arg(8)->MinTime(2.0)->UseRealTime();

// Keeps the time of each run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A later run of the same name replaces the earlier time.
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* batch : {"1", "8"}) {
            const auto runtime =
                times_.find(std::string("Runtime/") + batch + "/min_time:2.000/real_time");
            const auto direct =
                times_.find(std::string("CvDnn/") + batch + "/min_time:2.000/real_time");
            // A command-line filter can leave one side out; that batch then prints no ratio.
            if (runtime != times_.end() && direct != times_.end()) {
                std::printf("batch %s: runtime / cv::dnn = %.3f\n", batch,
                            runtime->second / direct->second);
            }
        }
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
