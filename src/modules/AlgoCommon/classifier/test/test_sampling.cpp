#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "sorva/ac/classifier/sampling.hpp"
#include "sorva/testing/allocations.hpp"

namespace {

using sorva::ac::ImageFormat;
using sorva::ac::ImageView;
using sorva::ac::View2d;
using sorva::ac::classifier::PixelScale;
using sorva::ac::classifier::samplePlanar;

// An image whose pixel (y, x) holds the bytes (y, x, 200) in memory order (byte values
// wrap at 256), rows padded to show that the stride is honoured.
class CodedImage {
  public:
    CodedImage(size_t width, size_t height) : width_(width), height_(height) {
        stride_ = width * 3 + 5;
        bytes_.assign(stride_ * height, 0xEE);
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                uint8_t* pixel = &bytes_[y * stride_ + 3 * x];
                pixel[0] = static_cast<uint8_t>(y);
                pixel[1] = static_cast<uint8_t>(x);
                pixel[2] = 200;
            }
        }
    }

    ImageView view(ImageFormat format) {
        return ImageView(format, View2d<uint8_t>(width_, height_, 3,
                                                 static_cast<ptrdiff_t>(stride_), bytes_.data()));
    }

  private:
    size_t width_;
    size_t height_;
    size_t stride_;
    std::vector<uint8_t> bytes_;
};

struct Planes {
    Planes(size_t rows, size_t cols) : rows(rows), cols(cols), data(3 * rows * cols, -1.0f) {}
    float at(size_t plane, size_t y, size_t x) const { return data[(plane * rows + y) * cols + x]; }
    size_t rows;
    size_t cols;
    std::vector<float> data;
};

TEST(Sampling, TakesThePixelUnderEachCellCentre) {
    CodedImage image(90, 128);
    Planes planes(64, 5);
    samplePlanar(image.view(ImageFormat::BGR_8), PixelScale::Byte, planes.data.data(), 64, 5);
    // Column 3 is 62, not 63: 3.5 / 5 is rounded before it is scaled by 90.
    const float columns[] = {9, 27, 45, 62, 81};
    for (size_t y = 0; y < 64; ++y) {
        for (size_t x = 0; x < 5; ++x) {
            ASSERT_EQ(planes.at(0, y, x), static_cast<float>(2 * y + 1)) << y << "," << x;
            ASSERT_EQ(planes.at(1, y, x), columns[x]) << y << "," << x;
            ASSERT_EQ(planes.at(2, y, x), 200.0f) << y << "," << x;
        }
    }
}

TEST(Sampling, MakesNoAllocation) {
    CodedImage image(1920, 1080);
    const ImageView view = image.view(ImageFormat::RGB_8);
    Planes planes(64, 600);
    ASSERT_GT(sorva::testing::threadAllocationCount(), 0u)
        << "the counting allocator is not in use";
    EXPECT_EQ(sorva::testing::threadAllocationsOf([&] {
                  samplePlanar(view, PixelScale::Unit, planes.data.data(), 64, 600);
                  samplePlanar(view, PixelScale::Byte, planes.data.data(), 64, 600);
              }),
              0u);
}

TEST(Sampling, RgbAndBgrViewsOfTheSameBytesSwapPlanesZeroAndTwo) {
    CodedImage image(7, 3);
    Planes bgr(3, 7);
    Planes rgb(3, 7);
    samplePlanar(image.view(ImageFormat::BGR_8), PixelScale::Byte, bgr.data.data(), 3, 7);
    samplePlanar(image.view(ImageFormat::RGB_8), PixelScale::Byte, rgb.data.data(), 3, 7);
    for (size_t y = 0; y < 3; ++y) {
        for (size_t x = 0; x < 7; ++x) {
            EXPECT_EQ(rgb.at(0, y, x), bgr.at(2, y, x));
            EXPECT_EQ(rgb.at(1, y, x), bgr.at(1, y, x));
            EXPECT_EQ(rgb.at(2, y, x), bgr.at(0, y, x));
            EXPECT_EQ(rgb.at(0, y, x), 200.0f);
        }
    }
}

TEST(Sampling, UnitScaleGivesTheNearestFloatToTheQuotient) {
    CodedImage image(256, 1);
    Planes planes(1, 256);
    samplePlanar(image.view(ImageFormat::BGR_8), PixelScale::Unit, planes.data.data(), 1, 256);
    for (size_t x = 0; x < 256; ++x) {
        EXPECT_EQ(planes.at(1, 0, x), static_cast<float>(static_cast<double>(x) / 255.0));
    }
    EXPECT_EQ(planes.at(1, 0, 0), 0.0f);
    EXPECT_EQ(planes.at(1, 0, 255), 1.0f);
}

TEST(Sampling, WideTensorsSampleEveryColumn) {
    // More columns than one block of precomputed offsets holds; powers of two keep the
    // cell centres exact, so every column is 2x + 1.
    CodedImage image(1024, 2);
    Planes planes(2, 512);
    samplePlanar(image.view(ImageFormat::BGR_8), PixelScale::Byte, planes.data.data(), 2, 512);
    for (size_t y = 0; y < 2; ++y) {
        for (size_t x = 0; x < 512; ++x) {
            ASSERT_EQ(planes.at(1, y, x), static_cast<float>((2 * x + 1) % 256)) << x;
            ASSERT_EQ(planes.at(0, y, x), static_cast<float>(y)) << x;
        }
    }
}

TEST(Sampling, ASmallerImageRepeatsItsPixels) {
    const uint8_t pixel[3] = {1, 2, 3};
    const ImageView one(ImageFormat::BGR_8, View2d<const uint8_t>(1, 1, 3, 3, pixel));
    Planes planes(4, 6);
    samplePlanar(one, PixelScale::Byte, planes.data.data(), 4, 6);
    for (size_t p = 0; p < 3; ++p) {
        for (size_t y = 0; y < 4; ++y) {
            for (size_t x = 0; x < 6; ++x) {
                EXPECT_EQ(planes.at(p, y, x), static_cast<float>(p + 1));
            }
        }
    }
}

// ImageView validates what it is built from; a host that fills the structure by other
// means can still hand over a view that toView2d refuses.
ImageView forged(ImageFormat format, size_t width, size_t height, ptrdiff_t stride, void* data) {
    struct Raw {
        ImageFormat format;
        size_t width;
        size_t height;
        ptrdiff_t stride;
        void* data;
    } raw{format, width, height, stride, data};
    static_assert(sizeof(Raw) == sizeof(ImageView) && std::is_trivially_copyable_v<ImageView>);
    uint8_t pixel[3] = {};
    ImageView view(format, View2d<uint8_t>(1, 1, 3, 3, pixel));
    std::memcpy(static_cast<void*>(&view), &raw, sizeof(raw));
    return view;
}

TEST(Sampling, AnInvalidViewRaisesBeforeAnythingIsWritten) {
    uint8_t pixels[12] = {};
    const ImageView cases[] = {
        forged(ImageFormat::BGR_8, 0, 2, 6, pixels),
        forged(ImageFormat::BGR_8, 2, 0, 6, pixels),
        forged(ImageFormat::RGB_8, 2, 2, 5, pixels),
        forged(ImageFormat::RGB_8, 2, 2, 6, nullptr),
    };
    for (const ImageView& view : cases) {
        Planes planes(2, 2);
        EXPECT_THROW(samplePlanar(view, PixelScale::Byte, planes.data.data(), 2, 2),
                     std::invalid_argument);
        EXPECT_EQ(planes.data, std::vector<float>(12, -1.0f));
    }
}

}  // namespace
