/*
 * Collapses the dims after the batch into one. The shapes method computes the result for the
 * checks, while build gives cv::dnn just an axis range, so no extent is fixed there.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// Every batch slot as one row: N x (product of the other dims).
class FlattenBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "Flatten"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        reader.finish();
        requireInputs(reader, inputs, 1);
        requireMinRank(reader, inputs[0], 1);
        const SizeVector& in = inputs[0];
        // Input [2, 3, 4, 5] gives [2, 60]. The rank check above keeps begin() + 1 valid.
        return {{in[0], elementCount(SizeVector(in.begin() + 1, in.end()))}, {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        cv::dnn::LayerParams params;
        params.set("axis", 1);
        // An end axis of -1 means the last dim, whatever the rank.
        params.set("end_axis", -1);
        context.addLayer(spec.name, "Flatten", params, spec.inputs);
    }
};

}  // namespace

BuilderPtr makeFlatten() {
    return std::make_shared<FlattenBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
