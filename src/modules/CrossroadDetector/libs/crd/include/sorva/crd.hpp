#pragma once

// Crossroad detection: the objects that a single-shot detection network finds in an image,
// each with a confidence, a rectangle in the image's pixels and the network's class label.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sorva/ac.hpp"
#include "sorva/export.hpp"

namespace sorva {
namespace crd {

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

class SORVA_EXPORT CrossroadDetector {
  public:
    virtual ~CrossroadDetector() = 0;

    // The objects in image (RGB_8 or BGR_8, at most MAX_IMAGE_WIDTH x MAX_IMAGE_HEIGHT), in
    // the order the network reports them. One detector runs one detection at a time.
    virtual std::vector<std::unique_ptr<DetectedObject>> detect(const ac::ImageView& image) = 0;

    // The 32-bit network on the CPU.
    static std::unique_ptr<CrossroadDetector> createCpu();
    // FP16 selects the 16-bit network, FP32 the 32-bit one; any other precision raises
    // std::runtime_error once the GPU plugin has been obtained.
    static std::unique_ptr<CrossroadDetector> createGpu(ac::Precision precision);
};

SORVA_EXPORT ac::Version version();

}  // namespace crd
}  // namespace sorva
