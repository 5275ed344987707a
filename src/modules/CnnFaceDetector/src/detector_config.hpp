#pragma once

// The detection pipeline's configuration, its detection records and the two detector
// interfaces that its stages share.

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace cnn_face_detector {

// The network stage's configuration.
struct CnnConfig {
    CnnConfig(const std::string& model_path, const std::string& weights_path,
              const std::string& config_file);

    std::string modelPath;
    std::string weightsPath;
    std::string configFile;  // handed to the GPU plugin only
    int32_t channels = 3;
    int32_t inputWidth = 300;
    int32_t inputHeight = 300;
    double scale = 1.0;  // applied while the pixels become floats
    cv::Scalar mean = cv::Scalar::all(0);
    int32_t backend = 0;  // 0 CPU, 1 GPU, 2 vision processing unit
};

struct CnnDetectorConfig : CnnConfig {
    CnnDetectorConfig(const std::string& model_path, const std::string& weights_path,
                      const std::string& config_file);

    float confidenceThreshold = 0.25f;
    float nmsThreshold = 0.4f;
    float boxVotingThreshold = 0.5f;
    float enlargeX = 1.25f;
    float enlargeY = 1.25f;
};

struct CnnDetectorNrtConfig : CnnDetectorConfig {
    CnnDetectorNrtConfig(const std::string& model_path, const std::string& weights_path,
                         const std::string& config_file);

    std::string inputLayerName = "data";
    std::string outputLayerName = "detection_out";
};

struct DetectedObject {
    cv::Rect rect;
    float confidence = 0.0f;
};

class IObjectDetector {
  public:
    // Replaces the contents of objects with the detections of image.
    virtual void detect(const cv::Mat& image, std::vector<DetectedObject>& objects) = 0;
    virtual ~IObjectDetector() = default;
};

// A detector that processes one frame of every frameStep() and counts the frames it is
// given.
class IObjectDetectorWithFrameStep : public IObjectDetector {
  public:
    virtual void setFrameStep(int step) = 0;
    virtual int frameStep() = 0;
    virtual void setFrameCounter(int counter) = 0;
    virtual int frameCounter() = 0;
};

// Keeps the top-left corner on a pixel of the frame while the exclusive bottom-right corner
// may reach the frame's width and height, so a box beyond the right or bottom edge becomes
// one pixel wide or high on the last column or row.
cv::Rect clipRect(const cv::Rect& rect, const cv::Size& size);

}  // namespace cnn_face_detector
