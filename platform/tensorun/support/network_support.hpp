#pragma once

#include <filesystem>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>

#include "tensorun/tensorun.hpp"
#include "tensorun/writer.hpp"

namespace tensorun_test {

// A directory of its own for one test, removed afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::vector<float> randomValues(size_t count, unsigned seed, float low = -1.0f, float high = 1.0f);

// A network read from the writer's description and weights, in memory.
Tensorun::CNNNetwork readNetwork(const Tensorun::NetworkWriter& writer);

// The small CNN of the tests and the benchmark: two convolutions with ReLU and pooling, a
// fully connected layer and a softmax over 10 classes, on 3 x 64 x 64 images. Written
// through the runtime's writer, and built layer by layer directly on cv::dnn with the same
// weights.
struct SmallCnn {
    explicit SmallCnn(size_t batch, Tensorun::Precision precision = Tensorun::Precision::FP32);
    Tensorun::NetworkWriter writer;
    cv::dnn::Net direct;  // 32-bit float weights, rounded to half first for 16-bit networks
};

// Runs net on input (N x 3 x 64 x 64) and returns the output "prob".
cv::Mat runDirect(cv::dnn::Net& net, const cv::Mat& input);

// The largest absolute difference between floats a and b of count values.
float maxDifference(const float* a, const float* b, size_t count);

}  // namespace tensorun_test
