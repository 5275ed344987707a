#include "compiled.hpp"

#include <algorithm>
#include <opencv2/core/ocl.hpp>

#include "guard.hpp"
#include "layers/layers.hpp"
#include "registry.hpp"
#include "testing_hooks.hpp"

namespace Tensorun {
namespace detail {
namespace {

// The vision processing unit computes in half precision: its weights are what 16-bit
// storage keeps of them.
LayerSpec roundedToHalf(const LayerSpec& spec) {
    LayerSpec rounded = spec;
    for (auto& blob : rounded.blobs) {
        cv::Mat half;
        blob.second.convertTo(half, CV_16F);
        half.convertTo(blob.second, CV_32F);
    }
    return rounded;
}

// The GPU plugin computes on OpenCL when the machine has a device for it, in half
// precision for 16-bit networks; everything else runs on the CPU.
int targetFor(TargetDevice device, Precision weights) {
    if (device == TargetDevice::GPU && cv::ocl::haveOpenCL() && cv::ocl::useOpenCL() &&
        cv::ocl::Device::getDefault().available()) {
        return weights == Precision::FP16 ? cv::dnn::DNN_TARGET_OPENCL_FP16
                                          : cv::dnn::DNN_TARGET_OPENCL;
    }
    return cv::dnn::DNN_TARGET_CPU;
}

const char* targetName(int target) {
    switch (target) {
        case cv::dnn::DNN_TARGET_CPU:
            return "CPU";
        case cv::dnn::DNN_TARGET_OPENCL:
            return "OPENCL";
        case cv::dnn::DNN_TARGET_OPENCL_FP16:
            return "OPENCL_FP16";
        default:
            return "OTHER";
    }
}

SizeVector slotsOf(SizeVector dims, size_t batch) {
    if (!dims.empty()) {
        dims[0] = batch;
    }
    return dims;
}

// The inputs that some layer reads, by their index among the model's inputs.
std::vector<size_t> readInputs(const LoadedModel& model) {
    std::vector<size_t> read;
    for (size_t i = 0; i < model.inputs.size(); ++i) {
        const std::string& name = model.inputs[i].name;
        if (std::any_of(model.layers.begin(), model.layers.end(), [&](const LayerSpec& spec) {
                return std::find(spec.inputs.begin(), spec.inputs.end(), name) != spec.inputs.end();
            })) {
            read.push_back(i);
        }
    }
    return read;
}

}  // namespace

// cv::dnn cannot set up an input that no layer reads (a trained network may keep one its
// graph no longer uses): such an input is left out of the engine's net. The request still
// checks its tensor at every run like any other.
CompiledNet::CompiledNet(std::shared_ptr<const LoadedModel> model, const DeviceSetup& setup)
    : model_(std::move(model)), setup_(setup), engine_inputs_(readInputs(*model_)) {
    BuildContext context(net_, setup_.device, model_->dims);
    std::vector<cv::String> input_names;
    for (const size_t index : engine_inputs_) {
        input_names.push_back(model_->inputs[index].name);
    }
    net_.setInputsNames(input_names);
    for (size_t i = 0; i < input_names.size(); ++i) {
        context.bind(input_names[i], 0, static_cast<int>(i));
        net_.setInputShape(input_names[i],
                           dnnShape(model_->inputs[engine_inputs_[i]].desc.getDims()));
    }
    for (const LayerSpec& spec : model_->layers) {
        if (spec.type == "Input") {
            continue;
        }
        const LayerBuilder& builder = builderOf(spec.type);
        if (setup_.device == TargetDevice::NUBRIS) {
            builder.build(roundedToHalf(spec), context);
        } else {
            builder.build(spec, context);
        }
    }
    for (const TensorSlot& output : model_->outputs) {
        output_names_.push_back(output.name);
        const auto layer = std::find_if(model_->layers.begin(), model_->layers.end(),
                                        [&](const LayerSpec& s) { return s.name == output.name; });
        output_builders_.push_back(&builderOf(layer->type));
    }
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(targetFor(setup_.device, model_->weights_precision));
    checkShapes();
    input_views_.resize(model_->inputs.size());
    view_memory_.assign(model_->inputs.size(), nullptr);
    view_batch_.assign(model_->inputs.size(), 0);
}

const LayerBuilder& CompiledNet::builderOf(const std::string& type) const {
    if (const LayerBuilder* core = coreLayer(type)) {
        return *core;
    }
    const auto it = setup_.extension_builders.find(type);
    if (it == setup_.extension_builders.end()) {
        fail(NOT_IMPLEMENTED, "no builder for layer type " + type);
    }
    return *it->second;
}

// Our dims of every core layer's output must be what cv::dnn computes, or the tensors
// handed to callers would not match the values written into them.
void CompiledNet::checkShapes() {
    std::vector<cv::dnn::MatShape> input_shapes;
    for (const size_t index : engine_inputs_) {
        input_shapes.push_back(dnnShape(model_->inputs[index].desc.getDims()));
    }
    for (const LayerSpec& spec : model_->layers) {
        if (spec.type == "Input" || coreLayer(spec.type) == nullptr) {
            continue;
        }
        std::vector<cv::dnn::MatShape> in;
        std::vector<cv::dnn::MatShape> out;
        net_.getLayerShapes(input_shapes, net_.getLayerId(spec.name), in, out);
        const std::vector<int> ours = dnnShape(model_->dims.at(spec.name));
        if (out.size() != 1 || out[0] != ours) {
            fail(GENERAL_ERROR, "layer '" + spec.name + "' (" + spec.type +
                                    "): cv::dnn computes other dims than " +
                                    layers::dimsText(model_->dims.at(spec.name)));
        }
    }
}

// What the layers were set up to run on. cv::dnn decides it at the first run and may
// refuse what was asked for: OpenCL without a device it accepts, half precision on a device
// without it.
std::string CompiledNet::ranTargets() {
    std::vector<std::string> targets;
    for (const std::string& layer : net_.getLayerNames()) {
        const std::string name =
            targetName(net_.getLayer(net_.getLayerId(layer))->preferableTarget);
        if (std::find(targets.begin(), targets.end(), name) == targets.end()) {
            targets.push_back(name);
        }
    }
    std::string text;
    for (const std::string& name : targets) {
        text += (text.empty() ? "" : "+") + name;
    }
    return text;
}

void CompiledNet::bindInput(size_t index, const Blob& blob, size_t batch) {
    const TensorSlot& slot = model_->inputs[index];
    const void* memory = blob.cbuffer().get();
    if (memory != view_memory_[index] || batch != view_batch_[index] ||
        blob.precision() == Precision::FP16) {
        // A smaller batch shortens dim 0; at the loaded batch every input runs as declared,
        // also one whose dim 0 is not the batch (a sequence length, say).
        const std::vector<int> shape = dnnShape(
            batch == model_->batch ? slot.desc.getDims() : slotsOf(slot.desc.getDims(), batch));
        void* data = const_cast<void*>(memory);
        if (blob.precision() == Precision::FP16) {
            // Into memory of our own: the header may still point at a caller's tensor.
            if (input_views_[index].u == nullptr) {
                input_views_[index] = cv::Mat();
            }
            cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_16F, data)
                .convertTo(input_views_[index], CV_32F);
        } else {
            input_views_[index] =
                cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_32F, data);
        }
        view_memory_[index] = memory;
        view_batch_[index] = batch;
    }
    net_.setInput(input_views_[index], slot.name);
}

void CompiledNet::run(const std::vector<Blob::Ptr>& inputs, const std::vector<Blob::Ptr>& outputs,
                      size_t batch) {
    for (const size_t index : engine_inputs_) {
        bindInput(index, *inputs[index], batch);
    }
    net_.forward(computed_, output_names_);
    if (!target_reported_) {
        target_reported_ = true;
        record("target", [&] { return deviceName(setup_.device) + " " + ranTargets(); });
    }
    for (size_t j = 0; j < outputs.size(); ++j) {
        Blob& out = *outputs[j];
        const cv::Mat& computed = computed_[j];
        if (computed.depth() != CV_32F || !computed.isContinuous()) {
            fail(UNEXPECTED, "output '" + output_names_[j] + "' was not computed as floats");
        }
        if (out.precision() == Precision::FP16) {
            // Through floats and back: slots this run does not write keep their values, since
            // half to float to half is exact.
            const int count = static_cast<int>(out.size());
            cv::Mat half(1, count, CV_16F, out.buffer().get());
            half.convertTo(output_scratch_, CV_32F);
            output_builders_[j]->writeOutput(computed, batch, output_scratch_.ptr<float>(),
                                             out.size());
            output_scratch_.convertTo(half, CV_16F);
        } else {
            output_builders_[j]->writeOutput(computed, batch, out.buffer().as<float*>(),
                                             out.size());
        }
    }
}

}  // namespace detail
}  // namespace Tensorun
