#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "sorva/ac/checks.hpp"
#include "sorva/ac/types.hpp"
#include "sorva/ac/view2d.hpp"

namespace sorva {
namespace ac {

// Returns when T is the element type of format (uint8_t for every format), else raises
// std::invalid_argument naming the caller and the caller's source texts of the arguments.
// An undefined format always reports as imageFormatRequireMatchingType itself.
template <class T>
void imageFormatRequireMatchingType(const char* class_name, const char* function_name,
                                    ImageFormat format, const char* format_expr,
                                    const char* type_expr) {
    const int value = static_cast<int>(format);
    if (value < 0 || value > 3) {
        throwInvalidArgument(nullptr, "imageFormatRequireMatchingType", "unknown format (", value,
                             ")");
    }
    requireArgument(std::is_same_v<std::remove_cv_t<T>, uint8_t>, class_name, function_name,
                    type_expr, " must match the type corresponding to ", format_expr, " (", value,
                    ")");
}

template <class T>
class ImageViewT;

// The untyped view that module interfaces take. The channel count is not stored: it is
// imageFormatNumChannels(format()).
template <>
class ImageViewT<void> {
  public:
    template <class U>
    ImageViewT(ImageFormat format, const View2d<U>& typed)
        : format_(format),
          width_(typed.width()),
          height_(typed.height()),
          stride_(typed.stride()),
          data_(const_cast<void*>(static_cast<const void*>(typed.base()))) {
        imageFormatRequireMatchingType<U>("ImageViewT", "ImageViewT", format, "format", "U");
        imageFormatRequireMatchingNumChannels("ImageViewT", "ImageViewT", format, "format",
                                              typed.nc(), "typed.nc()");
    }

    ImageFormat format() const { return format_; }
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    ptrdiff_t stride() const { return stride_; }
    void* data() const { return data_; }

  private:
    ImageFormat format_;
    size_t width_;
    size_t height_;
    ptrdiff_t stride_;
    void* data_;
};

using ImageView = ImageViewT<void>;

// Module code rebuilds and retests a typed view from every untyped one before it reads a
// pixel: an ImageView may have been assembled by hand.
inline View2d<uint8_t> toView2d(const ImageView& view) {
    imageFormatRequireMatchingType<uint8_t>(nullptr, "toView2d", view.format(), "format",
                                            "uint8_t");
    const size_t nc = imageFormatNumChannels(view.format());
    return View2d<uint8_t>(view.width(), view.height(), nc, view.stride(),
                           static_cast<uint8_t*>(view.data()));
}

}  // namespace ac
}  // namespace sorva
