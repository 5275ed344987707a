#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "ct_detector.hpp"

namespace ct {

namespace {

constexpr double PI = 3.141592653589793;
constexpr int DIRECTION_BINS = 64;
constexpr float DIRECTION_BIN_WIDTH = 0.09817477f;
// Estimates stop refining once the interval is this narrow.
constexpr float BISECTION_WIDTH = 1e-6f;
// Keeps an estimated threshold just clear of the values that would have raised the alarm.
constexpr float THRESHOLD_MARGIN = 0.005f;
// Widens an estimated range beyond its bins so that rounding cannot let a direction slip out.
constexpr float RANGE_MARGIN = 0.0001f;

bool isFinite(cv::Point2f p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Longest run of consecutive history entries that would count as alarm frames.
template <typename IsAlarm>
long long longestRun(const std::deque<float>& history, IsAlarm isAlarm) {
    long long longest = 0;
    long long run = 0;
    for (const float value : history) {
        run = isAlarm(value) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Bisection on 0 to 1 for the threshold at which the history's longest alarm run just stays
// below the count threshold. Returns the final interval.
// silencedAbove: whether raising the threshold silences the alarm (occlusion) or lowering it
// does (defocus).
template <typename IsAlarmAt>
std::pair<float, float> bisectThreshold(const std::deque<float>& history, int countThreshold,
                                        bool silencedAbove, IsAlarmAt isAlarmAt) {
    float lo = 0.f;
    float hi = 1.f;
    while (hi - lo > BISECTION_WIDTH) {
        const float x = (hi + lo) * 0.5f;
        const bool alarms =
            longestRun(history, [&](float v) { return isAlarmAt(v, x); }) >= countThreshold;
        if (alarms == silencedAbove) {
            lo = x;
        } else {
            hi = x;
        }
    }
    return {lo, hi};
}

}  // namespace

float estimateUpperThreshold(const std::deque<float>& history, int countThreshold) {
    const auto interval = bisectThreshold(history, countThreshold, true,
                                          [](float value, float x) { return value >= x; });
    return std::min(1.f, interval.second + THRESHOLD_MARGIN);
}

float estimateLowerThreshold(const std::deque<float>& history, int countThreshold) {
    const auto interval = bisectThreshold(history, countThreshold, false,
                                          [](float value, float x) { return value < x; });
    return std::max(0.f, interval.first - THRESHOLD_MARGIN);
}

float maxRunningRatio(const std::deque<cv::Point2f>& history, cv::Size frameSize,
                      const std::vector<int>& binOf, const std::vector<float>& binWeights) {
    float largest = 0.f;
    cv::Point2f running;
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (!isFinite(history[i])) {
            continue;
        }
        running += binWeights[static_cast<std::size_t>(binOf[i])] * history[i];
        largest = std::max(largest, computeDisplacementRatio(running, frameSize));
    }
    return largest;
}

float estimateDisplacementThreshold(const std::deque<cv::Point2f>& history, cv::Size frameSize) {
    const std::vector<int> binOf(history.size(), 0);
    const std::vector<float> weights(1, 1.f);
    return maxRunningRatio(history, frameSize, binOf, weights);
}

std::vector<AngleRange> angleRangesFromBins(const std::vector<float>& binWeights, float binWidth) {
    std::vector<AngleRange> ranges;
    const std::size_t bins = binWeights.size();
    std::size_t i = 0;
    while (i < bins) {
        if (binWeights[i] != 0.f) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < bins && binWeights[j] == 0.f) {
            ++j;
        }
        const float lo = static_cast<float>(i) * binWidth - PI_F - RANGE_MARGIN;
        const float hi = static_cast<float>(j) * binWidth - PI_F + RANGE_MARGIN;
        // The margin must not push the outer bins past the half turn, or the range could not
        // be set back as a prohibited range.
        ranges.push_back(AngleRange{std::max(lo, -PI_F), std::min(hi, PI_F)});
        i = j;
    }
    return ranges;
}

std::vector<AngleRange> CTDetector::estimateProhibitedAngleRanges() const {
    std::vector<float> weights(DIRECTION_BINS, 1.f);
    std::array<float, DIRECTION_BINS> magnitudes{};
    std::vector<int> binOf(displacementHistory.size(), 0);
    for (std::size_t i = 0; i < displacementHistory.size(); ++i) {
        const cv::Point2f d = displacementHistory[i];
        if (!isFinite(d)) {
            continue;
        }
        const float theta = std::atan2(d.y, d.x);
        const double x = d.x;
        const double y = d.y;
        const float magnitude = static_cast<float>(std::sqrt(x * x + y * y));
        const double position =
            (static_cast<double>(theta) + PI) / static_cast<double>(DIRECTION_BIN_WIDTH);
        // -pi in single precision lies just below -pi: its bin is -1 before the wrap.
        int bin = static_cast<int>(std::floor(position)) % DIRECTION_BINS;
        if (bin < 0) {
            bin += DIRECTION_BINS;
        }
        binOf[i] = bin;
        magnitudes[static_cast<std::size_t>(bin)] += magnitude;
    }
    const cv::Size frameSize = previousGray.size();
    float ratio = maxRunningRatio(displacementHistory, frameSize, binOf, weights);
    while (ratio > displacement_ratio_threshold) {
        std::size_t strongest = 0;
        for (std::size_t b = 1; b < DIRECTION_BINS; ++b) {
            if (weights[b] * magnitudes[b] > weights[strongest] * magnitudes[strongest]) {
                strongest = b;
            }
        }
        weights[strongest] = 0.f;
        ratio = maxRunningRatio(displacementHistory, frameSize, binOf, weights);
    }
    return angleRangesFromBins(weights, DIRECTION_BIN_WIDTH);
}

int CTDetector::estimateParameterByName(const std::string& key, float& out) const {
    if (floatRanges.find(key) == floatRanges.end()) {
        return CODE_BAD_ARG;
    }
    if (key == "occlusion_area_ratio_threshold") {
        out = estimateUpperThreshold(occlusionHistory, occlusion_count_threshold);
    } else if (key == "occlusion_area_ratio_without_motion_threshold") {
        out = estimateUpperThreshold(occlusionWithoutMotionHistory, occlusion_count_threshold);
    } else if (key == "defocus_ratio_threshold") {
        out = estimateLowerThreshold(defocusHistory, defocus_count_threshold);
    } else if (key == "displacement_ratio_threshold") {
        out = estimateDisplacementThreshold(displacementHistory, previousGray.size());
    } else {
        return CODE_BAD_ARG;
    }
    return CODE_OK;
}

}  // namespace ct
