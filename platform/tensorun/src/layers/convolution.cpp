/*
 * Works out the output and blob shapes of a 2-D convolution and passes its settings and weights to
 * cv::dnn. Both shapes and build go through readParams, so the defaults and limits of the
 * attributes are the same in the two steps. The group and window checks are made in shapes alone;
 * build relies on a spec that passed them.
 */
#include "layers.hpp"

namespace Tensorun {
namespace layers {
namespace {

struct ConvolutionParams {
    size_t output_channels;
    // Index 0 is height and index 1 is width, the order of dims 2 and 3 of the input.
    std::array<size_t, 2> kernel, stride, pad, dilation;
    size_t groups;
};

ConvolutionParams readParams(AttributeReader& reader) {
    ConvolutionParams p;
    p.output_channels = static_cast<size_t>(reader.integer("output_channels", 1, kMaxDim));
    // Kernel, stride and dilation start at 1: a zero kernel would wrap the span computation in
    // shapes, and a zero stride would divide by zero.
    p.kernel = pairAttribute(reader, "kernel", 1, 1);
    p.stride = pairAttribute(reader, "stride", 1, 1);
    p.pad = pairAttribute(reader, "pad", 0, 0);
    p.dilation = pairAttribute(reader, "dilation", 1, 1);
    p.groups = static_cast<size_t>(reader.integer("groups", 1, kMaxDim, 1));
    return p;
}

// 2-D convolution over N, C, H, W with weights of output channels x (C / groups) x kernel.
class ConvolutionBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "Convolution"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        const ConvolutionParams p = readParams(reader);
        reader.finish();
        requireInputs(reader, inputs, 1);
        const SizeVector& in = inputs[0];
        requireRank(reader, in, 4);
        // Groups split both channel counts evenly: 32 inputs and 64 outputs allow 4 groups, but
        // not 3.
        if (in[1] % p.groups != 0 || p.output_channels % p.groups != 0) {
            reader.fail(std::to_string(p.groups) + " groups do not divide " +
                        std::to_string(in[1]) + " input and " + std::to_string(p.output_channels) +
                        " output channels");
        }
        SizeVector out{in[0], p.output_channels, 0, 0};
        for (size_t i = 0; i < 2; ++i) {
            // Dilation spreads the kernel's elements apart: kernel 3 with dilation 2 covers 2 * (3
            // - 1) + 1 = 5 input elements.
            const size_t span = p.dilation[i] * (p.kernel[i] - 1) + 1;
            out[2 + i] = windowedExtent(reader, in, in[2 + i], span, p.stride[i], p.pad[i]);
        }
        LayerShapes shapes{out, {}, {"biases"}};
        // A filter sees only its own group's channels: with 32 inputs and 4 groups the second dim
        // is 8.
        shapes.blobs["weights"] = {p.output_channels, in[1] / p.groups, p.kernel[0], p.kernel[1]};
        shapes.blobs["biases"] = {p.output_channels};
        return shapes;
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        const ConvolutionParams p = readParams(reader);
        cv::dnn::LayerParams params;
        params.set("num_output", static_cast<int>(p.output_channels));
        params.set("kernel_h", static_cast<int>(p.kernel[0]));
        params.set("kernel_w", static_cast<int>(p.kernel[1]));
        params.set("stride_h", static_cast<int>(p.stride[0]));
        params.set("stride_w", static_cast<int>(p.stride[1]));
        params.set("pad_h", static_cast<int>(p.pad[0]));
        params.set("pad_w", static_cast<int>(p.pad[1]));
        params.set("dilation_h", static_cast<int>(p.dilation[0]));
        params.set("dilation_w", static_cast<int>(p.dilation[1]));
        params.set("group", static_cast<int>(p.groups));
        params.blobs.push_back(ownBlob(spec, "weights"));
        // A spec may come without biases, and bias_term must then be false so that cv::dnn expects
        // one blob. When present, they go second, after the weights.
        const bool bias = spec.blobs.count("biases") != 0;
        params.set("bias_term", bias);
        if (bias) {
            params.blobs.push_back(ownBlob(spec, "biases"));
        }
        context.addLayer(spec.name, "Convolution", params, spec.inputs);
    }
};

}  // namespace

BuilderPtr makeConvolution() {
    return std::make_shared<ConvolutionBuilder>();
}

}  // namespace layers
}  // namespace Tensorun
