#pragma once

// The detection records of a single-shot detection network turned into each library's
// result objects, and the detector that a library's implementation class derives from.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "sorva/ac.hpp"
#include "sorva/ac/detector/network.hpp"

namespace sorva {
namespace ac {
namespace detector {

// One kept record, in the caller's pixels.
struct DecodedRecord {
    float confidence;
    float x0;
    float y0;
    float x1;
    float y1;
    int32_t label;
};

// Record r of seven floats (image index, label, confidence, x_min, y_min, x_max, y_max;
// the edges as fractions of the image) on an image of width x height pixels. False when
// the record is dropped: confidence not above threshold, an empty box, a NaN anywhere, or
// a label that no 32-bit integer holds.
bool decodeRecord(const float* r, float width, float height, float threshold, DecodedRecord& out);

// Rectangle's checks the message grammar's way: class and function "Rectangle".
void checkRectangle(float start_x, float start_y, float end_x, float end_y);

// A result that holds values only, so that it outlives the detector that made it.
template <class Object, class Rectangle>
class DetectedObjectImpl final : public Object {
  public:
    DetectedObjectImpl(float confidence, const Rectangle& rectangle, int32_t label)
        : confidence_(confidence), rectangle_(rectangle), label_(label) {}

    float confidence() const override { return confidence_; }
    Rectangle rectangle() const override { return rectangle_; }
    int32_t label() const override { return label_; }

  private:
    float confidence_;
    Rectangle rectangle_;
    int32_t label_;
};

// Fills result with one object per kept record of records (N x 7 floats), in record order.
// The kept records are counted first, so that the vector is allocated once and only when
// something is kept.
template <class Object, class Rectangle>
void decodeDetections(const cv::Mat& records, uint64_t width, uint64_t height, float threshold,
                      std::vector<std::unique_ptr<Object>>& result) {
    result.clear();
    if (records.rows <= 0) {
        return;
    }
    const float wf = static_cast<float>(width);
    const float hf = static_cast<float>(height);
    DecodedRecord d{};
    size_t kept = 0;
    for (int i = 0; i < records.rows; ++i) {
        kept += decodeRecord(records.ptr<float>(i), wf, hf, threshold, d) ? 1 : 0;
    }
    if (kept == 0) {
        return;
    }
    // Sized once and filled by index: growing calls would be instantiated out of line over
    // the library's exported result type, and exported with it.
    result = std::vector<std::unique_ptr<Object>>(kept);
    size_t n = 0;
    for (int i = 0; i < records.rows; ++i) {
        if (decodeRecord(records.ptr<float>(i), wf, hf, threshold, d)) {
            result[n++] = std::make_unique<DetectedObjectImpl<Object, Rectangle>>(
                d.confidence, Rectangle(d.x0, d.y0, d.x1, d.y1), d.label);
        }
    }
}

// A detector library's implementation: its own interface, result and rectangle types, on
// its rows.
template <class Interface, class Object, class Rectangle, const DetectorRows& rows>
class DetectorOn final : public Interface {
  public:
    DetectorOn(uint8_t device, Precision precision) : network_(rows, device, precision) {}

    std::vector<std::unique_ptr<Object>> detect(const ImageView& image) override {
        const cv::Mat records = network_.run(image);
        std::vector<std::unique_ptr<Object>> result;
        decodeDetections<Object, Rectangle>(records, image.width(), image.height(),
                                            kConfidenceThreshold, result);
        return result;
    }

  private:
    DetectorNetwork network_;
};

}  // namespace detector
}  // namespace ac
}  // namespace sorva
