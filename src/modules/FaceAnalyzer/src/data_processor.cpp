/*
 * Turns face crops into float planes of a batch tensor, and the raw outputs of one slot into an
 * age and a gender. Both directions address the batch by slot number, so the caller must read a
 * face back from the slot it was written to. The one piece of state that preprocessing changes is
 * the resize buffer, so two threads must not preprocess with the same object at once.
 */
#include "data_processor.hpp"

#include <array>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace fa {

namespace {

// byte / 255 in double precision, then rounded to float: a table gives the same values
// without a division per value.
constexpr std::array<float, 256> unitTable() {
    std::array<float, 256> table{};
    for (size_t b = 0; b < table.size(); ++b) {
        table[b] = static_cast<float>(static_cast<double>(b) / 255.0);
    }
    return table;
}

// Filled at compile time; byte 51, for example, maps to 0.2f and byte 255 to exactly 1.
constexpr std::array<float, 256> kUnit = unitTable();

bool isEmpty(const cv::Mat& image) {
    return image.data == nullptr || image.empty() || image.dims == 0;
}

}  // namespace

DataProcessor::DataProcessor() : headPoseThreshold(0.6f) {}

void DataProcessor::preprocess(const cv::Mat& image, float* input, size_t width, size_t height,
                               size_t channels, size_t slot) {
    if (isEmpty(image)) {
        throw std::runtime_error("Image is empty");
    }
    // Each pixel is read as three consecutive bytes.
    if (image.dims != 2 || image.type() != CV_8UC3) {
        throw std::runtime_error("Image must be an 8-bit matrix with 3 channels");
    }
    const cv::Size size(static_cast<int>(width), static_cast<int>(height));
    const cv::Mat* source = &image;
    if (image.size() != size) {
        cv::resize(image, resized_, size, 0, 0, cv::INTER_LINEAR);
        source = &resized_;
    }
    const size_t plane = width * height;
    // With 3 channels of 62 x 62, a plane is 3844 values and slot 1 starts at value 11532.
    // channels must not exceed 3, since channel c is byte c of a three-byte pixel.
    float* const first = input + slot * channels * plane;
    for (size_t c = 0; c < channels; ++c) {
        float* out = first + c * plane;
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* row = source->ptr<uint8_t>(static_cast<int>(y)) + c;
            for (size_t x = 0; x < width; ++x) {
                out[x] = kUnit[row[3 * x]];
            }
            out += width;
        }
    }
}

sorva::agr::FaceAnalyzer::Result DataProcessor::postprocess(const float* age, const float* prob,
                                                            const float* headpose,
                                                            size_t slot) const {
    sorva::agr::FaceAnalyzer::Result result;
    result.age = age[slot] * 100.0f;
    // Slot 1 compares values 3 and 2; equal scores, or a NaN among them, give 0.
    result.gender = prob[2 * slot + 1] > prob[2 * slot] ? 1 : 0;
    if (headpose != nullptr) {
        // A negative or NaN score fails both comparisons and leaves the result as it is.
        const float pose = headpose[2 * slot + 1];
        if (pose >= 0.0f && pose < headPoseThreshold) {
            result.age = -1.0f;
            result.gender = -1;
        }
    }
    return result;
}

}  // namespace fa
