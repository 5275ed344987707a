#pragma once

// The network side of the classifier frame: which asset pair, which plugin, the set-up of
// one network with one inference request, and the batch loop that samples images into the
// input and hands each image's output slot to the module.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sorva/ac.hpp"
#include "sorva/ac/assets.hpp"
#include "sorva/ac/classifier/sampling.hpp"
#include "tensorun.hpp"

namespace sorva {
namespace ac {
namespace classifier {

// The runtime's device codes of the two devices that classifiers run on.
constexpr uint8_t kCpuDevice = 2;
constexpr uint8_t kGpuDevice = 3;

// A network description and its weights, from one variant.
struct AssetPair {
    const assets::Asset* description;
    const assets::Asset* weights;
};

// The 16-bit pair exactly on the GPU with FP16; the 32-bit pair in every other case.
const AssetPair& chooseAssetPair(uint8_t device, Precision precision, const AssetPair& fp32,
                                 const AssetPair& fp16);

// The plugin of a device, from a dispatcher over the runtime's built-in plugins. A device
// without a plugin raises Tensorun::TensorunException.
Tensorun::InferencePlugin selectPlugin(uint8_t device);

// A network tensor's entry in the runtime's maps; a missing name raises std::out_of_range
// with the standard map's text.
template <class Map>
const typename Map::mapped_type& tensorNamed(const Map& map, const std::string& name) {
    const auto found = map.find(name);
    if (found == map.end()) {
        throw std::out_of_range("invalid map<K, T> key");
    }
    return found->second;
}

// When the weights reach the network reader.
enum class WeightsHandOver {
    // After the tensor checks, through loadAssetAsBlob.
    AfterChecks,
    // Right after the description, through a byte tensor over the loaded bytes, which are
    // kept until the set-up ends.
    WithDescription,
};

// Whose tensors the request computes with.
enum class TensorOwner {
    // Tensors the module allocates over the network's descriptors and sets on the request.
    Module,
    // The tensors the request holds, taken from it by name.
    Request,
};

constexpr size_t kMaxOutputs = 2;

// The module's network tensors, as the runtime describes them after the batch was set.
struct NetworkTensors {
    const Tensorun::InputInfo& input;
    std::array<const Tensorun::Data*, kMaxOutputs> outputs;
    size_t max_batch;
};

// What sets one classifier module apart from the others.
struct ClassifierRows {
    AssetPair fp32;
    AssetPair fp16;
    const char* input;
    std::array<const char*, kMaxOutputs> outputs;
    size_t output_count;
    WeightsHandOver weights;
    TensorOwner tensors;
    // True when the network's tensors are what the module needs (precisions, dimensions).
    bool (*tensors_fit)(const NetworkTensors& tensors);
    // The std::runtime_error text for a network that does not fit.
    const char* corrupted;
};

// One network, loaded into the plugin of a device, with its one inference request and its
// input and output tensors. Members are released in reverse order: tensors, request,
// executable network, plugin.
class ClassifierNetwork {
  public:
    // Sets the network up in the frame's order; raises the runtime's exceptions, the asset
    // library's stream failures, std::out_of_range for a missing tensor name and
    // std::runtime_error(rows.corrupted) for a network that does not fit.
    ClassifierNetwork(const ClassifierRows& rows, uint8_t device, Precision precision,
                      size_t max_batch);

    // Samples the images into the input in chunks of at most the network batch, runs each
    // chunk with the request's batch set to its size, and calls read(k, slot) for image k,
    // which is in batch slot slot of the outputs. The images have passed the module's
    // checks. Nothing runs and no tensor memory is touched when there are no images.
    template <class Read>
    void infer(Span<const ImageView> images, PixelScale scale, Read read);

    // The values of batch slot slot of output i (in the order of the rows' outputs), and
    // how many there are per slot.
    const float* outputSlot(size_t i, size_t slot) const;
    size_t outputSlotSize(size_t i) const;

  private:
    void run(size_t batch);

    Tensorun::InferencePlugin plugin_;
    Tensorun::ExecutableNetwork executable_;
    Tensorun::InferRequest request_;
    Tensorun::Blob::Ptr input_;
    std::array<Tensorun::Blob::Ptr, kMaxOutputs> outputs_;
    Tensorun::BlobMap input_map_;
    Tensorun::BlobMap output_map_;
    // Read back from the input tensor: batch, height and width.
    size_t batch_ = 0;
    size_t rows_ = 0;
    size_t cols_ = 0;
};

template <class Read>
void ClassifierNetwork::infer(Span<const ImageView> images, PixelScale scale, Read read) {
    const size_t count = images.size();
    if (count == 0) {
        return;
    }
    float* const input = input_->buffer().as<float*>();
    const size_t slot_size = 3 * rows_ * cols_;
    for (size_t start = 0; start < count; start += batch_) {
        const size_t chunk = std::min(count - start, batch_);
        for (size_t slot = 0; slot < chunk; ++slot) {
            samplePlanar(images[start + slot], scale, input + slot * slot_size, rows_, cols_);
        }
        run(chunk);
        for (size_t slot = 0; slot < chunk; ++slot) {
            read(start + slot, slot);
        }
    }
}

// Output 0 of every image copied into its buffer, as many floats as the buffer holds: the
// buffers have been checked against the output's size.
inline void copyOutputRows(ClassifierNetwork& network, Span<const ImageView> images,
                           Span<const Span<float>> buffers) {
    network.infer(images, PixelScale::Byte, [&](size_t k, size_t slot) {
        const Span<float> buffer = buffers[k];
        std::copy_n(network.outputSlot(0, slot), buffer.size(), buffer.begin());
    });
}

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
