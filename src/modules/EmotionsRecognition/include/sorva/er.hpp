#pragma once

// Emotion recognition on face images: the index of the most probable class, or the
// network's whole probability row, for one image or a batch.

#include <cstddef>
#include <memory>
#include <vector>

#include "sorva/ac.hpp"
#include "sorva/export.hpp"

namespace sorva {
namespace er {

// The largest batch_size that the factories accept.
constexpr size_t MAX_BATCH_SIZE = 16;
// The largest image accepted, inclusive.
constexpr size_t MAX_IMAGE_WIDTH = 4096;
constexpr size_t MAX_IMAGE_HEIGHT = 4096;

class SORVA_EXPORT EmotionsRecognizer {
  public:
    virtual ~EmotionsRecognizer() = 0;

    // The index of the most probable class of image; ties keep the lower index.
    virtual int recognize(const ac::ImageView& image) = 0;
    // The network's probability row for image; probabilities holds numClasses() floats.
    virtual void recognize(const ac::ImageView& image, ac::Span<float> probabilities) = 0;
    virtual std::vector<int> recognizeBatch(ac::Span<const ac::ImageView> images) = 0;
    // Buffer i receives the probability row of image i.
    virtual void recognizeBatch(ac::Span<const ac::ImageView> images,
                                ac::Span<const ac::Span<float>> probability_buffers) = 0;

    // batch_size (1 to MAX_BATCH_SIZE) is the largest number of images in one network run.
    static std::unique_ptr<EmotionsRecognizer> createCpu(size_t batch_size);
    // FP16 selects the 16-bit network, FP32 the 32-bit one; no other precision is accepted.
    static std::unique_ptr<EmotionsRecognizer> createGpu(ac::Precision precision,
                                                         size_t batch_size);

    static size_t numClasses();
    // The name of a class; valid as long as the library stays loaded.
    static const char* classDescription(size_t class_index);
};

SORVA_EXPORT ac::Version version();

}  // namespace er
}  // namespace sorva
