#pragma once

// The network side of the object detectors: one single-shot detection network loaded into
// the plugin of a device, and the two tensors through which every detection runs. The two
// detector libraries differ only in their DetectorRows.

#include <cstdint>

#include <opencv2/core.hpp>

#include "sorva/ac.hpp"
#include "sorva/ac/classifier/network.hpp"
#include "tensorun.hpp"

namespace sorva {
namespace ac {
namespace detector {

using classifier::AssetPair;
using classifier::kCpuDevice;
using classifier::kGpuDevice;

// Where an unknown precision is refused.
enum class PrecisionCheck {
    // Once the plugin and the network reader exist: a device without a plugin reports that
    // failure first.
    AfterPlugin,
    // Before anything else, so that even a machine without the device reports it.
    First,
};

// The tensor precisions that a network may declare for its input and output.
enum class TensorPrecisions {
    Fp32,
    // 16-bit tensors are run through 32-bit float tensors, which the runtime converts.
    Fp32OrFp16,
};

// What sets one detector library apart from the other.
struct DetectorRows {
    // The class named in the image checks' messages.
    const char* class_name;
    // The last piece of the format check's message.
    const char* format_rule;
    AssetPair fp32;
    AssetPair fp16;
    PrecisionCheck precision_check;
    // The std::runtime_error text for a precision other than FP16 and FP32.
    const char* unsupported_precision;
    TensorPrecisions tensor_precisions;
    // The source file recorded with a failure to add the CPU extension.
    const char* source_file;
};

// The detector's confidence threshold: the float nearest 0.05, slightly above it.
constexpr float kConfidenceThreshold = 0.05f;

// Loads the runtime's CPU extension library and adds its extension to plugin. On a failure
// derived from std::exception, response (when not null) receives "Couldn't create
// extension: " and the cause, cut to 255 characters, and the result is GENERAL_ERROR.
Tensorun::StatusCode addCpuExtension(Tensorun::InferencePlugin& plugin,
                                     Tensorun::ResponseDesc* response);

// Members are released in reverse order: the maps, the output and input tensors, the plugin.
class DetectorNetwork {
  public:
    // Raises the runtime's exceptions, the asset library's stream failures,
    // std::out_of_range for a missing tensor name and std::runtime_error for an unknown
    // precision or a network that is not a seven-value detection network.
    DetectorNetwork(const DetectorRows& rows, uint8_t device, Precision precision);

    // Checks image, samples it into the input tensor and runs the network. The records, N
    // rows of seven floats, are a view of the output tensor, valid until the next run.
    cv::Mat run(const ImageView& image);

  private:
    void initPlugin(uint8_t device);

    const DetectorRows* rows_;
    Tensorun::InferencePlugin plugin_;
    Tensorun::TBlob<float>::Ptr input_;
    Tensorun::TBlob<float>::Ptr output_;
    Tensorun::BlobMap input_map_;
    Tensorun::BlobMap output_map_;
    // Read back from the input tensor.
    size_t height_ = 0;
    size_t width_ = 0;
};

}  // namespace detector
}  // namespace ac
}  // namespace sorva
