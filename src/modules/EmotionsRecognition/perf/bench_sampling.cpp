// Sampling one full-HD camera frame into a 64 x 64 planar network input: the module's
// direct nearest-neighbour sampling against the usual OpenCV path (resize, split, convert).

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "sorva/ac/classifier/sampling.hpp"
#include "sorva/ac/ocv.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSide = 64;

cv::Mat frame() {
    cv::Mat image(kHeight, kWidth, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

void DirectSampling(benchmark::State& state) {
    cv::Mat image = frame();
    const sorva::ac::ImageView view =
        sorva::ac::ocv::toImageView(sorva::ac::ImageFormat::BGR_8, image);
    std::vector<float> input(3 * kSide * kSide);
    for (auto _ : state) {
        sorva::ac::classifier::samplePlanar(view, sorva::ac::classifier::PixelScale::Byte,
                                            input.data(), kSide, kSide);
        benchmark::DoNotOptimize(input.data());
        benchmark::ClobberMemory();
    }
}

void ResizeSplitConvert(benchmark::State& state) {
    cv::Mat image = frame();
    std::vector<float> input(3 * kSide * kSide);
    // The planes of the same input, as matrix headers.
    std::vector<cv::Mat> planes;
    for (int p = 0; p < 3; ++p) {
        planes.emplace_back(kSide, kSide, CV_32F, input.data() + p * kSide * kSide);
    }
    cv::Mat resized;
    std::vector<cv::Mat> channels;
    for (auto _ : state) {
        cv::resize(image, resized, cv::Size(kSide, kSide), 0, 0, cv::INTER_NEAREST);
        cv::split(resized, channels);
        for (int p = 0; p < 3; ++p) {
            channels[static_cast<size_t>(p)].convertTo(planes[static_cast<size_t>(p)], CV_32F);
        }
        benchmark::DoNotOptimize(input.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(DirectSampling);
BENCHMARK(ResizeSplitConvert);

}  // namespace
