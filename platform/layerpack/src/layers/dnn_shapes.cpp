/*
 * Gets a layer's output shapes from cv::dnn itself by creating a temporary instance and asking it,
 * without running anything, so builders need not repeat its shape arithmetic.
 */
#include "extension_layers.hpp"

namespace Tensorun {
namespace extension_layers {

std::vector<std::vector<int>> dnnShapes(const AttributeReader& reader, const std::string& type,
                                        cv::dnn::LayerParams& params,
                                        const std::vector<SizeVector>& inputs) {
    try {
        std::vector<cv::dnn::MatShape> in;
        for (const SizeVector& dims : inputs) {
            in.push_back(dnnShape(dims));
        }
        std::vector<cv::dnn::MatShape> out;
        std::vector<cv::dnn::MatShape> internals;
        cv::Ptr<cv::dnn::Layer> layer = cv::dnn::LayerFactory::createLayerInstance(type, params);
        if (!layer) {
            reader.fail("cv::dnn lacks the layer type " + type);
        }
        // The 1 is the number of outputs asked for. A cv::dnn assertion on unsuitable inputs
        // throws cv::Exception, which the handler turns into a reader failure.
        layer->getMemoryShapes(in, 1, out, internals);
        return out;
    } catch (const cv::Exception& e) {
        reader.fail("the inputs do not fit: " + e.err);
    }
}

}  // namespace extension_layers
}  // namespace Tensorun
