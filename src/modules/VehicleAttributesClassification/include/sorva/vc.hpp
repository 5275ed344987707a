#pragma once

// Vehicle classification: raw type scores and colour scores for each vehicle image.

#include <cstddef>
#include <memory>

#include "sorva/ac.hpp"
#include "sorva/export.hpp"

namespace sorva {
namespace vc {

// The largest image accepted, inclusive.
constexpr size_t MAX_IMAGE_WIDTH = 4096;
constexpr size_t MAX_IMAGE_HEIGHT = 4096;

class SORVA_EXPORT VehicleClassifier {
  public:
    virtual ~VehicleClassifier() = 0;

    // Colour buffer i receives the numColors() colour scores and type buffer i the
    // numTypes() type scores of image i, as the network gives them.
    virtual void classify(ac::Span<const ac::ImageView> images,
                          ac::Span<const ac::Span<float>> color_probabilities,
                          ac::Span<const ac::Span<float>> type_probabilities) = 0;

    // batch_size is the largest number of images in one network run.
    static std::unique_ptr<VehicleClassifier> createCpu(size_t batch_size);
    // FP16 selects the 16-bit network; every other precision the 32-bit one.
    static std::unique_ptr<VehicleClassifier> createGpu(ac::Precision precision, size_t batch_size);

    static size_t numTypes();
    static size_t numColors();
    // Names of a type and a colour; valid as long as the library stays loaded.
    static const char* typeDescription(size_t type_index);
    static const char* colorDescription(size_t color_index);
};

SORVA_EXPORT ac::Version version();

}  // namespace vc
}  // namespace sorva
