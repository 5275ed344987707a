/*
 * Carries errors across the library's two reporting styles: text copied into a caller's fixed-size
 * response, and exceptions whose type follows the status code. It also gives status codes
 * printable names.
 */
#include "tensorun/status.hpp"

#include <cstring>
#include <utility>

namespace Tensorun {

void setResponse(ResponseDesc* response, const std::string& text) noexcept {
    if (response == nullptr) {
        return;
    }
    // One byte is held back for the terminating zero.
    size_t n = std::min(text.size(), sizeof(response->msg) - 1);
    // A cut text ends before a UTF-8 character, never inside its (at most four) bytes.
    const size_t cut = n;
    // With room for 10 bytes and the last byte of a four-byte character at index 10, n steps 10,
    // 9, 8, 7 and the whole character is left out. The limit of three steps keeps a malformed run
    // of continuation bytes from erasing the text, and text that fits skips the loop.
    while (n < text.size() && n > 0 && cut - n < 3 &&
           (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    std::memcpy(response->msg, text.data(), n);
    response->msg[n] = '\0';
}

TensorunException::TensorunException(std::string message, StatusCode status, const char* file,
                                     int line)
    : message_(std::move(message)), status_(status), file_(file), line_(line) {}

TensorunException::~TensorunException() = default;

// Never returns: a status without a case of its own, GENERAL_ERROR and even OK included, throws
// the base TensorunException carrying that status. A new exception type needs a case here, or
// handlers for that type will not see it.
void throwStatus(StatusCode status, const std::string& text) {
    switch (status) {
        case NOT_IMPLEMENTED:
            throw NotImplemented(text);
        case NETWORK_NOT_LOADED:
            throw NetworkNotLoaded(text);
        case PARAMETER_MISMATCH:
            throw ParameterMismatch(text);
        case NOT_FOUND:
            throw NotFound(text);
        case OUT_OF_BOUNDS:
            throw OutOfBounds(text);
        case UNEXPECTED:
            throw Unexpected(text);
        case REQUEST_BUSY:
            throw RequestBusy(text);
        case RESULT_NOT_READY:
            throw ResultNotReady(text);
        case NOT_ALLOCATED:
            throw NotAllocated(text);
        case INFER_NOT_STARTED:
            throw InferNotStarted(text);
        case NETWORK_NOT_READ:
            throw NetworkNotRead(text);
        default:
            throw TensorunException(text, status);
    }
}

std::string statusName(StatusCode status) {
    switch (status) {
        case OK:
            return "OK";
        case GENERAL_ERROR:
            return "GENERAL_ERROR";
        case NOT_IMPLEMENTED:
            return "NOT_IMPLEMENTED";
        case NETWORK_NOT_LOADED:
            return "NETWORK_NOT_LOADED";
        case PARAMETER_MISMATCH:
            return "PARAMETER_MISMATCH";
        case NOT_FOUND:
            return "NOT_FOUND";
        case OUT_OF_BOUNDS:
            return "OUT_OF_BOUNDS";
        case UNEXPECTED:
            return "UNEXPECTED";
        case REQUEST_BUSY:
            return "REQUEST_BUSY";
        case RESULT_NOT_READY:
            return "RESULT_NOT_READY";
        case NOT_ALLOCATED:
            return "NOT_ALLOCATED";
        case INFER_NOT_STARTED:
            return "INFER_NOT_STARTED";
        case NETWORK_NOT_READ:
            return "NETWORK_NOT_READ";
    }
    // Reached by a value that matches no case; 77, for instance, would read "status 77".
    return "status " + std::to_string(static_cast<int>(status));
}

}  // namespace Tensorun
