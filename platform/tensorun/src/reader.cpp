/*
 * Turns a network description and its weights, given as bytes in memory or as files, into a model
 * handed out as a CNNNetwork. The path overloads load the file into a buffer and then join the
 * in-memory calls in parse() or weightsFrom(). The description has to come first, because the
 * weights are read into the model it produced. The bodies run inside detail::guarded, which gives
 * the caller a status code.
 */
#include <fstream>
#include <iterator>

#include "guard.hpp"
#include "model.hpp"
#include "testing_hooks.hpp"

namespace Tensorun {
namespace {

std::vector<char> readFile(const std::filesystem::path& path, const char* what) {
    // With an error_code, a missing path makes the test false instead of raising a filesystem
    // exception, so it gets the same message as a directory.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        detail::fail(GENERAL_ERROR, std::string("cannot read the ") + what + " file '" +
                                        path.string() + "': not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        detail::fail(GENERAL_ERROR,
                     std::string("cannot read the ") + what + " file '" + path.string() + "'");
    }
    return bytes;
}

class NetReader final : public ICNNNetReader {
  public:
    StatusCode readNetwork(const void* description, size_t size,
                           ResponseDesc* response) noexcept override {
        return detail::guarded(response, [&] {
            detail::injectedFault("readNetwork");
            // A null pointer with size 0 goes on to the parser as an empty description.
            if (description == nullptr && size != 0) {
                detail::fail(GENERAL_ERROR, "network description: no bytes given");
            }
            parse(static_cast<const char*>(description), size);
        });
    }

    StatusCode readNetwork(const std::filesystem::path& path,
                           ResponseDesc* response) noexcept override {
        return detail::guarded(response, [&] {
            detail::injectedFault("readNetwork");
            const std::vector<char> bytes = readFile(path, "network description");
            parse(bytes.data(), bytes.size());
        });
    }

    StatusCode setWeights(const TBlob<uint8_t>::Ptr& weights,
                          ResponseDesc* response) noexcept override {
        return detail::guarded(response, [&] {
            detail::injectedFault("setWeights");
            if (!weights || weights->precision() != Precision::U8 ||
                weights->getTensorDesc().getDims().size() != 1) {
                detail::fail(PARAMETER_MISMATCH, "weights must be a U8 tensor of one dimension");
            }
            // The temporary from readOnly() lives until the end of this full expression, so the
            // pointer stays usable for the whole call.
            weightsFrom(weights->readOnly().get(), weights->size());
        });
    }

    StatusCode readWeights(const std::filesystem::path& path,
                           ResponseDesc* response) noexcept override {
        return detail::guarded(response, [&] {
            detail::injectedFault("readWeights");
            const std::vector<char> bytes = readFile(path, "weights");
            weightsFrom(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        });
    }

    bool isParseSuccess(ResponseDesc* response) const noexcept override {
        const StatusCode status =
            detail::guarded(response, [&] { detail::injectedFault("isParseSuccess"); });
        // A description read without weights counts as success, since weights_ok_ is true until a
        // weights read begins.
        return status == OK && model_ != nullptr && weights_ok_;
    }

    StatusCode getNetwork(CNNNetwork& network, ResponseDesc* response) noexcept override {
        return detail::guarded(response, [&] {
            detail::injectedFault("getNetwork");
            if (!model_) {
                detail::fail(NETWORK_NOT_READ, "no network description was read");
            }
            // The network shares the model with the reader. A later readNetwork drops only the
            // reader's own reference, so networks already handed out keep their model.
            network = CNNNetwork(model_);
        });
    }

  private:
    void parse(const char* data, size_t size) {
        // Dropped before parsing, so a failed read leaves no model rather than the previous one.
        model_.reset();
        weights_ok_ = true;
        try {
            model_ = detail::parseDescription(data, size);
        } catch (const ParseError& e) {
            detail::fail(GENERAL_ERROR, e.what());
        }
    }

    void weightsFrom(const uint8_t* data, size_t size) {
        if (!model_) {
            detail::fail(NETWORK_NOT_READ, "weights given before the network description");
        }
        // Cleared first and set again only after the read returns, so an exception on the way
        // leaves isParseSuccess() false.
        weights_ok_ = false;
        try {
            detail::readWeightBytes(*model_, data, size);
        } catch (const ParseError& e) {
            detail::fail(GENERAL_ERROR, e.what());
        }
        weights_ok_ = true;
    }

    std::shared_ptr<detail::NetworkModel> model_;
    bool weights_ok_ = true;
};

}  // namespace

ICNNNetReader::Ptr CreateCNNNetReader() noexcept {
    // An exception leaving a noexcept function would end the program, so a failed allocation
    // becomes a null pointer that callers must test for.
    try {
        return std::make_shared<NetReader>();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace Tensorun
