#pragma once

// Barrier detection: the objects that a single-shot detection network finds in an image,
// each with a confidence, a rectangle in the image's pixels and the network's class label.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sorva/ac.hpp"
#include "sorva/export.hpp"

namespace sorva {
namespace barrier {

// The largest image accepted, inclusive.
constexpr size_t MAX_IMAGE_WIDTH = 4096;
constexpr size_t MAX_IMAGE_HEIGHT = 4096;

// Continuous pixel positions, origin at the image's top-left corner, y downwards; start is
// the top-left corner, end the bottom-right one.
struct Rectangle {
    struct Point {
        float x;
        float y;
    };
    Point start;
    Point end;

    // Raises std::invalid_argument unless start_x <= end_x and start_y <= end_y.
    SORVA_EXPORT Rectangle(float start_x, float start_y, float end_x, float end_y);
};

// One object found. Holds values only: it stays valid after its detector is destroyed.
class SORVA_EXPORT DetectedObject {
  public:
    // Above the detector's threshold (0.05), at most 1.
    virtual float confidence() const = 0;
    // Within the image, end strictly beyond start in both axes.
    virtual Rectangle rectangle() const = 0;
    // The network's class label, passed through.
    virtual int32_t label() const = 0;
    virtual ~DetectedObject() = 0;
};

class SORVA_EXPORT BarrierDetector {
  public:
    virtual ~BarrierDetector() = 0;

    // The objects in image (RGB_8 or BGR_8, at most MAX_IMAGE_WIDTH x MAX_IMAGE_HEIGHT), in
    // the order the network reports them. One detector runs one detection at a time.
    virtual std::vector<std::unique_ptr<DetectedObject>> detect(const ac::ImageView& image) = 0;

    // The 32-bit network on the CPU.
    static std::unique_ptr<BarrierDetector> createCpu();
    // FP32 selects the 32-bit network, FP16 the 16-bit one; any other precision raises
    // std::runtime_error before anything else is done.
    static std::unique_ptr<BarrierDetector> createGpu(const ac::Precision& precision);
};

SORVA_EXPORT ac::Version version();

}  // namespace barrier
}  // namespace sorva
