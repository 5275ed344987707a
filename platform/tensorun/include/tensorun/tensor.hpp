#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tensorun/export.hpp"
#include "tensorun/status.hpp"

namespace Tensorun {

// Tensor dimensions. Descriptors list them outermost first (N, C, H, W); the older
// accessors named dims() list them innermost first (W, H, C, N).
using SizeVector = std::vector<size_t>;

enum class Precision : int {
    UNSPECIFIED = 0,
    FP32 = 10,
    FP16 = 11,
    U8 = 40,
};

// Bytes per element; 0 for UNSPECIFIED and unknown values.
TENSORUN_API size_t precisionSize(Precision precision) noexcept;
// "FP32", "FP16", "U8", "UNSPECIFIED", or "Precision(<n>)".
TENSORUN_API std::string precisionName(Precision precision);

enum class Layout : int {
    ANY = 0,
    NCHW = 1,
    NHWC = 2,
    CHW = 3,
    HW = 4,
    NC = 5,
    C = 6,
    BLOCKED = 200,  // any other number of dimensions
};

// The natural layout of dims: C for one, NC for two, CHW for three, NCHW for four
// dimensions; ANY for none, BLOCKED for more.
TENSORUN_API Layout getLayoutByDims(const SizeVector& dims) noexcept;

// Innermost-first copy of outermost-first dims and back (the same reversal).
TENSORUN_API SizeVector reversedDims(const SizeVector& dims);

// Product of dims, 1 for none. Raises OutOfBounds when the product overflows.
TENSORUN_API size_t elementCount(const SizeVector& dims);

class TENSORUN_API TensorDesc {
  public:
    TensorDesc() = default;
    TensorDesc(Precision precision, SizeVector dims, Layout layout);

    Precision getPrecision() const noexcept { return precision_; }
    void setPrecision(Precision precision) noexcept { precision_ = precision; }
    // Outermost first.
    const SizeVector& getDims() const noexcept { return dims_; }
    void setDims(const SizeVector& dims) { dims_ = dims; }
    Layout getLayout() const noexcept { return layout_; }
    void setLayout(Layout layout) noexcept { layout_ = layout; }
    size_t elementCount() const { return Tensorun::elementCount(dims_); }

    bool operator==(const TensorDesc& other) const noexcept;
    bool operator!=(const TensorDesc& other) const noexcept { return !(*this == other); }

  private:
    Precision precision_ = Precision::UNSPECIFIED;
    SizeVector dims_;
    Layout layout_ = Layout::ANY;
};

// A handle to tensor memory. Holding it keeps nothing locked: tensors are plain memory, but
// the handle marks in the code where memory is opened for reading or writing.
template <class T>
class LockedMemory {
  public:
    explicit LockedMemory(T* pointer) noexcept : pointer_(pointer) {}
    T* get() const noexcept { return pointer_; }
    operator T*() const noexcept { return pointer_; }
    template <class U, class = std::enable_if_t<std::is_pointer<U>::value>>
    U as() const noexcept {
        return static_cast<U>(
            static_cast<std::conditional_t<std::is_const<T>::value, const void*, void*>>(pointer_));
    }

  private:
    T* pointer_;
};

// A tensor: a descriptor and memory, either allocated by the tensor (allocate()) or
// supplied by the caller, which the tensor neither copies nor frees.
class TENSORUN_API Blob {
  public:
    using Ptr = std::shared_ptr<Blob>;
    using CPtr = std::shared_ptr<const Blob>;

    virtual ~Blob();
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    const TensorDesc& getTensorDesc() const noexcept { return desc_; }
    Precision precision() const noexcept { return desc_.getPrecision(); }
    Layout layout() const noexcept { return desc_.getLayout(); }
    // Innermost first (W, H, C, N).
    SizeVector dims() const { return reversedDims(desc_.getDims()); }
    size_t size() const noexcept { return count_; }
    size_t byteSize() const noexcept { return count_ * element_size_; }
    size_t element_size() const noexcept { return element_size_; }

    // Gives a tensor that has no caller memory zeroed memory of its own; does nothing to a
    // tensor over caller memory or one already allocated.
    void allocate();
    // Frees memory of the tensor's own; false when there was none.
    bool deallocate() noexcept;
    bool is_allocated() const noexcept { return data_ != nullptr || count_ == 0; }

    LockedMemory<void> buffer() noexcept { return LockedMemory<void>(data_); }
    LockedMemory<const void> cbuffer() const noexcept { return LockedMemory<const void>(data_); }

  protected:
    // element_size must equal precisionSize of the descriptor's precision: a tensor of
    // floats is never made over a 16-bit descriptor. external may be null only when the
    // descriptor holds no elements; external_count, when not 0, is the number of elements
    // the caller's memory holds and must cover the descriptor.
    Blob(const TensorDesc& desc, size_t element_size);
    Blob(const TensorDesc& desc, size_t element_size, void* external, size_t external_count);

  private:
    TensorDesc desc_;
    size_t element_size_;
    size_t count_;
    void* data_ = nullptr;
    std::unique_ptr<unsigned char[]> owned_;
};

template <class T>
class TENSORUN_API TBlob : public Blob {
  public:
    using Ptr = std::shared_ptr<TBlob<T>>;

    explicit TBlob(const TensorDesc& desc) : Blob(desc, sizeof(T)) {}
    // Over caller memory; data_size 0 takes the element count from the dimensions.
    TBlob(const TensorDesc& desc, T* data, size_t data_size = 0)
        : Blob(desc, sizeof(T), const_cast<std::remove_const_t<T>*>(data), data_size) {}

    LockedMemory<T> data() noexcept { return LockedMemory<T>(buffer().template as<T*>()); }
    LockedMemory<const T> readOnly() const noexcept {
        return LockedMemory<const T>(cbuffer().template as<const T*>());
    }
};

template <class T>
typename TBlob<T>::Ptr make_shared_blob(const TensorDesc& desc) {
    return std::make_shared<TBlob<T>>(desc);
}

template <class T>
typename TBlob<T>::Ptr make_shared_blob(const TensorDesc& desc, T* data, size_t data_size = 0) {
    return std::make_shared<TBlob<T>>(desc, data, data_size);
}

using BlobMap = std::map<std::string, Blob::Ptr>;

}  // namespace Tensorun
