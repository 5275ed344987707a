#pragma once

// Licence plate reading: the text of a plate image, decoded synchronously or through a ring
// of asynchronous requests that returns texts in the order the images were submitted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "sorva/export.hpp"

namespace sorva {
namespace lpr {

class Version {
  public:
    Version(int32_t major_version, int32_t minor_version, int32_t patch_version)
        : major(major_version), minor(minor_version), patch(patch_version) {}

    int32_t major;
    int32_t minor;
    int32_t patch;
};

SORVA_EXPORT Version version();

// Any value other than CPU selects the GPU.
enum class BackendType : int32_t {
    CPU = 0,
    GPU = 1,
};

// Images are 8-bit matrices with three interleaved channels, of any size: they are resized
// to the network's input. Failures raise std::runtime_error with a plain message, the
// runtime's TensorunException for runtime failures, and std::out_of_range for a decoded
// class that the dictionary lacks. One decoder must not be used from two threads at once.
class SORVA_EXPORT LicensePlateDecoder {
  public:
    virtual std::string decodeSync(const cv::Mat& image) = 0;

    // The number of asynchronous request slots, at least 1 (1 after creation). Refused while
    // decodings are pending.
    virtual void setRequestCount(size_t count) = 0;
    // Starts decoding image in the next free slot; refused when every slot is pending.
    virtual void submit(const cv::Mat& image) = 0;
    // Waits up to timeout_ms (-1: without limit) for the oldest pending decoding; true while
    // it has not finished.
    virtual bool isPending(int64_t timeout_ms) = 0;
    // Waits for the oldest pending decoding and returns its text. A decoding that failed is
    // used up all the same: the call raises, and the next one returns the next text.
    virtual std::string fetchResult() = 0;

    virtual ~LicensePlateDecoder() = 0;

    // dictionary_path names a text file of "<class> <text>" lines, one for each class the
    // network emits but its blank.
    static std::unique_ptr<LicensePlateDecoder> create(const std::string& model_path,
                                                       const std::string& weights_path,
                                                       const std::string& dictionary_path,
                                                       BackendType backend);
};

}  // namespace lpr
}  // namespace sorva
