/*
 * Checks a new order of dims against the input and passes it to cv::dnn. All checks on the order
 * are in shapes, because they need the input's rank. The build method reads the same attribute
 * again and only converts its type.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// Reorders the dims. The batch must stay dim 0, so that a smaller batch still runs.
class PermuteBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "Permute"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        const std::vector<int64_t> order = reader.integers("order", 0, 0, 7);
        reader.finish();
        requireInputs(reader, inputs, 1);
        const SizeVector& in = inputs[0];
        if (order.size() != in.size()) {
            reader.fail("order has " + std::to_string(order.size()) + " entries for the input " +
                        dimsText(in));
        }
        // With as many entries as dims, all in range and none repeated, the order must name every
        // dim exactly once.
        std::vector<bool> seen(in.size(), false);
        SizeVector out;
        for (const int64_t axis : order) {
            const auto a = static_cast<size_t>(axis);
            // The range test comes first, so that seen[a] is not read past its end.
            if (a >= in.size() || seen[a]) {
                reader.fail("order is not a permutation of the input's dims");
            }
            seen[a] = true;
            // Entry i names the input dim that becomes output dim i: input [2, 3, 4, 5] with order
            // [0, 2, 3, 1] gives [2, 4, 5, 3].
            out.push_back(in[a]);
        }
        if (order[0] != 0) {
            reader.fail("order must keep the batch as dim 0");
        }
        return {out, {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        const std::vector<int64_t> order = reader.integers("order", 0, 0, 7);
        // The reader's limits of 0 to 7 make the narrowing to int lossless.
        std::vector<int> values(order.begin(), order.end());
        cv::dnn::LayerParams params;
        params.set("order",
                   cv::dnn::DictValue::arrayInt(values.data(), static_cast<int>(values.size())));
        context.addLayer(spec.name, "Permute", params, spec.inputs);
    }
};

}  // namespace

BuilderPtr makePermute() {
    return std::make_shared<PermuteBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
