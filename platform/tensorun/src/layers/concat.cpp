/*
 * Checks that a set of inputs can be joined along one axis and sets up the matching cv::dnn layer.
 * The shapes method starts from the first input's dims and adds the axis extent of the others to
 * them. The build method reads the axis again from the spec, since the builder keeps no state.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// Joins its inputs along one axis other than the batch; all other dims must agree.
class ConcatBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "Concat"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        // The lower bound of 1 keeps the batch from being chosen.
        const auto axis = static_cast<size_t>(reader.integer("axis", 1, 7, 1));
        reader.finish();
        requireMinInputs(reader, inputs, 1);
        SizeVector out = inputs[0];
        if (axis >= out.size()) {
            reader.fail("axis " + std::to_string(axis) + " is outside the input " + dimsText(out));
        }
        for (size_t i = 1; i < inputs.size(); ++i) {
            const SizeVector& in = inputs[i];
            bool fits = in.size() == out.size();
            // Ranks are compared first, so out[d] stays in range here.
            for (size_t d = 0; fits && d < in.size(); ++d) {
                fits = d == axis || in[d] == out[d];
            }
            if (!fits) {
                reader.fail("input " + dimsText(in) + " does not fit " + dimsText(inputs[0]) +
                            " along axis " + std::to_string(axis));
            }
            // Inputs [2, 3, 8] and [2, 5, 8] on axis 1 give [2, 8, 8].
            out[axis] += in[axis];
        }
        return {out, {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        cv::dnn::LayerParams params;
        // Bounds and default must match those in shapes.
        params.set("axis", static_cast<int>(reader.integer("axis", 1, 7, 1)));
        context.addLayer(spec.name, "Concat", params, spec.inputs);
    }
};

}  // namespace

BuilderPtr makeConcat() {
    return std::make_shared<ConcatBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
