/*
 * Helpers for tests that compare the runtime with plain cv::dnn. SmallCnn builds the same network
 * twice from the same seeded values, once in the writer and once layer by layer in a cv::dnn::Net.
 * A test can load the first through readNetwork, run the second with runDirect and measure the gap
 * between the results with maxDifference. TempDir gives tests a directory for files.
 */
#include "network_support.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tensorun_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tensorun-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the directory, so it needs a
    // writable buffer, and pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw when a file cannot be removed, which matters
    // in a destructor.
    std::filesystem::remove_all(path_, ignored);
}

// The generator starts from the given seed, so equal arguments give equal values from run to run.
// Values lie from low up to, but not including, high.
std::vector<float> randomValues(size_t count, unsigned seed, float low, float high) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(low, high);
    std::vector<float> values(count);
    for (float& v : values) {
        v = distribution(generator);
    }
    return values;
}

Tensorun::CNNNetwork readNetwork(const Tensorun::NetworkWriter& writer) {
    Tensorun::CNNNetReader reader;
    const std::string xml = writer.description();
    reader.readNetwork(xml.data(), xml.size());
    const std::vector<uint8_t>& weights = writer.weights();
    auto bytes = Tensorun::make_shared_blob<uint8_t>(
        Tensorun::TensorDesc(Tensorun::Precision::U8, {weights.size()}, Tensorun::Layout::C),
        const_cast<uint8_t*>(weights.data()));
    reader.setWeights(bytes);
    return reader.getNetwork();
}

namespace {

// The product of shape must equal the number of values, as the copy takes its length from values
// and the Mat its size from shape.
cv::Mat blob(const std::vector<int>& shape, const std::vector<float>& values, bool half) {
    cv::Mat m(static_cast<int>(shape.size()), shape.data(), CV_32F);
    std::memcpy(m.data, values.data(), values.size() * sizeof(float));
    // Going to half and back leaves floats with the rounding of 16-bit weights: 0.1 becomes
    // 0.09997559. The writer also rounds with convertTo, so both networks then hold the same
    // weights.
    if (half) {
        cv::Mat h;
        m.convertTo(h, CV_16F);
        h.convertTo(m, CV_32F);
    }
    return m;
}

// Connects output 0 of layer input to the new layer's input 0 and returns the new id, so calls
// chain. Id 0 is the net's own input layer.
int addDirect(cv::dnn::Net& net, const std::string& name, const std::string& type,
              cv::dnn::LayerParams params, int input) {
    params.name = name;
    params.type = type;
    const int id = net.addLayer(name, type, params);
    net.connect(input, 0, id, 0);
    return id;
}

}  // namespace

SmallCnn::SmallCnn(size_t batch, Tensorun::Precision precision)
    : writer("small_cnn", batch, precision) {
    const bool half = precision == Tensorun::Precision::FP16;
    const auto w1 = randomValues(8 * 3 * 3 * 3, 1, -0.2f, 0.2f);
    const auto b1 = randomValues(8, 2);
    const auto w2 = randomValues(16 * 8 * 3 * 3, 3, -0.2f, 0.2f);
    const auto b2 = randomValues(16, 4);
    // The padded 3 x 3 convolutions keep the image size and each pooling halves it, 64 to 32 to
    // 16. With 16 channels that makes 16 * 16 * 16 = 4096 inputs for each of the 10 outputs.
    const auto w3 = randomValues(10 * 16 * 16 * 16, 5, -0.05f, 0.05f);
    const auto b3 = randomValues(10, 6);

    writer.addInput("data", {batch, 3, 64, 64});
    Tensorun::NetworkWriter::Convolution c1;
    c1.output_channels = 8;
    c1.kernel = {{3, 3}};
    c1.pad = {{1, 1}};
    writer.convolution("conv1", "data", c1, w1, b1);
    writer.relu("relu1", "conv1");
    Tensorun::NetworkWriter::Pooling pool;
    writer.pooling("pool1", "relu1", pool);
    Tensorun::NetworkWriter::Convolution c2 = c1;
    c2.output_channels = 16;
    writer.convolution("conv2", "pool1", c2, w2, b2);
    writer.relu("relu2", "conv2");
    writer.pooling("pool2", "relu2", pool);
    writer.fullyConnected("fc", "pool2", 10, w3, b3);
    writer.softMax("prob", "fc");
    writer.addOutput("prob");

    direct.setInputsNames({"data"});
    cv::dnn::LayerParams conv;
    conv.set("kernel_size", 3);
    conv.set("pad", 1);
    conv.set("num_output", 8);
    conv.set("bias_term", true);
    conv.blobs = {blob({8, 3, 3, 3}, w1, half), blob({8}, b1, half)};
    int id = addDirect(direct, "conv1", "Convolution", conv, 0);
    id = addDirect(direct, "relu1", "ReLU", {}, id);
    cv::dnn::LayerParams max;
    max.set("pool", "max");
    max.set("kernel_size", 2);
    max.set("stride", 2);
    id = addDirect(direct, "pool1", "Pooling", max, id);
    // Kernel, padding and bias flag stay from conv1; only the channel count and the blobs change.
    conv.set("num_output", 16);
    conv.blobs = {blob({16, 8, 3, 3}, w2, half), blob({16}, b2, half)};
    id = addDirect(direct, "conv2", "Convolution", conv, id);
    id = addDirect(direct, "relu2", "ReLU", {}, id);
    id = addDirect(direct, "pool2", "Pooling", max, id);
    cv::dnn::LayerParams fc;
    fc.set("num_output", 10);
    fc.set("bias_term", true);
    fc.blobs = {blob({10, 16 * 16 * 16}, w3, half), blob({1, 10}, b3, half)};
    id = addDirect(direct, "fc", "InnerProduct", fc, id);
    addDirect(direct, "prob", "Softmax", {}, id);
}

cv::Mat runDirect(cv::dnn::Net& net, const cv::Mat& input) {
    net.setInput(input, "data");
    // The clone detaches the result from the net's own buffers, which a later forward may
    // overwrite.
    return net.forward("prob").clone();
}

float maxDifference(const float* a, const float* b, size_t count) {
    float worst = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    }
    return worst;
}

}  // namespace tensorun_test
