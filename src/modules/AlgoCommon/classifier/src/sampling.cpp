#include "sorva/ac/classifier/sampling.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "pixels are gathered as little-endian 32-bit words"
#endif

namespace sorva {
namespace ac {
namespace classifier {

namespace {

// Column offsets and gathered pixels of one block of columns live on the stack, so that
// sampling never allocates; the offsets are computed once per block and reused by every row.
constexpr size_t kColumnBlock = 256;

// Byte shift of a gathered pixel word. Dividing in float is exact enough: b / 255 is never
// a midpoint between two floats, so the float quotient equals the double one rounded.
template <PixelScale scale>
float channel(uint32_t pixel, unsigned shift) {
    const float byte = static_cast<float>((pixel >> shift) & 0xFFu);
    return scale == PixelScale::Byte ? byte : byte / 255.0f;
}

// The pixels are gathered first and spread into the planes in a second pass: the gather is
// a scattered read that cannot be vectorised, the spread is a straight loop that can.
template <PixelScale scale>
void spread(const uint32_t* pixels, size_t n, float* first, float* second, float* third) {
    for (size_t i = 0; i < n; ++i) {
        first[i] = channel<scale>(pixels[i], 0);
        second[i] = channel<scale>(pixels[i], 8);
        third[i] = channel<scale>(pixels[i], 16);
    }
}

}  // namespace

void samplePlanar(const ImageView& image, PixelScale scale, float* slot, size_t rows, size_t cols) {
    const View2d<uint8_t> view = toView2d(image);
    const size_t plane = rows * cols;
    // Planes 0, 1, 2 always hold blue, green, red: byte 0 of an RGB pixel is red.
    const bool rgb = image.format() == ImageFormat::RGB_8;
    float* const first = rgb ? slot + 2 * plane : slot;
    float* const second = slot + plane;
    float* const third = rgb ? slot : slot + 2 * plane;
    // A pixel is read as one 4-byte word, except the last of a row, whose fourth byte may lie
    // past the caller's memory.
    const size_t last_pixel = 3 * (view.width() - 1);

    std::array<size_t, kColumnBlock> offsets;
    std::array<uint32_t, kColumnBlock> pixels;
    for (size_t x0 = 0; x0 < cols; x0 += kColumnBlock) {
        const size_t n = std::min(kColumnBlock, cols - x0);
        for (size_t i = 0; i < n; ++i) {
            offsets[i] = 3 * sourceIndex(x0 + i, cols, view.width());
        }
        // Offsets never decrease, so the words that would overrun form the tail.
        const size_t words = static_cast<size_t>(
            std::lower_bound(offsets.begin(), offsets.begin() + n, last_pixel) - offsets.begin());
        for (size_t y = 0; y < rows; ++y) {
            const uint8_t* const source = view.row(sourceIndex(y, rows, view.height()));
            for (size_t i = 0; i < words; ++i) {
                std::memcpy(&pixels[i], source + offsets[i], sizeof(uint32_t));
            }
            for (size_t i = words; i < n; ++i) {
                const uint8_t* const pixel = source + offsets[i];
                pixels[i] = pixel[0] | static_cast<uint32_t>(pixel[1]) << 8 |
                            static_cast<uint32_t>(pixel[2]) << 16;
            }
            const size_t at = y * cols + x0;
            if (scale == PixelScale::Byte) {
                spread<PixelScale::Byte>(pixels.data(), n, first + at, second + at, third + at);
            } else {
                spread<PixelScale::Unit>(pixels.data(), n, first + at, second + at, third + at);
            }
        }
    }
}

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
