#pragma once

// The argument checks that the classifier modules share. Each takes the caller's class and
// function names; "expression" is the caller's text for the checked value, given in pieces
// ("image", or "images[", i, "]").

#include <cstddef>

#include "sorva/ac.hpp"

namespace sorva {
namespace ac {
namespace classifier {

constexpr size_t kMaxImageWidth = 4096;
constexpr size_t kMaxImageHeight = 4096;
constexpr size_t kMaxBatchSize = 16;

// The format must be RGB_8 or BGR_8 (std::invalid_argument), the width and height at most
// the limits (std::out_of_range), tested in that order. format_rule ends the format's
// message: modules word the two formats differently (") must be RGB_8 or BGR_8").
template <class... Expression>
void checkImageWorded(const char* format_rule, const char* class_name, const char* function_name,
                      const ImageView& image, const Expression&... expression) {
    const int format = static_cast<int>(image.format());
    if (format != static_cast<int>(ImageFormat::RGB_8) &&
        format != static_cast<int>(ImageFormat::BGR_8)) {
        throwInvalidArgument(class_name, function_name, expression..., ".format() (", format,
                             format_rule);
    }
    if (image.width() > kMaxImageWidth) {
        throwOutOfRange(class_name, function_name, expression..., ".width() (", image.width(),
                        ") must be <= MAX_IMAGE_WIDTH (", static_cast<int>(kMaxImageWidth), ")");
    }
    if (image.height() > kMaxImageHeight) {
        throwOutOfRange(class_name, function_name, expression..., ".height() (", image.height(),
                        ") must be <= MAX_IMAGE_HEIGHT (", static_cast<int>(kMaxImageHeight), ")");
    }
}

template <class... Expression>
void checkImage(const char* class_name, const char* function_name, const ImageView& image,
                const Expression&... expression) {
    checkImageWorded(") must be RGB_8 or BGR_8", class_name, function_name, image, expression...);
}

// "<expression>.size() (<size>) <must be == query() (><expected>)"; must_be carries the
// comparison and the query's name, "must be == numClasses() (".
template <class... Expression>
void checkBufferSize(const char* class_name, const char* function_name, size_t size,
                     size_t expected, const char* must_be, const Expression&... expression) {
    if (size != expected) {
        throwInvalidArgument(class_name, function_name, expression..., ".size() (", size, ") ",
                             must_be, expected, ")");
    }
}

// batch_size must be 1 to kMaxBatchSize (std::invalid_argument).
inline void checkBatchSize(const char* class_name, const char* function_name, size_t batch_size) {
    requireArgument(batch_size > 0, class_name, function_name, "batch_size (", batch_size,
                    ") must be > 0");
    requireArgument(batch_size <= kMaxBatchSize, class_name, function_name, "batch_size (",
                    batch_size, ") must be <= MAX_BATCH_SIZE (", static_cast<int>(kMaxBatchSize),
                    ")");
}

// Only the two floating-point precisions select a network (std::invalid_argument).
inline void validatePrecision(const char* class_name, Precision precision) {
    const auto value = static_cast<uint32_t>(precision);
    requireArgument(value <= static_cast<uint32_t>(Precision::FP32), class_name,
                    "validatePrecision", "precision (", precision,
                    ") must be ac::Precision::FP32 or ac::Precision::FP16");
}

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
