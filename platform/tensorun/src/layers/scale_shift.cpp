/*
 * Maps a per-channel scale and shift to the cv::dnn Scale layer. The shapes method keeps the
 * input's dims and asks for two blobs sized by its channels; build passes both on.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// x * scale[c] + shift[c] for every channel c (dim 1).
class ScaleShiftBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "ScaleShift"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        reader.finish();
        requireInputs(reader, inputs, 1);
        requireMinRank(reader, inputs[0], 2);
        LayerShapes shapes{inputs[0], {}, {}};
        // Input [4, 16, 8, 8] needs 16 scales and 16 shifts.
        shapes.blobs["scale"] = {inputs[0][1]};
        shapes.blobs["shift"] = {inputs[0][1]};
        return shapes;
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        cv::dnn::LayerParams params;
        // Tells the layer that a second blob follows with the values to add, so scale must be
        // pushed before shift.
        params.set("bias_term", true);
        params.set("axis", 1);
        params.blobs.push_back(ownBlob(spec, "scale"));
        params.blobs.push_back(ownBlob(spec, "shift"));
        context.addLayer(spec.name, "Scale", params, spec.inputs);
    }
};

}  // namespace

BuilderPtr makeScaleShift() {
    return std::make_shared<ScaleShiftBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
