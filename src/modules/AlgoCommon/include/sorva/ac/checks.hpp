#pragma once

#include <locale>
#include <sstream>
#include <stdexcept>

namespace sorva {
namespace ac {

namespace detail {

// Out of line and cold: a passing check costs its comparison only, and the formatting code
// stays off the callers' paths.
template <class Exception, class... Pieces>
[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void throwWithMessage(const char* class_name,
                                                                   const char* function_name,
                                                                   const Pieces&... pieces) {
    std::ostringstream text;
    // The host's global locale could group digits ("4,096"); messages are the suite's own.
    text.imbue(std::locale::classic());
    if (class_name != nullptr) {
        text << class_name << "::";
    }
    text << function_name << ": ";
    ((text << pieces), ...);
    throw Exception(text.str());
}

}  // namespace detail

// Raises std::invalid_argument with the message "<class>::<function>: <pieces...>"; the
// class part and its "::" are left out when class_name is null.
template <class... Pieces>
[[noreturn]] void throwInvalidArgument(const char* class_name, const char* function_name,
                                       const Pieces&... pieces) {
    detail::throwWithMessage<std::invalid_argument>(class_name, function_name, pieces...);
}

// The same message, as std::out_of_range: for indices and upper limits.
template <class... Pieces>
[[noreturn]] void throwOutOfRange(const char* class_name, const char* function_name,
                                  const Pieces&... pieces) {
    detail::throwWithMessage<std::out_of_range>(class_name, function_name, pieces...);
}

template <class... Pieces>
inline void requireArgument(bool condition, const char* class_name, const char* function_name,
                            const Pieces&... pieces) {
    if (!condition) {
        throwInvalidArgument(class_name, function_name, pieces...);
    }
}

}  // namespace ac
}  // namespace sorva
