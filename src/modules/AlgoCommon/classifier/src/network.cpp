#include "sorva/ac/classifier/network.hpp"

#include <stdexcept>

#include "sorva/ac/asset_blob.hpp"

namespace sorva {
namespace ac {
namespace classifier {

const AssetPair& chooseAssetPair(uint8_t device, Precision precision, const AssetPair& fp32,
                                 const AssetPair& fp16) {
    return device == kGpuDevice && precision == Precision::FP16 ? fp16 : fp32;
}

Tensorun::InferencePlugin selectPlugin(uint8_t device) {
    const Tensorun::PluginDispatcher dispatcher({""});
    return dispatcher.getSuitablePlugin(device);
}

namespace {

Tensorun::Blob::Ptr allocatedFloats(const Tensorun::TensorDesc& desc) {
    auto blob = Tensorun::make_shared_blob<float>(desc);
    blob->allocate();
    return blob;
}

}  // namespace

ClassifierNetwork::ClassifierNetwork(const ClassifierRows& rows, uint8_t device,
                                     Precision precision, size_t max_batch)
    : plugin_(selectPlugin(device)) {
    Tensorun::CNNNetReader reader;
    const AssetPair& pair = chooseAssetPair(device, precision, rows.fp32, rows.fp16);
    {
        // The description's bytes are needed only while the reader parses them.
        const auto description = pair.description->load();
        reader.readNetwork(description->data().begin(), description->data().size());
    }
    std::unique_ptr<assets::LoadedAsset> weights;
    if (rows.weights == WeightsHandOver::WithDescription) {
        weights = pair.weights->load();
        const size_t size = weights->data().size();
        const Tensorun::SizeVector dims{size};
        reader.setWeights(Tensorun::make_shared_blob<uint8_t>(
            Tensorun::TensorDesc(Tensorun::Precision::U8, dims, Tensorun::getLayoutByDims(dims)),
            reinterpret_cast<uint8_t*>(const_cast<char*>(weights->data().begin()))));
    }
    Tensorun::CNNNetwork network = reader.getNetwork();
    const Tensorun::InputsDataMap inputs = network.getInputsInfo();
    const Tensorun::OutputsDataMap outputs = network.getOutputsInfo();
    plugin_.setConfig({{Tensorun::kDynBatchEnabled, Tensorun::kYes}});
    network.setBatchSize(max_batch);

    // The maps share the network's tensors, so they show the batch just set.
    const Tensorun::InputInfo& input = *tensorNamed(inputs, rows.input);
    NetworkTensors tensors{input, {}, max_batch};
    for (size_t i = 0; i < rows.output_count; ++i) {
        tensors.outputs[i] = tensorNamed(outputs, rows.outputs[i]).get();
    }
    if (!rows.tensors_fit(tensors)) {
        throw std::runtime_error(rows.corrupted);
    }
    if (rows.weights == WeightsHandOver::AfterChecks) {
        reader.setWeights(assets::loadAssetAsBlob(*pair.weights));
    }

    executable_ = plugin_.loadNetwork(network, {});
    request_ = executable_.createInferRequest();
    if (rows.tensors == TensorOwner::Module) {
        input_ = allocatedFloats(input.getTensorDesc());
        input_map_[rows.input] = input_;
        for (const auto& entry : input_map_) {
            request_.setBlob(entry.first, entry.second);
        }
        for (size_t i = 0; i < rows.output_count; ++i) {
            outputs_[i] = allocatedFloats(tensors.outputs[i]->getTensorDesc());
            output_map_[rows.outputs[i]] = outputs_[i];
        }
        for (const auto& entry : output_map_) {
            request_.setBlob(entry.first, entry.second);
        }
    } else {
        input_ = request_.getBlob(rows.input);
        for (size_t i = 0; i < rows.output_count; ++i) {
            outputs_[i] = request_.getBlob(rows.outputs[i]);
        }
    }

    // Every module has checked that the input has at least four dimensions.
    const Tensorun::SizeVector& dims = input_->getTensorDesc().getDims();
    batch_ = dims[0];
    rows_ = dims[2];
    cols_ = dims[3];
}

void ClassifierNetwork::run(size_t batch) {
    request_.setBatch(static_cast<int>(batch));
    request_.infer();
}

const float* ClassifierNetwork::outputSlot(size_t i, size_t slot) const {
    return static_cast<const float*>(outputs_[i]->cbuffer().as<const float*>()) +
           slot * outputSlotSize(i);
}

size_t ClassifierNetwork::outputSlotSize(size_t i) const {
    return outputs_[i]->size() / batch_;
}

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
