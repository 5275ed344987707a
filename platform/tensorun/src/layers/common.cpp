/*
 * Checks layer inputs, works out window sizes and builds layers that keep their input's shape, for
 * use by the layer builders. A builder's shapes method reads its attributes, then runs the require
 * checks before it indexes into the inputs or their dims. Mismatches go to the reader's fail, and
 * the code after such a call relies on it not returning.
 */
#include <array>

#include "layers.hpp"

namespace Tensorun {
namespace layers {

std::string dimsText(const SizeVector& dims) {
    std::string text = "[";
    for (size_t i = 0; i < dims.size(); ++i) {
        // The separator goes before an element, so empty dims give "[]".
        text += (i == 0 ? "" : ", ") + std::to_string(dims[i]);
    }
    return text + "]";
}

void requireInputs(const AttributeReader& reader, const std::vector<SizeVector>& inputs,
                   size_t count) {
    if (inputs.size() != count) {
        reader.fail("takes " + std::to_string(count) + (count == 1 ? " input" : " inputs") +
                    ", not " + std::to_string(inputs.size()));
    }
}

void requireMinInputs(const AttributeReader& reader, const std::vector<SizeVector>& inputs,
                      size_t count) {
    if (inputs.size() < count) {
        reader.fail("takes at least " + std::to_string(count) + " inputs, not " +
                    std::to_string(inputs.size()));
    }
}

void requireRank(const AttributeReader& reader, const SizeVector& dims, size_t rank) {
    if (dims.size() != rank) {
        reader.fail("needs an input of " + std::to_string(rank) + " dimensions, not " +
                    dimsText(dims));
    }
}

void requireMinRank(const AttributeReader& reader, const SizeVector& dims, size_t rank) {
    if (dims.size() < rank) {
        reader.fail("needs an input of at least " + std::to_string(rank) + " dimensions, not " +
                    dimsText(dims));
    }
}

std::array<size_t, 2> pairAttribute(AttributeReader& reader, const std::string& name, int64_t low,
                                    size_t fallback) {
    // The one fallback stands for both height and width when the attribute is left out.
    const auto f = static_cast<int64_t>(fallback);
    const std::vector<int64_t> v = reader.integers(name, 2, low, kMaxDim, {f, f});
    return {{static_cast<size_t>(v[0]), static_cast<size_t>(v[1])}};
}

size_t windowedExtent(AttributeReader& reader, const SizeVector& in, size_t extent, size_t span,
                      size_t stride, size_t pad) {
    const size_t padded = extent + 2 * pad;
    // This test must come before the subtraction below, which is unsigned and would wrap to a huge
    // extent. The stride must not be zero; callers read it with a lower bound of 1.
    if (span > padded) {
        reader.fail("the kernel does not fit the input " + dimsText(in));
    }
    // Division drops a last partial step: extent 6, pad 0, span 3 and stride 2 give (6 - 3) / 2 +
    // 1 = 2.
    return (padded - span) / stride + 1;
}

LayerShapes ElementwiseBuilder::shapes(const LayerSpec& spec,
                                       const std::vector<SizeVector>& inputs) const {
    AttributeReader reader(spec);
    reader.finish();
    requireInputs(reader, inputs, 1);
    return {inputs[0], {}, {}};
}

void ElementwiseBuilder::build(const LayerSpec& spec, BuildContext& context) const {
    cv::dnn::LayerParams params;
    context.addLayer(spec.name, dnn_type_, params, spec.inputs);
}

}  // namespace layers
}  // namespace Tensorun
