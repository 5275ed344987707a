#pragma once

// A network as read from its description and weights, and the frozen copy of it that a
// plugin loads.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tensorun/layer_builder.hpp"
#include "tensorun/network.hpp"

namespace Tensorun {
namespace detail {

struct NetworkModel {
    std::string name;
    size_t batch = 1;
    Precision weights_precision = Precision::FP32;
    std::vector<LayerSpec> layers;     // in description order: data flows forward
    std::vector<LayerShapes> shapes;   // of each layer, at the current batch
    std::vector<std::string> inputs;   // the Input layers, in order
    std::vector<std::string> outputs;  // the output tensors, in order
    std::map<std::string, DataPtr> tensors;
    std::map<std::string, CNNLayerPtr> layer_objects;
    TargetDevice device = TargetDevice::DEFAULT;
    bool needs_weights = false;
    bool has_weights = false;
};

// Raise ParseError with a text that says what is wrong and where.
std::shared_ptr<NetworkModel> parseDescription(const char* data, size_t size);
// Sets dim 0 of every input to batch and recomputes every tensor's dims; on failure the
// model is unchanged.
void applyBatch(NetworkModel& model, size_t batch);
// Copies every layer's blobs out of the weights file's bytes.
void readWeightBytes(NetworkModel& model, const uint8_t* data, size_t size);

struct TensorSlot {
    std::string name;
    TensorDesc desc;
};

// What a plugin keeps of a network when it loads it: later changes to the network do not
// reach networks already loaded.
struct LoadedModel {
    std::string name;
    size_t batch = 1;
    Precision weights_precision = Precision::FP32;
    std::vector<LayerSpec> layers;
    std::map<std::string, SizeVector> dims;
    std::vector<TensorSlot> inputs;
    std::vector<TensorSlot> outputs;
};

std::shared_ptr<const LoadedModel> freeze(const NetworkModel& model);

}  // namespace detail
}  // namespace Tensorun
