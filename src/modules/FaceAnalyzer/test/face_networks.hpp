#pragma once

// Networks for the analyzer's tests, written with the runtime's network writer: each
// output is a known function of one probe pixel of the input, so that a test can tell
// from a result which bytes of which face reached which slot.
//
//   age_conv3       channel 0 at the probe            (age / 100)
//   prob            channels 1 and 2 at the probe     (gender scores)
//   headpose_prob   0 and channel 2 at the probe      (head-pose score)

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "sorva/agr.hpp"
#include "sorva/testing/classifier.hpp"
#include "tensorun/writer.hpp"

namespace agr_test {

// The input is wider than high, so that a swapped width and height shows.
constexpr size_t kHeight = 6;
constexpr size_t kWidth = 8;
constexpr int kProbeY = 2;
constexpr int kProbeX = 5;

struct NetworkShape {
    size_t batch = 1;
    std::string input = "input";
    size_t channels = 3;
    bool age = true;
    bool prob = true;
    bool headpose = true;
    // "prob" as a constant of one slot, which does not grow with the batch.
    bool fixed_prob = false;
    // An output that the analyzer does not read.
    bool extra = false;
};

// The default shape changed by change.
template <class Change>
NetworkShape shaped(Change change) {
    NetworkShape shape;
    change(shape);
    return shape;
}

// A full-kernel convolution whose output o is channel picks[o] at the probe (none: 0).
inline void probeConvolution(Tensorun::NetworkWriter& writer, const std::string& name,
                             const std::string& input, size_t channels,
                             const std::vector<int>& picks) {
    Tensorun::NetworkWriter::Convolution conv;
    conv.output_channels = picks.size();
    conv.kernel = {{kHeight, kWidth}};
    std::vector<float> weights(picks.size() * channels * kHeight * kWidth, 0.0f);
    for (size_t o = 0; o < picks.size(); ++o) {
        if (picks[o] >= 0 && static_cast<size_t>(picks[o]) < channels) {
            const size_t c = static_cast<size_t>(picks[o]);
            weights[((o * channels + c) * kHeight + kProbeY) * kWidth + kProbeX] = 1.0f;
        }
    }
    writer.convolution(name, input, conv, weights);
}

inline Tensorun::NetworkWriter faceNetwork(const NetworkShape& shape = {}) {
    Tensorun::NetworkWriter writer("faces", shape.batch);
    writer.addInput(shape.input, {shape.batch, shape.channels, kHeight, kWidth});
    if (shape.age) {
        probeConvolution(writer, "age_conv3", shape.input, shape.channels, {0});
        writer.addOutput("age_conv3");
    }
    if (shape.fixed_prob) {
        writer.constant("prob", {1, 2, 1, 1}, {0.0f, 1.0f});
        writer.addOutput("prob");
    } else if (shape.prob) {
        probeConvolution(writer, "prob", shape.input, shape.channels, {1, 2});
        writer.addOutput("prob");
    }
    if (shape.headpose) {
        probeConvolution(writer, "headpose_prob", shape.input, shape.channels, {-1, 2});
        writer.addOutput("headpose_prob");
    }
    if (shape.extra) {
        probeConvolution(writer, "landmarks", shape.input, shape.channels, {0, 1, 2, 0});
        writer.addOutput("landmarks");
    }
    return writer;
}

// Network files in a temporary directory.
class NetworkFiles {
  public:
    explicit NetworkFiles(const NetworkShape& shape = {}) { write(shape); }

    void write(const NetworkShape& shape) { faceNetwork(shape).save(model(), weights()); }

    sorva::agr::FaceAnalyzer::Parameters parameters(int32_t backend, size_t batch) const {
        return {weights().string(), model().string(), backend, batch};
    }

    std::filesystem::path model() const { return tree_.path() / "faces.xml"; }
    std::filesystem::path weights() const { return tree_.path() / "faces.bin"; }

  private:
    sorva::testing::TempTree tree_;
};

// A face of the network's input size whose every pixel holds the bytes b0, b1, b2.
inline cv::Mat uniformFace(uint8_t b0, uint8_t b1, uint8_t b2) {
    return cv::Mat(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC3,
                   cv::Scalar(b0, b1, b2));
}

// What the analysis makes of a byte: byte / 255 in double, as float.
inline float unit(uint8_t byte) {
    return static_cast<float>(byte / 255.0);
}

}  // namespace agr_test
