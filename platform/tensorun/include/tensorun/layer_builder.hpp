#pragma once

// How a layer type of the network description becomes cv::dnn layers. The runtime's own
// layer types and those of extension libraries implement this; modules never see it.

#include <cstdint>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tensorun/export.hpp"
#include "tensorun/network.hpp"
#include "tensorun/tensor.hpp"

namespace Tensorun {

// A description or weights file that does not hold a valid network. The reader reports it
// as a failed status with this text.
class TENSORUN_API ParseError : public std::runtime_error {
  public:
    explicit ParseError(const std::string& text);
    ~ParseError() override;
};

// Where a blob of a layer lies in the weights file.
struct BlobRef {
    std::string role;
    uint64_t offset = 0;
    uint64_t size = 0;  // bytes
};

// One layer as the description gives it, and its blobs once the weights were read (32-bit
// float, in the dims the layer's builder asked for).
struct LayerSpec {
    std::string name;
    std::string type;
    std::vector<std::string> inputs;
    std::map<std::string, std::string> attributes;
    std::vector<BlobRef> blob_refs;
    std::map<std::string, cv::Mat> blobs;
};

// What a layer computes from its inputs' dims: its output's dims, and the blobs it reads
// from the weights file, by role, with their dims.
struct LayerShapes {
    SizeVector output;
    std::map<std::string, SizeVector> blobs;
    std::set<std::string> optional_blobs;  // roles of blobs that may be left out
};

// Strict, typed access to a layer's attributes. Every read names the attribute, and
// finish() refuses attributes that no read asked for, so a misspelt or unknown attribute
// fails the parse instead of being ignored.
class TENSORUN_API AttributeReader {
  public:
    explicit AttributeReader(const LayerSpec& spec);

    bool has(const std::string& name) const;
    int64_t integer(const std::string& name, int64_t low, int64_t high);
    int64_t integer(const std::string& name, int64_t low, int64_t high, int64_t fallback);
    // A list of count integers in [low, high]; count 0 means any non-empty length.
    std::vector<int64_t> integers(const std::string& name, size_t count, int64_t low, int64_t high);
    std::vector<int64_t> integers(const std::string& name, size_t count, int64_t low, int64_t high,
                                  const std::vector<int64_t>& fallback);
    double real(const std::string& name, double low, double high, double fallback);
    std::vector<double> reals(const std::string& name, double low, double high,
                              const std::vector<double>& fallback);
    bool flag(const std::string& name, bool fallback);
    // One of choices.
    std::string choice(const std::string& name, const std::vector<std::string>& choices,
                       const std::string& fallback);
    void finish() const;

    // "layer 'conv1' (Convolution): " + text, as a ParseError.
    [[noreturn]] void fail(const std::string& text) const;

  private:
    const std::string* find(const std::string& name);
    const LayerSpec& spec_;
    std::set<std::string> used_;
};

// The cv::dnn network being built for one request, with the tensors built so far.
class TENSORUN_API BuildContext {
  public:
    BuildContext(cv::dnn::Net& net, TargetDevice device, std::map<std::string, SizeVector> dims);

    cv::dnn::Net& net() noexcept { return net_; }
    TargetDevice device() const noexcept { return device_; }
    const SizeVector& dims(const std::string& tensor) const;

    // Adds a cv::dnn layer of dnn_type fed by the given tensors; its output becomes the
    // tensor named output.
    void addLayer(const std::string& output, const std::string& dnn_type,
                  cv::dnn::LayerParams& params, const std::vector<std::string>& inputs);
    // Declares tensor as output port of an existing cv::dnn layer.
    void bind(const std::string& tensor, int layer_id, int port);

  private:
    cv::dnn::Net& net_;
    TargetDevice device_;
    std::map<std::string, SizeVector> dims_;
    std::map<std::string, std::pair<int, int>> tensors_;
};

class TENSORUN_API LayerBuilder {
  public:
    virtual ~LayerBuilder();
    virtual const char* type() const noexcept = 0;
    // Checks spec's attributes against its inputs' dims (outermost first) and gives the dims
    // of its output and blobs. Raises ParseError.
    virtual LayerShapes shapes(const LayerSpec& spec,
                               const std::vector<SizeVector>& inputs) const = 0;
    // Adds what computes spec's output to context; spec.blobs hold the weights.
    virtual void build(const LayerSpec& spec, BuildContext& context) const = 0;
    // Writes this layer's output as cv::dnn computed it for batch slots [0, batch) into a
    // caller's tensor of capacity floats. The default copies the values, which must fit.
    virtual void writeOutput(const cv::Mat& computed, size_t batch, float* destination,
                             size_t capacity) const;
};

// cv::dnn dims from ours, checked to fit its int dims.
TENSORUN_API std::vector<int> dnnShape(const SizeVector& dims);
// A copy of a blob for one cv::dnn network: cv::dnn may fold later layers into the weights
// of earlier ones in place, and the network's blobs are shared by all its requests.
TENSORUN_API cv::Mat ownBlob(const LayerSpec& spec, const std::string& role);

}  // namespace Tensorun
