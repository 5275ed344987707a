// Placeholder until point tracking lands: every tracking reports no points.
#include "ct_detector.hpp"

namespace ct {

void trackPoints(std::size_t setCount, const std::vector<cv::Mat>* const[],
                 const std::vector<cv::Mat>&, int binsCount, float,
                 const std::vector<cv::Point2f>* const[],
                 std::vector<cv::Point2f>* const keptPoints[],
                 std::vector<cv::Point2f>* const trackedPoints[],
                 std::vector<DirectionBin>* const histograms[], StationaryStats* const stationary[],
                 int, float, int, int, int) {
    for (std::size_t k = 0; k < setCount; ++k) {
        keptPoints[k]->clear();
        trackedPoints[k]->clear();
        buildDirectionHistogram({}, binsCount, 0.f, *histograms[k], *stationary[k]);
    }
}

void compactByStatus(std::vector<cv::Point2f>& keptPoints, std::vector<cv::Point2f>& trackedPoints,
                     const std::vector<uchar>&) {
    keptPoints.clear();
    trackedPoints.clear();
}

void buildDirectionHistogram(const std::vector<cv::Point2f>&, int binsCount, float,
                             std::vector<DirectionBin>& histogram, StationaryStats& stationary) {
    stationary = StationaryStats{};
    histogram.assign(static_cast<std::size_t>(binsCount), DirectionBin{0.5f, 0, 0.f});
}

float directionConsistency(const std::vector<DirectionBin>&) {
    return 0.f;
}

float stationaryShare(const std::vector<DirectionBin>&, const StationaryStats&) {
    return 1.f;
}

}  // namespace ct
