#pragma once

// Person attribute classification: for each image of a person, a 0/1 flag per attribute.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sorva/ac.hpp"
#include "sorva/export.hpp"

namespace sorva {
namespace pac {

// The largest image accepted, inclusive.
constexpr size_t MAX_IMAGE_WIDTH = 4096;
constexpr size_t MAX_IMAGE_HEIGHT = 4096;

class SORVA_EXPORT PersonAttributesClassifier {
  public:
    virtual ~PersonAttributesClassifier() = 0;

    // Element j of buffer i is 1 when image i shows attribute j, else 0; each buffer holds
    // numAttributes() elements.
    virtual void classify(ac::Span<const ac::ImageView> images,
                          ac::Span<const ac::Span<int32_t>> attr_prediction) = 0;

    // batch_size is the largest number of images in one network run.
    static std::unique_ptr<PersonAttributesClassifier> createCpu(size_t batch_size);
    // FP16 selects the 16-bit network; every other precision the 32-bit one.
    static std::unique_ptr<PersonAttributesClassifier> createGpu(ac::Precision precision,
                                                                 size_t batch_size);

    static size_t numAttributes();
    // The name of an attribute; valid as long as the library stays loaded.
    static const char* attributeDescription(size_t attr_index);
};

SORVA_EXPORT ac::Version version();

}  // namespace pac
}  // namespace sorva
