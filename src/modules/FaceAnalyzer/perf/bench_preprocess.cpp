// Preprocessing a batch of 8 face crops of 200 x 200 into a 62 x 62 planar input: the
// analyzer's own step against the usual OpenCV path, cv::dnn::blobFromImages with the
// same scaling and no change of colour order.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <vector>

#include "data_processor.hpp"

namespace {

constexpr int kFaces = 8;
constexpr int kFaceSide = 200;
constexpr int kInputSide = 62;

std::vector<cv::Mat> faces() {
    std::vector<cv::Mat> crops;
    for (int i = 0; i < kFaces; ++i) {
        cv::Mat crop(kFaceSide, kFaceSide, CV_8UC3);
        cv::randu(crop, cv::Scalar::all(0), cv::Scalar::all(256));
        crops.push_back(crop);
    }
    return crops;
}

void Preprocess(benchmark::State& state) {
    const std::vector<cv::Mat> crops = faces();
    std::vector<float> input(static_cast<size_t>(kFaces) * 3 * kInputSide * kInputSide);
    fa::DataProcessor processor;
    for (auto _ : state) {
        for (size_t slot = 0; slot < crops.size(); ++slot) {
            processor.preprocess(crops[slot], input.data(), kInputSide, kInputSide, 3, slot);
        }
        benchmark::DoNotOptimize(input.data());
        benchmark::ClobberMemory();
    }
}

void BlobFromImages(benchmark::State& state) {
    const std::vector<cv::Mat> crops = faces();
    cv::Mat blob;
    for (auto _ : state) {
        cv::dnn::blobFromImages(crops, blob, 1.0 / 255.0, cv::Size(kInputSide, kInputSide),
                                cv::Scalar(), false, false, CV_32F);
        benchmark::DoNotOptimize(blob.data);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Preprocess);
BENCHMARK(BlobFromImages);

}  // namespace
