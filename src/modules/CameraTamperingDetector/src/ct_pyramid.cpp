#include <algorithm>

#include <opencv2/core.hpp>

#include "ct_detector.hpp"

namespace ct {

namespace {

int reflect101(int i, int size) {
    if (size == 1) {
        return 0;
    }
    while (i < 0 || i >= size) {
        i = i < 0 ? -i : 2 * size - 2 - i;
    }
    return i;
}

// A level of `size` inside a frame of `border` pixels, reusing the frame that `level` is a
// window of when it has the right size and type.
cv::Mat& windowIn(cv::Mat& level, cv::Size size, int type, int border) {
    if (!level.empty()) {
        level.adjustROI(border, border, border, border);
    }
    if (level.type() != type || level.cols != size.width + 2 * border ||
        level.rows != size.height + 2 * border) {
        level.create(size.height + 2 * border, size.width + 2 * border, type);
    }
    level.adjustROI(-border, -border, -border, -border);
    return level;
}

void fillBorder(cv::Mat& level, int border, int type) {
    cv::Mat frame = level;
    frame.adjustROI(border, border, border, border);
    cv::copyMakeBorder(level, frame, border, border, border, border, type | cv::BORDER_ISOLATED,
                       cv::Scalar::all(0));
}

// cv::pyrDown of an 8-bit plane with the reflected border: the 5-tap binomial filter in both
// directions, in integers, rounded.
void halve(const cv::Mat& src, cv::Mat& dst, PyramidBuffers& b) {
    const int width = dst.cols;
    const int srcWidth = src.cols;
    b.columns.resize(static_cast<std::size_t>(width) * 5);
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < 5; ++k) {
            b.columns[static_cast<std::size_t>(x) * 5 + static_cast<std::size_t>(k)] =
                reflect101(2 * x + k - 2, srcWidth);
        }
    }
    b.rows.resize(static_cast<std::size_t>(width) * 5);
    // Columns whose taps all lie inside the source need no table.
    const int inner = std::max(0, std::min(width, (srcWidth - 3) / 2 + 1));
    for (int y = 0; y < dst.rows; ++y) {
        for (int k = 0; k < 5; ++k) {
            const uchar* in = src.ptr<uchar>(reflect101(2 * y + k - 2, src.rows));
            int* row = &b.rows[static_cast<std::size_t>(k) * static_cast<std::size_t>(width)];
            const auto edge = [&](int x) {
                const int* c = &b.columns[static_cast<std::size_t>(x) * 5];
                row[x] = in[c[0]] + in[c[4]] + 4 * (in[c[1]] + in[c[3]]) + 6 * in[c[2]];
            };
            edge(0);
            for (int x = 1; x < inner; ++x) {
                const uchar* p = in + 2 * x;
                row[x] = p[-2] + p[2] + 4 * (p[-1] + p[1]) + 6 * p[0];
            }
            for (int x = std::max(inner, 1); x < width; ++x) {
                edge(x);
            }
        }
        const int* r0 = &b.rows[0];
        const int* r1 = r0 + width;
        const int* r2 = r1 + width;
        const int* r3 = r2 + width;
        const int* r4 = r3 + width;
        uchar* out = dst.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            out[x] =
                static_cast<uchar>((r0[x] + r4[x] + 4 * (r1[x] + r3[x]) + 6 * r2[x] + 128) >> 8);
        }
    }
}

// The Scharr derivatives that the optical flow takes, (dx, dy) per pixel, with the border
// reflected, as OpenCV computes them for its pyramids.
void derivatives(const cv::Mat& src, cv::Mat& dst, PyramidBuffers& b) {
    const int width = src.cols;
    const int height = src.rows;
    b.smooth.resize(static_cast<std::size_t>(width) + 2);
    b.difference.resize(static_cast<std::size_t>(width) + 2);
    short* smooth = b.smooth.data() + 1;
    short* difference = b.difference.data() + 1;
    for (int y = 0; y < height; ++y) {
        const uchar* above = src.ptr<uchar>(y > 0 ? y - 1 : height > 1 ? 1 : 0);
        const uchar* row = src.ptr<uchar>(y);
        const uchar* below = src.ptr<uchar>(y < height - 1 ? y + 1 : height > 1 ? height - 2 : 0);
        for (int x = 0; x < width; ++x) {
            smooth[x] = static_cast<short>((above[x] + below[x]) * 3 + row[x] * 10);
            difference[x] = static_cast<short>(below[x] - above[x]);
        }
        const int first = width > 1 ? 1 : 0;
        const int last = width > 1 ? width - 2 : 0;
        smooth[-1] = smooth[first];
        smooth[width] = smooth[last];
        difference[-1] = difference[first];
        difference[width] = difference[last];
        short* out = dst.ptr<short>(y);
        for (int x = 0; x < width; ++x) {
            out[2 * x] = static_cast<short>(smooth[x + 1] - smooth[x - 1]);
            out[2 * x + 1] = static_cast<short>((difference[x + 1] + difference[x - 1]) * 3 +
                                                difference[x] * 10);
        }
    }
}

}  // namespace

// cv::buildOpticalFlowPyramid of an 8-bit plane with derivatives, the reflected border on
// the levels and a zero border on the derivatives, level for level and pixel for pixel, in
// one thread: at the working size OpenCV's split of each level across threads costs far more
// than the level. The levels are written into the storage `pyramid` already holds when it
// fits.
void buildFlowPyramid(const cv::Mat& image, std::vector<cv::Mat>& pyramid, int window, int maxLevel,
                      PyramidBuffers& buffers) {
    require(image.type() == CV_8UC1 && window > 2 && maxLevel >= 0);
    pyramid.resize(static_cast<std::size_t>(maxLevel + 1) * 2);
    cv::Mat& base = windowIn(pyramid[0], image.size(), CV_8UC1, window);
    image.copyTo(base);
    fillBorder(base, window, cv::BORDER_REFLECT_101);

    cv::Size size = image.size();
    for (int level = 0; level <= maxLevel; ++level) {
        const std::size_t at = static_cast<std::size_t>(level) * 2;
        if (level != 0) {
            cv::Mat& current = windowIn(pyramid[at], size, CV_8UC1, window);
            halve(pyramid[at - 2], current, buffers);
            fillBorder(current, window, cv::BORDER_REFLECT_101);
        }
        cv::Mat& derivative = windowIn(pyramid[at + 1], size, CV_16SC2, window);
        derivatives(pyramid[at], derivative, buffers);
        fillBorder(derivative, window, cv::BORDER_CONSTANT);

        size = cv::Size((size.width + 1) / 2, (size.height + 1) / 2);
        if (size.width <= window || size.height <= window) {
            pyramid.resize(at + 2);
            return;
        }
    }
}

}  // namespace ct
