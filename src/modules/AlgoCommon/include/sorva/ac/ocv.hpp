#pragma once

// The OpenCV adapter: wraps a host's matrices as image views without copying pixels.

#include <opencv2/core/mat.hpp>

#include "sorva/ac.hpp"

namespace sorva {
namespace ac {
namespace ocv {

// The untyped view of mat's pixels in format. No reference to the matrix's buffer is
// taken: the view is valid only while that buffer lives unchanged.
SORVA_EXPORT ImageView toImageView(ImageFormat format, const cv::Mat& mat);

}  // namespace ocv
}  // namespace ac
}  // namespace sorva
