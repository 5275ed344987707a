/*
 * Checks how recorded histories are turned into parameter values that would have kept the detector
 * quiet. The free functions get small hand-made deques whose answers can be worked out on paper.
 * The fixture and the last test write straight into a CTDetector's histories, so no image is
 * processed. Thresholds come from runs of ratios, displacement from a running sum of motion
 * vectors, and angle ranges from 64 direction bins over the full turn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "ct_detector.hpp"

namespace {

using ct::AngleRange;

constexpr float PI_F = 3.1415927f;
// A full turn split into 64 bins: 2 * 3.1415927 / 64.
constexpr float BIN_WIDTH = 0.09817477f;
const cv::Size FRAME(280, 210);

// Parentheses select the count-and-value constructor; braces would be read as a list of elements.
// The count must not be negative, as the cast would make it huge.
std::deque<float> repeated(float value, int count) {
    return std::deque<float>(static_cast<std::size_t>(count), value);
}

std::deque<float> operator+(std::deque<float> a, const std::deque<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected level is the deciding ratio moved 0.005 to the quiet side: 0.6 for 30 frames gives
// 0.605 and 0.595. A run of 29 is one short of the 30 asked for, so it gives the same as no
// history. Results stay within 0 to 1: a steady 1 gives 1, not 1.005.
TEST(ThresholdEstimation, BisectsToTheLevelThatJustStaysQuiet) {
    const float emptyUpper = 1.f / (1 << 20) + 0.005f;  // 0.0050009536
    struct Case {
        const char* name;
        std::deque<float> history;
        float upper;  // occlusion-like: values at or above the threshold alarm
        float lower;  // defocus-like: values below the threshold alarm
    } cases[] = {
        {"empty", {}, emptyUpper, 0.99499905f},
        {"30 frames at 0.6", repeated(0.6f, 30), 0.6050004f, 0.595f},
        {"29 frames at 0.6", repeated(0.6f, 29), emptyUpper, 0.99499905f},
        // Only below 0.1 does the run reach 41 frames; above 0.6 all 41 are below.
        {"a run broken by one frame", repeated(0.6f, 20) + repeated(0.1f, 1) + repeated(0.6f, 20),
         0.105f, 0.595f},
        {"the longest run decides", repeated(0.9f, 10) + repeated(0.7f, 30) + repeated(0.f, 3),
         0.7050004f, 0.695f},
        {"saturated", repeated(1.f, 40), 1.f, 0.99499905f},
        {"30 frames at 0.5", repeated(0.5f, 30), 0.505f, 0.495f},
        {"zeros", repeated(0.f, 50), emptyUpper, 0.f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ct::estimateUpperThreshold(c.history, 30), c.upper, 2e-6) << c.name;
        EXPECT_NEAR(ct::estimateLowerThreshold(c.history, 30), c.lower, 2e-6) << c.name;
    }
}

// In the second case the sums are 70, 140 and 120, and the peak counts: 140 / 280 = 0.5. Opposite
// moves cancel, vertical sums are measured against the height (105 / 210), and 300 / 280 is cut to
// 1.
TEST(ThresholdEstimation, DisplacementIsThePeakOfTheRunningSum) {
    struct Case {
        const char* name;
        std::deque<cv::Point2f> history;
        float ratio;
    } cases[] = {
        {"empty", {}, 0.f},
        {"half the width at the peak", {{70, 0}, {70, 0}, {-20, 0}}, 0.5f},
        {"back and forth", {{30, 0}, {-30, 0}, {30, 0}, {-30, 0}}, 30.f / 280},
        {"down by half the height", {{0, 50}, {0, 55}}, 0.5f},
        {"beyond the frame", {{300, 0}}, 1.f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ct::estimateDisplacementThreshold(c.history, FRAME), c.ratio) << c.name;
    }
}

// A single NaN in the running sum would make the rest of it NaN. With the two bad entries dropped,
// the others still give 140 / 280.
TEST(ThresholdEstimation, SkipsEntriesThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::deque<cv::Point2f> history{{70, 0}, {nan, 0}, {inf, 1}, {70, 0}};
    EXPECT_FLOAT_EQ(ct::estimateDisplacementThreshold(history, FRAME), 0.5f);
}

// A weight of 0 marks a prohibited bin. Bins 10 to 12 reach from the lower edge of bin 10 to the
// upper edge of bin 12, hence the factors 10 and 13, widened by 0.0001 at both ends.
TEST(AngleRangesFromBins, TurnsRunsOfZeroedBinsIntoRanges) {
    std::vector<float> weights(64, 1.f);
    for (const int bin : {0, 1, 10, 11, 12, 62, 63}) {
        weights[static_cast<std::size_t>(bin)] = 0.f;
    }
    const std::vector<AngleRange> ranges = ct::angleRangesFromBins(weights, BIN_WIDTH);
    ASSERT_EQ(ranges.size(), 3u);  // runs do not wrap around the half turn
    // The outer bins end at the half turn itself, so that the range can be set back.
    EXPECT_EQ(ranges[0].lo, -PI_F);
    EXPECT_FLOAT_EQ(ranges[0].hi, 2 * BIN_WIDTH - PI_F + 0.0001f);
    EXPECT_FLOAT_EQ(ranges[1].lo, 10 * BIN_WIDTH - PI_F - 0.0001f);
    EXPECT_FLOAT_EQ(ranges[1].hi, 13 * BIN_WIDTH - PI_F + 0.0001f);
    EXPECT_FLOAT_EQ(ranges[2].lo, 62 * BIN_WIDTH - PI_F - 0.0001f);
    EXPECT_EQ(ranges[2].hi, PI_F);
    EXPECT_TRUE(ct::angleRangesFromBins(std::vector<float>(64, 1.f), BIN_WIDTH).empty());
}

class ProhibitedRangeEstimation : public ::testing::Test {
  protected:
    // Gives the detector a 280 by 210 previous frame without a process() call; its pixels are left
    // unset.
    ProhibitedRangeEstimation() { detector.previousGray = cv::Mat(FRAME, CV_8UC1); }

    void record(cv::Point2f estimate, int frames) {
        for (int i = 0; i < frames; ++i) {
            detector.displacementHistory.push_back(estimate);
        }
    }

    // Whether the direction of `estimate` lies in one of the ranges.
    static bool covered(const std::vector<AngleRange>& ranges, cv::Point2f estimate) {
        // atan2 keeps the sign of a zero y: with x = -4 it returns pi for 0 and -pi for -0. The
        // comparison below includes both ends, so ranges that stop exactly there still match.
        const float theta = std::atan2(estimate.y, estimate.x);
        for (const AngleRange& r : ranges) {
            if (r.lo <= theta && theta <= r.hi) {
                return true;
            }
        }
        return false;
    }

    ct::CTDetector detector;
};

TEST_F(ProhibitedRangeEstimation, FindsNoneForAQuietHistory) {
    EXPECT_TRUE(detector.estimateProhibitedAngleRanges().empty());
    record({0, 0}, 100);
    record({2, 0}, 70);  // 140 pixels: exactly half the width, not beyond it
    EXPECT_TRUE(detector.estimateProhibitedAngleRanges().empty());
}

// The pan adds up to 200 pixels, beyond the 140 allowed, while the tilt reaches just 30 of 210.
// The pan's angle, atan2(1, 4) = 0.245, falls in bin 34, which spans about 0.196 to 0.295.
TEST_F(ProhibitedRangeEstimation, ZeroesTheDominantDirectionOnly) {
    record({4, 1}, 50);  // a pan to the right, slightly downwards
    record({0, 0}, 20);
    record({0, -1.5f}, 20);  // a small tilt up
    const std::vector<AngleRange> ranges = detector.estimateProhibitedAngleRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_TRUE(covered(ranges, {4, 1}));
    EXPECT_FALSE(covered(ranges, {0, -1.5f}));
    EXPECT_NEAR(ranges[0].hi - ranges[0].lo, BIN_WIDTH + 0.0002f, 1e-5);
    EXPECT_GE(ranges[0].lo, -PI_F);
    EXPECT_LE(ranges[0].hi, PI_F);
}

// The estimates split into 50 frames, or 200 pixels, on each side of the half turn. Either half
// alone exceeds 140 pixels, so both outer bins must be zeroed, and they come back as two ranges.
TEST_F(ProhibitedRangeEstimation, CoversThePanAcrossTheHalfTurn) {
    // A pan to the left scatters its estimates on both sides of +-pi, exactly -pi included.
    const float minusZero = std::copysign(0.f, -1.f);
    record({-4, 0.01f}, 30);
    record({-4, 0}, 20);
    record({-4, minusZero}, 10);
    record({-4, -0.01f}, 40);
    const std::vector<AngleRange> ranges = detector.estimateProhibitedAngleRanges();
    ASSERT_EQ(ranges.size(), 2u);
    for (const AngleRange& r : ranges) {
        EXPECT_GE(r.lo, -PI_F);
        EXPECT_LE(r.hi, PI_F);
    }
    EXPECT_TRUE(covered(ranges, {-4, 0.01f}));
    EXPECT_TRUE(covered(ranges, {-4, -0.01f}));
    EXPECT_TRUE(covered(ranges, {-4, 0}));
    EXPECT_TRUE(covered(ranges, {-4, minusZero}));
}

// The good entries add up to 200 pixels. Their angle 0 lies on the edge between bins 31 and 32,
// where the 0.0001 margin keeps it covered whichever bin takes it.
TEST_F(ProhibitedRangeEstimation, SkipsEntriesThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    record({nan, nan}, 5);
    record({4, 0}, 50);
    record({std::numeric_limits<float>::infinity(), 0}, 5);
    const std::vector<AngleRange> ranges = detector.estimateProhibitedAngleRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_TRUE(covered(ranges, {4, 0}));
}

TEST(EstimateParameterByName, EstimatesOnlyTheRatioThresholds) {
    ct::CTDetector detector;
    detector.occlusionHistory = repeated(0.6f, 30);
    detector.occlusionWithoutMotionHistory = repeated(0.5f, 30);
    detector.defocusHistory = repeated(0.5f, 30);
    // The histories hold exactly 30 frames; a count of 31 would make the occlusion runs too short
    // and give the result of an empty history.
    detector.occlusion_count_threshold = 30;
    float out = -1.f;
    ASSERT_EQ(detector.estimateParameterByName("occlusion_area_ratio_threshold", out), 0);
    EXPECT_NEAR(out, 0.6050004f, 2e-6);
    ASSERT_EQ(
        detector.estimateParameterByName("occlusion_area_ratio_without_motion_threshold", out), 0);
    EXPECT_NEAR(out, 0.505f, 2e-6);
    ASSERT_EQ(detector.estimateParameterByName("defocus_ratio_threshold", out), 0);
    EXPECT_NEAR(out, 0.495f, 2e-6);
    ASSERT_EQ(detector.estimateParameterByName("displacement_ratio_threshold", out), 0);
    EXPECT_EQ(out, 0.f);

    for (const char* key :
         {"occlusion_count_threshold", "downscale_width", "harris_sensitivity", "no such key"}) {
        // Set again for each key, so that the last check shows a refused call leaves the output
        // alone.
        out = -1.f;
        EXPECT_EQ(detector.estimateParameterByName(key, out), -5) << key;
        EXPECT_EQ(out, -1.f) << key;
    }
}

}  // namespace
