#include "sorva/ac/detector/network.hpp"

#include <stdexcept>
#include <string>

#include "sorva/ac/asset_blob.hpp"
#include "sorva/ac/classifier/checks.hpp"
#include "sorva/ac/classifier/sampling.hpp"

namespace sorva {
namespace ac {
namespace detector {

namespace {

constexpr const char* kInput = "data";
constexpr const char* kOutput = "detection_out";
constexpr size_t kRecordSize = 7;

bool precisionFits(const DetectorRows& rows, Tensorun::Precision precision) {
    return precision == Tensorun::Precision::FP32 ||
           (rows.tensor_precisions == TensorPrecisions::Fp32OrFp16 &&
            precision == Tensorun::Precision::FP16);
}

// One image of three planes in, records of seven values out. The number of dimensions is
// tested before any of them is read.
bool networkFits(const DetectorRows& rows, const Tensorun::InputInfo& input,
                 const Tensorun::Data& output) {
    const Tensorun::SizeVector& in = input.getTensorDesc().getDims();
    const Tensorun::SizeVector& out = output.getDims();
    return precisionFits(rows, input.getPrecision()) && in.size() == 4 && in[1] == 3 &&
           in[0] == 1 && precisionFits(rows, output.getPrecision()) && out.size() == 4 &&
           out[3] == kRecordSize;
}

// A tensor of 32-bit floats on the network's own dimensions and layout: the runtime makes
// no float tensor on a 16-bit descriptor, and converts between the two itself.
Tensorun::TBlob<float>::Ptr allocatedFloats(const Tensorun::TensorDesc& network_desc) {
    Tensorun::TensorDesc desc = network_desc;
    desc.setPrecision(Tensorun::Precision::FP32);
    auto blob = Tensorun::make_shared_blob<float>(desc);
    blob->allocate();
    return blob;
}

bool knownPrecision(Precision precision) {
    return precision == Precision::FP16 || precision == Precision::FP32;
}

}  // namespace

Tensorun::StatusCode addCpuExtension(Tensorun::InferencePlugin& plugin,
                                     Tensorun::ResponseDesc* response) {
    try {
        plugin.addExtension(Tensorun::loadExtension("layerpack.dll"));
        return Tensorun::OK;
    } catch (const std::exception& e) {
        // setResponse cuts the text to the 255 characters that the buffer holds.
        Tensorun::setResponse(response, std::string("Couldn't create extension: ") + e.what());
        return Tensorun::GENERAL_ERROR;
    }
}

DetectorNetwork::DetectorNetwork(const DetectorRows& rows, uint8_t device, Precision precision)
    : rows_(&rows) {
    if (rows.precision_check == PrecisionCheck::First && !knownPrecision(precision)) {
        throw std::runtime_error(rows.unsupported_precision);
    }
    initPlugin(device);
    Tensorun::CNNNetReader reader;
    if (!knownPrecision(precision)) {
        throw std::runtime_error(rows.unsupported_precision);
    }
    // On the CPU the precision is always FP32, so this is the choice by precision alone.
    const AssetPair& pair = classifier::chooseAssetPair(device, precision, rows.fp32, rows.fp16);
    {
        // The description's bytes are needed only while the reader parses them.
        const auto description = pair.description->load();
        reader.readNetwork(description->data().begin(), description->data().size());
    }
    Tensorun::CNNNetwork network = reader.getNetwork();
    const Tensorun::InputsDataMap inputs = network.getInputsInfo();
    const Tensorun::OutputsDataMap outputs = network.getOutputsInfo();
    const Tensorun::InputInfo& input = *classifier::tensorNamed(inputs, kInput);
    const Tensorun::Data& output = *classifier::tensorNamed(outputs, kOutput);
    if (!networkFits(rows, input, output)) {
        throw std::runtime_error("unable to create a detector: corrupted assets");
    }
    reader.setWeights(assets::loadAssetAsBlob(*pair.weights));

    Tensorun::ResponseDesc response;
    Tensorun::checkStatus(plugin_->loadNetwork(network, &response), response);

    input_ = allocatedFloats(input.getTensorDesc());
    input_map_[kInput] = input_;
    output_ = allocatedFloats(output.getTensorDesc());
    output_map_[kOutput] = output_;
    const Tensorun::SizeVector& dims = input_->getTensorDesc().getDims();
    height_ = dims[2];
    width_ = dims[3];
}

void DetectorNetwork::initPlugin(uint8_t device) {
    plugin_ = classifier::selectPlugin(device);
    if (device == kCpuDevice) {
        Tensorun::ResponseDesc response;
        if (addCpuExtension(plugin_, &response) != Tensorun::OK) {
            throw Tensorun::TensorunException(response.msg, Tensorun::GENERAL_ERROR,
                                              rows_->source_file, __LINE__);
        }
    }
}

cv::Mat DetectorNetwork::run(const ImageView& image) {
    classifier::checkImageWorded(rows_->format_rule, rows_->class_name, "detect", image, "image");
    classifier::samplePlanar(image, classifier::PixelScale::Byte, input_->data().as<float*>(),
                             height_, width_);
    plugin_.infer(input_map_, output_map_);
    const Tensorun::SizeVector& dims = output_->getTensorDesc().getDims();
    return cv::Mat(static_cast<int>(dims[2]), static_cast<int>(dims[3]), CV_32F,
                   output_->data().as<float*>());
}

}  // namespace detector
}  // namespace ac
}  // namespace sorva
