/*
 * Fixes the rules of a span, a pointer and a size over memory that it does not own. Construction
 * either takes a pointer with a count or two pointers, and both forms refuse null pointers that do
 * not fit the size. Indexing and subspans are checked against the size, and the texts of the
 * exceptions are compared word for word. Writing through a span changes the underlying elements.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorva/ac.hpp"

namespace {

using sorva::ac::Span;

template <class Exception, class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "nothing was raised";
    return {};
}

TEST(Span, PointerAndCount) {
    int values[3] = {1, 2, 3};
    const Span<int> span(values, 3);
    EXPECT_EQ(span.begin(), values);
    EXPECT_EQ(span.end(), values + 3);
    EXPECT_EQ(span.size(), 3u);

    // A plain 0 would also convert to a null pointer and so fit the two-pointer form; size_t{0}
    // selects the count.
    const Span<int> empty(nullptr, size_t{0});
    EXPECT_EQ(empty.begin(), nullptr);
    EXPECT_EQ(empty.end(), nullptr);
    EXPECT_EQ(empty.size(), 0u);

    EXPECT_EQ(messageOf<std::invalid_argument>([] { Span<int>(nullptr, size_t{1}); }),
              "Span::Span: begin must not be null unless size is 0");
}

TEST(Span, TwoPointers) {
    int values[2] = {};
    EXPECT_EQ(Span<int>(values, values + 2).size(), 2u);
    // Two null pointers make a valid empty span; a single null pointer is refused on either side.
    EXPECT_EQ(Span<int>(static_cast<int*>(nullptr), static_cast<int*>(nullptr)).size(), 0u);
    EXPECT_EQ(
        messageOf<std::invalid_argument>([&] { Span<int>(values, static_cast<int*>(nullptr)); }),
        "Span::Span: begin must be null if and only if end is");
    EXPECT_EQ(
        messageOf<std::invalid_argument>([&] { Span<int>(static_cast<int*>(nullptr), values); }),
        "Span::Span: begin must be null if and only if end is");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { Span<int>(values + 1, values); }),
              "Span::Span: begin must be <= end");
}

TEST(Span, IndexIsChecked) {
    std::vector<int> values = {10, 20, 30};
    const Span<int> span(values.data(), values.size());
    EXPECT_EQ(span[2], 30);
    // The const belongs to the span, not to its elements, so writing is allowed and reaches the
    // vector.
    span[0] = 11;
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(messageOf<std::out_of_range>([&] { span[3]; }),
              "Span::operator []: i (3) must be < size() (3)");
    EXPECT_EQ(messageOf<std::out_of_range>([] { Span<int>()[0]; }),
              "Span::operator []: i (0) must be < size() (0)");
}

TEST(Span, Subspan) {
    int values[3] = {1, 2, 3};
    const Span<int> span(values, 3);
    // The second argument is an exclusive end index and not a count, so 1 and 3 give two elements.
    const auto middle = span.subspan(1, 3);
    EXPECT_EQ(middle.begin(), values + 1);
    EXPECT_EQ(middle.size(), 2u);

    // Starting at the end is allowed and gives an empty span that keeps its position, unlike the
    // null pointers of a default span.
    const auto at_end = span.subspan(3, 3);
    EXPECT_EQ(at_end.begin(), span.end());
    EXPECT_EQ(at_end.end(), span.end());

    const auto of_empty = Span<int>().subspan(0, 0);
    EXPECT_EQ(of_empty.begin(), nullptr);
    EXPECT_EQ(of_empty.end(), nullptr);

    EXPECT_EQ(messageOf<std::invalid_argument>([&] { span.subspan(2, 1); }),
              "Span::subspan: start (2) must be <= end (1)");
    // This call breaks both rules, since 1 also exceeds the size 0. The text shows that start
    // against end is tested first.
    EXPECT_EQ(messageOf<std::invalid_argument>([] { Span<int>().subspan(2, 1); }),
              "Span::subspan: start (2) must be <= end (1)");
    EXPECT_EQ(messageOf<std::out_of_range>([&] { span.subspan(1, 4); }),
              "Span::subspan: end (4) must be <= size() (3)");
}

TEST(Span, ConvertsToConstElements) {
    int values[2] = {4, 5};
    const Span<int> span(values, 2);
    // Copy initialization compiles only if the conversion is implicit. The new span refers to the
    // same memory.
    const Span<const int> read_only = span;
    EXPECT_EQ(read_only.begin(), values);
    EXPECT_EQ(read_only.size(), 2u);
}

}  // namespace
