/*
 * Gives batch slots new dims while keeping their element count. The shapes method puts the actual
 * batch in front of the dims and compares totals, whereas build puts a placeholder there. The
 * layer built is therefore not tied to the batch that was checked.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// New dims for every batch slot; the batch stays dim 0, so the dims name only the rest.
class ReshapeBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "Reshape"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        // The lower bound of 1 rules out 0 and -1, which have special meanings in a cv::dnn
        // reshape.
        const std::vector<int64_t> dims = reader.integers("dims", 0, 1, kMaxDim);
        reader.finish();
        requireInputs(reader, inputs, 1);
        requireMinRank(reader, inputs[0], 1);
        SizeVector out{inputs[0][0]};
        out.insert(out.end(), dims.begin(), dims.end());
        // Input [2, 12] with dims [3, 4] becomes [2, 3, 4], and both hold 24 elements.
        if (elementCount(out) != elementCount(inputs[0])) {
            reader.fail("dims " + dimsText(out) + " do not hold the input " + dimsText(inputs[0]));
        }
        return {out, {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        const std::vector<int64_t> dims = reader.integers("dims", 0, 1, kMaxDim);
        std::vector<int> shape{0};  // 0: dim 0 of the input, whatever batch runs
        for (const int64_t d : dims) {
            // The cast fits, as kMaxDim is below the largest 32-bit int.
            shape.push_back(static_cast<int>(d));
        }
        cv::dnn::LayerParams params;
        params.set("dim",
                   cv::dnn::DictValue::arrayInt(shape.data(), static_cast<int>(shape.size())));
        context.addLayer(spec.name, "Reshape", params, spec.inputs);
    }
};

}  // namespace

BuilderPtr makeReshape() {
    return std::make_shared<ReshapeBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
