// The plugins, their executable networks and inference requests, and the dispatcher.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "compiled.hpp"
#include "guard.hpp"
#include "registry.hpp"
#include "testing_hooks.hpp"
#include "workers.hpp"

namespace Tensorun {
namespace detail {
namespace {

bool acceptsPrecision(Precision p) {
    return p == Precision::FP32 || p == Precision::FP16;
}

// What a plugin's configuration says about loading.
struct PluginSettings {
    // Whether a request may run a smaller batch than the network was loaded with;
    // Request::setBatch asks for it.
    bool dynamic_batch = false;
};

class ExecNetwork;

// One inference at a time over one compiled net. mutex_ guards the tensors, batch and state, but
// an asynchronous run works without holding it: startAsync marks the request RUNNING, and the
// methods that would replace a tensor, change the batch or start another run refuse in that state.
// A synchronous run holds the lock to its end instead, so other calls on the request wait for it
// rather than fail with REQUEST_BUSY. Instances must be owned by a shared_ptr, since startAsync
// calls shared_from_this.
class Request final : public IInferRequest, public std::enable_shared_from_this<Request> {
  public:
    Request(std::shared_ptr<const ExecNetwork> network, std::unique_ptr<CompiledNet> compiled);

    StatusCode setBlob(const std::string& name, const Blob::Ptr& blob,
                       ResponseDesc* response) noexcept override {
        return guarded(response, [&] {
            injectedFault("setBlob");
            std::lock_guard<std::mutex> lock(mutex_);
            refuseWhileRunning();
            // The slot is looked up first, so an unknown name is reported before any fault of the
            // tensor. It is assigned last, so a refused tensor leaves the former one in place.
            Blob::Ptr& slot = slotOf(name);
            checkTensor(name, blob, descOf(name));
            slot = blob;
        });
    }

    StatusCode getBlob(const std::string& name, Blob::Ptr& blob,
                       ResponseDesc* response) noexcept override {
        return guarded(response, [&] {
            injectedFault("getBlob");
            std::lock_guard<std::mutex> lock(mutex_);
            // Allowed during an asynchronous run too: it only copies the pointer, and no slot is
            // replaced while the request is RUNNING. The contents of an output are settled only
            // after wait reports the result.
            blob = slotOf(name);
        });
    }

    StatusCode setBatch(int batch, ResponseDesc* response) noexcept override;
    StatusCode infer(ResponseDesc* response) noexcept override;
    StatusCode startAsync(ResponseDesc* response) noexcept override;
    StatusCode wait(int64_t milliseconds, ResponseDesc* response) noexcept override;

    // Plugin-level inference: the caller's tensors for one run.
    void inferWith(const BlobMap& inputs, BlobMap& outputs);

  private:
    // Only startAsync and the completion of its task change the state. It goes from IDLE to
    // RUNNING to DONE, and from DONE back to RUNNING at the next start.
    enum class State { IDLE, RUNNING, DONE };

    // Call with mutex_ held, and keep it until the change that depends on the answer is made;
    // otherwise a run could start in between.
    void refuseWhileRunning() const {
        if (state_ == State::RUNNING) {
            fail(REQUEST_BUSY, "the request is still running");
        }
    }
    Blob::Ptr& slotOf(const std::string& name);
    const TensorDesc& descOf(const std::string& name) const;
    static void checkTensor(const std::string& name, const Blob::Ptr& blob, const TensorDesc& desc);
    void runChecked(const char* how);

    // Keeps the network and its LoadedModel alive for as long as the request exists, even when the
    // caller has dropped the executable network.
    std::shared_ptr<const ExecNetwork> network_;
    std::unique_ptr<CompiledNet> compiled_;
    // inputs_[i] belongs to model().inputs[i], and outputs_ follows model().outputs in the same
    // way. runChecked and slotOf depend on this order.
    std::vector<Blob::Ptr> inputs_;
    std::vector<Blob::Ptr> outputs_;
    // Items computed per run, between 1 and the loaded batch. The tensors keep their full size
    // when it is lowered.
    size_t batch_;

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    State state_ = State::IDLE;
    // Set by the first successful startAsync and never cleared, so wait can tell a request that
    // was never started.
    bool started_ = false;
    // Status and text of the last asynchronous run, meaningful once state_ is DONE. infer and
    // inferWith return their own outcome and leave these alone.
    StatusCode result_ = OK;
    std::string result_text_;
};

// A network loaded for one device, from which requests are made. Model and setup do not change
// after construction; spare_ is the one member that does, and mutex_ is there for it. Instances
// must be owned by a shared_ptr, as makeRequest hands itself to each request.
class ExecNetwork final : public IExecutableNetwork,
                          public std::enable_shared_from_this<ExecNetwork> {
  public:
    ExecNetwork(std::shared_ptr<const LoadedModel> model, DeviceSetup setup, bool dynamic_batch,
                std::unique_ptr<CompiledNet> first)
        : model_(std::move(model)),
          setup_(std::move(setup)),
          dynamic_batch_(dynamic_batch),
          spare_(std::move(first)) {}

    StatusCode createInferRequest(IInferRequest::Ptr& request,
                                  ResponseDesc* response) noexcept override {
        return guarded(response, [&] { request = makeRequest(); });
    }

    std::shared_ptr<Request> makeRequest() {
        injectedFault("createInferRequest");
        std::unique_ptr<CompiledNet> compiled;
        {
            // The net compiled while loading serves the first request.
            std::lock_guard<std::mutex> lock(mutex_);
            // Moving leaves spare_ null, so exactly one request gets this net even when several
            // threads ask at once. Later requests compile their own, outside the lock, so that
            // they do not hold each other up.
            compiled = std::move(spare_);
        }
        if (!compiled) {
            compiled = std::make_unique<CompiledNet>(model_, setup_);
        }
        return std::make_shared<Request>(shared_from_this(), std::move(compiled));
    }

    InputsDataMap getInputsInfo() const override {
        InputsDataMap map;
        for (const TensorSlot& s : model_->inputs) {
            // Fresh Data objects are built on every call, so changes a caller makes to them do not
            // reach the loaded network. CNNNetwork::getInputsInfo differs here, as it hands out
            // the network's own tensors.
            map[s.name] = std::make_shared<InputInfo>(std::make_shared<Data>(s.name, s.desc));
        }
        return map;
    }

    OutputsDataMap getOutputsInfo() const override {
        OutputsDataMap map;
        for (const TensorSlot& s : model_->outputs) {
            map[s.name] = std::make_shared<Data>(s.name, s.desc);
        }
        return map;
    }

    const LoadedModel& model() const noexcept { return *model_; }
    TargetDevice device() const noexcept { return setup_.device; }
    bool dynamicBatch() const noexcept { return dynamic_batch_; }

  private:
    std::shared_ptr<const LoadedModel> model_;
    DeviceSetup setup_;
    bool dynamic_batch_;
    std::mutex mutex_;
    std::unique_ptr<CompiledNet> spare_;
};

// batch_ is read through the member network_, since the parameter has been moved from by then.
// This works because network_ is declared, and so initialised, before batch_.
Request::Request(std::shared_ptr<const ExecNetwork> network, std::unique_ptr<CompiledNet> compiled)
    : network_(std::move(network)),
      compiled_(std::move(compiled)),
      batch_(network_->model().batch) {
    // The request's own tensors: 32-bit float whatever the network declares, since the
    // runtime converts for 16-bit networks.
    auto own = [](const TensorSlot& slot) {
        TensorDesc desc = slot.desc;
        desc.setPrecision(Precision::FP32);
        auto blob = make_shared_blob<float>(desc);
        // Memory is allocated at once, so a request can run without any setBlob: the caller fills
        // and reads the tensors that getBlob returns.
        blob->allocate();
        return Blob::Ptr(blob);
    };
    for (const TensorSlot& s : network_->model().inputs) {
        inputs_.push_back(own(s));
    }
    for (const TensorSlot& s : network_->model().outputs) {
        outputs_.push_back(own(s));
    }
}

Blob::Ptr& Request::slotOf(const std::string& name) {
    const LoadedModel& model = network_->model();
    // Inputs are searched before outputs, but the order cannot matter: parseDescription and
    // addOutput both refuse a network input as an output. The returned reference points into the
    // request's vectors, so it is to be used under mutex_.
    for (size_t i = 0; i < model.inputs.size(); ++i) {
        if (model.inputs[i].name == name) {
            return inputs_[i];
        }
    }
    for (size_t i = 0; i < model.outputs.size(); ++i) {
        if (model.outputs[i].name == name) {
            return outputs_[i];
        }
    }
    fail(NOT_FOUND, "the network has no input or output '" + name + "'");
}

const TensorDesc& Request::descOf(const std::string& name) const {
    const LoadedModel& model = network_->model();
    for (const auto* slots : {&model.inputs, &model.outputs}) {
        for (const TensorSlot& s : *slots) {
            if (s.name == name) {
                return s.desc;
            }
        }
    }
    fail(NOT_FOUND, "the network has no input or output '" + name + "'");
}

void Request::checkTensor(const std::string& name, const Blob::Ptr& blob, const TensorDesc& desc) {
    // The null test must come first, as the later ones read the tensor.
    if (!blob) {
        fail(NOT_ALLOCATED, "tensor '" + name + "' is null");
    }
    if (!acceptsPrecision(blob->precision())) {
        fail(PARAMETER_MISMATCH, "tensor '" + name + "' has precision " +
                                     precisionName(blob->precision()) +
                                     ", the network takes FP32 or FP16");
    }
    // Only the number of elements is compared, not the dims: a network tensor of dims 1, 3, 2, 2
    // accepts any tensor of 12 elements. The count is that of the loaded batch, so after
    // setBatch(2) on a network loaded with batch 8 the tensors must still hold 8 items.
    if (blob->size() != desc.elementCount()) {
        fail(PARAMETER_MISMATCH, "tensor '" + name + "' holds " + std::to_string(blob->size()) +
                                     " elements, the network's needs " +
                                     std::to_string(desc.elementCount()));
    }
    if (!blob->is_allocated()) {
        fail(NOT_ALLOCATED, "tensor '" + name + "' has no memory");
    }
}

StatusCode Request::setBatch(int batch, ResponseDesc* response) noexcept {
    return guarded(response, [&] {
        injectedFault("setBatch");
        std::lock_guard<std::mutex> lock(mutex_);
        refuseWhileRunning();
        const size_t loaded = network_->model().batch;
        // With a loaded batch of 8, the values 0 and 9 fail here. 4 passes but needs dynamic batch
        // below, and 8 is accepted either way. Testing for values below 1 first keeps a negative
        // number from being cast to a huge one.
        if (batch < 1 || static_cast<size_t>(batch) > loaded) {
            fail(OUT_OF_BOUNDS,
                 "batch " + std::to_string(batch) + " is outside 1.." + std::to_string(loaded));
        }
        if (static_cast<size_t>(batch) != loaded && !network_->dynamicBatch()) {
            fail(NOT_IMPLEMENTED, "batch " + std::to_string(batch) + " needs " +
                                      std::string(kDynBatchEnabled) + " before loading");
        }
        batch_ = static_cast<size_t>(batch);
        record("batch", [&] { return "request " + std::to_string(batch); });
    });
}

// Every tensor is checked again at every run: a caller may have set one that no longer
// fits, and a mismatch must fail with a text that names it.
void Request::runChecked(const char* how) {
    // The caller must make sure that nobody else touches the tensors: infer and inferWith hold
    // mutex_, while the worker started by startAsync relies on the RUNNING state. Failures leave
    // as exceptions, which the callers turn into a status through guarded.
    const LoadedModel& model = network_->model();
    for (size_t i = 0; i < inputs_.size(); ++i) {
        checkTensor(model.inputs[i].name, inputs_[i], model.inputs[i].desc);
    }
    for (size_t i = 0; i < outputs_.size(); ++i) {
        checkTensor(model.outputs[i].name, outputs_[i], model.outputs[i].desc);
    }
    injectedFault("infer");
    compiled_->run(inputs_, outputs_, batch_);
    record("infer", [&] {
        return deviceName(network_->device()) + " " + how + " batch=" + std::to_string(batch_);
    });
}

StatusCode Request::infer(ResponseDesc* response) noexcept {
    const InferenceScope scope;
    return guarded(response, [&] {
        // The lock is held for the whole run, so state_ need not change and a parallel startAsync
        // or setBlob waits until the run is over.
        std::lock_guard<std::mutex> lock(mutex_);
        refuseWhileRunning();
        runChecked("sync");
    });
}

void Request::inferWith(const BlobMap& inputs, BlobMap& outputs) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseWhileRunning();
    const LoadedModel& model = network_->model();
    // Matches the caller's map against the network's tensors in both directions: a name the
    // network lacks is refused, and so is a tensor left out. The result follows the order of the
    // slots, as runChecked expects.
    auto take = [](const BlobMap& map, const std::vector<TensorSlot>& slots,
                   std::vector<Blob::Ptr>& into, const char* what) {
        for (const auto& entry : map) {
            if (std::none_of(slots.begin(), slots.end(),
                             [&](const TensorSlot& s) { return s.name == entry.first; })) {
                fail(NOT_FOUND,
                     std::string("the network has no ") + what + " '" + entry.first + "'");
            }
        }
        for (size_t i = 0; i < slots.size(); ++i) {
            const auto it = map.find(slots[i].name);
            if (it == map.end()) {
                fail(NOT_FOUND,
                     std::string("no tensor given for the ") + what + " '" + slots[i].name + "'");
            }
            into[i] = it->second;
        }
    };
    // Filled completely before anything is swapped, so a wrong name in either map leaves the
    // request's own tensors in place.
    std::vector<Blob::Ptr> given_inputs(inputs_.size());
    std::vector<Blob::Ptr> given_outputs(outputs_.size());
    take(inputs, model.inputs, given_inputs, "input");
    // The outputs map must already hold a tensor for each output. The run writes into those
    // tensors and adds no entries to the map.
    take(outputs, model.outputs, given_outputs, "output");
    // The caller's tensors serve this run only: kept past it, they would hold the
    // caller's memory (or a view of memory it has freed) until the next run.
    struct Lend {
        Request& request;
        std::vector<Blob::Ptr>& in;
        std::vector<Blob::Ptr>& out;
        Lend(Request& r, std::vector<Blob::Ptr>& i, std::vector<Blob::Ptr>& o)
            : request(r), in(i), out(o) {
            swapAll();
        }
        // Swapping a second time restores the request's own tensors, also when runChecked throws.
        // lend is declared after the lock and the two vectors, so this happens while the vectors
        // still exist and mutex_ is still held.
        ~Lend() { swapAll(); }
        void swapAll() {
            request.inputs_.swap(in);
            request.outputs_.swap(out);
        }
    } lend(*this, given_inputs, given_outputs);
    runChecked("plugin");
}

StatusCode Request::startAsync(ResponseDesc* response) noexcept {
    return guarded(response, [&] {
        injectedFault("startAsync");
        std::lock_guard<std::mutex> lock(mutex_);
        refuseWhileRunning();
        const std::optional<GateTicket> ticket = gateTicket();
        // The task owns a reference to the request, so the request survives until the run has
        // completed even if the caller lets go of it.
        std::shared_ptr<Request> self = shared_from_this();
        // The request is marked running only once the workers have the task: a hand-over
        // that fails (no thread can be started, the task cannot be queued) leaves it as it
        // was, since nothing would ever complete it. The task cannot complete before the
        // mark, for completing takes the lock held here.
        try {
            runOnWorker([self, ticket] {
                StatusCode status = OK;
                std::string text;
                {
                    const InferenceScope scope;
                    ResponseDesc response;
                    // Failures of the run end in this local response instead of leaving the
                    // worker's task. They are kept as result_ and result_text_ until wait fetches
                    // them.
                    status = guarded(&response, [&] { self->runChecked("async"); });
                    text = response.msg;
                }
                // Captures by value, since gateArrive is handed this function and may keep it
                // longer than the task's own variables live. Without a ticket it is called
                // directly.
                auto complete = [self, status, text] {
                    {
                        std::lock_guard<std::mutex> lock(self->mutex_);
                        self->result_ = status;
                        self->result_text_ = text;
                        self->state_ = State::DONE;
                    }
                    // Notified after the lock is released, so that a woken thread does not run
                    // straight into it. All waiters are woken because several threads may wait for
                    // the same run.
                    self->finished_.notify_all();
                };
                if (ticket) {
                    gateArrive(*ticket, complete);
                } else {
                    complete();
                }
            });
        } catch (...) {
            // The task was not handed over, so it will never arrive with this ticket; it is given
            // back before the error goes on to the caller.
            if (ticket) {
                gateReturn(*ticket);
            }
            throw;
        }
        state_ = State::RUNNING;
        started_ = true;
    });
}

StatusCode Request::wait(int64_t milliseconds, ResponseDesc* response) noexcept {
    // Two results are kept apart: call says whether waiting itself worked, status is what the run
    // returned. When a run failed with PARAMETER_MISMATCH, for example, call is OK and the caller
    // gets PARAMETER_MISMATCH. Waiting again gives the same answer until the next start.
    StatusCode status = OK;
    const StatusCode call = guarded(response, [&] {
        injectedFault("wait");
        std::unique_lock<std::mutex> lock(mutex_);
        if (!started_) {
            fail(INFER_NOT_STARTED, "the request was never started");
        }
        // The wait gives up mutex_ while it sleeps, which the completing task needs to set DONE.
        // The condition also covers wake-ups without cause and runs that finished before the call.
        const auto done = [this] { return state_ != State::RUNNING; };
        // A limit beyond what the clock can count to is no limit: the deadline would
        // overflow into the past.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        const int64_t room =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)
                .count();
        // A negative limit waits until the run is done, and 0 only asks for the state. On a clock
        // counting nanoseconds in 64 bits the largest time is about 9.2e12 ms, so a limit of
        // INT64_MAX ms also takes the unlimited branch.
        if (milliseconds < 0 || milliseconds >= room) {
            finished_.wait(lock, done);
        } else if (!finished_.wait_until(lock, now + std::chrono::milliseconds(milliseconds),
                                         done)) {
            status = RESULT_NOT_READY;
            setResponse(response, "the result is not ready");
            return;
        }
        status = result_;
        setResponse(response, result_text_);
    });
    return call != OK ? call : status;
}

// The plugins. One class serves the three devices; what differs is data.
class Plugin final : public IInferencePlugin {
  public:
    explicit Plugin(TargetDevice device) : device_(device) {}

    const char* name() const noexcept override {
        switch (device_) {
            case TargetDevice::GPU:
                return "GPU";
            case TargetDevice::NUBRIS:
                return "NUBRIS";
            // Stands for the CPU: getPluginByDevice creates plugins for the CPU, GPU and NUBRIS
            // devices only.
            default:
                return "CPU";
        }
    }
    TargetDevice device() const noexcept override { return device_; }

    StatusCode setConfig(const ConfigMap& config, ResponseDesc* response) noexcept override {
        return guarded(response, [&] {
            injectedFault("setConfig");
            // Writes straight into the plugin's settings, which are the starting point of every
            // later load. Networks that are already loaded keep the value they were given.
            apply(config, settings_);
        });
    }

    StatusCode addExtension(const IExtensionPtr& extension,
                            ResponseDesc* response) noexcept override {
        return guarded(response, [&] {
            injectedFault("addExtension");
            if (!extension) {
                fail(PARAMETER_MISMATCH, "no extension given");
            }
            // Counts for later loads only, since each load copies the list into its DeviceSetup.
            // The order of adding matters too: extensionBuilder takes the first extension that
            // provides a type.
            extensions_.push_back(extension);
            record("extension", [&] { return std::string(name()) + " " + extension->name(); });
        });
    }

    StatusCode loadNetwork(IExecutableNetwork::Ptr& executable, const CNNNetwork& network,
                           const ConfigMap& config, ResponseDesc* response) noexcept override {
        return guarded(response, [&] { executable = load(network, config); });
    }

    StatusCode loadNetwork(const CNNNetwork& network, ResponseDesc* response) noexcept override {
        return guarded(response, [&] {
            // The members are replaced only after both loading and making the request have
            // succeeded, so a failed load leaves the previous network usable. The request takes
            // the net compiled during the load, so nothing is compiled twice.
            std::shared_ptr<ExecNetwork> executable = load(network, {});
            own_request_ = executable->makeRequest();
            own_network_ = std::move(executable);
        });
    }

    StatusCode infer(const BlobMap& inputs, BlobMap& outputs,
                     ResponseDesc* response) noexcept override {
        const InferenceScope scope;
        return guarded(response, [&] {
            injectedFault("pluginInfer");
            if (!own_request_) {
                fail(NETWORK_NOT_LOADED,
                     "no network was loaded into the " + std::string(name()) + " plugin");
            }
            own_request_->inferWith(inputs, outputs);
        });
    }

  private:
    // Applies the keys this device knows; the others are reported by name.
    void apply(const ConfigMap& config, PluginSettings& settings) const {
        // Unknown keys are gathered so that one error names them all, and known keys take effect
        // even when others are unknown. A bad value, in contrast, stops at once.
        std::string unknown;
        for (const auto& entry : config) {
            const std::string& key = entry.first;
            const std::string& value = entry.second;
            const bool yes_no = value == kYes || value == kNo;
            // NUBRIS does not know this key, in line with load, which accepts only batch 1 there.
            if (key == kDynBatchEnabled && device_ != TargetDevice::NUBRIS) {
                if (!yes_no) {
                    fail(PARAMETER_MISMATCH, key + " takes YES or NO, not '" + value + "'");
                }
                settings.dynamic_batch = value == kYes;
            } else if (key == kCpuBindThread && device_ == TargetDevice::CPU) {
                // Threads are never pinned here; the key is accepted for its values.
                if (!yes_no) {
                    fail(PARAMETER_MISMATCH, key + " takes YES or NO, not '" + value + "'");
                }
            } else if (key == kConfigFile && device_ == TargetDevice::GPU) {
                std::error_code error;
                // An empty value is accepted. The overload with an error_code returns false
                // instead of throwing when the path cannot be examined, so that case also ends in
                // NOT_FOUND. The file itself is not read here.
                if (!value.empty() && !std::filesystem::is_regular_file(value, error)) {
                    fail(NOT_FOUND, key + " names no file: '" + value + "'");
                }
            } else {
                unknown += (unknown.empty() ? "" : ", ") + key;
                continue;
            }
            record("config", [&] { return std::string(name()) + " " + key + "=" + value; });
        }
        if (!unknown.empty()) {
            fail(NOT_FOUND, std::string("the ") + name() + " plugin does not know " + unknown);
        }
    }

    std::shared_ptr<ExecNetwork> load(const CNNNetwork& network, const ConfigMap& config) {
        // Everything that can be judged from the model is checked before the costly steps,
        // freezing and compiling. Nothing in the plugin changes here, so a failed load has no
        // lasting effect.
        injectedFault("loadNetwork");
        if (!network.model()) {
            fail(NETWORK_NOT_READ, "the network was not read");
        }
        const NetworkModel& model = *network.model();
        // A copy, so the configuration passed with this load adds to the plugin's settings for
        // this network alone.
        PluginSettings settings = settings_;
        apply(config, settings);
        // A network whose layers declare no blobs has needs_weights false and loads without any
        // weights.
        if (model.needs_weights && !model.has_weights) {
            fail(NETWORK_NOT_READ, "the weights of network '" + model.name + "' were not read");
        }
        if (device_ == TargetDevice::NUBRIS && model.batch != 1) {
            fail(NOT_IMPLEMENTED,
                 "the NUBRIS plugin runs batch 1 only, not " + std::to_string(model.batch));
        }
        for (const std::string& name : model.inputs) {
            checkPrecision(model, name);
        }
        for (const std::string& name : model.outputs) {
            checkPrecision(model, name);
        }
        DeviceSetup setup;
        setup.device = device_;
        setup.extensions = extensions_;
        // parseLayer accepts every type known to the registry, so whether this device can run a
        // type outside the core set is decided only here.
        for (const LayerSpec& spec : model.layers) {
            if (coreLayer(spec.type) == nullptr) {
                setup.extension_builders[spec.type] = extensionBuilder(spec);
            }
        }
        std::shared_ptr<const LoadedModel> loaded = freeze(model);
        // Compiling now lets a network the device cannot run fail at the load, not at the first
        // request. The net is not wasted: ExecNetwork keeps it as its spare for the first request.
        auto compiled = std::make_unique<CompiledNet>(loaded, setup);
        record("load", [&] {
            return std::string(name()) + " batch=" + std::to_string(model.batch) +
                   " precision=" + precisionName(model.weights_precision) +
                   " dynamic_batch=" + (settings.dynamic_batch ? kYes : kNo);
        });
        return std::make_shared<ExecNetwork>(std::move(loaded), std::move(setup),
                                             settings.dynamic_batch, std::move(compiled));
    }

    static void checkPrecision(const NetworkModel& model, const std::string& tensor) {
        const Precision p = model.tensors.at(tensor)->getPrecision();
        if (!acceptsPrecision(p)) {
            fail(NOT_IMPLEMENTED, "tensor '" + tensor + "' has precision " + precisionName(p) +
                                      "; networks take FP32 or FP16 tensors");
        }
    }

    // The CPU plugin runs extension types only through an added extension; the others
    // have them built in.
    std::shared_ptr<const LayerBuilder> extensionBuilder(const LayerSpec& spec) const {
        if (device_ != TargetDevice::CPU) {
            return nativeExtensionLayer(spec.type);
        }
        // The first extension that returns a builder wins, in the order in which they were added.
        for (const IExtensionPtr& extension : extensions_) {
            if (auto builder = extension->layerBuilder(spec.type)) {
                return builder;
            }
        }
        fail(NOT_IMPLEMENTED, "the CPU plugin does not support layer type " + spec.type +
                                  " (layer '" + spec.name +
                                  "') without an extension that provides it");
    }

    TargetDevice device_;
    PluginSettings settings_;
    std::vector<IExtensionPtr> extensions_;
    std::shared_ptr<ExecNetwork> own_network_;
    // Serves the plugin's own infer and is null until a network was loaded without asking for an
    // executable. Loading through the other overload does not touch it.
    std::shared_ptr<Request> own_request_;
};

}  // namespace
}  // namespace detail

PluginDispatcher::PluginDispatcher(std::vector<std::string> search_paths)
    : search_paths_(std::move(search_paths)) {}

PluginDispatcher::~PluginDispatcher() = default;

InferencePlugin PluginDispatcher::getPluginByDevice(TargetDevice device) const {
    // This method has no StatusCode to return, so a Failure is passed on as the exception type
    // callers of the dispatcher get for its other errors, with text and status kept.
    try {
        detail::injectedFault("getPlugin");
    } catch (const detail::Failure& f) {
        throw TensorunException(f.text, f.status);
    }
    // DEFAULT is refused as well as any number that names no device, which getSuitablePlugin may
    // pass on.
    if (device != TargetDevice::CPU && device != TargetDevice::GPU &&
        device != TargetDevice::NUBRIS) {
        throw TensorunException("no plugin for " + deviceName(device));
    }
    // The paths are only compared with this one entry; no directory is searched.
    if (std::find(search_paths_.begin(), search_paths_.end(), "") == search_paths_.end()) {
        throw TensorunException("no plugin for " + deviceName(device) +
                                " in the search paths: the built-in plugins are found "
                                "through the empty path");
    }
    detail::record("plugin", [&] { return deviceName(device); });
    // Each call creates a new plugin, so settings, extensions and the plugin's own network are not
    // shared between two plugins of the same device.
    return InferencePlugin(std::make_shared<detail::Plugin>(device));
}

InferencePlugin PluginDispatcher::getPluginByName(const std::string& name) const {
    for (const TargetDevice device : {TargetDevice::CPU, TargetDevice::GPU, TargetDevice::NUBRIS}) {
        // The name must match exactly, including case: "GPU" is found, "gpu" is not, and neither
        // is "DEFAULT", since it is not in the list.
        if (name == deviceName(device)) {
            return getPluginByDevice(device);
        }
    }
    throw TensorunException("no plugin named '" + name + "'");
}

InferencePlugin PluginDispatcher::getSuitablePlugin(uint8_t device_code) const {
    // The cast does not check the code; getPluginByDevice refuses values that are none of the
    // three devices.
    return getPluginByDevice(static_cast<TargetDevice>(device_code));
}

}  // namespace Tensorun
