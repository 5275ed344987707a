/*
 * Turns the XML description of a network and the bytes of its weights into a NetworkModel, then
 * copies that model for loading. parseDescription comes first: it reads the layers in order,
 * derives every tensor's dims through computeShapes, checks the declared blobs and links tensors
 * to layers. applyBatch reruns the same shape pass with another batch, and readWeightBytes fills
 * the blobs from the places the description gave. Both build their results aside and put them into
 * the model once they are complete. Bad input is reported by throwing ParseError. freeze copies
 * whatever state the model has at that moment.
 */
#include "model.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <set>

#include "layers/layers.hpp"
#include "registry.hpp"

namespace Tensorun {
namespace detail {
namespace {

using layers::kMaxDim;
// cv::dnn counts elements in int.
constexpr size_t kMaxElements = 2147483647;

[[noreturn]] void refuse(const std::string& text) {
    throw ParseError("network description: " + text);
}

// Gives error texts the element's tag, plus its name attribute when that is not empty. pugixml
// returns an empty string for a missing attribute, so the pointer can be read without a null test.
std::string where(const pugi::xml_node& node) {
    const char* name = node.attribute("name").value();
    return std::string("<") + node.name() +
           (*name != '\0' ? std::string(" name='") + name + "'" : "") + ">";
}

// Only the listed XML attributes may appear on node.
void allowAttributes(const pugi::xml_node& node, std::initializer_list<const char*> allowed) {
    for (const pugi::xml_attribute& a : node.attributes()) {
        bool known = false;
        for (const char* name : allowed) {
            known = known || std::strcmp(a.name(), name) == 0;
        }
        // Unknown attributes are refused rather than skipped: a misspelt precision would otherwise
        // go unnoticed and precisionValue would fall back to FP32.
        if (!known) {
            refuse(where(node) + ": unknown attribute '" + a.name() + "'");
        }
    }
}

std::string required(const pugi::xml_node& node, const char* attribute) {
    const pugi::xml_attribute a = node.attribute(attribute);
    // A present but empty attribute counts as missing. unsignedValue relies on this, since its
    // loop would read an empty text as 0.
    if (!a || *a.value() == '\0') {
        refuse(where(node) + ": attribute '" + attribute + "' is missing or empty");
    }
    return a.value();
}

uint64_t unsignedValue(const pugi::xml_node& node, const char* attribute, uint64_t high) {
    const std::string text = required(node, attribute);
    uint64_t value = 0;
    for (const char c : text) {
        // The limit is tested before the digit is added: (18446744073709551615 - 9) / 10 is
        // 1844674407370955160, and a value up to that can take one more digit of any kind without
        // wrapping. Signs, spaces and hex prefixes fail the digit test.
        if (c < '0' || c > '9' || value > (std::numeric_limits<uint64_t>::max() - 9) / 10) {
            refuse(where(node) + ": attribute '" + attribute + "' is not a valid count: '" +
                   text.substr(0, 40) + "'");
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > high) {
        refuse(where(node) + ": attribute '" + attribute + "' is too large: " + text);
    }
    return value;
}

Precision precisionValue(const pugi::xml_node& node, const char* attribute) {
    const pugi::xml_attribute a = node.attribute(attribute);
    // A missing attribute means FP32, but one that is present and empty is refused like any other
    // unknown text.
    const std::string text = a ? a.value() : "FP32";
    if (text == "FP32") {
        return Precision::FP32;
    }
    if (text == "FP16") {
        return Precision::FP16;
    }
    refuse(where(node) + ": precision '" + text.substr(0, 40) + "' is not FP32 or FP16");
}

// Text between elements means a malformed file; comments and declarations are fine.
void refuseText(const pugi::xml_node& node) {
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            refuse(where(node) + ": unexpected text");
        }
    }
}

// known holds the names of the layers read before this one. A layer's output tensor bears the
// layer's name, so the set serves both to refuse duplicate names and to resolve inputs. The caller
// adds a name only after this returns, so a layer can read neither itself nor a later one, and the
// graph has no cycles.
LayerSpec parseLayer(const pugi::xml_node& node, const std::set<std::string>& known) {
    allowAttributes(node, {"name", "type"});
    refuseText(node);
    LayerSpec spec;
    spec.name = required(node, "name");
    spec.type = required(node, "type");
    if (known.count(spec.name) != 0) {
        refuse("two layers are named '" + spec.name + "'");
    }
    // computeShapes uses the result of anyLayer without a null test and relies on this refusal.
    if (anyLayer(spec.type) == nullptr) {
        refuse("layer '" + spec.name + "' has the unknown type '" + spec.type.substr(0, 40) + "'");
    }
    bool attributes_seen = false;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const std::string kind = child.name();
        if (kind == "input") {
            allowAttributes(child, {"tensor"});
            const std::string tensor = required(child, "tensor");
            if (known.count(tensor) == 0) {
                refuse("layer '" + spec.name + "' reads '" + tensor +
                       "', which no earlier layer computes");
            }
            spec.inputs.push_back(tensor);
        } else if (kind == "attributes") {
            if (attributes_seen) {
                refuse("layer '" + spec.name + "' has two <attributes> elements");
            }
            attributes_seen = true;
            // These keys depend on the layer type, so they are taken as they come, with their
            // values still as text.
            for (const pugi::xml_attribute& a : child.attributes()) {
                spec.attributes[a.name()] = a.value();
            }
        } else if (kind == "blob") {
            allowAttributes(child, {"role", "offset", "size"});
            BlobRef ref;
            ref.role = required(child, "role");
            // Offset and size are each capped at half the 64-bit range, so their sum, which
            // readWeightBytes prints as the end of a blob, cannot wrap.
            ref.offset = unsignedValue(child, "offset", std::numeric_limits<uint64_t>::max() / 2);
            ref.size = unsignedValue(child, "size", std::numeric_limits<uint64_t>::max() / 2);
            for (const BlobRef& other : spec.blob_refs) {
                if (other.role == ref.role) {
                    refuse("layer '" + spec.name + "' has two '" + ref.role + "' blobs");
                }
            }
            spec.blob_refs.push_back(ref);
        } else {
            refuse("layer '" + spec.name + "': unknown element <" + kind + ">");
        }
    }
    return spec;
}

// The result of one shape pass, held apart from the model until it is complete. layers runs
// parallel to the list of specs, index by index, while dims holds each layer's output dims under
// the layer's name.
struct Shapes {
    std::vector<LayerShapes> layers;
    std::map<std::string, SizeVector> dims;
};

void checkSize(const LayerSpec& spec, const SizeVector& dims, const char* what) {
    size_t count = 1;
    for (const size_t d : dims) {
        // Dividing the limit keeps the product from overflowing. For dims 2048, 1024, 1024 the
        // count before the last dim is 2097152 and 2147483647 / 1024 is 2097151, so the shape is
        // refused before the product reaches 2147483648. The zero test must come first, as it also
        // guards the division.
        if (d == 0 || d > static_cast<size_t>(kMaxDim) || count > kMaxElements / d) {
            throw ParseError("layer '" + spec.name + "' (" + spec.type + "): its " + what +
                             " is empty or too large");
        }
        count *= d;
    }
}

// Every layer's shapes, in order, each from the dims of its inputs.
Shapes computeShapes(const std::vector<LayerSpec>& layers, const size_t* batch) {
    Shapes shapes;
    for (const LayerSpec& spec : layers) {
        std::vector<SizeVector> inputs;
        // at() finds every input here: parseLayer admits only names of earlier layers, and this
        // loop has already stored their dims.
        for (const std::string& input : spec.inputs) {
            inputs.push_back(shapes.dims.at(input));
        }
        LayerShapes s = anyLayer(spec.type)->shapes(spec, inputs);
        // Only Input layers take the new batch directly; the others get it through the dims of
        // their inputs. A null batch keeps the dims as the description gives them. The size check
        // has to follow, since the new batch may make a tensor too large.
        if (spec.type == "Input" && batch != nullptr && !s.output.empty()) {
            s.output[0] = *batch;
        }
        checkSize(spec, s.output, "output");
        for (const auto& blob : s.blobs) {
            checkSize(spec, blob.second, "blob");
        }
        shapes.dims[spec.name] = s.output;
        shapes.layers.push_back(std::move(s));
    }
    return shapes;
}

// Every blob the layer reads must be given, with the size its dims need, and no other.
void checkBlobs(const LayerSpec& spec, const LayerShapes& shapes, Precision precision) {
    for (const BlobRef& ref : spec.blob_refs) {
        const auto it = shapes.blobs.find(ref.role);
        if (it == shapes.blobs.end()) {
            throw ParseError("layer '" + spec.name + "' (" + spec.type + ") has no blob of role '" +
                             ref.role + "'");
        }
        // The size must match exactly. A blob of dims 64, 3, 7, 7 has 9408 elements, so it needs
        // 37632 bytes in FP32 and 18816 in FP16.
        const uint64_t expected = elementCount(it->second) * precisionSize(precision);
        if (ref.size != expected) {
            throw ParseError("layer '" + spec.name + "' (" + spec.type + "): its '" + ref.role +
                             "' blob has " + std::to_string(ref.size) + " bytes, its dims need " +
                             std::to_string(expected));
        }
    }
    // The loop above refuses blobs the layer has no role for; this one finds roles left without a
    // blob, which is allowed only for those in optional_blobs.
    for (const auto& blob : shapes.blobs) {
        const bool given = std::any_of(spec.blob_refs.begin(), spec.blob_refs.end(),
                                       [&](const BlobRef& r) { return r.role == blob.first; });
        if (!given && shapes.optional_blobs.count(blob.first) == 0) {
            throw ParseError("layer '" + spec.name + "' (" + spec.type + ") lacks its '" +
                             blob.first + "' blob");
        }
    }
}

// An input that no layer reads is run and not used, as long as some layer reads another: the
// engine can set up no network that reads none.
void refuseUnreadInputs(const std::vector<std::string>& inputs,
                        const std::set<std::string>& consumed) {
    if (inputs.empty()) {
        refuse("the network has no inputs");
    }
    std::string names;
    for (const std::string& input : inputs) {
        if (consumed.count(input) != 0) {
            return;
        }
        names += (names.empty() ? "'" : ", '") + input + "'";
    }
    refuse("no layer reads an input of the network (" + names + ")");
}

void commitShapes(NetworkModel& model, Shapes&& shapes) {
    // The Data objects are changed in place, so tensors that callers already got from CNNNetwork
    // show the new dims too.
    for (auto& tensor : model.tensors) {
        tensor.second->setDims(shapes.dims.at(tensor.first));
    }
    model.shapes = std::move(shapes.layers);
}

}  // namespace

std::shared_ptr<NetworkModel> parseDescription(const char* data, size_t size) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(data, size);
    if (!parsed) {
        refuse(std::string("bad XML at byte ") + std::to_string(parsed.offset) + ": " +
               parsed.description());
    }
    const pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), "network") != 0) {
        refuse("the root element is <" + std::string(root.name()) + ">, not <network>");
    }
    allowAttributes(root, {"name", "batch", "precision"});
    refuseText(root);
    auto model = std::make_shared<NetworkModel>();
    model->name = required(root, "name");
    model->batch = static_cast<size_t>(unsignedValue(root, "batch", kMaxDim));
    if (model->batch == 0) {
        refuse("the batch is 0");
    }
    model->weights_precision = precisionValue(root, "precision");

    std::set<std::string> known;
    std::vector<std::pair<std::string, Precision>> outputs;
    for (const pugi::xml_node& node : root.children()) {
        if (node.type() != pugi::node_element) {
            continue;
        }
        const std::string kind = node.name();
        if (kind == "layer") {
            if (!outputs.empty()) {
                refuse("layers must come before the outputs");
            }
            model->layers.push_back(parseLayer(node, known));
            known.insert(model->layers.back().name);
        } else if (kind == "output") {
            allowAttributes(node, {"tensor", "precision"});
            const std::string tensor = required(node, "tensor");
            if (known.count(tensor) == 0) {
                refuse("output '" + tensor + "' is not a tensor of the network");
            }
            for (const auto& o : outputs) {
                if (o.first == tensor) {
                    refuse("output '" + tensor + "' is listed twice");
                }
            }
            outputs.emplace_back(tensor, precisionValue(node, "precision"));
        } else {
            refuse("unknown element <" + kind + ">");
        }
    }
    if (model->layers.empty()) {
        refuse("the network has no layers");
    }

    Shapes shapes = computeShapes(model->layers, nullptr);
    std::set<std::string> consumed;
    // Blob dims can depend on a layer's input dims, so the blobs are checked only after the shape
    // pass.
    for (size_t i = 0; i < model->layers.size(); ++i) {
        const LayerSpec& spec = model->layers[i];
        checkBlobs(spec, shapes.layers[i], model->weights_precision);
        model->needs_weights = model->needs_weights || !spec.blob_refs.empty();
        consumed.insert(spec.inputs.begin(), spec.inputs.end());
    }
    // Without output elements, every tensor that no layer reads becomes an FP32 output. In a chain
    // of an Input, a convolution and an activation, only the activation is left over. An unread
    // Input is not turned into an output.
    if (outputs.empty()) {
        for (const LayerSpec& spec : model->layers) {
            if (consumed.count(spec.name) == 0 && spec.type != "Input") {
                outputs.emplace_back(spec.name, Precision::FP32);
            }
        }
    }

    // Tensors and layers as callers see them.
    std::map<std::string, Precision> precisions;
    // Precisions are settled before any Data is built: FP32 unless an Input asks for FP16, after
    // which the loop over the outputs overwrites the entries of the output tensors.
    for (const LayerSpec& spec : model->layers) {
        Precision p = Precision::FP32;
        if (spec.type == "Input") {
            model->inputs.push_back(spec.name);
            const auto it = spec.attributes.find("precision");
            p = it != spec.attributes.end() && it->second == "FP16" ? Precision::FP16
                                                                    : Precision::FP32;
        }
        precisions[spec.name] = p;
    }
    for (const auto& o : outputs) {
        if (std::find(model->inputs.begin(), model->inputs.end(), o.first) != model->inputs.end()) {
            refuse("output '" + o.first + "' is a network input");
        }
        precisions[o.first] = o.second;
        model->outputs.push_back(o.first);
    }
    // Description order matters: a tensor must be in the map before a layer that reads it is
    // linked. CNNLayer refers to its inputs weakly, so model->tensors has to own them.
    for (const LayerSpec& spec : model->layers) {
        const SizeVector& dims = shapes.dims.at(spec.name);
        model->tensors[spec.name] = std::make_shared<Data>(
            spec.name, TensorDesc(precisions.at(spec.name), dims, getLayoutByDims(dims)));
        auto layer = std::make_shared<CNNLayer>(spec.name, spec.type);
        for (const std::string& input : spec.inputs) {
            const DataPtr& data = model->tensors.at(input);
            layer->addInput(data);
            data->addConsumer(layer);
        }
        model->layer_objects[spec.name] = layer;
    }
    if (model->outputs.empty()) {
        refuse("the network has no outputs");
    }
    refuseUnreadInputs(model->inputs, consumed);
    model->shapes = std::move(shapes.layers);
    return model;
}

void applyBatch(NetworkModel& model, size_t batch) {
    // The shapes are computed in full before commitShapes runs, so a batch that does not fit
    // throws while the model is still untouched.
    commitShapes(model, computeShapes(model.layers, &batch));
    model.batch = batch;
}

void readWeightBytes(NetworkModel& model, const uint8_t* data, size_t size) {
    const size_t element = precisionSize(model.weights_precision);
    // Blobs of all layers gather here first. One that lies outside the data then throws before any
    // layer has changed, and has_weights keeps its former value.
    std::vector<std::map<std::string, cv::Mat>> blobs(model.layers.size());
    for (size_t i = 0; i < model.layers.size(); ++i) {
        const LayerSpec& spec = model.layers[i];
        for (const BlobRef& ref : spec.blob_refs) {
            // Written as a subtraction so that it cannot wrap. With 100 bytes of weights, offset
            // 96 and size 8 fail because 8 > 4, while offset 96 and size 4 just fit. The first
            // test keeps the subtraction from going below zero.
            if (ref.offset > size || ref.size > size - ref.offset) {
                throw ParseError("weights: the '" + ref.role + "' blob of layer '" + spec.name +
                                 "' lies at bytes [" + std::to_string(ref.offset) + ", " +
                                 std::to_string(ref.offset + ref.size) +
                                 "), outside the weights of " + std::to_string(size) + " bytes");
            }
            const std::vector<int> shape = dnnShape(model.shapes[i].blobs.at(ref.role));
            // Values are copied rather than wrapped: the weights may be unaligned, and they
            // are never read again once this call returns.
            cv::Mat raw(static_cast<int>(shape.size()), shape.data(),
                        element == 2 ? CV_16F : CV_32F);
            std::memcpy(raw.data, data + ref.offset, static_cast<size_t>(ref.size));
            cv::Mat values;
            // Layers get 32-bit floats whatever the file holds, so 16-bit weights are widened
            // here. In the other case the assignment only shares the Mat's reference-counted data.
            if (element == 2) {
                raw.convertTo(values, CV_32F);
            } else {
                values = raw;
            }
            blobs[i][ref.role] = values;
        }
    }
    for (size_t i = 0; i < model.layers.size(); ++i) {
        model.layers[i].blobs = std::move(blobs[i]);
    }
    model.has_weights = true;
}

std::shared_ptr<const LoadedModel> freeze(const NetworkModel& model) {
    auto loaded = std::make_shared<LoadedModel>();
    loaded->name = model.name;
    loaded->batch = model.batch;
    loaded->weights_precision = model.weights_precision;
    // Copying the specs copies the cv::Mat headers, which share their data with the model's. A
    // later readWeightBytes puts new Mats into the model instead of writing into the old ones, so
    // a loaded network keeps its weights.
    loaded->layers = model.layers;
    for (const auto& tensor : model.tensors) {
        loaded->dims[tensor.first] = tensor.second->getDims();
    }
    for (const std::string& name : model.inputs) {
        loaded->inputs.push_back({name, model.tensors.at(name)->getTensorDesc()});
    }
    for (const std::string& name : model.outputs) {
        loaded->outputs.push_back({name, model.tensors.at(name)->getTensorDesc()});
    }
    return loaded;
}

}  // namespace detail
}  // namespace Tensorun
