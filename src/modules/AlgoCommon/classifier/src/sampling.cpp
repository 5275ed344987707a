#include "sorva/ac/classifier/sampling.hpp"

#include <algorithm>
#include <array>

namespace sorva {
namespace ac {
namespace classifier {

namespace {

using ByteTable = std::array<float, 256>;

constexpr ByteTable makeTable(PixelScale scale) {
    ByteTable table{};
    for (size_t b = 0; b < table.size(); ++b) {
        table[b] = scale == PixelScale::Byte ? static_cast<float>(b)
                                             : static_cast<float>(static_cast<double>(b) / 255.0);
    }
    return table;
}

// Built by the compiler: converting a byte costs one table load either way.
constexpr ByteTable kByteValues = makeTable(PixelScale::Byte);
constexpr ByteTable kUnitValues = makeTable(PixelScale::Unit);

// Column offsets are computed once per block of columns and reused by every row; a block
// lives on the stack so that sampling never allocates.
constexpr size_t kColumnBlock = 256;

}  // namespace

void samplePlanar(const ImageView& image, PixelScale scale, float* slot, size_t rows, size_t cols) {
    const View2d<uint8_t> view = toView2d(image);
    const float* values = scale == PixelScale::Byte ? kByteValues.data() : kUnitValues.data();
    const size_t plane = rows * cols;
    // Planes 0, 1, 2 always hold blue, green, red.
    const bool rgb = image.format() == ImageFormat::RGB_8;
    float* const first = rgb ? slot + 2 * plane : slot;
    float* const second = slot + plane;
    float* const third = rgb ? slot : slot + 2 * plane;

    std::array<size_t, kColumnBlock> offsets;
    for (size_t x0 = 0; x0 < cols; x0 += kColumnBlock) {
        const size_t n = std::min(kColumnBlock, cols - x0);
        for (size_t i = 0; i < n; ++i) {
            offsets[i] = 3 * sourceIndex(x0 + i, cols, view.width());
        }
        for (size_t y = 0; y < rows; ++y) {
            const uint8_t* const source = view.row(sourceIndex(y, rows, view.height()));
            const size_t at = y * cols + x0;
            float* const b0 = first + at;
            float* const b1 = second + at;
            float* const b2 = third + at;
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* const pixel = source + offsets[i];
                b0[i] = values[pixel[0]];
                b1[i] = values[pixel[1]];
                b2[i] = values[pixel[2]];
            }
        }
    }
}

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
