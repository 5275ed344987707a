// The raising wrappers: each forwards to the status interface and raises the status's
// exception with the response text.
#include "tensorun/network.hpp"
#include "tensorun/plugin.hpp"

namespace Tensorun {

namespace {

// Gives call a fresh ResponseDesc to fill, so that no text of an earlier call can end up in the
// exception. The status it returns goes to checkStatus together with that text. A wrapper's
// statements after raising run only when checkStatus has returned normally.
template <class Call>
void raising(Call&& call) {
    ResponseDesc response;
    checkStatus(call(&response), response);
}

}  // namespace

// The null check here is what lets the other methods use reader_ without testing it.
CNNNetReader::CNNNetReader() : reader_(CreateCNNNetReader()) {
    if (!reader_) {
        throw TensorunException("unable to create a network reader");
    }
}

CNNNetReader::~CNNNetReader() = default;

void CNNNetReader::readNetwork(const void* description, size_t size) {
    raising([&](ResponseDesc* r) { return reader_->readNetwork(description, size, r); });
}

void CNNNetReader::readNetwork(const std::filesystem::path& path) {
    raising([&](ResponseDesc* r) { return reader_->readNetwork(path, r); });
}

void CNNNetReader::setWeights(const TBlob<uint8_t>::Ptr& weights) {
    raising([&](ResponseDesc* r) { return reader_->setWeights(weights, r); });
}

void CNNNetReader::readWeights(const std::filesystem::path& path) {
    raising([&](ResponseDesc* r) { return reader_->readWeights(path, r); });
}

// Asks without a response, as the answer is the returned bool and nothing is raised.
bool CNNNetReader::isParseSuccess() const noexcept {
    return reader_->isParseSuccess(nullptr);
}

// The reader fills the local network through a reference. If raising throws, the local is dropped
// and the caller gets no half-filled network.
CNNNetwork CNNNetReader::getNetwork() {
    CNNNetwork network;
    raising([&](ResponseDesc* r) { return reader_->getNetwork(network, r); });
    return network;
}

// The extra ResponseDesc argument selects the status overload of the same name, so this does not
// call itself. addOutput below works the same way.
void CNNNetwork::setBatchSize(size_t size) {
    raising([&](ResponseDesc* r) { return setBatchSize(size, r); });
}

void CNNNetwork::addOutput(const std::string& layer_name, size_t output_index) {
    raising([&](ResponseDesc* r) { return addOutput(layer_name, output_index, r); });
}

void InferRequest::setBlob(const std::string& name, const Blob::Ptr& blob) {
    raising([&](ResponseDesc* r) { return request_->setBlob(name, blob, r); });
}

Blob::Ptr InferRequest::getBlob(const std::string& name) {
    Blob::Ptr blob;
    raising([&](ResponseDesc* r) { return request_->getBlob(name, blob, r); });
    return blob;
}

void InferRequest::setBatch(int batch) {
    raising([&](ResponseDesc* r) { return request_->setBatch(batch, r); });
}

void InferRequest::infer() {
    raising([&](ResponseDesc* r) { return request_->infer(r); });
}

// Only the status of the start call is checked here; wait reports a status of its own.
void InferRequest::startAsync() {
    raising([&](ResponseDesc* r) { return request_->startAsync(r); });
}

// Unlike its neighbours this one does not raise: it hands the status back, so the caller has to
// look at it.
StatusCode InferRequest::wait(int64_t milliseconds, ResponseDesc* response) noexcept {
    return request_->wait(milliseconds, response);
}

// The request is wrapped only after the status has been checked, and the local pointer is moved,
// so the wrapper takes over this reference rather than adding one.
InferRequest ExecutableNetwork::createInferRequest() {
    IInferRequest::Ptr request;
    raising([&](ResponseDesc* r) { return network_->createInferRequest(request, r); });
    return InferRequest(std::move(request));
}

InferRequest::Ptr ExecutableNetwork::createInferRequestPtr() {
    return std::make_shared<InferRequest>(createInferRequest());
}

// The interface returns the map itself and no status, so there is nothing to raise from.
InputsDataMap ExecutableNetwork::getInputsInfo() const {
    return network_->getInputsInfo();
}

OutputsDataMap ExecutableNetwork::getOutputsInfo() const {
    return network_->getOutputsInfo();
}

void InferencePlugin::setConfig(const ConfigMap& config) {
    raising([&](ResponseDesc* r) { return plugin_->setConfig(config, r); });
}

void InferencePlugin::addExtension(const IExtensionPtr& extension) {
    raising([&](ResponseDesc* r) { return plugin_->addExtension(extension, r); });
}

// As in createInferRequest, the executable is filled through a reference and wrapped only once its
// status has passed the check.
ExecutableNetwork InferencePlugin::loadNetwork(const CNNNetwork& network, const ConfigMap& config) {
    IExecutableNetwork::Ptr executable;
    raising([&](ResponseDesc* r) { return plugin_->loadNetwork(executable, network, config, r); });
    return ExecutableNetwork(std::move(executable));
}

void InferencePlugin::infer(const BlobMap& inputs, BlobMap& outputs) {
    raising([&](ResponseDesc* r) { return plugin_->infer(inputs, outputs, r); });
}

// The interfaces' destructors are defined once here, rather than in each file that includes their
// headers.
IExtension::~IExtension() = default;
IInferRequest::~IInferRequest() = default;
IExecutableNetwork::~IExecutableNetwork() = default;
IInferencePlugin::~IInferencePlugin() = default;
ICNNNetReader::~ICNNNetReader() = default;

}  // namespace Tensorun
