#pragma once

#include <cstddef>
#include <opencv2/core.hpp>

#include "sorva/agr.hpp"

namespace fa {

// The steps between images and network tensors: one face into one batch slot of the
// planar input, and the outputs of one slot into one result.
class DataProcessor {
  public:
    DataProcessor();

    // Fills slot of input (N x channels x height x width floats) from image, resized to
    // width x height; bytes become values from 0 to 1, channel c of the tensor taken from
    // byte c of each pixel. Raises std::runtime_error for an empty image and for one that
    // is not an 8-bit three-channel matrix.
    void preprocess(const cv::Mat& image, float* input, size_t width, size_t height,
                    size_t channels, size_t slot);

    // headpose may be null: the network has no head-pose output and nothing is gated.
    sorva::agr::FaceAnalyzer::Result postprocess(const float* age, const float* prob,
                                                 const float* headpose, size_t slot) const;

    // Head-pose scores from 0 up to this value mark a face whose estimate is not trusted.
    float headPoseThreshold;

  private:
    // Kept between faces, so that resizing one face after another allocates nothing of
    // ours.
    cv::Mat resized_;
};

}  // namespace fa
