/*
 * Builds a network as an XML description plus one block of raw weight bytes. The layer methods
 * turn their arguments into attributes and blobs and go through addLayer, which appends the XML to
 * one string and the values to the weights, linking the two by byte offset and size. Outputs
 * collect in a string of their own, and description joins the parts under the network header.
 * Layers appear in the order of the calls. Saving first passes the result through CNNNetReader and
 * then writes the two files.
 */
#include "tensorun/writer.hpp"

#include <cstdio>
#include <fstream>
#include <opencv2/core.hpp>

#include "tensorun/network.hpp"

namespace Tensorun {
namespace {

// Works in one pass over the input, so the ampersands it inserts are not escaped again: a<b&c
// becomes a&lt;b&amp;c. Both kinds of quote are replaced because the results are placed inside
// quoted attributes.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

template <class List>
std::string joined(const List& values) {
    std::string text;
    for (const auto& v : values) {
        // The separator depends on the text so far, which leaves no space at either end: 1, 3, 64,
        // 64 gives "1 3 64 64", and an empty list gives an empty string.
        text += (text.empty() ? "" : " ") + std::to_string(v);
    }
    return text;
}

std::string pairText(const std::array<size_t, 2>& p) {
    return joined(p);
}

}  // namespace

NetworkWriter::NetworkWriter(std::string name, size_t batch, Precision weights_precision)
    : name_(std::move(name)), batch_(batch), weights_precision_(weights_precision) {}

NetworkWriter::~NetworkWriter() = default;

// An input is written as a layer without inputs of its own, so other layers refer to it by name
// like any other tensor.
void NetworkWriter::addInput(const std::string& name, const SizeVector& dims, Precision precision) {
    addLayer("Input", name, {}, {{"dims", joined(dims)}, {"precision", precisionName(precision)}});
}

// Formats one layer and stores its blobs. Names, types and attribute values are escaped, but
// attribute keys are written as they are, so a key must already be a valid XML attribute name.
void NetworkWriter::addLayer(const std::string& type, const std::string& name,
                             const std::vector<std::string>& inputs, const Attributes& attributes,
                             const Blobs& blobs) {
    std::string xml = "  <layer name=\"" + escaped(name) + "\" type=\"" + escaped(type) + "\">\n";
    for (const std::string& input : inputs) {
        xml += "    <input tensor=\"" + escaped(input) + "\"/>\n";
    }
    if (!attributes.empty()) {
        xml += "    <attributes";
        for (const auto& a : attributes) {
            xml += " " + a.first + "=\"" + escaped(a.second) + "\"";
        }
        xml += "/>\n";
    }
    for (const auto& blob : blobs) {
        // A blob begins where the weights end now. For 216 weights and 8 biases in a new FP32
        // network, the weights get offset 0 and size 864, the biases offset 864 and size 32. In
        // FP16 the sizes are 432 and 16, and the biases start at 432.
        const size_t offset = weights_.size();
        const std::vector<float>& values = blob.second;
        if (weights_precision_ == Precision::FP16) {
            cv::Mat half;
            // The Mat is only a view of the caller's floats. Its constructor wants a non-const
            // pointer, hence the cast, but convertTo just reads through it and writes to half.
            cv::Mat(1, static_cast<int>(values.size()), CV_32F, const_cast<float*>(values.data()))
                .convertTo(half, CV_16F);
            // Two bytes per value; half is a single row, so its data lies in one piece.
            weights_.insert(weights_.end(), half.data, half.data + values.size() * 2);
        } else {
            // Precisions other than FP16 store the floats' bytes unchanged, in the byte order of
            // the machine that writes them.
            const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
            weights_.insert(weights_.end(), bytes, bytes + values.size() * sizeof(float));
        }
        // The size is taken from the growth of the weights, so it is in bytes and right for either
        // width.
        xml += "    <blob role=\"" + escaped(blob.first) + "\" offset=\"" + std::to_string(offset) +
               "\" size=\"" + std::to_string(weights_.size() - offset) + "\"/>\n";
    }
    // Appended last, when the blob entries with their offsets are complete.
    layers_xml_ += xml + "  </layer>\n";
}

// Kept apart from the layers, so outputs follow all layers in the description even when addOutput
// is called between two addLayer calls.
void NetworkWriter::addOutput(const std::string& name, Precision precision) {
    outputs_xml_ += "  <output tensor=\"" + escaped(name) + "\" precision=\"" +
                    precisionName(precision) + "\"/>\n";
}

void NetworkWriter::convolution(const std::string& name, const std::string& input,
                                const Convolution& p, const std::vector<float>& weights,
                                const std::vector<float>& biases) {
    Blobs blobs{{"weights", weights}};
    // Without biases the layer gets no such blob entry at all, rather than one of size 0.
    if (!biases.empty()) {
        blobs.emplace_back("biases", biases);
    }
    addLayer("Convolution", name, {input},
             {{"output_channels", std::to_string(p.output_channels)},
              {"kernel", pairText(p.kernel)},
              {"stride", pairText(p.stride)},
              {"pad", pairText(p.pad)},
              {"dilation", pairText(p.dilation)},
              {"groups", std::to_string(p.groups)}},
             blobs);
}

void NetworkWriter::pooling(const std::string& name, const std::string& input, const Pooling& p) {
    addLayer("Pooling", name, {input},
             {{"method", p.method},
              {"kernel", pairText(p.kernel)},
              {"stride", pairText(p.stride)},
              {"pad", pairText(p.pad)},
              {"global", p.global ? "true" : "false"}});
}

void NetworkWriter::fullyConnected(const std::string& name, const std::string& input,
                                   size_t outputs, const std::vector<float>& weights,
                                   const std::vector<float>& biases) {
    Blobs blobs{{"weights", weights}};
    if (!biases.empty()) {
        blobs.emplace_back("biases", biases);
    }
    addLayer("FullyConnected", name, {input}, {{"output_count", std::to_string(outputs)}}, blobs);
}

void NetworkWriter::relu(const std::string& name, const std::string& input) {
    addLayer("ReLU", name, {input});
}

void NetworkWriter::sigmoid(const std::string& name, const std::string& input) {
    addLayer("Sigmoid", name, {input});
}

void NetworkWriter::tanh(const std::string& name, const std::string& input) {
    addLayer("TanH", name, {input});
}

void NetworkWriter::softMax(const std::string& name, const std::string& input, int axis) {
    addLayer("SoftMax", name, {input}, {{"axis", std::to_string(axis)}});
}

void NetworkWriter::concat(const std::string& name, const std::vector<std::string>& inputs,
                           int axis) {
    addLayer("Concat", name, inputs, {{"axis", std::to_string(axis)}});
}

void NetworkWriter::eltwise(const std::string& name, const std::vector<std::string>& inputs,
                            const std::string& operation) {
    addLayer("Eltwise", name, inputs, {{"operation", operation}});
}

void NetworkWriter::reshape(const std::string& name, const std::string& input,
                            const SizeVector& dims) {
    addLayer("Reshape", name, {input}, {{"dims", joined(dims)}});
}

void NetworkWriter::flatten(const std::string& name, const std::string& input) {
    addLayer("Flatten", name, {input});
}

void NetworkWriter::permute(const std::string& name, const std::string& input,
                            const SizeVector& order) {
    addLayer("Permute", name, {input}, {{"order", joined(order)}});
}

// The shift bytes directly follow the scale bytes, as addLayer stores blobs in the order of the
// list.
void NetworkWriter::scaleShift(const std::string& name, const std::string& input,
                               const std::vector<float>& scale, const std::vector<float>& shift) {
    addLayer("ScaleShift", name, {input}, {}, {{"scale", scale}, {"shift", shift}});
}

// A layer without inputs, like an input, but its values go into the weights and only its dims into
// the XML.
void NetworkWriter::constant(const std::string& name, const SizeVector& dims,
                             const std::vector<float>& values) {
    addLayer("Const", name, {}, {{"dims", joined(dims)}}, {{"values", values}});
}

// Assembled anew on each call from what has been added so far, so it can be called before the
// network is complete and the writer used further.
std::string NetworkWriter::description() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<network name=\"" + escaped(name_) +
           "\" batch=\"" + std::to_string(batch_) + "\" precision=\"" +
           precisionName(weights_precision_) + "\">\n" + layers_xml_ + outputs_xml_ +
           "</network>\n";
}

// Checks the network before either file is opened, so a refused one leaves existing files as they
// were.
void NetworkWriter::save(const std::filesystem::path& description,
                         const std::filesystem::path& weights) const {
    // The parameter hides the method of the same name, hence this->.
    const std::string xml = this->description();
    // Read back by the reader's own rules, so that a network no module could read is
    // refused here, with the reader's text, rather than when a module reads the files.
    CNNNetReader reader;
    reader.readNetwork(xml.data(), xml.size());
    // A network without blobs has no weights to set, but its weights file is still created below,
    // empty.
    if (!weights_.empty()) {
        const SizeVector dims{weights_.size()};
        reader.setWeights(make_shared_blob<uint8_t>(TensorDesc(Precision::U8, dims, Layout::C),
                                                    const_cast<uint8_t*>(weights_.data())));
    }
    std::ofstream d(description, std::ios::binary);
    d.write(xml.data(), static_cast<std::streamsize>(xml.size()));
    std::ofstream w(weights, std::ios::binary);
    w.write(reinterpret_cast<const char*>(weights_.data()),
            static_cast<std::streamsize>(weights_.size()));
    // Closing flushes the buffered bytes, and a failure there shows only in the stream state.
    // Checking before the close would miss it. The test also covers a file that could not be
    // opened.
    d.close();
    w.close();
    if (!d || !w) {
        throw std::ios_base::failure("cannot write the network files " + description.string() +
                                     " and " + weights.string());
    }
}

}  // namespace Tensorun
