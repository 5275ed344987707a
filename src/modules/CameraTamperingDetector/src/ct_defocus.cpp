#include <algorithm>
#include <vector>

#include "ct_detector.hpp"

namespace ct {

namespace {

float firstChannelStdDev(const cv::Mat& image) {
    cv::Scalar mean;
    cv::Scalar stdDev;
    cv::meanStdDev(image, mean, stdDev);
    return static_cast<float>(stdDev[0]);
}

int ceilDiv(int value, int divisor) {
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

}  // namespace

void blockStdDev(const cv::Mat& image, int blocksPerAxis, float* globalStdDev, float* localStdDev) {
    require(!image.empty() && blocksPerAxis > 0 && localStdDev != nullptr);
    const int width = image.cols;
    const int height = image.rows;
    const int blockWidth = ceilDiv(width, blocksPerAxis);
    const int blockHeight = ceilDiv(height, blocksPerAxis);
    // Alternating half steps make consecutive blocks overlap by about half a block.
    const int xSteps[2] = {blockWidth - blockWidth / 2, blockWidth / 2};
    const int ySteps[2] = {blockHeight - blockHeight / 2, blockHeight / 2};

    if (globalStdDev != nullptr) {
        *globalStdDev = firstChannelStdDev(image);
    }

    float sum = 0.f;
    int count = 0;
    int xStep = 0;
    for (int x = 0; x < width; x += xSteps[xStep], xStep ^= 1) {
        int yStep = 0;
        for (int y = 0; y < height; y += ySteps[yStep], yStep ^= 1) {
            const cv::Rect block(x, y, std::min(blockWidth, width - x),
                                 std::min(blockHeight, height - y));
            sum += firstChannelStdDev(image(block));
            ++count;
        }
    }
    *localStdDev = sum / static_cast<float>(count);
}

void CTDetector::detectDefocus() {
    const float area = static_cast<float>(previousGray.cols * previousGray.rows);
    const float minEdges = area * min_background_edges_ratio_to_detect;

    float globalStdDev = 0.f;
    float localStdDev = 0.f;
    blockStdDev(previousGray, local_stddev_blocks_count, &globalStdDev, &localStdDev);
    const int edges = cv::countNonZero(previousEdges);

    // The median of the earlier edge counts is the scene's usual sharpness; until enough
    // counts are in, only the deviation tests can mark a frame. The counts are also kept in
    // order, so the median is read off rather than searched for among up to 10,000 counts.
    std::vector<int>& ordered = orderedEdges;
    if (ordered.size() != edgesHistory.size()) {
        ordered.assign(edgesHistory.begin(), edgesHistory.end());
        std::sort(ordered.begin(), ordered.end());
    }
    int median = 0;
    if (!edgesHistory.empty() &&
        static_cast<int>(edgesHistory.size()) >= frames_to_initialize_defocus_detector) {
        median = ordered[ordered.size() / 2];
    }
    // The frame area stands for "no edge test": it is above any allowed ratio threshold.
    float ratio = area;
    if (!edgesHistory.empty() && static_cast<float>(median) > minEdges) {
        ratio = static_cast<float>(edges) / static_cast<float>(median);
    }
    pushCapped(defocusHistory, ratio);

    edgesHistory.push_back(edges);
    ordered.insert(std::upper_bound(ordered.begin(), ordered.end(), edges), edges);
    if (static_cast<int>(edgesHistory.size()) > edges_history_size) {
        const int oldest = edgesHistory.front();
        edgesHistory.pop_front();
        // A count missing from the ordered copy leaves it a count too long, so it is copied
        // afresh on the next frame.
        const auto at = std::lower_bound(ordered.begin(), ordered.end(), oldest);
        if (at != ordered.end() && *at == oldest) {
            ordered.erase(at);
        }
    }

    const bool defocused = ratio < defocus_ratio_threshold ||
                           globalStdDev < global_stddev_threshold ||
                           localStdDev < local_stddev_threshold;
    defocusCounter = defocused ? defocusCounter + 1 : 0;
}

}  // namespace ct
