#include "sorva/ac/detector/records.hpp"

namespace sorva {
namespace ac {
namespace detector {

namespace {

// Into [0, 1]; a NaN stays NaN, so that the box tests drop it.
float clampedEdge(float value) {
    if (value < 0.0f) {
        return 0.0f;
    }
    return value > 1.0f ? 1.0f : value;
}

// Every float in [-2^31, 2^31) truncates into an int32_t; a NaN is in no range.
bool fitsLabel(float value) {
    return value >= -2147483648.0f && value < 2147483648.0f;
}

}  // namespace

bool decodeRecord(const float* r, float width, float height, float threshold, DecodedRecord& out) {
    // A NaN is not above 0, so it becomes 0.
    float confidence = r[2] > 0.0f ? r[2] : 0.0f;
    if (confidence > 1.0f) {
        confidence = 1.0f;
    }
    const float x0 = width * clampedEdge(r[3]);
    const float y0 = height * clampedEdge(r[4]);
    const float x1 = width * clampedEdge(r[5]);
    const float y1 = height * clampedEdge(r[6]);
    // The product is tested as well: a box whose area underflows is no box.
    if (!(confidence > threshold && x1 - x0 > 0.0f && y1 - y0 > 0.0f &&
          (y1 - y0) * (x1 - x0) > 0.0f && fitsLabel(r[1]))) {
        return false;
    }
    out = {confidence, x0, y0, x1, y1, static_cast<int32_t>(r[1])};
    return true;
}

void checkRectangle(float start_x, float start_y, float end_x, float end_y) {
    requireArgument(start_x <= end_x, "Rectangle", "Rectangle", "start.x (", start_x,
                    ") must be <= end.x (", end_x, ")");
    requireArgument(start_y <= end_y, "Rectangle", "Rectangle", "start.y (", start_y,
                    ") must be <= end.y (", end_y, ")");
}

}  // namespace detector
}  // namespace ac
}  // namespace sorva
