#include <ostream>

#include "sorva/ac.hpp"

namespace sorva {
namespace ac {

Version version() {
    return Version(4, 0, 2);
}

std::ostream& operator<<(std::ostream& stream, Precision precision) {
    static const char* const names[] = {"FP16", "FP32", "I8", "I16", "I32", "Q78", "U8", "U16"};
    const auto value = static_cast<int32_t>(precision);
    if (static_cast<uint32_t>(value) < sizeof(names) / sizeof(names[0])) {
        return stream << names[value];
    }
    return stream << "Precision(" << value << ")";
}

size_t imageFormatNumChannels(ImageFormat format) {
    switch (static_cast<int>(format)) {
        case 0:
        case 1:
            return 1;
        case 2:
        case 3:
            return 3;
        default:
            throwInvalidArgument(nullptr, "imageFormatNumChannels", "unknown format (",
                                 static_cast<int>(format), ")");
    }
}

void imageFormatRequireMatchingNumChannels(const char* class_name, const char* function_name,
                                           ImageFormat format, const char* format_expr, size_t nc,
                                           const char* nc_expr) {
    const size_t expected = imageFormatNumChannels(format);
    requireArgument(nc == expected, class_name, function_name, nc_expr, "(", nc,
                    ") must be == imageFormatNumChannels(", format_expr, ") (",
                    static_cast<int>(format), ")");
}

}  // namespace ac
}  // namespace sorva
