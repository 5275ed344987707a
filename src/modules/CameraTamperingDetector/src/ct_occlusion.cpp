#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ct_detector.hpp"

namespace ct {

namespace {

// Or of the masks in plane order; a plane without a mask adds nothing.
cv::Mat combineMasks(const std::vector<cv::Mat>& masks, cv::Size size) {
    cv::Mat combined = cv::Mat::zeros(size, CV_8UC1);
    for (const cv::Mat& mask : masks) {
        if (!mask.empty()) {
            cv::bitwise_or(combined, mask, combined);
        }
    }
    return combined;
}

}  // namespace

int largestBlobArea(const cv::Mat& mask) {
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    int largest = 0;
    // Label 0 is the background.
    for (int label = 1; label < stats.rows; ++label) {
        largest = std::max(largest, stats.at<int>(label, cv::CC_STAT_AREA));
    }
    return largest;
}

void CTDetector::detectOcclusion() {
    const std::size_t planeCount = previousPlanes.size();
    const cv::Size size = previousColor.size();
    const float area = static_cast<float>(size.width * size.height);

    std::vector<cv::Mat> backgrounds(planeCount);
    std::vector<cv::Mat> motions(planeCount);
    for (std::size_t i = 0; i < planeCount; ++i) {
        shortTermModels[i].update(previousPlanes[i]);
        shortTermModels[i].getBackground(backgrounds[i]);
        shortTermModels[i].getMotionMask(motions[i]);
    }
    if (backgrounds[0].empty() || frameCounter < long_term_bm_init_delay) {
        return;
    }

    // The long-term models learn from the short-term backgrounds, so only what has
    // changed for long shows up as their foreground against the current planes.
    const bool fastUpdate = frameCounter < long_term_bm_fast_update_frames;
    const bool scheduledUpdate = frameCounter % long_term_bm_update_frame == 0;
    std::vector<cv::Mat> foregrounds(planeCount);
    for (std::size_t i = 0; i < planeCount; ++i) {
        if (fastUpdate || scheduledUpdate) {
            longTermModels[i].update(backgrounds[i]);
        }
        cv::Mat longTermBackground;
        longTermModels[i].getBackground(longTermBackground);
        if (!longTermBackground.empty()) {
            longTermModels[i].getForegroundMask(previousPlanes[i], foregrounds[i]);
        }
    }

    const cv::Mat foreground = combineMasks(foregrounds, size);
    const cv::Mat motion = combineMasks(motions, size);
    const cv::Mat outsideMotion = foreground & ~motion;
    const float ratio = static_cast<float>(largestBlobArea(foreground)) / area;
    const float ratioWithoutMotion = static_cast<float>(largestBlobArea(outsideMotion)) / area;

    pushCapped(occlusionHistory, ratio);
    pushCapped(occlusionWithoutMotionHistory, ratioWithoutMotion);
    occlusionCounter = ratio > occlusion_area_ratio_threshold ? occlusionCounter + 1 : 0;
    occlusionWithoutMotionCounter =
        ratioWithoutMotion > occlusion_area_ratio_without_motion_threshold
            ? occlusionWithoutMotionCounter + 1
            : 0;
}

}  // namespace ct
