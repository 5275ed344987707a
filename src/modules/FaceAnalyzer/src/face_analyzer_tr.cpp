/*
 * Runs batches of faces through one network and collects an age and a gender for each face. The
 * constructor picks a plugin, reads the network, sets its batch, checks that the input and outputs
 * have the sizes the analysis indexes by, then binds float tensors to a single request. An
 * analysis writes faces into the bound input, infers and reads the bound outputs, batch after
 * batch. Request, tensors and resize buffer are shared by all calls on one analyzer, so calls must
 * not overlap.
 */
#include "face_analyzer_tr.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "tensorun/network.hpp"

namespace fa {

namespace {

constexpr int32_t kCpu = 0;
constexpr int32_t kGpu = 1;
constexpr int32_t kVpu = 2;

constexpr const char* kInput = "input";
constexpr const char* kAge = "age_conv3";
constexpr const char* kProb = "prob";
constexpr const char* kHeadPose = "headpose_prob";

// Values each required (or present optional) output holds per batch slot.
struct OutputNeed {
    const char* name;
    size_t per_slot;
    // A missing output that is not required is passed over, but when present it still has to pass
    // the size check.
    bool required;
};
constexpr OutputNeed kOutputNeeds[] = {{kAge, 1, true}, {kProb, 2, true}, {kHeadPose, 2, false}};

// The batch the network runs with. The vision processing unit runs one face at a time;
// elsewhere the analysis advances by the batch, so 0 could never finish.
size_t wantedBatch(const sorva::agr::FaceAnalyzer::Parameters& params) {
    if (params.backend != kCpu && params.backend != kGpu && params.backend != kVpu) {
        throw Tensorun::TensorunException("Wrong backend type", Tensorun::GENERAL_ERROR, __FILE__,
                                          __LINE__);
    }
    if (params.backend == kVpu) {
        return 1;
    }
    if (params.batchSize == 0) {
        throw std::runtime_error("Batch size must be at least 1");
    }
    return params.batchSize;
}

// batch_size is the caller's own value: the one from wantedBatch is already 1 on the vision
// processing unit and would never set off the warning. wantedBatch must run first, as it refuses
// unknown backends and so leaves kVpu alone for the default case.
Tensorun::InferencePlugin pluginFor(int32_t backend, size_t batch_size) {
    const Tensorun::PluginDispatcher dispatcher({""});
    Tensorun::InferencePlugin plugin;
    switch (backend) {
        case kCpu:
            plugin = dispatcher.getPluginByName("CPU");
            plugin.setConfig({{Tensorun::kCpuBindThread, Tensorun::kNo}});
            break;
        case kGpu:
            plugin = dispatcher.getPluginByName("GPU");
            break;
        default:
            if (batch_size != 1) {
                std::cerr << "Warning: batch_size is set to 1 for VPU backend\n";
            }
            plugin = dispatcher.getPluginByName("NUBRIS");
            break;
    }
    // analyze calls setBatch on these backends to run a short last batch, so dynamic batching is
    // switched on before the network is loaded.
    if (backend != kVpu) {
        plugin.setConfig({{Tensorun::kDynBatchEnabled, Tensorun::kYes}});
    }
    return plugin;
}

Tensorun::CNNNetwork readNetwork(const sorva::agr::FaceAnalyzer::Parameters& params) {
    Tensorun::ResponseDesc response;
    const Tensorun::ICNNNetReader::Ptr reader = Tensorun::CreateCNNNetReader();
    Tensorun::checkStatus(reader->readNetwork(params.modelPath, &response), response);
    Tensorun::checkStatus(reader->readWeights(params.weightsPath, &response), response);
    if (!reader->isParseSuccess(&response)) {
        throw Tensorun::TensorunException("Cannot load model", Tensorun::GENERAL_ERROR, __FILE__,
                                          __LINE__);
    }
    Tensorun::CNNNetwork network;
    Tensorun::checkStatus(reader->getNetwork(network, &response), response);
    return network;
}

Tensorun::Blob::Ptr floatTensor(const Tensorun::SizeVector& dims) {
    auto blob = Tensorun::make_shared_blob<float>(
        Tensorun::TensorDesc(Tensorun::Precision::FP32, dims, Tensorun::getLayoutByDims(dims)));
    blob->allocate();
    return blob;
}

// The analysis reads each pixel as three bytes into three planes of batch slots.
void checkInput(const Tensorun::InputInfo& input, size_t batch) {
    const Tensorun::SizeVector& dims = input.getDims();
    if (dims.size() != 4 || dims[0] != batch || dims[1] != 3 || dims[2] == 0 || dims[3] == 0) {
        throw std::runtime_error("Input must have 4 dimensions (N, C, H, W) with 3 channels");
    }
}

// The analysis reads its outputs by slot whatever their dimensions say, so each must hold
// the values of every slot of the batch.
void checkOutputs(const Tensorun::OutputsDataMap& outputs, size_t batch) {
    for (const OutputNeed& need : kOutputNeeds) {
        const auto it = outputs.find(need.name);
        if (it == outputs.end()) {
            if (need.required) {
                throw std::runtime_error(std::string("Output ") + need.name + " is not found");
            }
            continue;
        }
        // For a batch of 4, prob needs 2 x 4 = 8 values; one of 1 x 2 x 1 x 1 holds 2 and is
        // refused here, before postprocess could read past its end.
        if (it->second->getTensorDesc().elementCount() < need.per_slot * batch) {
            throw std::runtime_error(std::string("Output ") + need.name + " is too small for " +
                                     std::to_string(batch) + " faces");
        }
    }
}

const float* outputMemory(const std::map<std::string, Tensorun::Blob::Ptr>& blobs,
                          const char* name) {
    const auto it = blobs.find(name);
    // Null can come back for kHeadPose alone, as checkOutputs insists on the other two names. The
    // cast relies on the float tensors made by floatTensor.
    return it == blobs.end() ? nullptr : it->second->cbuffer().as<const float*>();
}

}  // namespace

FaceAnalyzerTR::FaceAnalyzerTR(const Parameters& params) : backend(params.backend) {
    const size_t batch = wantedBatch(params);
    plugin = pluginFor(backend, params.batchSize);

    Tensorun::CNNNetwork network = readNetwork(params);
    // Done before the input and output descriptions are fetched, since their dimensions size the
    // tensors below. A network file written for 1 face and a batchSize of 8 must give an input of
    // 8 x 3 x H x W.
    if (network.getBatchSize() != batch) {
        network.setBatchSize(batch);
    }

    const Tensorun::InputsDataMap inputs = network.getInputsInfo();
    const auto input = inputs.find(kInput);
    if (input == inputs.end()) {
        throw std::runtime_error("Input is not found");
    }
    checkInput(*input->second, batch);
    input->second->setPrecision(Tensorun::Precision::FP32);
    inputBlobs[kInput] = floatTensor(input->second->getDims());

    const Tensorun::OutputsDataMap outputs = network.getOutputsInfo();
    checkOutputs(outputs, batch);
    // Outputs that the analysis does not read get a tensor too, so that every output of the
    // network is bound.
    for (const auto& output : outputs) {
        output.second->setPrecision(Tensorun::Precision::FP32);
        outputBlobs[output.first] = floatTensor(output.second->getDims());
    }

    executableNetwork =
        std::make_shared<Tensorun::ExecutableNetwork>(plugin.loadNetwork(network, {}));
    request = executableNetwork->createInferRequestPtr();
    for (const auto* blobs : {&inputBlobs, &outputBlobs}) {
        for (const auto& entry : *blobs) {
            request->setBlob(entry.first, entry.second);
        }
    }
}

FaceAnalyzerTR::~FaceAnalyzerTR() = default;

// Ten faces with a batch of 4 run as 4, 4 and 2; no faces means no run and empty results. If a
// face is refused midway, the exception leaves results holding the records of the batches already
// finished.
void FaceAnalyzerTR::analyze(const std::vector<cv::Mat>& faces, std::vector<Result>& results) {
    results.clear();
    results.reserve(faces.size());
    const Tensorun::Blob::Ptr& input = inputBlobs.at(kInput);
    const Tensorun::SizeVector& dims = input->getTensorDesc().getDims();
    const size_t batch = dims[0];
    const size_t channels = dims[1];
    const size_t height = dims[2];
    const size_t width = dims[3];
    float* const memory = input->buffer().as<float*>();
    // The tensors stay bound to the request for the analyzer's life: their memory is
    // where each run reads and writes.
    const float* const age = outputMemory(outputBlobs, kAge);
    const float* const prob = outputMemory(outputBlobs, kProb);
    const float* const headpose = outputMemory(outputBlobs, kHeadPose);

    for (size_t start = 0; start < faces.size(); start += batch) {
        const size_t count = std::min(batch, faces.size() - start);
        for (size_t slot = 0; slot < count; ++slot) {
            preprocess(faces[start + slot], memory, width, height, channels, slot);
        }
        // count is always 1 on the vision processing unit, so there is nothing to shrink.
        // Elsewhere a short last batch leaves earlier faces in the slots past count, and the loop
        // below does not read those.
        if (backend != kVpu) {
            request->setBatch(static_cast<int>(count));
        }
        request->infer();
        for (size_t slot = 0; slot < count; ++slot) {
            results.push_back(postprocess(age, prob, headpose, slot));
        }
    }
}

// Read from the input tensor, whose first dimension checkInput has matched to the batch, so it
// gives 1 on the vision processing unit whatever batchSize was.
size_t FaceAnalyzerTR::maxBatchSize() const {
    return inputBlobs.at(kInput)->getTensorDesc().getDims()[0];
}

std::string FaceAnalyzerTR::backendName() const {
    return "NRT";
}

}  // namespace fa
