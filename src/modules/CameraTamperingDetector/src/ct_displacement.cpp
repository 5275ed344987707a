/*
 * Turns tracked corner motion into a displacement of the view and the share of the picture it has
 * moved out of sight. Two estimates are made per frame: a short-term one between two consecutive
 * frames, which is summed up, and a long-term one against stored base frames, which does not drift
 * with that sum. Both trackings fill direction histograms that the same estimator reads, and they
 * write separate buffers, so they may run side by side. The combining step must come after both,
 * because it corrects the sum, renews the anchor and changes the base frame queue.
 */
#include <algorithm>
#include <cmath>

#include "ct_detector.hpp"

namespace ct {

namespace {

double length(cv::Point2f p) {
    const double x = p.x;
    const double y = p.y;
    return std::sqrt(x * x + y * y);
}

}  // namespace

// The corners are copied, but copied cv::Mat headers share their pixels with the detector's
// pyramid. The raised reference count is what keeps shiftBuffers from recycling that storage while
// a base frame holds it.
BaseFrame::BaseFrame(std::int64_t frameIndex, cv::Point2f offset,
                     const std::vector<cv::Point2f>& corners, const std::vector<cv::Mat>& pyramid)
    : pyramid(pyramid), corners(corners), offset(offset), frameIndex(frameIndex) {}

void MatchBuffers::reserveSets(std::size_t count) {
    if (keptPoints.size() >= count) {
        return;
    }
    keptPoints.resize(count);
    trackedPoints.resize(count);
    histograms.resize(count);
    stationary.resize(count);
    sourcePyramids.resize(count);
    sourcePoints.resize(count);
    keptPointers.resize(count);
    trackedPointers.resize(count);
    histogramPointers.resize(count);
    stationaryPointers.resize(count);
    // Growing the vectors may have moved their elements, so the old entries' pointers are renewed
    // as well. The source arrays are filled by matchBaseFrames on each call.
    for (std::size_t i = 0; i < count; ++i) {
        keptPointers[i] = &keptPoints[i];
        trackedPointers[i] = &trackedPoints[i];
        histogramPointers[i] = &histograms[i];
        stationaryPointers[i] = &stationary[i];
    }
}

// True with a zero displacement is a valid answer: a standstill, or a movement in a prohibited
// direction. False also leaves zero in the output, so a caller may use it without checking the
// result.
bool CTDetector::estimateDisplacement(const std::vector<DirectionBin>& histogram,
                                      const StationaryStats& stationary, cv::Point2f* out) const {
    require(out != nullptr);
    *out = cv::Point2f();
    if (histogram.empty()) {
        return false;
    }
    const float consistency = directionConsistency(histogram);
    const float share = stationaryShare(histogram, stationary);
    const int points = pointCount(histogram, stationary);
    // With the defaults, at least 21 points of which 30% are stationary count as a standstill. A
    // movement needs a share below 10%, so anything between the two gives no estimate.
    if (share >= min_stationary_points_ratio_for_motionless && points > min_points_threshold) {
        return true;
    }
    if (!(consistency > displacement_stddev_threshold &&
          share < max_stationary_points_ratio_for_movement && points > min_points_threshold)) {
        return false;
    }

    const int bins = static_cast<int>(histogram.size());
    const int peak =
        static_cast<int>(std::max_element(histogram.begin(), histogram.end(),
                                          [](const DirectionBin& a, const DirectionBin& b) {
                                              return a.total < b.total;
                                          }) -
                         histogram.begin());
    const float width = TWO_PI_F / static_cast<float>(bins);
    float total = 0.f;
    int count = 0;
    float sinSum = 0.f;
    float cosSum = 0.f;
    // The neighbours wrap around the circle: with 96 bins and the peak at 0, bins 95, 0 and 1 are
    // taken. Summing sines and cosines weighted by magnitude averages directions correctly across
    // that seam, where averaging the angles would not.
    for (const int k : {(peak - 1 + bins) % bins, peak, (peak + 1) % bins}) {
        const DirectionBin& bin = histogram[static_cast<std::size_t>(k)];
        // Measured from the bin index alone, without the bins' origin at -pi: the direction
        // is that of the flows turned by pi, so the estimate points against the motion of
        // the scene in the image, which is the way the camera went.
        const float direction = (static_cast<float>(k) + bin.fraction) * width;
        total += bin.total;
        count += bin.count;
        sinSum += std::sin(direction) * bin.total;
        cosSum += std::cos(direction) * bin.total;
    }
    if (count == 0) {
        return true;
    }
    const float theta = std::atan2(sinSum / total, cosSum / total);
    for (const AngleRange& range : prohibitedRanges) {
        if (range.lo <= theta && theta <= range.hi) {
            return true;
        }
    }
    // The mean magnitude of the three bins, scaled before it is divided.
    const float n = static_cast<float>(count);
    *out = cv::Point2f(std::cos(theta) * total / n, std::sin(theta) * total / n);
    return true;
}

// Works in the shared mutable matchBuffers despite being const, so two calls on one detector must
// not overlap.
int CTDetector::matchBaseFrames(const std::deque<BaseFrame>& frames,
                                const std::vector<cv::Mat>& targetPyramid, cv::Point2f* out) const {
    require(out != nullptr);
    *out = cv::Point2f();
    MatchBuffers& sets = matchBuffers;
    const std::size_t count = frames.size();
    sets.reserveSets(count);
    for (std::size_t i = 0; i < count; ++i) {
        sets.sourcePyramids[i] = &frames[i].pyramid;
        sets.sourcePoints[i] = &frames[i].corners;
    }
    // Only the first base frame that gives an estimate counts, so the later ones are
    // tracked only while none has.
    for (std::size_t i = 0; i < count; ++i) {
        trackPoints(1, &sets.sourcePyramids[i], targetPyramid, hist_bins_count,
                    optflow_low_magnitude_threshold, &sets.sourcePoints[i], &sets.keptPointers[i],
                    &sets.trackedPointers[i], &sets.histogramPointers[i],
                    &sets.stationaryPointers[i], optflow_pyramid_levels, optflow_epsilon,
                    optflow_num_iterations, optflow_window_dimension, max_corners, &sets.tracking);
        // A standstill ends the search too: the view then equals that base frame's, and its stored
        // offset gives the position.
        if (estimateDisplacement(sets.histograms[i], sets.stationary[i], out)) {
            return static_cast<int>(i);
        }
    }
    *out = cv::Point2f();
    return -1;
}

// One minus the overlap of the frame with its shifted copy. In a 280x210 frame, a shift of (28, 0)
// leaves 252 of 280 columns, giving 0.1. The sides are clamped at zero because two negative ones
// would multiply to a positive overlap: (560, 420) would give 0 instead of 1.
float computeDisplacementRatio(cv::Point2f displacement, cv::Size frameSize) {
    require(frameSize.area() != 0);
    const float width = static_cast<float>(frameSize.width);
    const float height = static_cast<float>(frameSize.height);
    const float a = width - std::fabs(displacement.x);
    const float b = height - std::fabs(displacement.y);
    return 1.f - (std::max(0.f, b) / height) * (std::max(0.f, a) / width);
}

void CTDetector::detectDisplacement() {
    storeFirstBaseFrame();
    trackFrameToFrame();
    cv::Point2f longTerm;
    const int match = matchStoredBaseFrames(&longTerm);
    settleDisplacement(match, longTerm);
}

// Needs shiftBuffers to have run, since that puts the first frame into the previous buffers read
// here.
void CTDetector::storeFirstBaseFrame() {
    if (frameCounter == 1) {
        baseFrames.emplace_back(1, cv::Point2f(), previousCorners, previousPyramid);
        anchorFrameIndex = 1;
    }
}

// Leaves its result in directionHistogram and stationaryStats, which settleDisplacement reads.
void CTDetector::trackFrameToFrame() {
    const std::vector<cv::Mat>* const sourcePyramid[] = {&olderPyramid};
    const std::vector<cv::Point2f>* const sourcePoints[] = {&olderCorners};
    std::vector<cv::Point2f>* const kept[] = {&trackedPoints};
    std::vector<cv::Point2f>* const tracked[] = {&nextPoints};
    std::vector<DirectionBin>* const histogram[] = {&directionHistogram};
    StationaryStats* const stationary[] = {&stationaryStats};
    trackPoints(1, sourcePyramid, previousPyramid, hist_bins_count, optflow_low_magnitude_threshold,
                sourcePoints, kept, tracked, histogram, stationary, optflow_pyramid_levels,
                optflow_epsilon, optflow_num_iterations, optflow_window_dimension, max_corners,
                &trackingBuffers);
}

int CTDetector::matchStoredBaseFrames(cv::Point2f* longTerm) const {
    *longTerm = cv::Point2f();
    return baseFrames.empty() ? -1 : matchBaseFrames(baseFrames, previousPyramid, longTerm);
}

// The match is a position in baseFrames, so the queue must not change between the matching and
// this call.
void CTDetector::settleDisplacement(int match, cv::Point2f longTerm) {
    cv::Point2f shortTerm;
    estimateDisplacement(directionHistogram, stationaryStats, &shortTerm);
    if (max_history_size_for_thresholds_estimation != 0) {
        pushCapped(displacementHistory, shortTerm);
    }
    accumulatedDisplacement += shortTerm;

    if (!baseFrames.empty()) {
        if (match >= 0) {
            anchorFrameIndex = frameCounter;
            anchorCorners = previousCorners;
            anchorPyramid = previousPyramid;
            // The match is relative to its base frame; adding that frame's own offset makes it
            // relative to the start of the stream.
            anchorOffset = longTerm + baseFrames[static_cast<std::size_t>(match)].offset;
            const double accumulated = length(accumulatedDisplacement);
            const double anchored = length(anchorOffset);
            if (max_error_for_short_estimation > std::fabs(accumulated - anchored)) {
                currentDisplacement = anchorOffset;
                accumulatedDisplacement = anchorOffset;
            }
            // Compares the lengths taken before the correction above. With the default error of 5,
            // a sum of 10 and an anchor of 12 agree, so both values are already the anchor's. With
            // an anchor of 20 the shorter sum of 10 stands, and with a sum of 20 and an anchor of
            // 10 the anchor replaces it.
            if (anchored > accumulated) {
                currentDisplacement = accumulatedDisplacement;
            } else {
                currentDisplacement = anchorOffset;
                accumulatedDisplacement = anchorOffset;
            }
            // Base frames newer than the matched one are dropped; the matched one stays as the
            // last.
            baseFrames.erase(baseFrames.begin() + match + 1, baseFrames.end());
        } else if (baseFrames.back().frameIndex != anchorFrameIndex) {
            // When matching fails, the last matched view becomes a base frame. It is added once,
            // as the queue's last index then equals anchorFrameIndex.
            if (static_cast<std::int64_t>(baseFrames.size()) >=
                max_history_size_for_base_estimation) {
                baseFrames.pop_front();
            }
            baseFrames.emplace_back(anchorFrameIndex, anchorOffset, anchorCorners, anchorPyramid);
        }
        // Until this limit an unmatched view keeps its last displacement while the sum runs on.
        // With the default 50 and an anchor at frame 100, frame 151 adopts the sum and restarts
        // the queue from the latest view, carrying the sum as its offset so later matches still
        // count from the stream's start.
        if (frameCounter - anchorFrameIndex > frames_count_to_estimate_displacement) {
            currentDisplacement = accumulatedDisplacement;
            baseFrames.clear();
            baseFrames.emplace_back(frameCounter, currentDisplacement, previousCorners,
                                    previousPyramid);
            anchorFrameIndex = frameCounter;
        }
    }
    displacementRatio = computeDisplacementRatio(currentDisplacement, previousColor.size());
}

}  // namespace ct
