#pragma once

// Nearest-neighbour sampling of an image straight into one batch slot of a planar float
// network input: no intermediate image, no allocation.

#include <cstddef>
#include <cstdint>

#include "sorva/ac.hpp"

namespace sorva {
namespace ac {
namespace classifier {

// What a pixel byte b becomes in the network input.
enum class PixelScale {
    Byte,  // b itself, 0.0 to 255.0
    Unit,  // the float nearest to b / 255.0, 0.0 to 1.0
};

// The source row (or column) under the centre of tensor cell index of count cells over an
// image extent pixels long. Division before multiplication, in double: the networks were
// prepared with exactly this rounding.
inline size_t sourceIndex(size_t index, size_t count, size_t extent) {
    return static_cast<size_t>(
        static_cast<uint64_t>((static_cast<double>(index) + 0.5) / static_cast<double>(count) *
                              static_cast<double>(extent)));
}

// Fills the three planes (blue, green, red; rows x cols floats each, plane after plane) that
// begin at slot with image sampled at the cell centres. image must be RGB_8 or BGR_8; the
// checks of toView2d apply and raise std::invalid_argument before anything is written.
void samplePlanar(const ImageView& image, PixelScale scale, float* slot, size_t rows, size_t cols);

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
