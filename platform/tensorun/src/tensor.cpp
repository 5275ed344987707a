/*
 * Describes tensors and manages the memory behind them. A descriptor's precision and dimensions
 * are checked once, when a Blob is constructed, and the resulting element count then governs
 * allocation and the check on caller memory. A Blob either owns its buffer, obtained through
 * allocate(), or borrows one from the caller and never frees it.
 */
#include "tensorun/tensor.hpp"

#include <algorithm>
#include <limits>

namespace Tensorun {

size_t precisionSize(Precision precision) noexcept {
    switch (precision) {
        case Precision::FP32:
            return 4;
        case Precision::FP16:
            return 2;
        case Precision::U8:
            return 1;
        case Precision::UNSPECIFIED:
            return 0;
    }
    return 0;
}

std::string precisionName(Precision precision) {
    switch (precision) {
        case Precision::FP32:
            return "FP32";
        case Precision::FP16:
            return "FP16";
        case Precision::U8:
            return "U8";
        case Precision::UNSPECIFIED:
            return "UNSPECIFIED";
    }
    return "Precision(" + std::to_string(static_cast<int>(precision)) + ")";
}

// Looks only at the number of dimensions: {1, 3, 224, 224} gives NCHW, and five or more give
// BLOCKED.
Layout getLayoutByDims(const SizeVector& dims) noexcept {
    switch (dims.size()) {
        case 0:
            return Layout::ANY;
        case 1:
            return Layout::C;
        case 2:
            return Layout::NC;
        case 3:
            return Layout::CHW;
        case 4:
            return Layout::NCHW;
        default:
            return Layout::BLOCKED;
    }
}

SizeVector reversedDims(const SizeVector& dims) {
    return SizeVector(dims.rbegin(), dims.rend());
}

// An empty list counts as one element, and {2, 3, 4} runs 1, 2, 6, 24.
size_t elementCount(const SizeVector& dims) {
    size_t count = 1;
    for (const size_t d : dims) {
        // Tested by division before multiplying, since the product itself would wrap silently. The
        // zero test keeps the division defined.
        if (d != 0 && count > std::numeric_limits<size_t>::max() / d) {
            throw OutOfBounds("tensor dimensions overflow the element count");
        }
        count *= d;
    }
    return count;
}

TensorDesc::TensorDesc(Precision precision, SizeVector dims, Layout layout)
    : precision_(precision), dims_(std::move(dims)), layout_(layout) {}

// Layout takes part, so equal dimensions in different layouts compare unequal.
bool TensorDesc::operator==(const TensorDesc& other) const noexcept {
    return precision_ == other.precision_ && dims_ == other.dims_ && layout_ == other.layout_;
}

namespace {

// Refuses, for example, FP16 in 4-byte elements. It also ensures that count times element size
// fits in size_t.
size_t checkedCount(const TensorDesc& desc, size_t element_size) {
    if (precisionSize(desc.getPrecision()) != element_size) {
        throw TensorunException("a tensor of " + std::to_string(element_size) +
                                "-byte elements cannot hold precision " +
                                precisionName(desc.getPrecision()));
    }
    const size_t count = desc.elementCount();
    if (count > std::numeric_limits<size_t>::max() / element_size) {
        throw OutOfBounds("tensor dimensions overflow the byte size");
    }
    return count;
}

}  // namespace

// Takes no memory; that waits for allocate().
Blob::Blob(const TensorDesc& desc, size_t element_size)
    : desc_(desc), element_size_(element_size), count_(checkedCount(desc, element_size)) {}

// The caller keeps ownership and must keep the memory alive while the Blob uses it. A null address
// is accepted only for a tensor of no elements.
Blob::Blob(const TensorDesc& desc, size_t element_size, void* external, size_t external_count)
    : desc_(desc),
      element_size_(element_size),
      count_(checkedCount(desc, element_size)),
      data_(external) {
    if (external == nullptr && count_ != 0) {
        throw TensorunException("a tensor over caller memory needs a memory address");
    }
    // A count of 0 means the capacity was not stated and skips this check; 4 for a tensor of 6
    // elements throws.
    if (external_count != 0 && external_count < count_) {
        throw TensorunException("the caller's memory holds " + std::to_string(external_count) +
                                " elements, the tensor needs " + std::to_string(count_));
    }
}

Blob::~Blob() = default;

// Does nothing if memory is already attached, owned or borrowed, so a repeated call keeps the
// contents.
void Blob::allocate() {
    if (data_ != nullptr || count_ == 0) {
        return;
    }
    // The trailing parentheses zero the new buffer.
    owned_.reset(new unsigned char[byteSize()]());
    data_ = owned_.get();
}

// True only if owned memory was released; borrowed memory stays attached and gives false.
bool Blob::deallocate() noexcept {
    if (!owned_) {
        return false;
    }
    owned_.reset();
    // Cleared so that no stale address remains and allocate() can work again.
    data_ = nullptr;
    return true;
}

}  // namespace Tensorun
