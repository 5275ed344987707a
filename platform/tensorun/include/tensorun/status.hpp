#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "tensorun/export.hpp"

namespace Tensorun {

// Every status-returning call reports one of these; 0 is success.
enum StatusCode : int {
    OK = 0,
    GENERAL_ERROR = -1,
    NOT_IMPLEMENTED = -2,  // also "not supported": a device or build lacks the feature
    NETWORK_NOT_LOADED = -3,
    PARAMETER_MISMATCH = -4,
    NOT_FOUND = -5,
    OUT_OF_BOUNDS = -6,
    UNEXPECTED = -7,
    REQUEST_BUSY = -8,
    RESULT_NOT_READY = -9,
    NOT_ALLOCATED = -10,
    INFER_NOT_STARTED = -11,
    NETWORK_NOT_READ = -12,
};

// The text that accompanies a status. Always NUL-terminated; writers never overrun it.
struct ResponseDesc {
    char msg[256] = {};
};

// Copies text into response (when not null), cut to 255 characters.
TENSORUN_API void setResponse(ResponseDesc* response, const std::string& text) noexcept;

// Raised for GENERAL_ERROR and for codes without a class of their own. what() is the
// message alone; the optional source position is recorded beside it, never appended.
class TENSORUN_API TensorunException : public std::exception {
  public:
    explicit TensorunException(std::string message, StatusCode status = GENERAL_ERROR,
                               const char* file = nullptr, int line = 0);
    ~TensorunException() override;

    const char* what() const noexcept override { return message_.c_str(); }
    StatusCode status() const noexcept { return status_; }
    const char* file() const noexcept { return file_; }
    int line() const noexcept { return line_; }

  private:
    std::string message_;
    StatusCode status_;
    const char* file_;
    int line_;
};

// One class for each classed code -2..-12, each a std::logic_error carrying the text.
template <StatusCode Code>
class TENSORUN_API StatusError : public std::logic_error {
  public:
    explicit StatusError(const std::string& message) : std::logic_error(message) {}
    static constexpr StatusCode status() noexcept { return Code; }
};

using NotImplemented = StatusError<NOT_IMPLEMENTED>;
using NetworkNotLoaded = StatusError<NETWORK_NOT_LOADED>;
using ParameterMismatch = StatusError<PARAMETER_MISMATCH>;
using NotFound = StatusError<NOT_FOUND>;
using OutOfBounds = StatusError<OUT_OF_BOUNDS>;
using Unexpected = StatusError<UNEXPECTED>;
using RequestBusy = StatusError<REQUEST_BUSY>;
using ResultNotReady = StatusError<RESULT_NOT_READY>;
using NotAllocated = StatusError<NOT_ALLOCATED>;
using InferNotStarted = StatusError<INFER_NOT_STARTED>;
using NetworkNotRead = StatusError<NETWORK_NOT_READ>;

// Raises the exception class that belongs to status, with text as its message. OK is not
// a failure: passing it raises TensorunException all the same (a caller bug).
[[noreturn]] TENSORUN_API void throwStatus(StatusCode status, const std::string& text);

// Raises as throwStatus when status is not OK, with the response text.
inline void checkStatus(StatusCode status, const ResponseDesc& response) {
    if (status != OK) {
        throwStatus(status, response.msg);
    }
}

// The canonical name of a status ("OK", "GENERAL_ERROR", ...; "status <n>" otherwise).
TENSORUN_API std::string statusName(StatusCode status);

}  // namespace Tensorun
