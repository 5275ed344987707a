// The CPU extension: the layer types that the CPU plugin runs only once it was added.
#include <map>

#include "layers/extension_layers.hpp"
#include "tensorun/plugin.hpp"

namespace {

// The map is filled once in the constructor and only read afterwards, through const methods. Each
// layerBuilder call shares ownership of the stored builder with its caller.
class Layerpack final : public Tensorun::IExtension {
  public:
    Layerpack() {
        for (const auto& builder : {Tensorun::extension_layers::makeDetectionOutput(),
                                    Tensorun::extension_layers::makePriorBox(),
                                    Tensorun::extension_layers::makeCTCGreedyDecoder()}) {
            // The key is the builder's own type(), so the names listed by layerTypes are exactly
            // those layerBuilder finds. Two builders of one type would leave only the later.
            builders_[builder->type()] = builder;
        }
    }

    const char* name() const noexcept override { return "layerpack"; }

    std::vector<std::string> layerTypes() const override {
        std::vector<std::string> types;
        for (const auto& entry : builders_) {
            types.push_back(entry.first);
        }
        return types;
    }

    std::shared_ptr<const Tensorun::LayerBuilder> layerBuilder(
        const std::string& type) const override {
        const auto it = builders_.find(type);
        // An unknown type gives a null pointer, not an exception.
        return it == builders_.end() ? nullptr : it->second;
    }

  private:
    std::map<std::string, std::shared_ptr<const Tensorun::LayerBuilder>> builders_;
};

}  // namespace

extern "C" TENSORUN_API Tensorun::StatusCode CreateExtension(Tensorun::IExtension** extension,
                                                             Tensorun::ResponseDesc* response) {
    // Checked first, since both the success path and the handler below write through this pointer.
    if (extension == nullptr) {
        Tensorun::setResponse(response, "CreateExtension: no place for the extension");
        return Tensorun::GENERAL_ERROR;
    }
    // Building the map allocates and may throw; a standard exception becomes a status and a null
    // extension here instead of crossing the C interface.
    try {
        *extension = new Layerpack;
        return Tensorun::OK;
    } catch (const std::exception& e) {
        *extension = nullptr;
        Tensorun::setResponse(response, std::string("CreateExtension: ") + e.what());
        return Tensorun::GENERAL_ERROR;
    }
}
