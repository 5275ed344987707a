/*
 * Combines two or more inputs of equal shape into one output of that shape. Both shapes and build
 * get the operation from one private helper, which keeps the accepted names and the default in one
 * place. Only build translates the name for cv::dnn.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// Element by element sum, product or maximum of inputs of one shape.
class EltwiseBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "Eltwise"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        // The result is dropped; the call makes the reader check the value before finish.
        operation(reader);
        reader.finish();
        requireMinInputs(reader, inputs, 2);
        for (const SizeVector& in : inputs) {
            // Shapes must match exactly, so [2, 3, 4] with [2, 3, 1] is refused rather than
            // broadcast.
            if (in != inputs[0]) {
                reader.fail("input " + dimsText(in) + " differs from " + dimsText(inputs[0]));
            }
        }
        return {inputs[0], {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        const std::string op = operation(reader);
        cv::dnn::LayerParams params;
        // cv::dnn spells the product "prod"; "sum" and "max" pass unchanged.
        params.set("operation", op == "product" ? "prod" : op);
        context.addLayer(spec.name, "Eltwise", params, spec.inputs);
    }

  private:
    static std::string operation(AttributeReader& reader) {
        return reader.choice("operation", {"sum", "product", "max"}, "sum");
    }
};

}  // namespace

BuilderPtr makeEltwise() {
    return std::make_shared<EltwiseBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
