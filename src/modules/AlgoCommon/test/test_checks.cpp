/*
 * Fixes the exact text of the exceptions that the argument checks raise. Each message is
 * \"Class::function: \" followed by the pieces streamed one after another, and a null class name
 * drops the \"Class::\" part. A helper runs a lambda and returns the message of the expected
 * exception type, which is then compared with a literal. Two small types support the rest: one
 * counts how often it is streamed, the other is a locale facet that would alter numbers.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <locale>
#include <string>

#include "sorva/ac.hpp"

namespace {

using sorva::ac::Precision;

// Returns what() of the expected exception. An exception of an unrelated type is not caught and
// fails the test by escaping. ADD_FAILURE is used because FAIL returns without a value and cannot
// stand in a function that returns a string.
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

TEST(MessageGrammar, JoinsClassFunctionAndPiecesByType) {
    const size_t width = 0;
    // The expected text 18446744073709551615 is 2^64 - 1, so this case assumes a 64-bit size_t.
    const size_t largest = std::numeric_limits<size_t>::max();
    const ptrdiff_t stride = -12;
    const int format = -1;
    // Floats appear with a stream's default six significant digits: 1.0f / 3.0f becomes 0.333333
    // and 1e20f becomes 1e+20.
    const float coordinate = 0.5f;
    const float huge = 1e20f;
    struct Case {
        std::string got;
        std::string expected;
    } cases[] = {
        {messageOf<std::invalid_argument>([&] {
             sorva::ac::throwInvalidArgument("View2d", "View2d", "width (", width, ") must be > 0");
         }),
         "View2d::View2d: width (0) must be > 0"},
        {messageOf<std::invalid_argument>([&] {
             sorva::ac::throwInvalidArgument(nullptr, "toImageView", "unsupported mat.depth() (", 2,
                                             ")");
         }),
         "toImageView: unsupported mat.depth() (2)"},
        {messageOf<std::invalid_argument>(
             [&] { sorva::ac::throwInvalidArgument("C", "f", "(", largest, ")"); }),
         "C::f: (18446744073709551615)"},
        {messageOf<std::invalid_argument>(
             [&] { sorva::ac::throwInvalidArgument("C", "f", stride, "|", format); }),
         "C::f: -12|-1"},
        {messageOf<std::invalid_argument>([&] {
             sorva::ac::throwInvalidArgument("C", "f", coordinate, " ", huge, " ", 1.0f / 3.0f);
         }),
         "C::f: 0.5 1e+20 0.333333"},
        {messageOf<std::invalid_argument>([&] {
             sorva::ac::throwInvalidArgument("C", "f", Precision::I16, " ",
                                             static_cast<Precision>(9));
         }),
         "C::f: I16 Precision(9)"},
        {messageOf<std::invalid_argument>([&] { sorva::ac::throwInvalidArgument(nullptr, "f"); }),
         "f: "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(MessageGrammar, OutOfRangeHasTheSameTextAsInvalidArgument) {
    const size_t index = 5;
    const size_t size = 2;
    const auto invalid = messageOf<std::invalid_argument>([&] {
        sorva::ac::throwInvalidArgument("Span", "operator []", "i (", index, ") must be < size() (",
                                        size, ")");
    });
    const auto out_of_range = messageOf<std::out_of_range>([&] {
        sorva::ac::throwOutOfRange("Span", "operator []", "i (", index, ") must be < size() (",
                                   size, ")");
    });
    EXPECT_EQ(invalid, "Span::operator []: i (5) must be < size() (2)");
    EXPECT_EQ(out_of_range, invalid);
}

// A piece whose insertion is counted: a passing check must format nothing.
struct Counted {
    // A pointer, so that copies and const references of the piece still count into the same
    // variable.
    int* insertions;
};
// Stands in the same namespace as Counted, so the library's templates find it through
// argument-dependent lookup although their header comes first.
std::ostream& operator<<(std::ostream& stream, const Counted& counted) {
    ++*counted.insertions;
    return stream << "counted";
}

TEST(MessageGrammar, RequireArgumentPassesSilentlyAndRaisesOnFailure) {
    int insertions = 0;
    const Counted piece{&insertions};
    sorva::ac::requireArgument(true, "C", "f", piece);
    EXPECT_EQ(insertions, 0);
    EXPECT_EQ(messageOf<std::invalid_argument>([&] {
                  sorva::ac::requireArgument(false, "C", "f", "begin must be <= end ", piece);
              }),
              "C::f: begin must be <= end counted");
    EXPECT_EQ(insertions, 1);
}

// A host that installs a locale with digit grouping must not change the suite's texts.
struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // The character with value 3 asks for groups of three digits, so a stream that used this
    // locale would write 4096 as 4,096.
    std::string do_grouping() const override { return "\3"; }
};

TEST(MessageGrammar, IgnoresTheGlobalLocale) {
    // The new locale takes ownership of the facet and deletes it with its last copy. The call
    // returns the locale that was global before.
    const std::locale previous = std::locale::global(std::locale(std::locale(), new Grouping));
    const size_t width = 4096;
    const auto text = messageOf<std::out_of_range>([&] {
        sorva::ac::throwOutOfRange("EmotionsRecognizer", "recognize", "image", ".width() (", width,
                                   ") must be <= MAX_IMAGE_WIDTH (", 4096, ")");
    });
    // Restored before the comparison, so that neither a failure report nor later tests run under
    // the grouping locale.
    std::locale::global(previous);
    EXPECT_EQ(text,
              "EmotionsRecognizer::recognize: image.width() (4096) must be <= MAX_IMAGE_WIDTH "
              "(4096)");
}

}  // namespace
