/*
 * Follows sets of points from their source pyramids into one shared target pyramid and condenses
 * the motion of each set into a direction histogram plus totals for the points that barely moved.
 * trackPoints drives the work: optical flow first, then removal of lost points, then the
 * histogram. The remaining functions reduce a finished histogram to single figures, and rely on
 * its bins starting at minus pi and covering one full turn.
 */
#include <algorithm>
#include <cmath>
#include <opencv2/video/tracking.hpp>

#include "ct_detector.hpp"

namespace ct {

// The pointer arrays run in parallel, with setCount entries each: index k names the inputs and
// outputs of one set. Scratch space comes from the caller's buffers when given, otherwise from a
// local that lasts for this call.
void trackPoints(std::size_t setCount, const std::vector<cv::Mat>* const sourcePyramids[],
                 const std::vector<cv::Mat>& targetPyramid, int binsCount,
                 float lowMagnitudeThreshold, const std::vector<cv::Point2f>* const sourcePoints[],
                 std::vector<cv::Point2f>* const keptPoints[],
                 std::vector<cv::Point2f>* const trackedPoints[],
                 std::vector<DirectionBin>* const histograms[], StationaryStats* const stationary[],
                 int pyramidLevels, float epsilon, int iterations, int windowDimension,
                 int maxCorners, TrackingBuffers* buffers) {
    TrackingBuffers local;
    TrackingBuffers& scratch = buffers != nullptr ? *buffers : local;
    require(sourcePyramids != nullptr && sourcePoints != nullptr && keptPoints != nullptr &&
            trackedPoints != nullptr && histograms != nullptr && stationary != nullptr);
    // Every pointer is checked before the first set is tracked, so a null in a later set raises
    // before any output is written.
    for (std::size_t k = 0; k < setCount; ++k) {
        require(sourcePyramids[k] != nullptr && sourcePoints[k] != nullptr &&
                keptPoints[k] != nullptr && trackedPoints[k] != nullptr &&
                histograms[k] != nullptr && stationary[k] != nullptr);
    }
    require(setCount != 0 && !targetPyramid.empty());

    const cv::Size window(windowDimension, windowDimension);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, iterations,
                                    static_cast<double>(epsilon));
    for (std::size_t k = 0; k < setCount; ++k) {
        std::vector<cv::Point2f>& kept = *keptPoints[k];
        std::vector<cv::Point2f>& tracked = *trackedPoints[k];
        if (sourcePyramids[k]->empty()) {
            // Only the frame before the very first one has no pyramid, and it comes alone.
            require(setCount == 1);
            // Both lists end up empty, so the second loop still resets this set's histogram and
            // stationary totals.
            kept.clear();
            tracked.clear();
            continue;
        }
        kept = *sourcePoints[k];
        tracked.clear();
        // The clamp to 0 matters: a negative maxCorners cast to size_t would become a huge limit
        // that lets any count through.
        require(kept.size() <= static_cast<std::size_t>(std::max(maxCorners, 0)));
        if (!kept.empty()) {
            cv::calcOpticalFlowPyrLK(*sourcePyramids[k], targetPyramid, kept, tracked,
                                     scratch.status, scratch.errors, window, pyramidLevels,
                                     criteria, 0, 1e-4);
            compactByStatus(kept, tracked, scratch.status);
        }
    }
    for (std::size_t k = 0; k < setCount; ++k) {
        const std::vector<cv::Point2f>& kept = *keptPoints[k];
        const std::vector<cv::Point2f>& tracked = *trackedPoints[k];
        require(kept.size() == tracked.size());
        scratch.flows.resize(kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            scratch.flows[i] = tracked[i] - kept[i];
        }
        buildDirectionHistogram(scratch.flows, binsCount, lowMagnitudeThreshold, *histograms[k],
                                *stationary[k]);
    }
}

// Filters both lists in place and in step, so index i still names the same point in each. Writing
// is secure against overwriting unread entries because count never passes i: status 1, 0, 1 moves
// entry 2 to slot 1 and leaves two points.
void compactByStatus(std::vector<cv::Point2f>& keptPoints, std::vector<cv::Point2f>& trackedPoints,
                     const std::vector<uchar>& status) {
    require(keptPoints.size() >= trackedPoints.size() && status.size() >= trackedPoints.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < trackedPoints.size(); ++i) {
        if (status[i] != 0) {
            keptPoints[count] = keptPoints[i];
            trackedPoints[count] = trackedPoints[i];
            ++count;
        }
    }
    keptPoints.resize(count);
    trackedPoints.resize(count);
}

// Bins are weighted by flow length. With 4 bins, each pi/2 wide, a flow of (1, 1) has angle pi/4
// and position 2.5, so it adds 1.41 to the total of bin 2 at fraction 0.5.
void buildDirectionHistogram(const std::vector<cv::Point2f>& flows, int binsCount,
                             float lowMagnitudeThreshold, std::vector<DirectionBin>& histogram,
                             StationaryStats& stationary) {
    require(binsCount > 0);
    stationary = StationaryStats{0.f, 0};
    histogram.assign(static_cast<std::size_t>(binsCount), DirectionBin{0.f, 0, 0.f});
    const float width = TWO_PI_F / static_cast<float>(binsCount);
    for (const cv::Point2f& flow : flows) {
        const double dx = flow.x;
        const double dy = flow.y;
        const float magnitude = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        // A flow that is not a number has no direction; it must never become a bin index.
        if (!std::isfinite(magnitude)) {
            continue;
        }
        if (lowMagnitudeThreshold > magnitude) {
            stationary.total += magnitude;
            stationary.count += 1;
            continue;
        }
        const float position = (std::atan2(flow.y, flow.x) + PI_F) / width;
        const float lower = std::floor(position);
        // An angle of exactly pi gives a position of about binsCount, one past the last bin; the
        // modulo brings it to bin 0, which is the same direction.
        int index = static_cast<int>(lower) % binsCount;
        if (index < 0) {
            index += binsCount;
        }
        DirectionBin& bin = histogram[static_cast<std::size_t>(index)];
        bin.total += magnitude;
        bin.count += 1;
        bin.fraction += (position - lower) * magnitude;
    }
    for (DirectionBin& bin : histogram) {
        // Turns the weighted sum into the mean position inside the bin, 0.5 being the middle. The
        // test is on total, not count, since with a threshold of 0 a bin can hold only zero-length
        // flows.
        bin.fraction = bin.total != 0.f ? bin.fraction / bin.total : 0.5f;
    }
}

// Length of the magnitude-weighted mean of the bin directions: near 1 when all motion points one
// way, near 0 when equal motions oppose each other. A histogram without motion gives 0, which also
// avoids the division by zero.
float directionConsistency(const std::vector<DirectionBin>& histogram) {
    require(!histogram.empty());
    const float width = TWO_PI_F / static_cast<float>(histogram.size());
    float total = 0.f;
    for (const DirectionBin& bin : histogram) {
        total += bin.total;
    }
    float sinSum = 0.f;
    float cosSum = 0.f;
    float base = -PI_F;
    for (const DirectionBin& bin : histogram) {
        const float direction = base + width * bin.fraction;
        sinSum += std::sin(direction) * bin.total;
        cosSum += std::cos(direction) * bin.total;
        base += width;
    }
    if (total == 0.f) {
        return 0.f;
    }
    const float s = sinSum / total;
    const float c = cosSum / total;
    return std::sqrt(s * s + c * c);
}

// With 3 stationary points and 9 in the bins the share is 0.25. No points at all counts as fully
// stationary.
float stationaryShare(const std::vector<DirectionBin>& histogram,
                      const StationaryStats& stationary) {
    const int count = pointCount(histogram, stationary);
    return count == 0 ? 1.f : static_cast<float>(stationary.count) / static_cast<float>(count);
}

// Flows skipped as not finite are in neither count, so this can be less than the number of tracked
// points.
int pointCount(const std::vector<DirectionBin>& histogram, const StationaryStats& stationary) {
    int count = stationary.count;
    for (const DirectionBin& bin : histogram) {
        count += bin.count;
    }
    return count;
}

}  // namespace ct
