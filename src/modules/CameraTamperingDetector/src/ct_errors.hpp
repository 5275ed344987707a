#pragma once

namespace ct {

// Raises the assertion error that every internal check of the detector uses: -215 with an
// empty message and no source location.
[[noreturn]] void raiseAssertion();

// Raises an OpenCV error with the given code and message and no source location.
[[noreturn]] void raiseError(int code, const char* message);

inline void require(bool condition) {
    if (!condition) {
        raiseAssertion();
    }
}

}  // namespace ct
