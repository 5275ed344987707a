#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "sorva/export.hpp"

namespace sorva {
namespace ac {

class Version {
  public:
    Version(int major_number, int minor_number, int patch_number)
        : major(major_number), minor(minor_number), patch(patch_number) {}

    int32_t major;
    int32_t minor;
    int32_t patch;
};

// The suite's own numbering, not the inference runtime's.
enum class Precision : int32_t {
    FP16 = 0,
    FP32 = 1,
    I8 = 2,
    I16 = 3,
    I32 = 4,
    Q78 = 5,
    U8 = 6,
    U16 = 7,
};

// Every format has 8-bit unsigned channels, stored in the order of the format's name.
enum class ImageFormat : int32_t {
    GRAY_8 = 0,
    MONO_8 = 1,
    RGB_8 = 2,
    BGR_8 = 3,
};

SORVA_EXPORT Version version();

// Writes the enumerator's name, or "Precision(<n>)" for a value outside the enumeration.
SORVA_EXPORT std::ostream& operator<<(std::ostream& stream, Precision precision);

// 1 for the grey formats, 3 for the colour ones; std::invalid_argument for any other value.
SORVA_EXPORT size_t imageFormatNumChannels(ImageFormat format);

// Returns when nc is the channel count of format, else raises std::invalid_argument naming
// the caller (class_name may be null) and the caller's source texts of the two arguments.
SORVA_EXPORT void imageFormatRequireMatchingNumChannels(const char* class_name,
                                                        const char* function_name,
                                                        ImageFormat format, const char* format_expr,
                                                        size_t nc, const char* nc_expr);

}  // namespace ac
}  // namespace sorva
