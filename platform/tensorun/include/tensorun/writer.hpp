#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tensorun/export.hpp"
#include "tensorun/tensor.hpp"

namespace Tensorun {

// Builds a network description and its weights in code, in the format of
// docs/network-format.md, so that tests and tools write real network files. Weights are
// given as floats and stored in the writer's weights precision. Dims are outermost first;
// those of inputs and Const include the batch, those of Reshape do not.
class TENSORUN_API NetworkWriter {
  public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    using Blobs = std::vector<std::pair<std::string, std::vector<float>>>;

    struct Convolution {
        size_t output_channels = 1;
        std::array<size_t, 2> kernel{{1, 1}};  // height, width
        std::array<size_t, 2> stride{{1, 1}};
        std::array<size_t, 2> pad{{0, 0}};
        std::array<size_t, 2> dilation{{1, 1}};
        size_t groups = 1;
    };
    struct Pooling {
        std::string method = "max";  // "max" or "average"
        std::array<size_t, 2> kernel{{2, 2}};
        std::array<size_t, 2> stride{{2, 2}};
        std::array<size_t, 2> pad{{0, 0}};
        bool global = false;
    };

    explicit NetworkWriter(std::string name, size_t batch = 1,
                           Precision weights_precision = Precision::FP32);
    ~NetworkWriter();

    void addInput(const std::string& name, const SizeVector& dims,
                  Precision precision = Precision::FP32);
    // Any layer type, attributes as the text the description holds, blobs by their role.
    void addLayer(const std::string& type, const std::string& name,
                  const std::vector<std::string>& inputs, const Attributes& attributes = {},
                  const Blobs& blobs = {});
    void addOutput(const std::string& name, Precision precision = Precision::FP32);

    // Weights: output_channels x (input_channels / groups) x kernel h x kernel w; biases one
    // per output channel or empty.
    void convolution(const std::string& name, const std::string& input, const Convolution& p,
                     const std::vector<float>& weights, const std::vector<float>& biases = {});
    void pooling(const std::string& name, const std::string& input, const Pooling& p);
    // Weights: outputs x inputs, row-major.
    void fullyConnected(const std::string& name, const std::string& input, size_t outputs,
                        const std::vector<float>& weights, const std::vector<float>& biases = {});
    void relu(const std::string& name, const std::string& input);
    void sigmoid(const std::string& name, const std::string& input);
    void tanh(const std::string& name, const std::string& input);
    void softMax(const std::string& name, const std::string& input, int axis = 1);
    void concat(const std::string& name, const std::vector<std::string>& inputs, int axis = 1);
    // operation: "sum", "product" or "max".
    void eltwise(const std::string& name, const std::vector<std::string>& inputs,
                 const std::string& operation = "sum");
    void reshape(const std::string& name, const std::string& input, const SizeVector& dims);
    void flatten(const std::string& name, const std::string& input);
    void permute(const std::string& name, const std::string& input, const SizeVector& order);
    void scaleShift(const std::string& name, const std::string& input,
                    const std::vector<float>& scale, const std::vector<float>& shift);
    void constant(const std::string& name, const SizeVector& dims,
                  const std::vector<float>& values);

    std::string description() const;
    const std::vector<uint8_t>& weights() const noexcept { return weights_; }
    // Reads the network back as the runtime's reader does and raises the reader's exception
    // with its text for a network that it refuses (a blob whose size does not fit the
    // layer's dims, an unknown tensor, ...), writing nothing. Then writes both files; raises
    // std::ios_base::failure when one cannot be written.
    void save(const std::filesystem::path& description, const std::filesystem::path& weights) const;

  private:
    std::string name_;
    size_t batch_;
    Precision weights_precision_;
    std::string inputs_xml_;
    std::string layers_xml_;
    std::string outputs_xml_;
    std::vector<uint8_t> weights_;
};

}  // namespace Tensorun
