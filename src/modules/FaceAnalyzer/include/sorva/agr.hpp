#pragma once

// Age and gender of faces, from face crops, with one network that the caller names by its
// files and runs on the CPU, the GPU or the vision processing unit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "sorva/export.hpp"

namespace sorva {
namespace agr {

class Version {
  public:
    Version(int32_t major_version, int32_t minor_version, int32_t patch_version)
        : major(major_version), minor(minor_version), patch(patch_version) {}

    int32_t major;
    int32_t minor;
    int32_t patch;
};

SORVA_EXPORT Version version();

class SORVA_EXPORT FaceAnalyzer {
  public:
    struct Parameters {
        std::string weightsPath;
        std::string modelPath;
        // 0 CPU, 1 GPU, 2 vision processing unit.
        int32_t backend;
        // Faces run through the network at once (at least 1); the vision processing unit
        // always runs one.
        size_t batchSize;
    };

    struct Result {
        // Years; -1 when the face's head pose makes the estimate unreliable.
        float age;
        // 0 or 1; -1 when the head pose makes the estimate unreliable.
        int32_t gender;
    };

    // faces: 8-bit matrices with three interleaved channels, of any size. results receives
    // one record per face, in the order of faces; what it held before is dropped.
    virtual void analyze(const std::vector<cv::Mat>& faces, std::vector<Result>& results) = 0;
    // The number of faces one network run takes.
    virtual size_t maxBatchSize() const = 0;

    virtual ~FaceAnalyzer();

    static std::unique_ptr<FaceAnalyzer> create(const Parameters& params);
};

}  // namespace agr
}  // namespace sorva
