// Placeholder until the estimations land: every estimate is empty.
#include "ct_detector.hpp"

namespace ct {

int CTDetector::estimateParameterByName(const std::string& key, float& out) const {
    if (floatRanges.find(key) == floatRanges.end()) {
        return CODE_BAD_ARG;
    }
    out = 0.f;
    return CODE_OK;
}

std::vector<AngleRange> CTDetector::estimateProhibitedAngleRanges() const {
    return {};
}

float estimateUpperThreshold(const std::deque<float>&, int) {
    return 0.f;
}

float estimateLowerThreshold(const std::deque<float>&, int) {
    return 0.f;
}

float estimateDisplacementThreshold(const std::deque<cv::Point2f>&, cv::Size) {
    return 0.f;
}

float maxRunningRatio(const std::deque<cv::Point2f>&, cv::Size, const std::vector<int>&,
                      const std::vector<float>&) {
    return 0.f;
}

std::vector<AngleRange> angleRangesFromBins(const std::vector<float>&, float) {
    return {};
}

}  // namespace ct
