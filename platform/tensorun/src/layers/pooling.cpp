/*
 * Works out pooled sizes over height and width and sets up the cv::dnn pooling layer. Both steps
 * read the attributes through readParams. Global pooling takes a separate path in each: shapes
 * skips the window arithmetic, and build leaves out the window settings.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

struct PoolingParams {
    std::string method;
    std::array<size_t, 2> kernel, stride, pad;
    bool global;
};

PoolingParams readParams(AttributeReader& reader) {
    PoolingParams p;
    p.method = reader.choice("method", {"max", "average"}, "max");
    p.kernel = pairAttribute(reader, "kernel", 1, 1);
    p.stride = pairAttribute(reader, "stride", 1, 1);
    p.pad = pairAttribute(reader, "pad", 0, 0);
    // The window attributes are read even when this is set, and then have no effect.
    p.global = reader.flag("global", false);
    return p;
}

// Max or average pooling over H, W; output sizes round down. Average pooling divides by
// the kernel area, padding included.
class PoolingBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "Pooling"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        const PoolingParams p = readParams(reader);
        reader.finish();
        requireInputs(reader, inputs, 1);
        const SizeVector& in = inputs[0];
        requireRank(reader, in, 4);
        // The two trailing ones are already the global result, one value per channel; the loop
        // below replaces them otherwise.
        SizeVector out{in[0], in[1], 1, 1};
        if (p.global) {
            return {out, {}, {}};
        }
        for (size_t i = 0; i < 2; ++i) {
            // With padding as large as the kernel, a window could lie wholly in the padding and
            // cover no input element.
            if (p.pad[i] >= p.kernel[i]) {
                reader.fail("the padding must be smaller than the kernel");
            }
            // Extent 224 with kernel 3, stride 2 and pad 1 gives (226 - 3) / 2 + 1 = 112.
            out[2 + i] = windowedExtent(reader, in, in[2 + i], p.kernel[i], p.stride[i], p.pad[i]);
        }
        return {out, {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        const PoolingParams p = readParams(reader);
        cv::dnn::LayerParams params;
        params.set("pool", p.method == "max" ? "max" : "ave");
        params.set("global_pooling", p.global);
        if (!p.global) {
            params.set("kernel_h", static_cast<int>(p.kernel[0]));
            params.set("kernel_w", static_cast<int>(p.kernel[1]));
            params.set("stride_h", static_cast<int>(p.stride[0]));
            params.set("stride_w", static_cast<int>(p.stride[1]));
            params.set("pad_h", static_cast<int>(p.pad[0]));
            params.set("pad_w", static_cast<int>(p.pad[1]));
        }
        // Must agree with the rounding down in windowedExtent: rounding up would yield 113 in the
        // 224 example, and the network's output would differ from the shape reported.
        params.set("ceil_mode", false);
        context.addLayer(spec.name, "Pooling", params, spec.inputs);
    }
};

}  // namespace

BuilderPtr makePooling() {
    return std::make_shared<PoolingBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
