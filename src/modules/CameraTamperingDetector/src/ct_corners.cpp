#include <algorithm>
#include <cstddef>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ct_detector.hpp"

namespace ct {

namespace {

// The order in which corners are taken: strongest first, and among equal strengths the one
// further on in the image first, so that the order is total.
bool takenBefore(const float* a, const float* b) {
    return *a > *b || (*a == *b && a > b);
}

}  // namespace

// cv::goodFeaturesToTrack without a mask, to the corner and in its order: the same response,
// threshold and local maxima, taken strongest first under the same total order and kept when
// no kept corner lies closer than the minimum distance. Only as many candidates are put in
// order as it takes to keep maxCorners of them: a heap gives them one at a time, where a full
// sort would order them all (some 1,700 on a camera's frame, to keep 100).
void findCorners(const cv::Mat& image, std::vector<cv::Point2f>& corners, int maxCorners,
                 double qualityLevel, double minDistance, int blockSize, bool useHarris,
                 double harrisK, CornerBuffers& b) {
    require(qualityLevel > 0 && minDistance >= 0 && maxCorners >= 0);
    corners.clear();
    if (image.empty()) {
        return;
    }
    constexpr int GRADIENT_SIZE = 3;
    if (useHarris) {
        cv::cornerHarris(image, b.response, blockSize, GRADIENT_SIZE, harrisK);
    } else {
        cv::cornerMinEigenVal(image, b.response, blockSize, GRADIENT_SIZE);
    }
    double maxResponse = 0;
    cv::minMaxLoc(b.response, nullptr, &maxResponse);
    cv::threshold(b.response, b.response, maxResponse * qualityLevel, 0, cv::THRESH_TOZERO);
    cv::dilate(b.response, b.dilated, cv::Mat());

    const int width = image.cols;
    const int height = image.rows;
    b.candidates.clear();
    for (int y = 1; y < height - 1; ++y) {
        const float* response = b.response.ptr<float>(y);
        const float* dilated = b.dilated.ptr<float>(y);
        for (int x = 1; x < width - 1; ++x) {
            if (response[x] != 0 && response[x] == dilated[x]) {
                b.candidates.push_back(response + x);
            }
        }
    }
    const auto after = [](const float* a, const float* c) { return takenBefore(c, a); };
    auto end = b.candidates.end();
    std::make_heap(b.candidates.begin(), end, after);
    const auto next = [&] {
        std::pop_heap(b.candidates.begin(), end, after);
        --end;
        const float* p = *end;
        const std::size_t offset =
            static_cast<std::size_t>(reinterpret_cast<const uchar*>(p) - b.response.ptr<uchar>());
        const int y = static_cast<int>(offset / b.response.step);
        const int x = static_cast<int>((offset - static_cast<std::size_t>(y) * b.response.step) /
                                       sizeof(float));
        return cv::Point(x, y);
    };
    const auto full = [&] {
        return maxCorners > 0 && static_cast<int>(corners.size()) == maxCorners;
    };

    if (minDistance < 1) {
        while (end != b.candidates.begin() && !full()) {
            const cv::Point p = next();
            corners.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        }
        return;
    }
    // Kept corners by grid cell of the minimum distance, as lists threaded through `next`.
    const int cell = cvRound(minDistance);
    const int gridWidth = (width + cell - 1) / cell;
    const int gridHeight = (height + cell - 1) / cell;
    b.cellFirst.assign(static_cast<std::size_t>(gridWidth) * static_cast<std::size_t>(gridHeight),
                       -1);
    b.cellNext.clear();
    const double limit = minDistance * minDistance;
    while (end != b.candidates.begin() && !full()) {
        const cv::Point p = next();
        const int cx = p.x / cell;
        const int cy = p.y / cell;
        bool clear = true;
        for (int yy = std::max(0, cy - 1); clear && yy <= std::min(gridHeight - 1, cy + 1); ++yy) {
            for (int xx = std::max(0, cx - 1); clear && xx <= std::min(gridWidth - 1, cx + 1);
                 ++xx) {
                for (int k = b.cellFirst[static_cast<std::size_t>(yy * gridWidth + xx)]; k >= 0;
                     k = b.cellNext[static_cast<std::size_t>(k)]) {
                    const cv::Point2f& kept = corners[static_cast<std::size_t>(k)];
                    const float dx = static_cast<float>(p.x) - kept.x;
                    const float dy = static_cast<float>(p.y) - kept.y;
                    if (dx * dx + dy * dy < limit) {
                        clear = false;
                        break;
                    }
                }
            }
        }
        if (clear) {
            int& first = b.cellFirst[static_cast<std::size_t>(cy * gridWidth + cx)];
            b.cellNext.push_back(first);
            first = static_cast<int>(corners.size());
            corners.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        }
    }
}

}  // namespace ct
