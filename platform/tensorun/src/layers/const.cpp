#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

// A tensor read from the weights file. Its dims are its own: the batch does not change
// them.
class ConstBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "Const"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        const std::vector<int64_t> dims = reader.integers("dims", 0, 1, kMaxDim);
        reader.finish();
        requireInputs(reader, inputs, 0);
        const SizeVector out(dims.begin(), dims.end());
        LayerShapes shapes{out, {}, {}};
        shapes.blobs["values"] = out;
        return shapes;
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        cv::dnn::LayerParams params;
        params.blobs.push_back(ownBlob(spec, "values"));
        context.addLayer(spec.name, "Const", params, {});
    }
};

}  // namespace

BuilderPtr makeConst() {
    return std::make_shared<ConstBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
