/*
 * Checks the softmax axis against the input and passes it to cv::dnn; the shape is unchanged. The
 * axis is read in both steps, and only shapes can compare it with the rank.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// Softmax along one axis other than the batch.
class SoftMaxBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "SoftMax"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        const int64_t axis = reader.integer("axis", 1, 7, 1);
        reader.finish();
        requireInputs(reader, inputs, 1);
        // The reader's upper limit of 7 does not depend on the input: axis 3 passes it, but needs
        // at least four dims here.
        if (static_cast<size_t>(axis) >= inputs[0].size()) {
            reader.fail("axis " + std::to_string(axis) + " is outside the input " +
                        dimsText(inputs[0]));
        }
        return {inputs[0], {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        cv::dnn::LayerParams params;
        // Repeats the default of 1 from shapes, so both steps agree when the attribute is left
        // out.
        params.set("axis", static_cast<int>(reader.integer("axis", 1, 7, 1)));
        context.addLayer(spec.name, "Softmax", params, spec.inputs);
    }
};

}  // namespace

BuilderPtr makeSoftMax() {
    return std::make_shared<SoftMaxBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
