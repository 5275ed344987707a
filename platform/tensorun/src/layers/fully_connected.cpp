/*
 * Sizes a matrix product over flattened batch slots and maps it to the cv::dnn InnerProduct layer.
 * The weight shape follows from the input dims in shapes, and build then hands over the blobs
 * without seeing those dims. Biases may be absent.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// Every batch slot, flattened, times an outputs x inputs matrix, plus biases.
class FullyConnectedBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "FullyConnected"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        const auto outputs = static_cast<size_t>(reader.integer("output_count", 1, kMaxDim));
        reader.finish();
        requireInputs(reader, inputs, 1);
        requireMinRank(reader, inputs[0], 2);
        // Input [8, 256, 6, 6] has 256 * 6 * 6 = 9216 elements per slot, so 10 outputs need
        // weights of 10 x 9216. The batch of 8 plays no part.
        const size_t per_slot = elementCount(SizeVector(inputs[0].begin() + 1, inputs[0].end()));
        LayerShapes shapes{{inputs[0][0], outputs}, {}, {"biases"}};
        shapes.blobs["weights"] = {outputs, per_slot};
        shapes.blobs["biases"] = {outputs};
        return shapes;
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        const auto outputs = reader.integer("output_count", 1, kMaxDim);
        cv::dnn::LayerParams params;
        params.set("num_output", static_cast<int>(outputs));
        // Flattening starts after the batch, in line with per_slot in shapes.
        params.set("axis", 1);
        params.blobs.push_back(ownBlob(spec, "weights"));
        const bool bias = spec.blobs.count("biases") != 0;
        params.set("bias_term", bias);
        if (bias) {
            // The biases become a single-channel matrix of one row; their element count stays the
            // same.
            params.blobs.push_back(ownBlob(spec, "biases").reshape(1, 1));
        }
        context.addLayer(spec.name, "InnerProduct", params, spec.inputs);
    }
};

}  // namespace

BuilderPtr makeFullyConnected() {
    return std::make_shared<FullyConnectedBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
