/*
 * Turns the attributes of a prior box layer into parameters for cv::dnn's own PriorBox, which does
 * the computing. The shape query and the build step read the attributes through the same function,
 * so the size announced and the layer added follow from the same values. Nothing is kept between
 * the two calls.
 */
#include "extension_layers.hpp"

namespace Tensorun {
namespace extension_layers {
namespace {

// arrayReal copies the values, so passing a temporary vector is fine.
cv::dnn::DictValue realList(const std::vector<double>& values) {
    return cv::dnn::DictValue::arrayReal(values.data(), static_cast<int>(values.size()));
}

// The cv::dnn parameters of a PriorBox layer from its attributes.
cv::dnn::LayerParams readParams(AttributeReader& reader) {
    cv::dnn::LayerParams params;
    params.set("min_size", realList(reader.reals("min_size", 1e-6, 1e6, {})));
    if (!reader.has("min_size")) {
        reader.fail("attribute 'min_size' is missing");
    }
    // Optional lists are set only when present, so that cv::dnn sees no parameter at all instead
    // of an empty list.
    if (reader.has("max_size")) {
        params.set("max_size", realList(reader.reals("max_size", 1e-6, 1e6, {})));
    }
    if (reader.has("aspect_ratio")) {
        params.set("aspect_ratio", realList(reader.reals("aspect_ratio", 1e-6, 1e6, {})));
    }
    params.set("flip", reader.flag("flip", true));
    params.set("clip", reader.flag("clip", false));
    params.set("variance", realList(reader.reals("variance", 0, 1e6, {0.1})));
    // Without a step, cv::dnn divides the image size by the map size: 300 pixels over 3 cells give
    // 100, and offset 0.5 puts the first centre at 50.
    if (reader.has("step")) {
        params.set("step", static_cast<float>(reader.real("step", 1e-6, 1e6, 1)));
    }
    params.set("offset", static_cast<float>(reader.real("offset", 0, 1, 0.5)));
    params.name = "prior_box";
    params.type = "PriorBox";
    return params;
}

// SSD prior boxes over a feature map (input 0) of an image (input 1): for every cell, the
// boxes of each size and aspect ratio, then their variances. Output 1 x 2 x (boxes x 4).
class PriorBoxBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "PriorBox"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        cv::dnn::LayerParams params = readParams(reader);
        reader.finish();
        if (inputs.size() != 2 || inputs[0].size() != 4 || inputs[1].size() != 4) {
            reader.fail("takes a feature map and an image, both of 4 dimensions");
        }
        // For example, a 3 x 3 map with one min_size and no other sizes or ratios has 9 boxes,
        // hence 1 x 2 x 36.
        const auto out = dnnShapes(reader, "PriorBox", params, inputs);
        return {SizeVector(out.at(0).begin(), out.at(0).end()), {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        cv::dnn::LayerParams params = readParams(reader);
        context.addLayer(spec.name, "PriorBox", params, spec.inputs);
    }
};

}  // namespace

std::shared_ptr<const LayerBuilder> makePriorBox() {
    return std::make_shared<PriorBoxBuilder>();
}

}  // namespace extension_layers
}  // namespace Tensorun
