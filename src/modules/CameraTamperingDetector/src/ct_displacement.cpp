// Placeholder until displacement detection lands: no movement is ever measured.
#include "ct_detector.hpp"

namespace ct {

BaseFrame::BaseFrame(std::int64_t frameIndex, cv::Point2f offset,
                     const std::vector<cv::Point2f>& corners, const std::vector<cv::Mat>& pyramid)
    : pyramid(pyramid), corners(corners), offset(offset), frameIndex(frameIndex) {}

bool CTDetector::estimateDisplacement(const std::vector<DirectionBin>&, const StationaryStats&,
                                      cv::Point2f* out) const {
    require(out != nullptr);
    *out = cv::Point2f();
    return false;
}

int CTDetector::matchBaseFrames(const std::deque<BaseFrame>&, const std::vector<cv::Mat>&,
                                cv::Point2f* out) const {
    require(out != nullptr);
    *out = cv::Point2f();
    return -1;
}

float computeDisplacementRatio(cv::Point2f, cv::Size frameSize) {
    require(frameSize.area() != 0);
    return 0.f;
}

void CTDetector::detectDisplacement() {
    displacementRatio = 0.f;
}

}  // namespace ct
