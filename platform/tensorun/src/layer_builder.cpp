#include "tensorun/layer_builder.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Tensorun {

ParseError::ParseError(const std::string& text) : std::runtime_error(text) {}
ParseError::~ParseError() = default;

namespace {

std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        out.push_back(token);
    }
    return out;
}

// Whole-token conversions: "3x", "", "0x10" and out-of-range values are refused.
bool toInteger(const std::string& token, int64_t& value) {
    if (token.empty() || token.size() > 20) {
        return false;
    }
    for (size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-' && token.size() > 1)) {
            return false;
        }
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(token.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') {
        return false;
    }
    value = parsed;
    return true;
}

// With a decimal point whatever the host's numeric locale: network files are written
// with one, and a host that sets a decimal-comma locale must still read them.
bool toReal(const std::string& token, double& value) {
    const char* begin = token.data();
    const char* end = token.data() + token.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') {
        ++begin;
    }
    if (begin == end) {
        return false;
    }
    double parsed = 0;
    const std::from_chars_result result =
        std::from_chars(begin, end, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

std::string quoted(const std::string& text) {
    constexpr size_t kShown = 40;
    return "'" + (text.size() > kShown ? text.substr(0, kShown) + "..." : text) + "'";
}

}  // namespace

AttributeReader::AttributeReader(const LayerSpec& spec) : spec_(spec) {}

bool AttributeReader::has(const std::string& name) const {
    return spec_.attributes.count(name) != 0;
}

const std::string* AttributeReader::find(const std::string& name) {
    used_.insert(name);
    const auto it = spec_.attributes.find(name);
    return it == spec_.attributes.end() ? nullptr : &it->second;
}

void AttributeReader::fail(const std::string& text) const {
    throw ParseError("layer '" + spec_.name + "' (" + spec_.type + "): " + text);
}

int64_t AttributeReader::integer(const std::string& name, int64_t low, int64_t high) {
    if (!has(name)) {
        used_.insert(name);
        fail("attribute '" + name + "' is missing");
    }
    return integers(name, 1, low, high)[0];
}

int64_t AttributeReader::integer(const std::string& name, int64_t low, int64_t high,
                                 int64_t fallback) {
    return integers(name, 1, low, high, {fallback})[0];
}

std::vector<int64_t> AttributeReader::integers(const std::string& name, size_t count, int64_t low,
                                               int64_t high) {
    if (!has(name)) {
        used_.insert(name);
        fail("attribute '" + name + "' is missing");
    }
    return integers(name, count, low, high, {});
}

std::vector<int64_t> AttributeReader::integers(const std::string& name, size_t count, int64_t low,
                                               int64_t high, const std::vector<int64_t>& fallback) {
    const std::string* text = find(name);
    if (text == nullptr) {
        return fallback;
    }
    std::vector<int64_t> values;
    for (const std::string& token : tokens(*text)) {
        int64_t value = 0;
        if (!toInteger(token, value)) {
            fail("attribute '" + name + "': " + quoted(token) + " is not an integer");
        }
        if (value < low || value > high) {
            fail("attribute '" + name + "': " + token + " is outside [" + std::to_string(low) +
                 ", " + std::to_string(high) + "]");
        }
        values.push_back(value);
    }
    if (values.empty() || (count != 0 && values.size() != count)) {
        fail("attribute '" + name + "' must hold " +
             (count == 0 ? std::string("at least one") : std::to_string(count)) +
             (count == 1 ? " integer" : " integers") + ", not " + quoted(*text));
    }
    return values;
}

double AttributeReader::real(const std::string& name, double low, double high, double fallback) {
    const std::vector<double> values = reals(name, low, high, {fallback});
    if (values.size() != 1) {
        fail("attribute '" + name + "' must hold one number");
    }
    return values[0];
}

std::vector<double> AttributeReader::reals(const std::string& name, double low, double high,
                                           const std::vector<double>& fallback) {
    const std::string* text = find(name);
    if (text == nullptr) {
        return fallback;
    }
    std::vector<double> values;
    for (const std::string& token : tokens(*text)) {
        double value = 0;
        if (!toReal(token, value)) {
            fail("attribute '" + name + "': " + quoted(token) + " is not a number");
        }
        if (value < low || value > high) {
            fail("attribute '" + name + "': " + token + " is outside the allowed range");
        }
        values.push_back(value);
    }
    if (values.empty()) {
        fail("attribute '" + name + "' must hold at least one number");
    }
    return values;
}

bool AttributeReader::flag(const std::string& name, bool fallback) {
    const std::string* text = find(name);
    if (text == nullptr) {
        return fallback;
    }
    if (*text == "true" || *text == "1") {
        return true;
    }
    if (*text == "false" || *text == "0") {
        return false;
    }
    fail("attribute '" + name + "': " + quoted(*text) + " is not true or false");
}

std::string AttributeReader::choice(const std::string& name,
                                    const std::vector<std::string>& choices,
                                    const std::string& fallback) {
    const std::string* text = find(name);
    if (text == nullptr) {
        return fallback;
    }
    for (const std::string& c : choices) {
        if (*text == c) {
            return c;
        }
    }
    std::string allowed;
    for (const std::string& c : choices) {
        allowed += (allowed.empty() ? "" : ", ") + c;
    }
    fail("attribute '" + name + "': " + quoted(*text) + " is not one of " + allowed);
}

void AttributeReader::finish() const {
    for (const auto& attribute : spec_.attributes) {
        if (used_.count(attribute.first) == 0) {
            fail("unknown attribute '" + attribute.first + "'");
        }
    }
}

BuildContext::BuildContext(cv::dnn::Net& net, TargetDevice device,
                           std::map<std::string, SizeVector> dims)
    : net_(net), device_(device), dims_(std::move(dims)) {}

const SizeVector& BuildContext::dims(const std::string& tensor) const {
    const auto it = dims_.find(tensor);
    if (it == dims_.end()) {
        throw TensorunException("no tensor '" + tensor + "' in the network");
    }
    return it->second;
}

void BuildContext::addLayer(const std::string& output, const std::string& dnn_type,
                            cv::dnn::LayerParams& params, const std::vector<std::string>& inputs) {
    params.name = output;
    params.type = dnn_type;
    const int id = net_.addLayer(output, dnn_type, params);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto it = tensors_.find(inputs[i]);
        if (it == tensors_.end()) {
            throw TensorunException("tensor '" + inputs[i] + "' is used before it is computed");
        }
        net_.connect(it->second.first, it->second.second, id, static_cast<int>(i));
    }
    bind(output, id, 0);
}

void BuildContext::bind(const std::string& tensor, int layer_id, int port) {
    tensors_[tensor] = {layer_id, port};
}

LayerBuilder::~LayerBuilder() = default;

void LayerBuilder::writeOutput(const cv::Mat& computed, size_t, float* destination,
                               size_t capacity) const {
    const size_t count = computed.total();
    if (count > capacity || !computed.isContinuous() || computed.depth() != CV_32F) {
        throw TensorunException("layer " + std::string(type()) + " computed " +
                                std::to_string(count) + " values for a tensor of " +
                                std::to_string(capacity));
    }
    std::memcpy(destination, computed.ptr<float>(), count * sizeof(float));
}

std::vector<int> dnnShape(const SizeVector& dims) {
    std::vector<int> shape;
    shape.reserve(dims.size());
    for (const size_t d : dims) {
        if (d > static_cast<size_t>(INT_MAX)) {
            throw OutOfBounds("a dimension of " + std::to_string(d) + " is too large");
        }
        shape.push_back(static_cast<int>(d));
    }
    return shape;
}

cv::Mat ownBlob(const LayerSpec& spec, const std::string& role) {
    const auto it = spec.blobs.find(role);
    if (it == spec.blobs.end()) {
        throw TensorunException("layer '" + spec.name + "' has no " + role + " blob");
    }
    return it->second.clone();
}

}  // namespace Tensorun
