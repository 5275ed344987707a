#include "sorva/ac/ocv.hpp"

#include <opencv2/core.hpp>

namespace sorva {
namespace ac {
namespace ocv {

ImageView toImageView(ImageFormat format, const cv::Mat& mat) {
    const auto nc = static_cast<size_t>(mat.channels());
    imageFormatRequireMatchingNumChannels(nullptr, "toImageView", format, "format", nc,
                                          "mat.channels()");
    if (mat.depth() != CV_8U) {
        throwInvalidArgument(nullptr, "toImageView", "unsupported mat.depth() (", mat.depth(), ")");
    }
    imageFormatRequireMatchingType<uint8_t>(nullptr, "toImageView", format, "format",
                                            "mat.depth()");
    // A matrix of more than two dimensions has no single row step. OpenCV's own assertion
    // on that is compiled out of release builds, so it is stated here.
    CV_Assert(mat.dims <= 2);
    const auto stride = static_cast<ptrdiff_t>(mat.step[0]);
    const View2d<uint8_t> typed(static_cast<size_t>(mat.cols), static_cast<size_t>(mat.rows), nc,
                                stride, mat.data);
    return ImageView(format, typed);
}

}  // namespace ocv
}  // namespace ac
}  // namespace sorva
