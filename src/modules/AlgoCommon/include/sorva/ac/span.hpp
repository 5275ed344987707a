#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>

#include "sorva/ac/checks.hpp"

namespace sorva {
namespace ac {

// A non-owning view of a contiguous run of elements. The storage belongs to the caller and
// must outlive the span. Either both pointers are null (an empty span without storage) or
// neither is, and begin <= end.
template <class T>
class Span {
  public:
    Span() = default;

    Span(T* begin, size_t size) : begin_(begin), end_(begin == nullptr ? nullptr : begin + size) {
        requireArgument(begin != nullptr || size == 0, "Span", "Span",
                        "begin must not be null unless size is 0");
    }

    Span(T* begin, T* end) : begin_(begin), end_(end) {
        requireArgument((begin == nullptr) == (end == nullptr), "Span", "Span",
                        "begin must be null if and only if end is");
        // std::less orders any two pointers, also ones the language leaves unordered.
        requireArgument(!std::less<T*>()(end, begin), "Span", "Span", "begin must be <= end");
    }

    // A span of T converts to a span of const T, as a pointer does.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    Span(const Span<U>& other) : begin_(other.begin()), end_(other.end()) {}

    T* begin() const { return begin_; }
    T* end() const { return end_; }
    size_t size() const { return static_cast<size_t>(end_ - begin_); }

    T& operator[](size_t i) const {
        if (i >= size()) {
            throwOutOfRange("Span", "operator []", "i (", i, ") must be < size() (", size(), ")");
        }
        return begin_[i];
    }

    // The elements from index start up to, not including, index end.
    Span subspan(size_t start, size_t end) const {
        if (start > end) {
            throwInvalidArgument("Span", "subspan", "start (", start, ") must be <= end (", end,
                                 ")");
        }
        if (end > size()) {
            throwOutOfRange("Span", "subspan", "end (", end, ") must be <= size() (", size(), ")");
        }
        if (begin_ == nullptr) {
            return Span();
        }
        return Span(begin_ + start, begin_ + end);
    }

  private:
    T* begin_ = nullptr;
    T* end_ = nullptr;
};

}  // namespace ac
}  // namespace sorva
