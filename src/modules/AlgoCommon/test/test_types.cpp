/*
 * Checks the small value types: the version numbers, how a precision is written to a stream, and
 * the channel counts of the image formats. Enum values outside the defined range are made by
 * casts, because a caller can pass them. Writing such a precision prints its number, while asking
 * for the channels of such a format raises an exception. The helpers turn a streamed value or a
 * raised exception into a string for comparison.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "sorva/ac.hpp"

namespace {

using sorva::ac::ImageFormat;
using sorva::ac::Precision;

// A new stream for each call, so no width or flag carries over from one case to the next.
std::string written(Precision precision) {
    std::ostringstream stream;
    stream << precision;
    return stream.str();
}

// Catches the named exception type and hands back its text. If nothing is thrown, the test is
// marked as failed and goes on with an empty string.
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

TEST(Version, IsFourZeroTwo) {
    const auto v = sorva::ac::version();
    EXPECT_EQ(v.major, 4);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.patch, 2);
}

TEST(Precision, StreamsNameOrNumber) {
    // Values 0 to 7 have names and 8 is the first without one. The negative cases show that the
    // number is written as signed.
    const std::pair<int, const char*> cases[] = {
        {0, "FP16"},
        {1, "FP32"},
        {2, "I8"},
        {3, "I16"},
        {4, "I32"},
        {5, "Q78"},
        {6, "U8"},
        {7, "U16"},
        {8, "Precision(8)"},
        {9, "Precision(9)"},
        {-1, "Precision(-1)"},
        {std::numeric_limits<int32_t>::min(), "Precision(-2147483648)"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(written(static_cast<Precision>(value)), text) << value;
    }
}

TEST(Precision, WritesNoFillOrNewline) {
    std::ostringstream stream;
    // A width lasts for one formatted insertion and is then reset. If it were still set when '|'
    // is written, padding would separate the two; padding in front of the name would not fail the
    // comparison of the last five characters.
    stream.width(10);
    stream << Precision::FP16 << '|';
    // The stream's own width applies to what the operator writes; nothing is added to it.
    EXPECT_EQ(stream.str().substr(stream.str().size() - 5), "FP16|");
    EXPECT_EQ(stream.str().find('\n'), std::string::npos);
}

TEST(ImageFormatNumChannels, CountsDefinedFormatsAndRejectsOthers) {
    EXPECT_EQ(sorva::ac::imageFormatNumChannels(ImageFormat::GRAY_8), 1u);
    EXPECT_EQ(sorva::ac::imageFormatNumChannels(ImageFormat::MONO_8), 1u);
    EXPECT_EQ(sorva::ac::imageFormatNumChannels(ImageFormat::RGB_8), 3u);
    EXPECT_EQ(sorva::ac::imageFormatNumChannels(ImageFormat::BGR_8), 3u);
    // -1 and 4 lie directly outside the defined values, whose ends are seen in the messages as 0
    // for GRAY_8 and 3 for BGR_8.
    for (const int value : {-1, 4, std::numeric_limits<int>::min(), 1000}) {
        EXPECT_EQ(messageOf<std::invalid_argument>(
                      [&] { sorva::ac::imageFormatNumChannels(static_cast<ImageFormat>(value)); }),
                  "imageFormatNumChannels: unknown format (" + std::to_string(value) + ")");
    }
}

TEST(ImageFormatRequireMatchingNumChannels, AcceptsMatchAndNamesMismatch) {
    // A match returns without a result to compare, so these two calls pass simply by not throwing.
    // A null class name is accepted as well.
    sorva::ac::imageFormatRequireMatchingNumChannels("C", "f", ImageFormat::BGR_8, "fmt", 3, "n");
    sorva::ac::imageFormatRequireMatchingNumChannels(nullptr, "f", ImageFormat::MONO_8, "fmt", 1,
                                                     "n");
    // The argument names are passed in as strings and pasted into the text. The closing number is
    // the value of the format: BGR_8 gives 3, and GRAY_8 below gives 0 although it has one
    // channel.
    EXPECT_EQ(messageOf<std::invalid_argument>([] {
                  sorva::ac::imageFormatRequireMatchingNumChannels(
                      nullptr, "toImageView", ImageFormat::BGR_8, "format", 1, "mat.channels()");
              }),
              "toImageView: mat.channels()(1) must be == imageFormatNumChannels(format) (3)");
    EXPECT_EQ(
        messageOf<std::invalid_argument>([] {
            sorva::ac::imageFormatRequireMatchingNumChannels(
                "ImageViewT", "ImageViewT", ImageFormat::GRAY_8, "format", 3, "typed.nc()");
        }),
        "ImageViewT::ImageViewT: typed.nc()(3) must be == imageFormatNumChannels(format) (0)");
}

TEST(ImageFormatRequireMatchingNumChannels, UndefinedFormatReportsAsTheCountFunction) {
    // The channel count is looked up before anything is compared, so its exception comes through
    // unchanged and \"Caller::call\" does not appear.
    EXPECT_EQ(messageOf<std::invalid_argument>([] {
                  sorva::ac::imageFormatRequireMatchingNumChannels(
                      "Caller", "call", static_cast<ImageFormat>(7), "format", 3, "nc");
              }),
              "imageFormatNumChannels: unknown format (7)");
}

}  // namespace
