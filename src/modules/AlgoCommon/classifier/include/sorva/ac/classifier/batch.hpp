#pragma once

// The argument checks of the calls that take many images and one buffer per image.

#include <cstddef>

#include "sorva/ac.hpp"
#include "sorva/ac/classifier/checks.hpp"

namespace sorva {
namespace ac {
namespace classifier {

// As many buffers as images; then, for i from 0, image i and buffer i, which must hold
// expected floats. buffers_name is the caller's parameter name ("probability_buffers");
// must_be carries the comparison with the expected size ("must be == numClasses() (").
inline void checkImagesAndBuffers(const char* class_name, const char* function_name,
                                  Span<const ImageView> images, Span<const Span<float>> buffers,
                                  const char* buffers_name, size_t expected, const char* must_be) {
    requireArgument(images.size() == buffers.size(), class_name, function_name, "images.size() (",
                    images.size(), ") ", "must be == ", buffers_name, ".size() (", buffers.size(),
                    ")");
    for (size_t i = 0; i < images.size(); ++i) {
        checkImage(class_name, function_name, images[i], "images[", i, "]");
        checkBufferSize(class_name, function_name, buffers[i].size(), expected, must_be,
                        buffers_name, "[", i, "]");
    }
}

// Every image, named "image" without an index, in order.
inline void checkEachImage(const char* class_name, const char* function_name,
                           Span<const ImageView> images) {
    for (size_t i = 0; i < images.size(); ++i) {
        checkImage(class_name, function_name, images[i], "image");
    }
}

// Every buffer must hold expected elements; expression names them all ("each
// color_probabilities").
template <class T>
void checkEachBufferSize(const char* class_name, const char* function_name,
                         Span<const Span<T>> buffers, size_t expected, const char* must_be,
                         const char* expression) {
    for (size_t i = 0; i < buffers.size(); ++i) {
        checkBufferSize(class_name, function_name, buffers[i].size(), expected, must_be,
                        expression);
    }
}

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
