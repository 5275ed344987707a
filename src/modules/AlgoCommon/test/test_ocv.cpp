/*
 * Checks the conversion from an OpenCV matrix to an image view that points into the same pixels.
 * The accepted cases compare size, stride and data pointer with those of the matrix. The refused
 * cases fix the order of the tests: known format, channel count, depth, and then the view's own
 * size test. The view holds no copy, so the matrix must outlive it.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>

#include "sorva/ac/ocv.hpp"

namespace {

using sorva::ac::ImageFormat;
using sorva::ac::ocv::toImageView;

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

TEST(ToImageView, WrapsAContinuousMatrix) {
    // OpenCV takes rows before columns, so 480 is the height. The stride is in bytes: 640 * 3 =
    // 1920.
    const cv::Mat mat(480, 640, CV_8UC3);
    const auto view = toImageView(ImageFormat::BGR_8, mat);
    EXPECT_EQ(view.format(), ImageFormat::BGR_8);
    EXPECT_EQ(view.width(), 640u);
    EXPECT_EQ(view.height(), 480u);
    EXPECT_EQ(view.stride(), 1920);
    EXPECT_EQ(view.data(), mat.data);
}

TEST(ToImageView, WrapsARegionWithoutCopying) {
    const cv::Mat parent(100, 200, CV_8UC3);
    // The region begins at x 10, y 20 and keeps its parent's row step of 200 * 3 = 600 bytes, not
    // 30 * 3 = 90. Its first pixel lies 20 * 600 + 10 * 3 = 12030 bytes into the parent.
    const cv::Mat region = parent(cv::Rect(10, 20, 30, 40));
    const auto view = toImageView(ImageFormat::RGB_8, region);
    EXPECT_EQ(view.width(), 30u);
    EXPECT_EQ(view.height(), 40u);
    EXPECT_EQ(view.stride(), 600);
    EXPECT_EQ(view.data(), parent.ptr(20, 10));
}

TEST(ToImageView, AcceptsOneChannelForBothGreyFormats) {
    const cv::Mat mat(3, 5, CV_8UC1);
    EXPECT_EQ(toImageView(ImageFormat::GRAY_8, mat).stride(), 5);
    EXPECT_EQ(toImageView(ImageFormat::MONO_8, mat).stride(), 5);
}

TEST(ToImageView, RefusesMismatchesInTheirOrder) {
    // The last number in the channel messages is the format's own value, 3 for BGR_8 and 2 for
    // RGB_8, not a channel count. An empty matrix has type CV_8UC1, so it passes the channel and
    // depth tests and is refused for its width.
    const struct {
        ImageFormat format;
        cv::Mat mat;
        const char* expected;
    } cases[] = {
        {static_cast<ImageFormat>(4), cv::Mat(2, 2, CV_8UC3),
         "imageFormatNumChannels: unknown format (4)"},
        {ImageFormat::BGR_8, cv::Mat(2, 2, CV_8UC1),
         "toImageView: mat.channels()(1) must be == imageFormatNumChannels(format) (3)"},
        // The channel test comes before the depth test.
        {ImageFormat::RGB_8, cv::Mat(2, 2, CV_16UC1),
         "toImageView: mat.channels()(1) must be == imageFormatNumChannels(format) (2)"},
        {ImageFormat::GRAY_8, cv::Mat(2, 2, CV_16UC1), "toImageView: unsupported mat.depth() (2)"},
        {ImageFormat::GRAY_8, cv::Mat(2, 2, CV_8SC1), "toImageView: unsupported mat.depth() (1)"},
        {ImageFormat::BGR_8, cv::Mat(2, 2, CV_32FC3), "toImageView: unsupported mat.depth() (5)"},
        {ImageFormat::GRAY_8, cv::Mat(), "View2d::View2d: width (0) must be > 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf<std::invalid_argument>([&] { toImageView(c.format, c.mat); }),
                  c.expected);
    }
}

TEST(ToImageView, RefusesMoreThanTwoDimensionsWithOpenCVsAssertion) {
    const int sizes[] = {2, 3, 4};
    const cv::Mat cube(3, sizes, CV_8UC1);
    try {
        toImageView(ImageFormat::GRAY_8, cube);
        FAIL() << "a three-dimensional matrix was accepted";
    } catch (const cv::Exception& e) {
        // The code is compared rather than the text, which includes OpenCV's own file and function
        // names.
        EXPECT_EQ(e.code, cv::Error::StsAssert);
    }
}

}  // namespace
