#pragma once

// A network compiled onto cv::dnn for one device. Each inference request owns one, so
// requests run independently of each other.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model.hpp"
#include "tensorun/layer_builder.hpp"
#include "tensorun/plugin.hpp"

namespace Tensorun {
namespace detail {

// How a plugin runs a network: its device, the builders of the extension types it
// found for the network, and the extensions that must stay loaded while their code runs.
struct DeviceSetup {
    TargetDevice device = TargetDevice::CPU;
    // Declared before the builders, so that the builders, whose code the extensions'
    // libraries hold, are destroyed first.
    std::vector<IExtensionPtr> extensions;
    std::map<std::string, std::shared_ptr<const LayerBuilder>> extension_builders;
};

class CompiledNet {
  public:
    // Raises Failure when cv::dnn cannot build the network or disagrees with its dims.
    CompiledNet(std::shared_ptr<const LoadedModel> model, const DeviceSetup& setup);

    // Runs batch slots [0, batch) of inputs into outputs, both in the model's order.
    // Tensors were checked by the caller against the model's descriptors; an input that no
    // layer reads is not used.
    void run(const std::vector<Blob::Ptr>& inputs, const std::vector<Blob::Ptr>& outputs,
             size_t batch);

  private:
    const LayerBuilder& builderOf(const std::string& type) const;
    void checkShapes();
    void bindInput(size_t index, const Blob& blob, size_t batch);
    std::string ranTargets();

    std::shared_ptr<const LoadedModel> model_;
    DeviceSetup setup_;
    // The model's inputs that the engine is given: those that some layer reads.
    std::vector<size_t> engine_inputs_;
    cv::dnn::Net net_;
    std::vector<cv::String> output_names_;
    std::vector<const LayerBuilder*> output_builders_;
    std::vector<cv::Mat> computed_;
    // Input headers (and 16-bit conversions) kept between runs: rebuilt only when the
    // caller's memory or the batch changes.
    std::vector<cv::Mat> input_views_;
    std::vector<const void*> view_memory_;
    std::vector<size_t> view_batch_;
    cv::Mat output_scratch_;
    bool target_reported_ = false;
};

}  // namespace detail
}  // namespace Tensorun
