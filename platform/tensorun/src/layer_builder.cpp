/*
 * Gives layer builders their common tools: checked reading of a layer's text attributes, wiring of
 * layers into a cv::dnn net, and helpers for shapes, blobs and outputs. AttributeReader notes each
 * name it is asked for, so finish() belongs after the last read, where it refuses what nobody
 * asked about. BuildContext remembers which layer and port yields each tensor, so a tensor must be
 * bound, as a network input or by an earlier addLayer, before a layer can read it. Bad attributes
 * raise ParseError, whose text is made printable on construction.
 */
#include "tensorun/layer_builder.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Tensorun {

namespace {

// The length of the well-formed UTF-8 character at text[at], or 0. Overlong forms,
// surrogates and values above U+10FFFF are not well formed.
size_t utf8Length(const std::string& text, size_t at) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0x80 to 0xBF only continue a character, and 0xC0 and 0xC1 could only start overlong forms,
    // so these leads fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte carries the special limits: after E0 anything below A0 would be
        // overlong, and after ED anything above 9F would be a surrogate (ED A0 80 is U+D800).
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 followed by less than 90 would encode a value below U+10000, and F4 8F BF BF is
        // U+10FFFF, the last one allowed.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test comes first so that a character cut off by the end of the text is never read
    // past it. The subtraction cannot wrap as long as at is inside the text.
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Parse errors quote names and values from the file, which may hold any bytes: control
// characters (also the C1 ones, U+0080 to U+009F) and bytes that are not UTF-8 are written
// as \xHH, so that no text of ours moves a terminal's cursor or breaks a log's encoding.
// A backslash stays as it is, which makes the escaping idempotent: a text built from
// another parse error's text is not escaped twice.
std::string printable(const std::string& text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) {
                escape(c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const size_t length = utf8Length(text, i);
        // C2 85 is a control character and becomes \xc2\x85, while C2 A0 is printable and passes
        // unchanged. text[i + 1] exists because length is 2.
        const bool c1_control =
            length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length == 0 || c1_control) {
            // Of a malformed sequence only one byte is escaped and scanning resumes at the next,
            // so E2 41 gives \xe2A and the letter survives.
            const size_t bytes = length == 0 ? 1 : length;
            for (size_t k = 0; k < bytes; ++k) {
                escape(static_cast<unsigned char>(text[i + k]));
            }
            i += bytes;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

}  // namespace

ParseError::ParseError(const std::string& text) : std::runtime_error(printable(text)) {}
ParseError::~ParseError() = default;

namespace {

// Splits at runs of whitespace, so blank text gives no tokens. A comma does not separate: "1,2"
// stays one token, which the number conversions refuse.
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
    // The longest int64_t, -9223372036854775808, has 20 characters. Longer tokens are refused even
    // when they are only padded with zeros.
    if (token.empty() || token.size() > 20) {
        return false;
    }
    // strtoll itself would accept leading whitespace and a plus sign; this loop lets through only
    // digits and one leading minus.
    for (size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-' && token.size() > 1)) {
            return false;
        }
    }
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
    // number. 9223372036854775808 passes the length test and is caught by this check.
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
    // from_chars takes no leading plus, so one is skipped here: "+1.5" reads as 1.5. In "+-1" the
    // plus is kept, so that from_chars refuses the token.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') {
        ++begin;
    }
    if (begin == end) {
        return false;
    }
    double parsed = 0;
    const std::from_chars_result result =
        std::from_chars(begin, end, parsed, std::chars_format::general);
    // from_chars stops quietly at the x of "3x", hence the test that it reached the end. It also
    // reads "inf" and "nan", which isfinite turns away.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

std::string quoted(const std::string& text) {
    // The cut counts bytes and may split a UTF-8 character; ParseError then writes the leftover
    // bytes as escapes.
    constexpr size_t kShown = 40;
    return "'" + (text.size() > kShown ? text.substr(0, kShown) + "..." : text) + "'";
}

}  // namespace

AttributeReader::AttributeReader(const LayerSpec& spec) : spec_(spec) {}

// Does not mark the name as used: an attribute that is only tested here is still unknown to
// finish().
bool AttributeReader::has(const std::string& name) const {
    return spec_.attributes.count(name) != 0;
}

// Marks the name as used even when it is absent. Null means absent, which callers keep apart from
// an attribute with empty text.
const std::string* AttributeReader::find(const std::string& name) {
    used_.insert(name);
    const auto it = spec_.attributes.find(name);
    return it == spec_.attributes.end() ? nullptr : &it->second;
}

// Does not return; flag() and choice() end in it without a return value.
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

// The fallback is returned without a range check, so it may lie outside [low, high]: with a range
// of 0 to 10 and a fallback of -1, a result of -1 tells that the attribute is absent.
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

// A count of 0 accepts any number of values but at least one. With count 2, "3 3" gives {3, 3}
// while "3" is refused. The fallback is checked against neither the count nor the range.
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
    // An absent attribute comes back as the one-element fallback, so only a text with several
    // numbers, such as "1 2", fails here.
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
        // Both bounds are allowed values. NaN would pass this test, since its comparisons are
        // false, but toReal has already refused it.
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

// The whole text is compared, without trimming or folding case, so "True" and " 1" are refused.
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

// The match is exact, and the fallback need not be among the choices.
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

// Catches misspelt names that would otherwise silently leave a fallback in force: "strides" is
// refused when the builder asked for "stride". It raises at the first unknown name.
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

// Looks in the dims given at construction, not in the bound tensors, so it also answers for a
// tensor whose layer is yet to be added.
const SizeVector& BuildContext::dims(const std::string& tensor) const {
    const auto it = dims_.find(tensor);
    if (it == dims_.end()) {
        throw TensorunException("no tensor '" + tensor + "' in the network");
    }
    return it->second;
}

// The cv::dnn layer takes the output tensor's name. CompiledNet finds layers by that name when it
// checks shapes and asks for outputs, so the layer that yields a tensor must be added under it.
void BuildContext::addLayer(const std::string& output, const std::string& dnn_type,
                            cv::dnn::LayerParams& params, const std::vector<std::string>& inputs) {
    params.name = output;
    params.type = dnn_type;
    const int id = net_.addLayer(output, dnn_type, params);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto it = tensors_.find(inputs[i]);
        // The layer is already in the net at this point, so a throw leaves it there only partly
        // connected.
        if (it == tensors_.end()) {
            throw TensorunException("tensor '" + inputs[i] + "' is used before it is computed");
        }
        net_.connect(it->second.first, it->second.second, id, static_cast<int>(i));
    }
    // Binding comes after the inputs are connected, so a layer cannot read its own new output.
    // Only port 0 gets the name; other ports need a bind() of their own.
    bind(output, id, 0);
}

// Binding a name again replaces its source. CompiledNet binds network inputs to layer 0, the net's
// input layer, with their position as the port.
void BuildContext::bind(const std::string& tensor, int layer_id, int port) {
    tensors_[tensor] = {layer_id, port};
}

LayerBuilder::~LayerBuilder() = default;

// Copies all computed values to the front of the destination and leaves the rest untouched. If a
// tensor of 8 x 10 is run with batch 2, 20 of the 80 floats are written and 60 keep their values.
void LayerBuilder::writeOutput(const cv::Mat& computed, size_t, float* destination,
                               size_t capacity) const {
    const size_t count = computed.total();
    // The copy below takes one flat run of floats, so gaps between rows or another element type
    // would give wrong values, and too many values would overrun the tensor.
    if (count > capacity || !computed.isContinuous() || computed.depth() != CV_32F) {
        throw TensorunException("layer " + std::string(type()) + " computed " +
                                std::to_string(count) + " values for a tensor of " +
                                std::to_string(capacity));
    }
    std::memcpy(destination, computed.ptr<float>(), count * sizeof(float));
}

// cv::dnn holds dims as int, so a larger size_t is refused before the cast could change its value.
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

// Copying a cv::Mat shares its data, so the clone is what lets a builder alter the blob or hand it
// to the net without changing the spec.
cv::Mat ownBlob(const LayerSpec& spec, const std::string& role) {
    const auto it = spec.blobs.find(role);
    if (it == spec.blobs.end()) {
        throw TensorunException("layer '" + spec.name + "' has no " + role + " blob");
    }
    return it->second.clone();
}

}  // namespace Tensorun
