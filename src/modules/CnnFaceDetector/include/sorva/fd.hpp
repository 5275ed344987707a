#pragma once

// Face detection in video frames: a network detector on OpenCV frames with a public
// confidence threshold. The network files are named by path.

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "sorva/export.hpp"

namespace sorva {
namespace fd {

class Version {
  public:
    Version(int32_t major_version, int32_t minor_version, int32_t patch_version)
        : major(major_version), minor(minor_version), patch(patch_version) {}

    int32_t major;
    int32_t minor;
    int32_t patch;
};

SORVA_EXPORT Version version();

// Where the network runs. Any other value given to create() selects the CPU.
enum class BackendType : int32_t {
    CPU = 0,
    GPU = 1,
    VPU = 2,  // the vision processing unit
};

// One face found in a frame. Independent of the detector: it stays valid after the
// detector is destroyed.
class SORVA_EXPORT Face {
  public:
    // Pixel coordinates of the frame given to detect(), clipped to it.
    virtual cv::Rect rect() const = 0;
    // In [0, 1].
    virtual float confidence() const = 0;
    virtual ~Face();
};

class SORVA_EXPORT FaceDetector {
  public:
    // The faces of a three-channel frame, in the network's record order; the channels reach
    // the network in the frame's own order. An empty frame gives no faces.
    virtual std::vector<std::unique_ptr<Face>> detect(const cv::Mat& image) = 0;
    // Faces below the threshold are left out; NaN is refused (cv::Exception, -5) and the
    // previous threshold kept. -1 after creation, so every face is returned.
    virtual void setDetectionConfidence(float confidence) = 0;
    virtual float detectionConfidence() const = 0;
    virtual ~FaceDetector();

    // model and weights name the network's description and weights files; an empty path
    // is refused (cv::Exception, -5). config_file is handed to the GPU plugin only and may
    // be empty. Loading failures raise the runtime's exceptions.
    static std::unique_ptr<FaceDetector> create(const std::string& model,
                                                const std::string& weights, BackendType backend,
                                                const std::string& config_file);
};

}  // namespace fd
}  // namespace sorva
