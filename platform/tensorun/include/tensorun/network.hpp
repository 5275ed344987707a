#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tensorun/export.hpp"
#include "tensorun/status.hpp"
#include "tensorun/tensor.hpp"

namespace Tensorun {

// Device codes of the plugins.
enum class TargetDevice : uint8_t {
    DEFAULT = 0,
    CPU = 2,
    GPU = 3,
    NUBRIS = 5,  // the vision processing unit
};

// "CPU", "GPU", "NUBRIS", "DEFAULT", or "device <n>".
TENSORUN_API std::string deviceName(TargetDevice device);

class CNNLayer;
class Data;
using DataPtr = std::shared_ptr<Data>;
using CNNLayerPtr = std::shared_ptr<CNNLayer>;

// A named tensor of a network: every input, every layer's output. Shared between the
// network and whoever keeps its input or output maps, so the maps stay valid after the
// network object is released.
class TENSORUN_API Data {
  public:
    Data(std::string name, TensorDesc desc);
    ~Data();

    const std::string& getName() const noexcept { return name_; }
    Precision getPrecision() const noexcept { return desc_.getPrecision(); }
    void setPrecision(Precision precision) noexcept { desc_.setPrecision(precision); }
    // Outermost first (N, C, H, W).
    const SizeVector& getDims() const noexcept { return desc_.getDims(); }
    // Innermost first (W, H, C, N).
    SizeVector dims() const { return reversedDims(desc_.getDims()); }
    const TensorDesc& getTensorDesc() const noexcept { return desc_; }
    Layout getLayout() const noexcept { return desc_.getLayout(); }

    // The layers that take this tensor as an input, by layer name.
    const std::map<std::string, CNNLayerPtr>& getInputTo() const noexcept { return consumers_; }

    // The network's own bookkeeping; not for modules.
    void setDims(const SizeVector& dims);
    void addConsumer(const CNNLayerPtr& layer);

  private:
    std::string name_;
    TensorDesc desc_;
    std::map<std::string, CNNLayerPtr> consumers_;
};

// A layer as a network describes it to its callers: name, type and its input tensors.
// Inputs are held weakly (a tensor holds its consumers), so they are valid while the
// network or a kept map holds the tensor.
class TENSORUN_API CNNLayer {
  public:
    CNNLayer(std::string name, std::string type);
    ~CNNLayer();

    const std::string& name() const noexcept { return name_; }
    const std::string& type() const noexcept { return type_; }
    size_t inputCount() const noexcept { return inputs_.size(); }
    // Raises OutOfBounds for a bad index, NotFound when the tensor no longer exists.
    DataPtr input(size_t index) const;

    void addInput(const DataPtr& data);  // the network's own bookkeeping

  private:
    std::string name_;
    std::string type_;
    std::vector<std::weak_ptr<Data>> inputs_;
};

class TENSORUN_API InputInfo {
  public:
    using Ptr = std::shared_ptr<InputInfo>;

    explicit InputInfo(DataPtr data);
    ~InputInfo();

    const std::string& name() const noexcept { return data_->getName(); }
    Precision getPrecision() const noexcept { return data_->getPrecision(); }
    void setPrecision(Precision precision) noexcept { data_->setPrecision(precision); }
    const SizeVector& getDims() const noexcept { return data_->getDims(); }
    SizeVector dims() const { return data_->dims(); }
    const TensorDesc& getTensorDesc() const noexcept { return data_->getTensorDesc(); }
    const DataPtr& getInputData() const noexcept { return data_; }

  private:
    DataPtr data_;
};

using InputsDataMap = std::map<std::string, InputInfo::Ptr>;
using OutputsDataMap = std::map<std::string, DataPtr>;

namespace detail {
struct NetworkModel;  // the parsed description and weights (src/)
}

// A network read by a reader. Copies share one network: a setting made through one copy
// is seen by all of them and by the reader that made it.
class TENSORUN_API CNNNetwork {
  public:
    CNNNetwork();
    explicit CNNNetwork(std::shared_ptr<detail::NetworkModel> model);
    ~CNNNetwork();
    CNNNetwork(const CNNNetwork&);
    CNNNetwork& operator=(const CNNNetwork&);

    const std::string& getName() const;
    InputsDataMap getInputsInfo() const;
    OutputsDataMap getOutputsInfo() const;
    size_t layerCount() const;
    // Nullptr when no layer has that name.
    CNNLayerPtr getLayerByName(const std::string& name) const;

    size_t getBatchSize() const;
    // Sets dim 0 of every tensor of the network; 0 is refused.
    StatusCode setBatchSize(size_t size, ResponseDesc* response) noexcept;
    void setBatchSize(size_t size);

    // Makes the output port of a layer an output of the network. Every layer has one
    // output port, 0.
    StatusCode addOutput(const std::string& layer_name, size_t output_index,
                         ResponseDesc* response) noexcept;
    void addOutput(const std::string& layer_name, size_t output_index = 0);

    TargetDevice getTargetDevice() const;
    void setTargetDevice(TargetDevice device);

    const std::shared_ptr<detail::NetworkModel>& model() const noexcept { return model_; }

  private:
    std::shared_ptr<detail::NetworkModel> model_;
};

// Reads a network description and then its weights. The description comes first; the
// bytes of a description given in memory may be freed as soon as the call returns, and
// weights are copied out of the tensor or file during the call, never read later.
class TENSORUN_API ICNNNetReader {
  public:
    using Ptr = std::shared_ptr<ICNNNetReader>;
    virtual ~ICNNNetReader();

    virtual StatusCode readNetwork(const void* description, size_t size,
                                   ResponseDesc* response) noexcept = 0;
    virtual StatusCode readNetwork(const std::filesystem::path& path,
                                   ResponseDesc* response) noexcept = 0;
    // Weights as a U8 tensor of one dimension (the file's bytes).
    virtual StatusCode setWeights(const TBlob<uint8_t>::Ptr& weights,
                                  ResponseDesc* response) noexcept = 0;
    virtual StatusCode readWeights(const std::filesystem::path& path,
                                   ResponseDesc* response) noexcept = 0;
    // True once a description was read and every weights call since succeeded.
    virtual bool isParseSuccess(ResponseDesc* response) const noexcept = 0;
    virtual StatusCode getNetwork(CNNNetwork& network, ResponseDesc* response) noexcept = 0;
};

TENSORUN_API ICNNNetReader::Ptr CreateCNNNetReader() noexcept;

// The reader whose calls raise the status's exception with the response text.
class TENSORUN_API CNNNetReader {
  public:
    using Ptr = std::shared_ptr<CNNNetReader>;

    CNNNetReader();
    ~CNNNetReader();

    void readNetwork(const void* description, size_t size);
    void readNetwork(const std::filesystem::path& path);
    void setWeights(const TBlob<uint8_t>::Ptr& weights);
    void readWeights(const std::filesystem::path& path);
    bool isParseSuccess() const noexcept;
    CNNNetwork getNetwork();

    ICNNNetReader* operator->() const noexcept { return reader_.get(); }
    const ICNNNetReader::Ptr& get() const noexcept { return reader_; }

  private:
    ICNNNetReader::Ptr reader_;
};

}  // namespace Tensorun
