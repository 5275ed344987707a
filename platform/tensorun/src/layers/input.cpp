#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// A network input. Its tensor is fed by the caller; the network's batch replaces dim 0
// when the batch is set.
class InputBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "Input"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        const std::vector<int64_t> dims = reader.integers("dims", 0, 1, kMaxDim);
        reader.choice("precision", {"FP32", "FP16"}, "FP32");
        reader.finish();
        requireInputs(reader, inputs, 0);
        return {SizeVector(dims.begin(), dims.end()), {}, {}};
    }

    // The context binds inputs to the network's input layer itself.
    void build(const LayerSpec&, BuildContext&) const override {}
};

}  // namespace

BuilderPtr makeInput() {
    return std::make_shared<InputBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
