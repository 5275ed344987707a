#include "cnn_detector.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <string>

namespace cnn_face_detector {

namespace {

constexpr size_t kRecordValues = 7;

// The module's own exceptions carry the place of the raise in their text; the build maps
// __FILE__ to the path below the source tree.
[[noreturn]] void raise(const std::string& message, int line,
                        Tensorun::StatusCode status = Tensorun::GENERAL_ERROR) {
    throw Tensorun::TensorunException(message + "\n" + __FILE__ + ":" + std::to_string(line),
                                      status, __FILE__, line);
}

Tensorun::TargetDevice deviceOf(int backend) {
    switch (backend) {
        case 1:
            return Tensorun::TargetDevice::GPU;
        case 2:
            return Tensorun::TargetDevice::NUBRIS;
        default:
            return Tensorun::TargetDevice::CPU;
    }
}

// The counter wraps from the largest to the smallest value without signed overflow.
int nextCounter(int counter) {
    return counter == std::numeric_limits<int>::max() ? std::numeric_limits<int>::min()
                                                      : counter + 1;
}

// A NaN becomes 0.
float clampUnit(float value) {
    return std::min(std::max(0.0f, value), 1.0f);
}

int roundHalfAwayFromZero(float value) {
    return static_cast<int>(std::round(value));
}

std::string dimsText(const Tensorun::SizeVector& dims) {
    std::string text;
    for (const size_t d : dims) {
        text += (text.empty() ? "" : ", ") + std::to_string(d);
    }
    return text;
}

}  // namespace

CnnDetectorNrt::CnnDetectorNrt(const CnnDetectorNrtConfig& config) : config_(config) {
    CnnDetectorNrt::loadModel();
}

CnnDetectorNrt::~CnnDetectorNrt() = default;

void CnnDetectorNrt::loadModel() {
    Tensorun::CNNNetwork network;
    {
        Tensorun::CNNNetReader reader;
        reader.readNetwork(std::filesystem::path(config_.modelPath));
        reader.readWeights(std::filesystem::path(config_.weightsPath));
        if (!reader.isParseSuccess()) {
            raise("Cannot load model", __LINE__);
        }
        network = reader.getNetwork();
    }
    const Tensorun::TargetDevice device = deviceOf(config_.backend);
    network.setTargetDevice(device);
    const std::string& output_name = config_.outputLayerName;
    if (!output_name.empty()) {
        if (!network.getLayerByName(output_name)) {
            raise("The network has no layer \"" + output_name + "\"", __LINE__);
        }
        network.addOutput(output_name, 0);
    }
    inputInfo_ = network.getInputsInfo();
    outputInfo_ = network.getOutputsInfo();
    for (auto& input : inputInfo_) {
        input.second->setPrecision(Tensorun::Precision::FP32);
    }
    for (auto& output : outputInfo_) {
        output.second->setPrecision(Tensorun::Precision::FP32);
    }
    // Every frame fills one image of the configured size and channels into this input; a
    // network that takes another shape could only fail every frame.
    const Tensorun::SizeVector needed{1, static_cast<size_t>(config_.channels),
                                      static_cast<size_t>(config_.inputHeight),
                                      static_cast<size_t>(config_.inputWidth)};
    const std::string needs =
        "the detector needs " + dimsText(needed) + " (batch, channels, height, width)";
    const auto image = inputInfo_.find(config_.inputLayerName);
    if (image == inputInfo_.end()) {
        raise("The network has no input \"" + config_.inputLayerName + "\"; " + needs, __LINE__);
    }
    if (image->second->getDims() != needed) {
        raise("The network input \"" + config_.inputLayerName + "\" has dimensions " +
                  dimsText(image->second->getDims()) + "; " + needs,
              __LINE__);
    }
    // Every frame reads the detection records as rows of seven values of this output.
    const auto detections = outputInfo_.find(output_name);
    if (detections == outputInfo_.end()) {
        raise("The network has no output \"" + output_name + "\"", __LINE__);
    }
    const Tensorun::SizeVector& dims = detections->second->getDims();
    if (dims.size() < 2 || dims.back() != kRecordValues) {
        raise("The network output \"" + output_name + "\" does not hold records of 7 values",
              __LINE__);
    }

    const Tensorun::PluginDispatcher dispatcher({""});
    plugin_ = dispatcher.getPluginByDevice(device);
    Tensorun::ResponseDesc response;
    switch (config_.backend) {
        case 0: {
            // A refused entry is not fatal: the plugin runs with its own setting.
            plugin_->setConfig({{Tensorun::kCpuBindThread, Tensorun::kNo}}, &response);
            const Tensorun::IExtensionPtr extension =
                Tensorun::loadExtension("layerpack.dll", "CreateExtension");
            response = {};
            if (plugin_->addExtension(extension, &response) != Tensorun::OK) {
                raise(response.msg, __LINE__);
            }
            break;
        }
        case 1:
            plugin_->setConfig({{Tensorun::kCpuBindThread, Tensorun::kNo},
                                {Tensorun::kConfigFile, config_.configFile}},
                               &response);
            break;
        default:
            break;
    }
    response = {};
    const Tensorun::StatusCode status = plugin_->loadNetwork(network, &response);
    if (status == Tensorun::NOT_IMPLEMENTED) {
        raise("Model cannot be loaded! Plugin is not supported this model!", __LINE__, status);
    }
    // Any other failure too: a stage without a loaded network could only fail every frame.
    if (status != Tensorun::OK) {
        raise(response.msg, __LINE__, status);
    }
}

void CnnDetectorNrt::setFrameStep(int step) {
    if (step < 1) {
        cv::error(cv::Error::StsBadArg, "frame step must be at least 1", "", "", 0);
    }
    frameStep_ = step;
}

void CnnDetectorNrt::detect(const cv::Mat& image, std::vector<DetectedObject>& objects) {
    objects.clear();
    const int remainder = frameCounter_ % frameStep_;
    frameCounter_ = nextCounter(frameCounter_);
    if (remainder != 0) {
        return;
    }

    const auto fp32 = Tensorun::Precision::FP32;
    const auto input = Tensorun::make_shared_blob<float>(Tensorun::TensorDesc(
        fp32,
        {1, static_cast<size_t>(config_.channels), static_cast<size_t>(config_.inputHeight),
         static_cast<size_t>(config_.inputWidth)},
        Tensorun::Layout::NCHW));
    input->allocate();
    const Tensorun::BlobMap inputs{{config_.inputLayerName, input}};
    Tensorun::BlobMap outputs;
    for (const auto& output : outputInfo_) {
        const auto blob = Tensorun::make_shared_blob<float>(
            Tensorun::TensorDesc(fp32, output.second->getDims(), output.second->getLayout()));
        blob->allocate();
        outputs.emplace(output.first, blob);
    }

    wrapInputChannels(input, inputChannels_);
    preprocess(image, config_, inputChannels_, buffers_);

    Tensorun::ResponseDesc dsc;
    const Tensorun::StatusCode sts = plugin_->infer(inputs, outputs, &dsc);
    if (sts == Tensorun::GENERAL_ERROR) {
        raise(std::string("Scoring failed! Critical error: ") + dsc.msg, __LINE__, sts);
    }
    if (sts == Tensorun::NOT_IMPLEMENTED) {
        raise("Scoring failed! Input data is incorrect and not supported!", __LINE__, sts);
    }
    if (sts != Tensorun::OK) {
        raise("Scoring failed with error code " + std::to_string(sts), __LINE__, sts);
    }

    // Loading made sure that this output exists and is seven values wide. Outermost-first
    // dims: the last is the record width, the one before it the record count.
    const Tensorun::Blob::Ptr& detections = outputs.at(config_.outputLayerName);
    const Tensorun::SizeVector& dims = detections->getTensorDesc().getDims();
    const cv::Mat det_out(static_cast<int>(dims[dims.size() - 2]), static_cast<int>(dims.back()),
                          CV_32FC1, detections->buffer().as<float*>());
    decodeDetections(det_out, image.size(), config_.confidenceThreshold, objects);
}

void wrapInputChannels(const Tensorun::TBlob<float>::Ptr& input,
                       std::vector<cv::Mat>& input_channels) {
    input_channels.clear();
    const Tensorun::SizeVector& dims = input->getTensorDesc().getDims();  // N, C, H, W
    CV_Assert(dims.size() == 4);
    const int height = static_cast<int>(dims[2]);
    const int width = static_cast<int>(dims[3]);
    float* plane = input->data();
    for (size_t c = 0; c < dims[1]; ++c) {
        input_channels.emplace_back(height, width, CV_32FC1, plane);
        plane += static_cast<size_t>(width) * static_cast<size_t>(height);
    }
}

void preprocess(const cv::Mat& image, const CnnConfig& config, std::vector<cv::Mat>& input_channels,
                PreprocessBuffers& buffers) {
    // A matrix of more dimensions would not reach the planes (split makes new ones for it),
    // and other depths would enter the network with other values than 8-bit pixels.
    if (image.dims != 2 || image.depth() != CV_8U) {
        cv::error(cv::Error::StsBadArg,
                  "frame is a " + std::to_string(image.dims) + "-D matrix of type " +
                      cv::typeToString(image.type()) +
                      ", the detector reads 2-D matrices of 8-bit unsigned depth",
                  "", "", 0);
    }
    // Fewer channels would leave planes unwritten, more would not fit them.
    if (image.channels() != static_cast<int>(input_channels.size())) {
        cv::error(cv::Error::StsBadArg,
                  "frame has " + std::to_string(image.channels()) +
                      " channels, the network input " + std::to_string(input_channels.size()),
                  "", "", 0);
    }
    const cv::Size input_sz(config.inputWidth, config.inputHeight);
    cv::Mat prepr = image;
    if (image.size() != input_sz) {
        cv::resize(image, buffers.resized, input_sz, 0, 0, cv::INTER_LINEAR);
        prepr = buffers.resized;
    }
    // Into a buffer of our own: the mean is subtracted in place and the caller's pixels must
    // not change.
    prepr.convertTo(buffers.converted, CV_32F, config.scale, 0.0);
    if (config.mean != cv::Scalar::all(0)) {
        cv::subtract(buffers.converted, config.mean, buffers.converted);
    }
    // The views already have the planes' size and type, so split writes into the tensor;
    // the array form spares the vector that the vector form allocates on every call.
    cv::split(buffers.converted, input_channels.data());
}

void decodeDetections(const cv::Mat& det_out, const cv::Size& size, float threshold,
                      std::vector<DetectedObject>& objects) {
    CV_Assert(det_out.type() == CV_32FC1 && det_out.cols >= static_cast<int>(kRecordValues));
    objects.clear();
    const float width = static_cast<float>(size.width);
    const float height = static_cast<float>(size.height);
    for (int i = 0; i < det_out.rows; ++i) {
        const float* record = det_out.ptr<float>(i);
        if (static_cast<double>(record[0]) == -1.0) {
            break;
        }
        const float confidence = clampUnit(record[2]);
        const cv::Point top_left(roundHalfAwayFromZero(clampUnit(record[3]) * width),
                                 roundHalfAwayFromZero(clampUnit(record[4]) * height));
        const cv::Point bottom_right(roundHalfAwayFromZero(clampUnit(record[5]) * width),
                                     roundHalfAwayFromZero(clampUnit(record[6]) * height));
        const cv::Rect rect = clipRect(cv::Rect(top_left, bottom_right), size);
        if (confidence > threshold && rect.area() > 0) {
            objects.push_back({rect, confidence});
        }
    }
}

}  // namespace cnn_face_detector
