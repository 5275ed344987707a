#pragma once

// The network stage of the face detector: loads the detection network into a runtime
// plugin and turns each frame into raw detections.

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "cnn_base.hpp"
#include "detector_config.hpp"
#include "tensorun/tensorun.hpp"

namespace cnn_face_detector {

// Working images of preprocess, kept between frames so that a stream of frames of one
// size allocates them once.
struct PreprocessBuffers {
    cv::Mat resized;
    cv::Mat converted;
};

class CnnDetectorNrt final : public CnnNrtBase, public IObjectDetectorWithFrameStep {
  public:
    explicit CnnDetectorNrt(const CnnDetectorNrtConfig& config);
    ~CnnDetectorNrt() override;

    void loadModel() override;

    void detect(const cv::Mat& image, std::vector<DetectedObject>& objects) override;
    // A step below 1 is refused (cv::Exception, -5).
    void setFrameStep(int step) override;
    int frameStep() override { return frameStep_; }
    void setFrameCounter(int counter) override { frameCounter_ = counter; }
    int frameCounter() override { return frameCounter_; }

  private:
    CnnDetectorNrtConfig config_;
    int frameCounter_ = 0;
    int frameStep_ = 1;
    std::vector<cv::Mat> inputChannels_;
    PreprocessBuffers buffers_;
};

// Views of the tensor's channel planes (batch slot 0), without a copy.
void wrapInputChannels(const Tensorun::TBlob<float>::Ptr& input,
                       std::vector<cv::Mat>& input_channels);

// Writes image, resized to the network input, into the planes as floats scaled by
// config.scale minus config.mean; channel k goes to plane k. image is only read. A frame
// that is not a 2-D matrix of 8-bit unsigned depth, or has another number of channels than
// there are planes, is refused before any plane is written (cv::Exception, -5).
void preprocess(const cv::Mat& image, const CnnConfig& config, std::vector<cv::Mat>& input_channels,
                PreprocessBuffers& buffers);

// Records of seven values (image id, label, confidence, left, top, right, bottom; the
// edges as fractions of the frame) into detections of a frame of size, up to the first
// record of image id -1. Records at or below threshold and empty boxes are dropped.
void decodeDetections(const cv::Mat& det_out, const cv::Size& size, float threshold,
                      std::vector<DetectedObject>& objects);

}  // namespace cnn_face_detector
