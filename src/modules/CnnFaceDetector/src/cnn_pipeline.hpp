#pragma once

// The face detection pipeline: the network stage's raw detections refined by suppression,
// box voting, a confidence filter, enlargement and clipping.

#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detector_config.hpp"

namespace cnn_face_detector {

// The pipeline's copies of the configuration's post-processing settings.
struct PostprocessSettings {
    explicit PostprocessSettings(const CnnDetectorConfig& config);

    float nmsThreshold;
    float boxVotingThreshold;
    float confidenceThreshold;
    float enlargeX;
    float enlargeY;
};

// Working storage of one frame's post-processing, kept so that frames reuse it.
struct PostprocessBuffers {
    std::vector<DetectedObject> raw_detections;
    std::vector<size_t> indices;
    std::vector<float> overlaps;
};

class CnnDetector final : public IObjectDetectorWithFrameStep {
  public:
    // backend: 0 CPU, 1 GPU, 2 vision processing unit.
    CnnDetector(const std::string& model, const std::string& weights,
                const std::string& config_file, int backend);
    // A pipeline on a stage of this configuration (the factory's is the default one).
    explicit CnnDetector(const CnnDetectorNrtConfig& config);
    ~CnnDetector() override;

    void detect(const cv::Mat& image, std::vector<DetectedObject>& objects) override;
    void setFrameStep(int step) override { network_->setFrameStep(step); }
    int frameStep() override { return network_->frameStep(); }
    void setFrameCounter(int counter) override { network_->setFrameCounter(counter); }
    int frameCounter() override { return network_->frameCounter(); }

  private:
    std::shared_ptr<IObjectDetectorWithFrameStep> network_;
    PostprocessSettings settings_;
    PostprocessBuffers buffers_;
};

// Intersection over union; both rectangles must have a positive area.
float iou(const cv::Rect& a, const cv::Rect& b);

// Greedy suppression in order of descending confidence: a box whose overlap with a more
// confident kept box exceeds threshold is removed. The survivors keep their input order.
// indices is working storage.
void nms(std::vector<DetectedObject>& objects, float threshold, std::vector<size_t>& indices);

// Moves every box to the confidence-weighted mean of the raw boxes that overlap it by at
// least threshold (itself included), rounded half to even. overlaps is working storage.
void boxVoting(std::vector<DetectedObject>& objects,
               const std::vector<DetectedObject>& raw_detections, float threshold,
               std::vector<float>& overlaps);

// Scales the box about its centre and rounds outward to whole pixels.
cv::Rect enlargeRect(const cv::Rect& rect, float scale_x, float scale_y);

// Everything the pipeline does after the network stage, on objects of a frame of size.
void postprocess(std::vector<DetectedObject>& objects, const cv::Size& size,
                 const PostprocessSettings& settings, PostprocessBuffers& buffers);

}  // namespace cnn_face_detector
