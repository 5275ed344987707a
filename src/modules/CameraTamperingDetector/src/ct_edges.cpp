#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "ct_detector.hpp"

namespace ct {

namespace {

// tan(22.5 degrees) with 15 fractional bits, the sector bound of the non-maximum suppression.
constexpr int SECTOR_SHIFT = 15;
constexpr int TAN_22_5 =
    static_cast<int>(0.4142135623730950488016887242097 * (1 << SECTOR_SHIFT) + 0.5);

enum : uchar { NOT_EDGE = 1, CANDIDATE = 0, EDGE = 2 };

}  // namespace

// The edge map of cv::Canny with a 3 x 3 aperture and the L2 gradient, pixel for pixel: the
// same integer gradients (replicated border), squared magnitudes and thresholds, sectors and
// neighbour tests, and the same result of the hysteresis, which keeps the candidates that an
// 8-connected chain of candidates joins to a strong one. Done in one thread: at the working
// size, OpenCV's split of the image across threads costs several times the work itself.
void cannyL2(const cv::Mat& image, cv::Mat& edges, double lowThreshold, double highThreshold,
             EdgeBuffers& b) {
    require(image.type() == CV_8UC1 && !image.empty());
    if (lowThreshold > highThreshold) {
        std::swap(lowThreshold, highThreshold);
    }
    lowThreshold = std::min(32767.0, lowThreshold);
    highThreshold = std::min(32767.0, highThreshold);
    if (lowThreshold > 0) {
        lowThreshold *= lowThreshold;
    }
    if (highThreshold > 0) {
        highThreshold *= highThreshold;
    }
    const int low = static_cast<int>(std::floor(lowThreshold));
    const int high = static_cast<int>(std::floor(highThreshold));

    const int width = image.cols;
    const int height = image.rows;
    // Gradients and magnitudes with a zero frame one pixel wide, so that the neighbour tests
    // need no bounds.
    const int stride = width + 2;
    b.dx.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height + 2), 0);
    b.dy.assign(b.dx.size(), 0);
    b.magnitude.assign(b.dx.size(), 0);
    for (int y = 0; y < height; ++y) {
        const uchar* above = image.ptr<uchar>(std::max(y - 1, 0));
        const uchar* row = image.ptr<uchar>(y);
        const uchar* below = image.ptr<uchar>(std::min(y + 1, height - 1));
        const std::size_t base = static_cast<std::size_t>(y + 1) * stride + 1;
        int* gx = &b.dx[base];
        int* gy = &b.dy[base];
        int* m = &b.magnitude[base];
        const auto gradient = [&](int x, int l, int r) {
            const int dx = (above[r] - above[l]) + 2 * (row[r] - row[l]) + (below[r] - below[l]);
            const int dy =
                (below[l] + 2 * below[x] + below[r]) - (above[l] + 2 * above[x] + above[r]);
            gx[x] = dx;
            gy[x] = dy;
            m[x] = dx * dx + dy * dy;
        };
        // The border columns replicate their pixel; the loop between them has no bounds.
        gradient(0, 0, std::min(1, width - 1));
        for (int x = 1; x < width - 1; ++x) {
            gradient(x, x - 1, x + 1);
        }
        if (width > 1) {
            gradient(width - 1, width - 2, width - 1);
        }
    }

    b.map.assign(b.dx.size(), NOT_EDGE);
    b.stack.clear();
    for (int y = 0; y < height; ++y) {
        const std::size_t base = static_cast<std::size_t>(y + 1) * stride + 1;
        const int* gx = &b.dx[base];
        const int* gy = &b.dy[base];
        const int* m = &b.magnitude[base];
        const int* mAbove = m - stride;
        const int* mBelow = m + stride;
        uchar* map = &b.map[base];
        for (int x = 0; x < width; ++x) {
            const int value = m[x];
            if (value <= low) {
                continue;
            }
            const int dx = gx[x];
            const int dy = gy[x];
            const int xs = std::abs(dx);
            const int ys = std::abs(dy) << SECTOR_SHIFT;
            const int tan22 = xs * TAN_22_5;
            bool peak;
            if (ys < tan22) {
                peak = value > m[x - 1] && value >= m[x + 1];
            } else {
                const int tan67 = tan22 + (xs << (SECTOR_SHIFT + 1));
                if (ys > tan67) {
                    peak = value > mAbove[x] && value >= mBelow[x];
                } else {
                    const int s = (dx ^ dy) < 0 ? -1 : 1;
                    peak = value > mAbove[x - s] && value > mBelow[x + s];
                }
            }
            if (!peak) {
                continue;
            }
            if (value > high) {
                map[x] = EDGE;
                b.stack.push_back(base + static_cast<std::size_t>(x));
            } else {
                map[x] = CANDIDATE;
            }
        }
    }
    const std::ptrdiff_t s = stride;
    const std::ptrdiff_t neighbours[] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
    while (!b.stack.empty()) {
        const std::size_t at = b.stack.back();
        b.stack.pop_back();
        for (const std::ptrdiff_t step : neighbours) {
            const std::size_t next =
                static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + step);
            if (b.map[next] == CANDIDATE) {
                b.map[next] = EDGE;
                b.stack.push_back(next);
            }
        }
    }

    edges.create(image.size(), CV_8UC1);
    for (int y = 0; y < height; ++y) {
        const uchar* map = &b.map[static_cast<std::size_t>(y + 1) * stride + 1];
        uchar* out = edges.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            out[x] = map[x] == EDGE ? 255 : 0;
        }
    }
}

}  // namespace ct
