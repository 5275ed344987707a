// Placeholders until the implementation lands; every call reports NOT_IMPLEMENTED.
#include "tensorun/network.hpp"
#include "tensorun/plugin.hpp"
#include "tensorun/testing.hpp"
#include "tensorun/writer.hpp"

namespace Tensorun {

namespace detail {
// Complete but empty, so a CNNNetwork can hold a pointer to one while there is nothing in it to
// read.
struct NetworkModel {};
}  // namespace detail

namespace {
// For functions that may throw. The noreturn mark lets callers with a return type, even a
// reference, end without a return statement.
[[noreturn]] void notYet() {
    throw NotImplemented("not implemented yet");
}
// For noexcept functions, where a throw would end the program: the failure travels in the status
// and the text. A null response is fine, as setResponse() ignores it.
StatusCode notYet(ResponseDesc* r) {
    setResponse(r, "not implemented yet");
    return NOT_IMPLEMENTED;
}
}  // namespace

// Does real work, unlike most of its neighbours. A value outside the enumerators falls out of the
// switch and is named by its number.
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
    return "device " + std::to_string(static_cast<int>(device));
}

Data::Data(std::string name, TensorDesc desc) : name_(std::move(name)), desc_(std::move(desc)) {}
Data::~Data() = default;
void Data::setDims(const SizeVector& dims) {
    desc_.setDims(dims);
}
// Consumers are keyed by layer name, so a second layer with the same name replaces the first. The
// layer is dereferenced and must not be null.
void Data::addConsumer(const CNNLayerPtr& layer) {
    consumers_[layer->name()] = layer;
}

CNNLayer::CNNLayer(std::string name, std::string type)
    : name_(std::move(name)), type_(std::move(type)) {}
CNNLayer::~CNNLayer() = default;
// Throws for any index, even after addInput() has stored data.
DataPtr CNNLayer::input(size_t) const {
    notYet();
}
// Appends in call order, with no check for null or for data already in the list.
void CNNLayer::addInput(const DataPtr& data) {
    inputs_.push_back(data);
}

InputInfo::InputInfo(DataPtr data) : data_(std::move(data)) {}
InputInfo::~InputInfo() = default;

CNNNetwork::CNNNetwork() = default;
// Takes over the caller's reference without checking it, so a null model is accepted here.
CNNNetwork::CNNNetwork(std::shared_ptr<detail::NetworkModel> model) : model_(std::move(model)) {}
CNNNetwork::~CNNNetwork() = default;
// Memberwise, so a copy refers to the same model as its source rather than to a duplicate.
CNNNetwork::CNNNetwork(const CNNNetwork&) = default;
CNNNetwork& CNNNetwork::operator=(const CNNNetwork&) = default;
const std::string& CNNNetwork::getName() const {
    notYet();
}
InputsDataMap CNNNetwork::getInputsInfo() const {
    notYet();
}
OutputsDataMap CNNNetwork::getOutputsInfo() const {
    notYet();
}
size_t CNNNetwork::layerCount() const {
    notYet();
}
CNNLayerPtr CNNNetwork::getLayerByName(const std::string&) const {
    notYet();
}
size_t CNNNetwork::getBatchSize() const {
    notYet();
}
// Being noexcept, this and addOutput() return the status, while the other unfinished members of
// the class throw it.
StatusCode CNNNetwork::setBatchSize(size_t, ResponseDesc* r) noexcept {
    return notYet(r);
}
StatusCode CNNNetwork::addOutput(const std::string&, size_t, ResponseDesc* r) noexcept {
    return notYet(r);
}
TargetDevice CNNNetwork::getTargetDevice() const {
    notYet();
}
void CNNNetwork::setTargetDevice(TargetDevice) {
    notYet();
}

// Cannot throw because it is noexcept, and has no response to fill, so null is its only way to say
// that there is no reader.
ICNNNetReader::Ptr CreateCNNNetReader() noexcept {
    return nullptr;
}

// Throws before either argument is used, so no library is opened.
IExtensionPtr loadExtension(const std::string&, const std::string&) {
    notYet();
}
std::string extensionLibraryPath(const std::string&) {
    notYet();
}

// The paths are stored, but the three lookups below throw before consulting them.
PluginDispatcher::PluginDispatcher(std::vector<std::string> search_paths)
    : search_paths_(std::move(search_paths)) {}
PluginDispatcher::~PluginDispatcher() = default;
InferencePlugin PluginDispatcher::getPluginByDevice(TargetDevice) const {
    notYet();
}
InferencePlugin PluginDispatcher::getPluginByName(const std::string&) const {
    notYet();
}
InferencePlugin PluginDispatcher::getSuitablePlugin(uint8_t) const {
    notYet();
}

// Completes the nested type ahead of the writer's constructor and destructor.
struct NetworkWriter::Layer {};
// Keeps its arguments unchecked; a batch of 0 is accepted.
NetworkWriter::NetworkWriter(std::string name, size_t batch, Precision weights_precision)
    : name_(std::move(name)), batch_(batch), weights_precision_(weights_precision) {}
NetworkWriter::~NetworkWriter() = default;
void NetworkWriter::addInput(const std::string&, const SizeVector&, Precision) {
    notYet();
}
// Names, attributes and blobs are ignored, so a malformed layer gets the same exception as a valid
// one. The typed helpers below behave alike and do not pass through here.
void NetworkWriter::addLayer(const std::string&, const std::string&,
                             const std::vector<std::string>&, const Attributes&, const Blobs&) {
    notYet();
}
void NetworkWriter::addOutput(const std::string&, Precision) {
    notYet();
}
void NetworkWriter::convolution(const std::string&, const std::string&, const Convolution&,
                                const std::vector<float>&, const std::vector<float>&) {
    notYet();
}
void NetworkWriter::pooling(const std::string&, const std::string&, const Pooling&) {
    notYet();
}
void NetworkWriter::fullyConnected(const std::string&, const std::string&, size_t,
                                   const std::vector<float>&, const std::vector<float>&) {
    notYet();
}
void NetworkWriter::relu(const std::string&, const std::string&) {
    notYet();
}
void NetworkWriter::sigmoid(const std::string&, const std::string&) {
    notYet();
}
void NetworkWriter::tanh(const std::string&, const std::string&) {
    notYet();
}
void NetworkWriter::softMax(const std::string&, const std::string&, int) {
    notYet();
}
void NetworkWriter::concat(const std::string&, const std::vector<std::string>&, int) {
    notYet();
}
void NetworkWriter::eltwise(const std::string&, const std::vector<std::string>&,
                            const std::string&) {
    notYet();
}
void NetworkWriter::reshape(const std::string&, const std::string&, const SizeVector&) {
    notYet();
}
void NetworkWriter::flatten(const std::string&, const std::string&) {
    notYet();
}
void NetworkWriter::permute(const std::string&, const std::string&, const SizeVector&) {
    notYet();
}
void NetworkWriter::scaleShift(const std::string&, const std::string&, const std::vector<float>&,
                               const std::vector<float>&) {
    notYet();
}
void NetworkWriter::constant(const std::string&, const SizeVector&, const std::vector<float>&) {
    notYet();
}
// Throws rather than returning an empty string, which a caller could take for a real description.
std::string NetworkWriter::description() const {
    notYet();
}
// Throws before touching either path, so existing files stay as they were.
void NetworkWriter::save(const std::filesystem::path&, const std::filesystem::path&) const {
    notYet();
}

namespace Testing {
// The hooks in this namespace do nothing and raise no error, unlike the calls above. The journal
// is therefore empty whatever ran before.
std::vector<JournalEntry> journal() {
    return {};
}
void clearJournal() {}
// The request is dropped: no fault is recorded, so none will fire later.
void injectFault(const std::string&, StatusCode, const std::string&) {}
void clearFaults() {}
void holdAsyncCompletions() {}
void releaseAsync(size_t) {}
void releaseAllAsync() {}
// Stays 0 even after holdAsyncCompletions(), which holds nothing.
size_t asyncTicketCount() {
    return 0;
}
}  // namespace Testing

}  // namespace Tensorun
