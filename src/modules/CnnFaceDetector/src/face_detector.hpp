/*
 * Declares the implementation of the public detector, which holds the pipeline through its
 * frame-step interface and keeps the caller's confidence limit and a reusable result vector beside
 * it.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detector_config.hpp"
#include "sorva/fd.hpp"

namespace cnn_face_detector {

class FaceDetector final : public sorva::fd::FaceDetector {
  public:
    // Holds copies of the box and confidence, so a face stays valid after the next detect call and
    // after the detector is destroyed.
    class Face final : public sorva::fd::Face {
      public:
        Face(const cv::Rect& face_rect, float face_confidence)
            : rect_(face_rect), confidence_(face_confidence) {}
        cv::Rect rect() const override { return rect_; }
        float confidence() const override { return confidence_; }

      private:
        cv::Rect rect_;
        float confidence_;
    };

    FaceDetector(const std::string& model, const std::string& weights, int backend,
                 const std::string& config_file);

    std::vector<std::unique_ptr<sorva::fd::Face>> detect(const cv::Mat& image) override;
    void setDetectionConfidence(float confidence) override;
    float detectionConfidence() const override { return detectionConfidence_; }

  private:
    // Pipeline confidences lie between 0 and 1, so this start value lets every detection through.
    float detectionConfidence_ = -1.0f;
    std::shared_ptr<IObjectDetectorWithFrameStep> detector_;
    // Overwritten by each detect call, so calls on one detector must not overlap.
    std::vector<DetectedObject> objects_;
};

using StageFactory = std::function<std::shared_ptr<IObjectDetectorWithFrameStep>()>;

// Runs make, passing standard exceptions on unchanged and turning any other throw into
// std::runtime_error "Cannot create face detector -- unknown exception".
std::shared_ptr<IObjectDetectorWithFrameStep> createGuarded(const StageFactory& make);

}  // namespace cnn_face_detector
