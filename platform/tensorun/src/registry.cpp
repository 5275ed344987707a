/*
 * Finds the builder for a layer type name in two fixed tables, one of core types and one of
 * extension types. Each table is built on the first lookup that needs it and then stays unchanged,
 * so builders live as long as the tables do.
 */
#include "registry.hpp"

#include <map>

#include "extension_layers.hpp"
#include "layers/layers.hpp"

namespace Tensorun {
namespace detail {
namespace {

using Table = std::map<std::string, std::shared_ptr<const LayerBuilder>>;

// The key comes from the builder itself; if two report the same type, the later one in the list
// replaces the earlier.
Table tableOf(std::initializer_list<std::shared_ptr<const LayerBuilder>> builders) {
    Table table;
    for (const auto& builder : builders) {
        table[builder->type()] = builder;
    }
    return table;
}

const Table& coreTable() {
    static const Table table = tableOf({
        layers::makeInput(),
        layers::makeConvolution(),
        layers::makePooling(),
        layers::makeFullyConnected(),
        layers::makeReLU(),
        layers::makeSigmoid(),
        layers::makeTanH(),
        layers::makeSoftMax(),
        layers::makeConcat(),
        layers::makeEltwise(),
        layers::makeReshape(),
        layers::makeFlatten(),
        layers::makePermute(),
        layers::makeScaleShift(),
        layers::makeConst(),
    });
    return table;
}

const Table& extensionTable() {
    static const Table table = tableOf({
        extension_layers::makeDetectionOutput(),
        extension_layers::makePriorBox(),
        extension_layers::makeCTCGreedyDecoder(),
    });
    return table;
}

}  // namespace

const LayerBuilder* coreLayer(const std::string& type) {
    const auto it = coreTable().find(type);
    return it == coreTable().end() ? nullptr : it->second.get();
}

std::shared_ptr<const LayerBuilder> nativeExtensionLayer(const std::string& type) {
    const auto it = extensionTable().find(type);
    return it == extensionTable().end() ? nullptr : it->second;
}

const LayerBuilder* anyLayer(const std::string& type) {
    const LayerBuilder* core = coreLayer(type);
    // Core types win over extension types of the same name. The raw pointer outlives the temporary
    // shared_ptr because the static table still owns the builder.
    return core != nullptr ? core : nativeExtensionLayer(type).get();
}

}  // namespace detail
}  // namespace Tensorun
