/*
 * Gives callers their view of a network that has been read: CNNNetwork is a handle on a shared
 * NetworkModel, and Data and CNNLayer are the tensors and layers linked inside it. Copies of a
 * handle share one model, so a batch, output or device set through one shows in all of them. The
 * accessors go through modelOf, which refuses a handle that has no model. The getters throw on
 * failure, while setBatchSize and addOutput are noexcept and return a StatusCode.
 */
#include <algorithm>

#include "guard.hpp"
#include "model.hpp"
#include "testing_hooks.hpp"

namespace Tensorun {

std::string deviceName(TargetDevice device) {
    switch (device) {
        case TargetDevice::DEFAULT:
            return "DEFAULT";
        case TargetDevice::CPU:
            return "CPU";
        case TargetDevice::GPU:
            return "GPU";
        case TargetDevice::NUBRIS:
            return "NUBRIS";
    }
    // Reached for values that match no enumerator, which PluginDispatcher::getSuitablePlugin can
    // produce by casting a caller's byte. The number then shows up in the error text.
    return "device " + std::to_string(static_cast<int>(device));
}

Data::Data(std::string name, TensorDesc desc) : name_(std::move(name)), desc_(std::move(desc)) {}
Data::~Data() = default;

void Data::setDims(const SizeVector& dims) {
    desc_.setDims(dims);
    // The layout is derived from the dims again, so that the two still agree when the number of
    // dims changes.
    desc_.setLayout(getLayoutByDims(dims));
}

void Data::addConsumer(const CNNLayerPtr& layer) {
    // Keyed by name, so a layer that reads the same tensor twice counts as one consumer, although
    // addInput gives it two input entries.
    consumers_[layer->name()] = layer;
}

CNNLayer::CNNLayer(std::string name, std::string type)
    : name_(std::move(name)), type_(std::move(type)) {}
CNNLayer::~CNNLayer() = default;

DataPtr CNNLayer::input(size_t index) const {
    if (index >= inputs_.size()) {
        throw OutOfBounds("layer '" + name_ + "' has " + std::to_string(inputs_.size()) +
                          " inputs, not " + std::to_string(index + 1));
    }
    // Inputs are weak references, and the model's tensor map owns the tensors. A layer pointer
    // kept after its network is gone can therefore end up here with nothing to lock.
    DataPtr data = inputs_[index].lock();
    if (!data) {
        throw NotFound("input " + std::to_string(index) + " of layer '" + name_ +
                       "' no longer exists");
    }
    return data;
}

void CNNLayer::addInput(const DataPtr& data) {
    inputs_.push_back(data);
}

InputInfo::InputInfo(DataPtr data) : data_(std::move(data)) {}
InputInfo::~InputInfo() = default;

CNNNetwork::CNNNetwork() = default;
CNNNetwork::CNNNetwork(std::shared_ptr<detail::NetworkModel> model) : model_(std::move(model)) {}
CNNNetwork::~CNNNetwork() = default;
CNNNetwork::CNNNetwork(const CNNNetwork&) = default;
CNNNetwork& CNNNetwork::operator=(const CNNNetwork&) = default;

namespace {

detail::NetworkModel& modelOf(const std::shared_ptr<detail::NetworkModel>& model) {
    if (!model) {
        throw NetworkNotRead("the network was not read");
    }
    return *model;
}

}  // namespace

const std::string& CNNNetwork::getName() const {
    return modelOf(model_).name;
}

InputsDataMap CNNNetwork::getInputsInfo() const {
    InputsDataMap inputs;
    const detail::NetworkModel& model = modelOf(model_);
    for (const std::string& name : model.inputs) {
        // The InputInfo wraps the model's own Data rather than a copy, so a change made through it
        // is seen by the next load of this network.
        inputs[name] = std::make_shared<InputInfo>(model.tensors.at(name));
    }
    return inputs;
}

OutputsDataMap CNNNetwork::getOutputsInfo() const {
    OutputsDataMap outputs;
    const detail::NetworkModel& model = modelOf(model_);
    for (const std::string& name : model.outputs) {
        outputs[name] = model.tensors.at(name);
    }
    return outputs;
}

size_t CNNNetwork::layerCount() const {
    return modelOf(model_).layers.size();
}

CNNLayerPtr CNNNetwork::getLayerByName(const std::string& name) const {
    const auto& layers = modelOf(model_).layer_objects;
    const auto it = layers.find(name);
    // An unknown name gives a null pointer, not an exception, so callers must test the result.
    return it == layers.end() ? nullptr : it->second;
}

size_t CNNNetwork::getBatchSize() const {
    return modelOf(model_).batch;
}

StatusCode CNNNetwork::setBatchSize(size_t size, ResponseDesc* response) noexcept {
    return detail::guarded(response, [&] {
        detail::injectedFault("setBatchSize");
        detail::NetworkModel& model = modelOf(model_);
        if (size == 0) {
            detail::fail(PARAMETER_MISMATCH, "the batch size must be at least 1");
        }
        // A ParseError here comes from the requested batch, not from the description, so it is
        // reported as a wrong parameter. The model still has its old batch and dims.
        try {
            detail::applyBatch(model, size);
        } catch (const ParseError& e) {
            detail::fail(PARAMETER_MISMATCH, "batch " + std::to_string(size) +
                                                 " does not fit the network: " + e.what());
        }
        detail::record("batch", [&] { return "network " + std::to_string(size); });
    });
}

StatusCode CNNNetwork::addOutput(const std::string& layer_name, size_t output_index,
                                 ResponseDesc* response) noexcept {
    return detail::guarded(response, [&] {
        detail::injectedFault("addOutput");
        detail::NetworkModel& model = modelOf(model_);
        const auto layer = model.layer_objects.find(layer_name);
        if (layer == model.layer_objects.end()) {
            detail::fail(NOT_FOUND, "the network has no layer '" + layer_name + "'");
        }
        if (output_index != 0) {
            detail::fail(OUT_OF_BOUNDS, "layer '" + layer_name + "' has one output, not " +
                                            std::to_string(output_index + 1));
        }
        if (layer->second->type() == "Input") {
            detail::fail(PARAMETER_MISMATCH, "layer '" + layer_name + "' is a network input");
        }
        // Asking for a tensor that is already an output succeeds and changes nothing. Names in
        // this list must stay unique, because Request::slotOf finds tensors by name and would
        // reach only the first of two. Every layer has had its tensor since parsing, so adding the
        // name is enough.
        if (std::find(model.outputs.begin(), model.outputs.end(), layer_name) ==
            model.outputs.end()) {
            model.outputs.push_back(layer_name);
        }
    });
}

TargetDevice CNNNetwork::getTargetDevice() const {
    return modelOf(model_).device;
}

void CNNNetwork::setTargetDevice(TargetDevice device) {
    modelOf(model_).device = device;
}

}  // namespace Tensorun
