#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "sorva/ac/checks.hpp"

namespace sorva {
namespace ac {

namespace detail {

// width * nc * size as a signed 64-bit count, or false when it does not fit.
inline bool rowBytes(size_t width, size_t nc, size_t size, ptrdiff_t& bytes) {
    size_t product = 0;
    if (__builtin_mul_overflow(width, nc, &product) ||
        __builtin_mul_overflow(product, size, &product) ||
        product > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max())) {
        return false;
    }
    bytes = static_cast<ptrdiff_t>(product);
    return true;
}

}  // namespace detail

// A typed view of caller-owned pixels: nothing is copied and nothing is freed. A pixel's
// nc channels lie next to each other; rows start stride bytes apart.
template <class T>
class View2d {
  public:
    View2d(size_t width, size_t height, size_t nc, ptrdiff_t stride, T* base)
        : width_(width), height_(height), nc_(nc), stride_(stride), base_(base) {
        requireArgument(width != 0, "View2d", "View2d", "width (", width, ") must be > 0");
        requireArgument(height != 0, "View2d", "View2d", "height (", height, ") must be > 0");
        requireArgument(nc != 0, "View2d", "View2d", "nc (", nc, ") must be > 0");
        ptrdiff_t row_bytes = 0;
        if (!detail::rowBytes(width, nc, sizeof(T), row_bytes)) {
            throwInvalidArgument("View2d", "View2d", "width * nc * sizeof(T) (", width, " * ", nc,
                                 " * ", sizeof(T), ") does not fit in ptrdiff_t");
        }
        requireArgument(stride >= row_bytes, "View2d", "View2d", "stride (", stride,
                        ") must be >= ", "width * nc * sizeof(T) (", row_bytes, ")");
        requireArgument(base != nullptr, "View2d", "View2d", "base must not be null");
    }

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t nc() const { return nc_; }
    ptrdiff_t stride() const { return stride_; }
    T* base() const { return base_; }

    // The first element of row y; pixel x starts x * nc() elements further.
    T* row(size_t y) const {
        if (y >= height_) {
            throwOutOfRange("View2d", "row", "y (", y, ") must be < height() (", height_, ")");
        }
        using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
        return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base_) +
                                    static_cast<ptrdiff_t>(y) * stride_);
    }

  private:
    size_t width_;
    size_t height_;
    size_t nc_;
    ptrdiff_t stride_;
    T* base_;
};

}  // namespace ac
}  // namespace sorva
