#pragma once

// Person re-identification: an embedding of 256 floats per image of a person. Comparing
// embeddings is left to the host.

#include <cstddef>
#include <memory>

#include "sorva/ac.hpp"
#include "sorva/export.hpp"

namespace sorva {
namespace reid {

// The largest batch_size that the factories accept.
constexpr size_t MAX_BATCH_SIZE = 16;
// The largest image accepted, inclusive.
constexpr size_t MAX_IMAGE_WIDTH = 4096;
constexpr size_t MAX_IMAGE_HEIGHT = 4096;

class SORVA_EXPORT PersonReidentifier {
  public:
    virtual ~PersonReidentifier() = 0;

    // embeddings holds embdSize() floats.
    virtual void calcEmbd(const ac::ImageView& image, ac::Span<float> embeddings) = 0;
    // Buffer i receives the embedding of image i.
    virtual void calcEmbdBatch(ac::Span<const ac::ImageView> images,
                               ac::Span<const ac::Span<float>> embd_buffers) = 0;

    // batch_size (1 to MAX_BATCH_SIZE) is the largest number of images in one network run.
    static std::unique_ptr<PersonReidentifier> createCpu(size_t batch_size);
    // FP16 selects the 16-bit network, FP32 the 32-bit one; no other precision is accepted.
    static std::unique_ptr<PersonReidentifier> createGpu(ac::Precision precision,
                                                         size_t batch_size);

    static size_t embdSize();
};

SORVA_EXPORT ac::Version version();

}  // namespace reid
}  // namespace sorva
