#pragma once

#include <memory>
#include <string>

#include "tensorun/layer_builder.hpp"

namespace Tensorun {
namespace detail {

// The one map from layer type names to builders: the core types, which every device runs,
// and the extension types, which the CPU plugin runs only through an extension and the
// other plugins run natively. Nullptr for an unknown type.
const LayerBuilder* coreLayer(const std::string& type);
std::shared_ptr<const LayerBuilder> nativeExtensionLayer(const std::string& type);
// The builder whose shape rules a description is read with: core or extension.
const LayerBuilder* anyLayer(const std::string& type);

}  // namespace detail
}  // namespace Tensorun
