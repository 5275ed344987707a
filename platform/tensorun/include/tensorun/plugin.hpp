#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tensorun/export.hpp"
#include "tensorun/network.hpp"
#include "tensorun/status.hpp"
#include "tensorun/tensor.hpp"

namespace Tensorun {

using ConfigMap = std::map<std::string, std::string>;

// Configuration keys and values the plugins know.
constexpr const char* kDynBatchEnabled = "DYN_BATCH_ENABLED";
constexpr const char* kCpuBindThread = "CPU_BIND_THREAD";
constexpr const char* kConfigFile = "CONFIG_FILE";
constexpr const char* kYes = "YES";
constexpr const char* kNo = "NO";

class LayerBuilder;  // tensorun/layer_builder.hpp: how a layer type becomes cv::dnn layers

// Adds layer types to a plugin. The extension library's "CreateExtension" makes one.
class TENSORUN_API IExtension {
  public:
    using Ptr = std::shared_ptr<IExtension>;
    virtual ~IExtension();

    virtual const char* name() const noexcept = 0;
    virtual std::vector<std::string> layerTypes() const = 0;
    // Nullptr for a type the extension lacks.
    virtual std::shared_ptr<const LayerBuilder> layerBuilder(const std::string& type) const = 0;
};
using IExtensionPtr = IExtension::Ptr;

// The C factory an extension library exports as "CreateExtension".
extern "C" {
typedef StatusCode (*CreateExtensionFunction)(IExtension** extension, ResponseDesc* response);
}

// Loads an extension library and creates its extension through symbol. The library name
// is the one the modules use ("layerpack.dll"); it maps to the platform's file
// ("liblayerpack.so") next to the runtime library. A name with a directory part is taken
// as a path. The returned extension keeps the library loaded while it lives. Failures raise
// TensorunException with the loader's text.
TENSORUN_API IExtensionPtr loadExtension(const std::string& library,
                                         const std::string& symbol = "CreateExtension");

// The file loadExtension opens for library.
TENSORUN_API std::string extensionLibraryPath(const std::string& library);

// One inference request: its own tensors for every input and output (32-bit float,
// allocated by the runtime), replaceable by the caller's.
class TENSORUN_API IInferRequest {
  public:
    using Ptr = std::shared_ptr<IInferRequest>;
    virtual ~IInferRequest();

    virtual StatusCode setBlob(const std::string& name, const Blob::Ptr& blob,
                               ResponseDesc* response) noexcept = 0;
    virtual StatusCode getBlob(const std::string& name, Blob::Ptr& blob,
                               ResponseDesc* response) noexcept = 0;
    // 1..N, the loaded batch; needs "DYN_BATCH_ENABLED" at load. Only these slots are
    // computed and written.
    virtual StatusCode setBatch(int batch, ResponseDesc* response) noexcept = 0;
    virtual StatusCode infer(ResponseDesc* response) noexcept = 0;
    virtual StatusCode startAsync(ResponseDesc* response) noexcept = 0;
    // milliseconds: -1 waits until done. OK when done, RESULT_NOT_READY when still
    // running, INFER_NOT_STARTED when never started, or the inference's failure.
    virtual StatusCode wait(int64_t milliseconds, ResponseDesc* response) noexcept = 0;
};

class TENSORUN_API IExecutableNetwork {
  public:
    using Ptr = std::shared_ptr<IExecutableNetwork>;
    virtual ~IExecutableNetwork();

    virtual StatusCode createInferRequest(IInferRequest::Ptr& request,
                                          ResponseDesc* response) noexcept = 0;
    virtual InputsDataMap getInputsInfo() const = 0;
    virtual OutputsDataMap getOutputsInfo() const = 0;
};

class TENSORUN_API IInferencePlugin {
  public:
    using Ptr = std::shared_ptr<IInferencePlugin>;
    virtual ~IInferencePlugin();

    virtual const char* name() const noexcept = 0;
    virtual TargetDevice device() const noexcept = 0;
    // Applies the keys the plugin knows; the others are reported by name with NOT_FOUND.
    virtual StatusCode setConfig(const ConfigMap& config, ResponseDesc* response) noexcept = 0;
    virtual StatusCode addExtension(const IExtensionPtr& extension,
                                    ResponseDesc* response) noexcept = 0;
    virtual StatusCode loadNetwork(IExecutableNetwork::Ptr& executable, const CNNNetwork& network,
                                   const ConfigMap& config, ResponseDesc* response) noexcept = 0;
    // Loads into the plugin itself, for infer() below.
    virtual StatusCode loadNetwork(const CNNNetwork& network, ResponseDesc* response) noexcept = 0;
    // Runs the network loaded into the plugin; writes into the caller's output tensors.
    virtual StatusCode infer(const BlobMap& inputs, BlobMap& outputs,
                             ResponseDesc* response) noexcept = 0;
};

// Wrappers whose calls raise the status's exception with the response text. Copies share
// the object they wrap.
class TENSORUN_API InferRequest {
  public:
    using Ptr = std::shared_ptr<InferRequest>;

    InferRequest() = default;
    explicit InferRequest(IInferRequest::Ptr request) : request_(std::move(request)) {}

    void setBlob(const std::string& name, const Blob::Ptr& blob);
    Blob::Ptr getBlob(const std::string& name);
    void setBatch(int batch);
    void infer();
    void startAsync();
    // A wait's outcome is its status (OK, RESULT_NOT_READY or a failure): never raises.
    StatusCode wait(int64_t milliseconds, ResponseDesc* response = nullptr) noexcept;

    IInferRequest* operator->() const noexcept { return request_.get(); }
    const IInferRequest::Ptr& get() const noexcept { return request_; }
    explicit operator bool() const noexcept { return request_ != nullptr; }

  private:
    IInferRequest::Ptr request_;
};

class TENSORUN_API ExecutableNetwork {
  public:
    using Ptr = std::shared_ptr<ExecutableNetwork>;

    ExecutableNetwork() = default;
    explicit ExecutableNetwork(IExecutableNetwork::Ptr network) : network_(std::move(network)) {}

    InferRequest createInferRequest();
    InferRequest::Ptr createInferRequestPtr();
    InputsDataMap getInputsInfo() const;
    OutputsDataMap getOutputsInfo() const;

    IExecutableNetwork* operator->() const noexcept { return network_.get(); }
    const IExecutableNetwork::Ptr& get() const noexcept { return network_; }
    explicit operator bool() const noexcept { return network_ != nullptr; }

  private:
    IExecutableNetwork::Ptr network_;
};

class TENSORUN_API InferencePlugin {
  public:
    InferencePlugin() = default;
    explicit InferencePlugin(IInferencePlugin::Ptr plugin) : plugin_(std::move(plugin)) {}

    void setConfig(const ConfigMap& config);
    void addExtension(const IExtensionPtr& extension);
    ExecutableNetwork loadNetwork(const CNNNetwork& network, const ConfigMap& config = {});
    void infer(const BlobMap& inputs, BlobMap& outputs);

    IInferencePlugin* operator->() const noexcept { return plugin_.get(); }
    const IInferencePlugin::Ptr& get() const noexcept { return plugin_; }
    operator IInferencePlugin::Ptr() const { return plugin_; }
    explicit operator bool() const noexcept { return plugin_ != nullptr; }

  private:
    IInferencePlugin::Ptr plugin_;
};

// Finds plugins. The plugins are built into the runtime; the empty search path stands for
// them, and a dispatcher whose paths lack it finds none. Every request gives a new plugin
// with settings of its own. An unknown device or name raises TensorunException.
class TENSORUN_API PluginDispatcher {
  public:
    explicit PluginDispatcher(std::vector<std::string> search_paths);
    ~PluginDispatcher();

    InferencePlugin getPluginByDevice(TargetDevice device) const;
    InferencePlugin getPluginByName(const std::string& name) const;
    // The plugin suited to a device code (2, 3, 5).
    InferencePlugin getSuitablePlugin(uint8_t device_code) const;

  private:
    std::vector<std::string> search_paths_;
};

}  // namespace Tensorun
