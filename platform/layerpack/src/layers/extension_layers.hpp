#pragma once

// The extension layer types. These sources are compiled twice: into layerpack, which adds
// them to the CPU plugin, and into the runtime, whose GPU and NUBRIS plugins run them
// natively. TENSORUN_LAYER_ORIGIN tells the two copies apart where cv::dnn needs a
// process-wide name.

#include <memory>

#include "tensorun/layer_builder.hpp"

#ifndef TENSORUN_LAYER_ORIGIN
#error "TENSORUN_LAYER_ORIGIN must name the library these layers are compiled into"
#endif

namespace Tensorun {
namespace extension_layers {

std::shared_ptr<const LayerBuilder> makeDetectionOutput();
std::shared_ptr<const LayerBuilder> makePriorBox();
std::shared_ptr<const LayerBuilder> makeCTCGreedyDecoder();

// cv::dnn's own shape rules for a layer of its types, as a ParseError on failure.
std::vector<std::vector<int>> dnnShapes(const AttributeReader& reader, const std::string& type,
                                        cv::dnn::LayerParams& params,
                                        const std::vector<SizeVector>& inputs);

}  // namespace extension_layers
}  // namespace Tensorun
