#pragma once

// The runtime's core layer types, one file each, and what they share.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tensorun/layer_builder.hpp"

namespace Tensorun {
namespace layers {

using BuilderPtr = std::shared_ptr<const LayerBuilder>;

BuilderPtr makeInput();
BuilderPtr makeConvolution();
BuilderPtr makePooling();
BuilderPtr makeFullyConnected();
BuilderPtr makeReLU();
BuilderPtr makeSigmoid();
BuilderPtr makeTanH();
BuilderPtr makeSoftMax();
BuilderPtr makeConcat();
BuilderPtr makeEltwise();
BuilderPtr makeReshape();
BuilderPtr makeFlatten();
BuilderPtr makePermute();
BuilderPtr makeScaleShift();
BuilderPtr makeConst();

// Largest dimension and element count of any tensor: cv::dnn counts in int.
constexpr int64_t kMaxDim = 1 << 30;

// Refuse a layer with another number of inputs, or an input of another rank.
void requireInputs(const AttributeReader& reader, const std::vector<SizeVector>& inputs,
                   size_t count);
void requireMinInputs(const AttributeReader& reader, const std::vector<SizeVector>& inputs,
                      size_t count);
void requireRank(const AttributeReader& reader, const SizeVector& dims, size_t rank);
void requireMinRank(const AttributeReader& reader, const SizeVector& dims, size_t rank);

// "[1, 3, 64, 64]"
std::string dimsText(const SizeVector& dims);

// A pair attribute (height, width) with its default.
std::array<size_t, 2> pairAttribute(AttributeReader& reader, const std::string& name, int64_t low,
                                    size_t fallback);

// The output extent of a window of span elements sliding by stride over an input extent
// padded on both sides; fails the layer when the window does not fit the padded input.
size_t windowedExtent(AttributeReader& reader, const SizeVector& in, size_t extent, size_t span,
                      size_t stride, size_t pad);

// Layers that map onto one cv::dnn layer of the same shape rules as their input.
class ElementwiseBuilder : public LayerBuilder {
  public:
    ElementwiseBuilder(const char* type, const char* dnn_type) : type_(type), dnn_type_(dnn_type) {}
    const char* type() const noexcept override { return type_; }
    LayerShapes shapes(const LayerSpec& spec, const std::vector<SizeVector>& inputs) const override;
    void build(const LayerSpec& spec, BuildContext& context) const override;

  private:
    const char* type_;
    const char* dnn_type_;
};

}  // namespace layers
}  // namespace Tensorun
