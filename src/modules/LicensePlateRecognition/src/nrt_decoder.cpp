#include "nrt_decoder.hpp"

#include <algorithm>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>

namespace {

using Tensorun::ResponseDesc;
using Tensorun::StatusCode;

const std::string kData = "data";
const std::string kSeqInd = "seq_ind";
const std::string kDecode = "decode";

// Where the decoder's own TensorunExceptions come from; the text stays the runtime's alone.
constexpr const char* kSourceFile = "src/modules/LicensePlateRecognition/src/nrt_decoder.cpp";

void raiseOnFailure(StatusCode status, const ResponseDesc& response, int line) {
    if (status != Tensorun::OK) {
        throw Tensorun::TensorunException(response.msg, status, kSourceFile, line);
    }
}

// Both paths read each pixel as three consecutive bytes.
void requirePlate(const cv::Mat& image) {
    if (image.empty()) {
        throw std::runtime_error("Image should not be empty");
    }
    if (image.dims != 2 || image.type() != CV_8UC3) {
        throw std::runtime_error("Image is expected to be 8-bit with three channels");
    }
}

Tensorun::IInferRequest::Ptr createRequest(Tensorun::IExecutableNetwork& network) {
    Tensorun::IInferRequest::Ptr request;
    ResponseDesc response;
    raiseOnFailure(network.createInferRequest(request, &response), response, __LINE__);
    return request;
}

// "data": 1 x 3 x H x W, planar, of which the decoder writes one image; "seq_ind": T x 1.
void checkInputs(const Tensorun::InputsDataMap& inputs) {
    const auto data = inputs.find(kData);
    const auto seq_ind = inputs.find(kSeqInd);
    if (data == inputs.end() || seq_ind == inputs.end()) {
        throw std::runtime_error("Inputs of network are expected to be named " + kData + " and " +
                                 kSeqInd);
    }
    const Tensorun::SizeVector& image = data->second->getDims();
    if (image.size() != 4 || image[0] != 1 || image[1] != 3) {
        throw std::runtime_error("Input " + kData +
                                 " of network is expected to have dimensions 1, 3, H, W");
    }
    const Tensorun::SizeVector& sequence = seq_ind->second->getDims();
    if (sequence.size() != 2 || sequence[0] < 1 || sequence[1] != 1) {
        throw std::runtime_error("Input " + kSeqInd +
                                 " of network is expected to have dimensions T, 1");
    }
}

void checkOutputs(const Tensorun::OutputsDataMap& outputs) {
    if (outputs.size() != 1) {
        throw std::runtime_error("Network is expected to have one output");
    }
    const auto& output = *outputs.begin();
    if (output.first != kDecode || output.second->getPrecision() != Tensorun::Precision::FP32) {
        throw std::runtime_error("Output of network is expected to be " + kDecode +
                                 " of 32-bit floats");
    }
}

// The innermost dimension of the first input of the first layer, by name, that reads the
// sequence indicator: the decoder's scores, whose last class is the blank.
size_t classCountOf(const Tensorun::InputsDataMap& inputs) {
    const auto& consumers = inputs.at(kSeqInd)->getInputData()->getInputTo();
    if (consumers.empty()) {
        throw std::runtime_error("No layer of network takes " + kSeqInd + " as an input");
    }
    const Tensorun::CNNLayerPtr& decoder = consumers.begin()->second;
    const Tensorun::SizeVector& scores = decoder->input(0)->getDims();
    return scores.empty() ? 0 : scores.back();
}

// The keys must be exactly 0 to classCount - 2: every class but the blank has a text.
void checkDictionary(const std::map<int, std::string>& dictionary, size_t class_count) {
    if (class_count != dictionary.size() + 1) {
        throw std::runtime_error("Dictionary size does not match model");
    }
    for (size_t i = 0; i + 1 < class_count; ++i) {
        if (dictionary.count(static_cast<int>(i)) == 0) {
            throw std::runtime_error("Class " + std::to_string(i) + " is missing from dictionary");
        }
    }
}

}  // namespace

LPRDecoderImpl::LPRDecoderImpl(const std::string& model_path, const std::string& weights_path,
                               const std::string& dictionary_path,
                               sorva::lpr::BackendType backend) {
    const bool cpu = backend == sorva::lpr::BackendType::CPU;
    plugin = Tensorun::PluginDispatcher({""}).getSuitablePlugin(cpu ? 2 : 3);

    Tensorun::CNNNetReader reader;
    reader.readNetwork(model_path);
    reader.readWeights(weights_path);
    const Tensorun::CNNNetwork network = reader.getNetwork();

    // Loaded on every device, so that a missing extension library fails alike everywhere;
    // only the CPU plugin needs its layers, and keeps it.
    const Tensorun::IExtensionPtr extension = Tensorun::loadExtension("layerpack.dll");
    if (cpu) {
        ResponseDesc response;
        raiseOnFailure(plugin->addExtension(extension, &response), response, __LINE__);
    }

    const Tensorun::InputsDataMap inputs = network.getInputsInfo();
    checkInputs(inputs);
    sequenceLength = inputs.at(kSeqInd)->getDims()[0];
    checkOutputs(network.getOutputsInfo());

    loadDictionary(dictionary_path, dictionary);
    checkDictionary(dictionary, classCountOf(inputs));

    ResponseDesc response;
    raiseOnFailure(plugin->loadNetwork(executableNetwork, network, {}, &response), response,
                   __LINE__);
    requests.push_back(createRequest(*executableNetwork));
}

// Decodings still running, pending or used up after a failed wait, finish before their
// requests go: none of the decoder's work outlives it, nor runs on into the host's exit.
LPRDecoderImpl::~LPRDecoderImpl() {
    for (const Tensorun::IInferRequest::Ptr& request : requests) {
        ResponseDesc ignored;
        request->wait(-1, &ignored);
    }
}

Tensorun::Blob::Ptr LPRDecoderImpl::blobOf(Tensorun::IInferRequest& request,
                                           const std::string& name) const {
    Tensorun::Blob::Ptr blob;
    ResponseDesc response;
    raiseOnFailure(request.getBlob(name, blob, &response), response, __LINE__);
    return blob;
}

void LPRDecoderImpl::fillInputs(const cv::Mat& image, Tensorun::Blob& data,
                                Tensorun::Blob& seq_ind) const {
    const Tensorun::SizeVector dims = data.dims();  // W, H, C, N
    const int width = static_cast<int>(dims[0]);
    const int height = static_cast<int>(dims[1]);
    const size_t channels = dims[2];
    cv::Mat resized = image;
    if (image.cols != width || image.rows != height) {
        cv::resize(image, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    }
    const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
    float* planes = data.buffer().as<float*>();
    for (int y = 0; y < height; ++y) {
        const uint8_t* pixel = resized.ptr<uint8_t>(y);
        float* at = planes + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x, pixel += 3, ++at) {
            for (size_t c = 0; c < channels; ++c) {
                at[c * plane] = static_cast<float>(pixel[c]);
            }
        }
    }
    float* indicator = seq_ind.buffer().as<float*>();
    indicator[0] = 0.0f;
    for (size_t t = 1; t < sequenceLength; ++t) {
        indicator[t] = 1.0f;
    }
}

std::string LPRDecoderImpl::indicesToText(const float* values, size_t count,
                                          const std::map<int, std::string>& dictionary) {
    std::string text;
    for (size_t i = 0; i < count && values[i] != -1.0f; ++i) {
        // Converting a float outside the int range, or not a number, is undefined: such a
        // value matches no key.
        const float value = values[i];
        const bool representable = value >= -2147483648.0f && value < 2147483648.0f;
        const auto entry =
            representable ? dictionary.find(static_cast<int>(value)) : dictionary.end();
        if (entry == dictionary.end()) {
            throw std::out_of_range("invalid map<K, T> key");
        }
        text += entry->second;
    }
    return text;
}

std::string LPRDecoderImpl::decodeSync(const cv::Mat& image) {
    requirePlate(image);
    if (slotBusy(0)) {
        throw std::runtime_error("Synchronous decoding is refused while request 0 is pending");
    }
    Tensorun::IInferRequest& request = *requests[0];
    const Tensorun::Blob::Ptr data = blobOf(request, kData);
    const Tensorun::Blob::Ptr seq_ind = blobOf(request, kSeqInd);
    fillInputs(image, *data, *seq_ind);
    ResponseDesc response;
    raiseOnFailure(request.infer(&response), response, __LINE__);
    const Tensorun::Blob::Ptr decoded = blobOf(request, kDecode);
    return indicesToText(decoded->cbuffer().as<const float*>(), decoded->size(), dictionary);
}

// Pending slots run from head to tail in ring order.
bool LPRDecoderImpl::slotPending(size_t slot) const {
    if (head == -1) {
        return false;
    }
    const size_t first = static_cast<size_t>(head);
    const size_t last = static_cast<size_t>(tail);
    const size_t span = (last + requestCount - first) % requestCount;
    return (slot + requestCount - first) % requestCount <= span;
}

// A decoding used up after a failed wait may still be running in its slot; its request must
// not be rewritten or released under it.
bool LPRDecoderImpl::slotBusy(size_t slot) const {
    ResponseDesc probe;
    return slotPending(slot) || requests[slot]->wait(0, &probe) == Tensorun::RESULT_NOT_READY;
}

void LPRDecoderImpl::setRequestCount(size_t count) {
    if (count == 0) {
        throw std::runtime_error("Request count must be at least 1");
    }
    // Slots are numbered by the 32-bit head and tail.
    if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::runtime_error("Request count must be at most 2147483647");
    }
    for (size_t slot = 0; slot < requestCount; ++slot) {
        if (slotBusy(slot)) {
            throw std::runtime_error("Request count cannot change while requests are pending");
        }
    }
    // Built aside, so that a failure to create a request leaves the ring as it was.
    std::vector<Tensorun::IInferRequest::Ptr> resized(
        requests.begin(),
        requests.begin() + static_cast<std::ptrdiff_t>(std::min(count, requestCount)));
    for (size_t slot = requestCount; slot < count; ++slot) {
        resized.push_back(createRequest(*executableNetwork));
    }
    requests = std::move(resized);
    requestCount = count;
}

void LPRDecoderImpl::submit(const cv::Mat& image) {
    requirePlate(image);
    const size_t slot = static_cast<size_t>(tail + 1) % requestCount;
    // The slot after the last submitted one is pending only when every slot is.
    if (slotBusy(slot)) {
        throw std::runtime_error("No idle asynchronous requests available");
    }
    Tensorun::IInferRequest& request = *requests[slot];
    const Tensorun::Blob::Ptr data = blobOf(request, kData);
    const Tensorun::Blob::Ptr seq_ind = blobOf(request, kSeqInd);
    fillInputs(image, *data, *seq_ind);
    ResponseDesc response;
    raiseOnFailure(request.startAsync(&response), response, __LINE__);
    tail = static_cast<int32_t>(slot);
    if (head == -1) {
        head = tail;
    }
}

bool LPRDecoderImpl::isPending(int64_t timeout_ms) {
    if (head == -1) {
        throw std::runtime_error("No requests currently pending");
    }
    ResponseDesc response;
    const StatusCode status = requests[static_cast<size_t>(head)]->wait(timeout_ms, &response);
    if (status == Tensorun::RESULT_NOT_READY) {
        return true;
    }
    raiseOnFailure(status, response, __LINE__);
    return false;
}

std::string LPRDecoderImpl::fetchResult() {
    if (head == -1) {
        throw std::runtime_error("No requests currently pending");
    }
    // The oldest decoding is used up even when it failed or cannot be decoded: otherwise one
    // bad result would stand before every later one.
    struct Consume {
        LPRDecoderImpl& decoder;
        ~Consume() {
            decoder.head = decoder.head == decoder.tail
                               ? -1
                               : static_cast<int32_t>(static_cast<size_t>(decoder.head + 1) %
                                                      decoder.requestCount);
        }
    } consume{*this};
    isPending(-1);
    const Tensorun::Blob::Ptr decoded = blobOf(*requests[static_cast<size_t>(head)], kDecode);
    return indicesToText(decoded->cbuffer().as<const float*>(), decoded->size(), dictionary);
}

namespace sorva {
namespace lpr {

LicensePlateDecoder::~LicensePlateDecoder() = default;

std::unique_ptr<LicensePlateDecoder> LicensePlateDecoder::create(const std::string& model_path,
                                                                 const std::string& weights_path,
                                                                 const std::string& dictionary_path,
                                                                 BackendType backend) {
    return std::make_unique<LPRDecoderImpl>(model_path, weights_path, dictionary_path, backend);
}

Version version() {
    return Version(4, 0, 2);
}

}  // namespace lpr
}  // namespace sorva
