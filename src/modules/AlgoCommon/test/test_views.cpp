/*
 * Checks the two image views: a typed one with width, height, channels, stride and base pointer,
 * and an untyped one that replaces type and channel count by a format. The typed constructor tests
 * its values in a fixed order and reports the first failure. Building an untyped view then
 * compares element type and channels with the format. Converting back runs the tests again, so
 * damaged values are caught there. Neither view owns pixels, so the buffers in the tests must
 * outlive them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sorva/ac.hpp"

namespace {

using sorva::ac::ImageFormat;
using sorva::ac::ImageView;
using sorva::ac::View2d;

// Returns the text of the first exception raised, which is how the tests below see which check
// came first.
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

TEST(View2d, StoresItsValues) {
    // Two rows of 16 bytes each. A row uses 4 * 3 = 12 bytes, and the other 4 are padding that
    // row(1) must step over.
    std::vector<uint8_t> pixels(2 * 16);
    const View2d<uint8_t> view(4, 2, 3, 16, pixels.data());
    EXPECT_EQ(view.width(), 4u);
    EXPECT_EQ(view.height(), 2u);
    EXPECT_EQ(view.nc(), 3u);
    EXPECT_EQ(view.stride(), 16);
    EXPECT_EQ(view.base(), pixels.data());
    EXPECT_EQ(view.row(0), pixels.data());
    EXPECT_EQ(view.row(1), pixels.data() + 16);
    // A stride of exactly the row size is valid.
    EXPECT_NO_THROW(View2d<uint8_t>(4, 2, 3, 12, pixels.data()));
}

TEST(View2d, ConstructorReportsTheFirstFailingTest) {
    uint8_t byte = 0;
    // Half the largest size_t is 2^63 - 1, given a 64-bit size_t. Times 4 it wraps to 2^64 - 4,
    // which reads as -4 in a ptrdiff_t, so a stride of 8 would seem long enough.
    const size_t huge = std::numeric_limits<size_t>::max() / 2;
    // The first entry breaks several rules at once and must report the width. The stride of -12
    // shows that the comparison is signed: as a size_t it would be huge and pass. The largest
    // size_t times 1 does not wrap but still exceeds ptrdiff_t.
    const struct {
        size_t width, height, nc;
        ptrdiff_t stride;
        uint8_t* base;
        const char* expected;
    } cases[] = {
        {0, 0, 0, 0, nullptr, "View2d::View2d: width (0) must be > 0"},
        {4, 0, 3, 12, &byte, "View2d::View2d: height (0) must be > 0"},
        {4, 2, 0, 12, &byte, "View2d::View2d: nc (0) must be > 0"},
        {4, 2, 3, 10, &byte, "View2d::View2d: stride (10) must be >= width * nc * sizeof(T) (12)"},
        {4, 2, 3, -12, &byte,
         "View2d::View2d: stride (-12) must be >= width * nc * sizeof(T) (12)"},
        {4, 2, 3, 12, nullptr, "View2d::View2d: base must not be null"},
        // A product that wraps around must not let a short stride pass.
        {huge, 1, 4, 8, &byte,
         "View2d::View2d: width * nc * sizeof(T) (9223372036854775807 * 4 * 1) does not fit in "
         "ptrdiff_t"},
        {std::numeric_limits<size_t>::max(), 1, 1, 8, &byte,
         "View2d::View2d: width * nc * sizeof(T) (18446744073709551615 * 1 * 1) does not fit in "
         "ptrdiff_t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf<std::invalid_argument>(
                      [&] { View2d<uint8_t>(c.width, c.height, c.nc, c.stride, c.base); }),
                  c.expected);
    }
    // The stride counts bytes and not elements: four floats need 4 * 1 * 4 = 16 bytes, so 15 is
    // one too few.
    float sample = 0;
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { View2d<float>(4, 1, 1, 15, &sample); }),
              "View2d::View2d: stride (15) must be >= width * nc * sizeof(T) (16)");
}

TEST(View2d, RowIsBoundsChecked) {
    std::vector<uint8_t> pixels(3 * 8);
    const View2d<const uint8_t> view(2, 3, 3, 8, pixels.data());
    // Row 2 starts 2 * 8 = 16 bytes in, although a row uses just 6 bytes. The height 3 is the
    // first index refused.
    EXPECT_EQ(view.row(2), pixels.data() + 16);
    EXPECT_EQ(messageOf<std::out_of_range>([&] { view.row(3); }),
              "View2d::row: y (3) must be < height() (3)");
}

TEST(ImageView, CopiesATypedView) {
    std::vector<uint8_t> pixels(2 * 20);
    const View2d<uint8_t> typed(5, 2, 3, 20, pixels.data());
    const ImageView view(ImageFormat::BGR_8, typed);
    EXPECT_EQ(view.format(), ImageFormat::BGR_8);
    EXPECT_EQ(view.width(), 5u);
    EXPECT_EQ(view.height(), 2u);
    EXPECT_EQ(view.stride(), 20);
    EXPECT_EQ(view.data(), pixels.data());

    // The same buffer serves as a grey image with a stride of 5 * 1 = 5 bytes. One channel suits
    // both one-channel formats.
    const View2d<uint8_t> grey(5, 2, 1, 5, pixels.data());
    EXPECT_NO_THROW(ImageView(ImageFormat::GRAY_8, grey));
    EXPECT_NO_THROW(ImageView(ImageFormat::MONO_8, grey));
}

TEST(ImageView, ConstructorChecksFormatTypeAndChannels) {
    uint8_t byte = 0;
    float sample = 0;
    const View2d<uint8_t> grey(1, 1, 1, 1, &byte);
    const View2d<uint8_t> colour(1, 1, 3, 3, &byte);
    EXPECT_EQ(
        messageOf<std::invalid_argument>([&] { ImageView(ImageFormat::RGB_8, grey); }),
        "ImageViewT::ImageViewT: typed.nc()(1) must be == imageFormatNumChannels(format) (2)");
    // As in the other format messages, the last number is the value of the format, 0 for GRAY_8,
    // and not the channel count it asks for.
    EXPECT_EQ(
        messageOf<std::invalid_argument>([&] { ImageView(ImageFormat::GRAY_8, colour); }),
        "ImageViewT::ImageViewT: typed.nc()(3) must be == imageFormatNumChannels(format) (0)");
    // The text names the type check and not the channel count function, so an unknown format is
    // refused while the element type is being matched.
    EXPECT_EQ(
        messageOf<std::invalid_argument>([&] { ImageView(static_cast<ImageFormat>(9), colour); }),
        "imageFormatRequireMatchingType: unknown format (9)");
    // The float view has one channel, as GRAY_8 needs, so the element type is the one thing that
    // does not match.
    EXPECT_EQ(messageOf<std::invalid_argument>(
                  [&] { ImageView(ImageFormat::GRAY_8, View2d<float>(1, 1, 1, 4, &sample)); }),
              "ImageViewT::ImageViewT: U must match the type corresponding to format (0)");
}

TEST(ToView2d, RebuildsAndRetestsTheTypedView) {
    std::vector<uint8_t> pixels(3 * 7);
    // A stride of 7 against 2 * 3 = 6 used bytes leaves one byte of padding, so a conversion that
    // recomputed the stride from the width would be noticed.
    const ImageView view(ImageFormat::RGB_8, View2d<uint8_t>(2, 3, 3, 7, pixels.data()));
    const auto typed = sorva::ac::toView2d(view);
    EXPECT_EQ(typed.width(), 2u);
    EXPECT_EQ(typed.height(), 3u);
    EXPECT_EQ(typed.nc(), 3u);
    EXPECT_EQ(typed.stride(), 7);
    EXPECT_EQ(typed.base(), pixels.data());
}

// An ImageView can hold values that no valid construction produces (a host may copy one
// over with memcpy); toView2d must refuse them rather than read pixels through them.
TEST(ToView2d, RefusesViewsThatBypassedTheConstructor) {
    uint8_t byte = 0;
    // Mirrors the members of ImageView so that its bytes can be copied over one. The order and
    // types here must follow any change to that class.
    struct Raw {
        ImageFormat format;
        size_t width, height;
        ptrdiff_t stride;
        void* data;
    };
    const auto forged = [&](Raw raw) {
        // Starts from a valid view because the constructor would refuse the values that are to be
        // tested.
        ImageView view(ImageFormat::GRAY_8, View2d<uint8_t>(1, 1, 1, 1, &byte));
        // Compares sizes only; members that were reordered without a change in size would still
        // pass.
        static_assert(sizeof(Raw) == sizeof(ImageView), "same layout");
        // The cast to void* tells the compiler that overwriting the bytes of a class object is
        // intended.
        std::memcpy(static_cast<void*>(&view), &raw, sizeof raw);
        return view;
    };
    EXPECT_EQ(messageOf<std::invalid_argument>([&] {
                  sorva::ac::toView2d(forged({static_cast<ImageFormat>(-1), 1, 1, 1, &byte}));
              }),
              "imageFormatRequireMatchingType: unknown format (-1)");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] {
                  // The format is valid here, so the type check passes and the typed view's
                  // constructor refuses the width.
                  sorva::ac::toView2d(forged({ImageFormat::BGR_8, 0, 1, 3, &byte}));
              }),
              "View2d::View2d: width (0) must be > 0");
    EXPECT_EQ(messageOf<std::invalid_argument>([&] {
                  // Two pixels of three one-byte channels need 6 bytes, so a stride of 5 would
                  // make neighbouring rows overlap.
                  sorva::ac::toView2d(forged({ImageFormat::BGR_8, 2, 1, 5, &byte}));
              }),
              "View2d::View2d: stride (5) must be >= width * nc * sizeof(T) (6)");
}

}  // namespace
