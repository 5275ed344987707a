/*
 * Checks how a camera displacement is derived, from single formulas up to whole streams. The
 * EstimateDisplacement tests sort hand-made flows into a direction histogram and ask the detector
 * for an estimate, which points against the flow of the scene. The Pan tests play scripted camera
 * paths through process and read the displacement bit, the ratio and the stored displacement. One
 * detector serves all cases of a test, so the stream tests call reset between paths; prohibited
 * ranges survive that call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "ct_detector.hpp"
#include "ct_test_support.hpp"
#include "pan_stream.hpp"

namespace {

using ct::DirectionBin;
using ct::StationaryStats;
using ctd_test::expectAssertion;
using ctd_test::Path;
using ctd_test::VIEW;

constexpr float PI_F = 3.1415927f;

// The ratio is one minus the overlap of the old and the new view, with each axis limited to a full
// loss. For (140, 105) on a 280 x 210 view the overlap is 0.5 * 0.5 = 0.25, so the ratio is 0.75.
TEST(ComputeDisplacementRatio, IsTheShareOfTheViewLost) {
    struct Case {
        cv::Point2f displacement;
        float ratio;
    } cases[] = {
        {{0, 0}, 0.f},   {{140, 0}, 0.5f}, {{-140, 0}, 0.5f}, {{0, 105}, 0.5f},
        {{280, 0}, 1.f}, {{600, 0}, 1.f},  {{0, -300}, 1.f},  {{140, 105}, 0.75f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ct::computeDisplacementRatio(c.displacement, VIEW), c.ratio)
            << c.displacement;
    }
    expectAssertion([] { ct::computeDisplacementRatio({1, 1}, cv::Size(0, 210)); });
}

class EstimateDisplacement : public ::testing::Test {
  protected:
    // Uses the detector's own bin count and magnitude threshold, so the histogram matches what
    // estimateDisplacement is given during a stream.
    bool estimate(const std::vector<cv::Point2f>& flows) {
        std::vector<DirectionBin> bins;
        StationaryStats stationary;
        ct::buildDirectionHistogram(flows, detector.hist_bins_count,
                                    detector.optflow_low_magnitude_threshold, bins, stationary);
        // A value no test expects, so that a result of (0, 0) proves it was written even when the
        // estimate returns false.
        out = cv::Point2f(99, 99);
        return detector.estimateDisplacement(bins, stationary, &out);
    }

    static std::vector<cv::Point2f> flows(cv::Point2f flow, int count) {
        return std::vector<cv::Point2f>(static_cast<std::size_t>(count), flow);
    }

    static std::vector<cv::Point2f> flows(cv::Point2f a, int countA, cv::Point2f b, int countB) {
        std::vector<cv::Point2f> both = flows(a, countA);
        both.insert(both.end(), static_cast<std::size_t>(countB), b);
        return both;
    }

    ct::CTDetector detector;
    cv::Point2f out;
};

// If the scene moves right by 3, the camera has turned left by 3, hence the flipped sign.
TEST_F(EstimateDisplacement, PointsAgainstTheMotionOfTheScene) {
    ASSERT_TRUE(estimate(flows({3, 0}, 21)));
    EXPECT_NEAR(out.x, -3.f, 1e-4);
    EXPECT_NEAR(out.y, 0.f, 1e-4);
    ASSERT_TRUE(estimate(flows({0, -2}, 30)));
    EXPECT_NEAR(out.x, 0.f, 1e-4);
    EXPECT_NEAR(out.y, 2.f, 1e-4);
}

TEST_F(EstimateDisplacement, ScalesTheDirectionByTheTotalBeforeDividingByTheCount) {
    // Diagonal flows, where the two orders of the scaling round apart in the last bit.
    struct Case {
        cv::Point2f flow;
        cv::Point2f estimate;
    } cases[] = {
        {{3, 3}, {-2.9999988f, -3.0000005f}},
        {{-2, 1}, {2.0000007f, -0.99999934f}},
        {{2, -1}, {-2.0000005f, 1.f}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(estimate(flows(c.flow, 21))) << c.flow;
        // The comparison is exact on purpose: a tolerance would hide the last-bit difference
        // between the two orders of scaling.
        EXPECT_EQ(out, c.estimate) << c.flow;
    }
}

// 21 points are enough where 20 are not, for moving and for still points alike. Ten still points
// out of 30 count as a standstill, five out of 30 do not.
TEST_F(EstimateDisplacement, FindsAStandstillOrNothing) {
    struct Case {
        const char* name;
        std::vector<cv::Point2f> flows;
        bool found;
    } cases[] = {
        {"still", flows({0.1f, 0}, 21), true},
        {"mostly still", flows({0, 0}, 10, {3, 0}, 20), true},
        {"too few points", flows({3, 0}, 20), false},
        {"too few still points", flows({0, 0}, 20), false},
        {"no agreement", flows({3, 0}, 15, {0, 3}, 15), false},
        {"some still, some moving", flows({0, 0}, 5, {3, 0}, 25), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(estimate(c.flows), c.found) << c.name;
        // The output is zero for a standstill and for no finding alike, so only the return value
        // tells them apart.
        EXPECT_EQ(out, cv::Point2f(0, 0)) << c.name;
    }
    std::vector<DirectionBin> bins;
    EXPECT_FALSE(detector.estimateDisplacement(bins, {}, &out));
    expectAssertion([&] { detector.estimateDisplacement(bins, {}, nullptr); });
}

TEST_F(EstimateDisplacement, IgnoresProhibitedDirectionsUpToTheirBounds) {
    ASSERT_TRUE(estimate(flows({0, -2}, 30)));
    // The angle is measured rather than written as half of pi, because the next range must begin
    // at exactly this float to test that its bound is inclusive.
    const float theta = std::atan2(out.y, out.x);
    detector.addProhibitedRange({-1.f, -0.5f});
    ASSERT_TRUE(estimate(flows({0, -2}, 30)));
    EXPECT_NE(out, cv::Point2f(0, 0));
    detector.addProhibitedRange({theta, 2.f});
    // A prohibited direction still counts as found, but with no movement: the call returns true
    // and the output is zero.
    EXPECT_TRUE(estimate(flows({0, -2}, 30)));
    EXPECT_EQ(out, cv::Point2f(0, 0));
    // The opposite flow gives an angle near -1.57, outside both ranges, so it is still measured.
    ASSERT_TRUE(estimate(flows({0, 2}, 30)));
    EXPECT_NE(out, cv::Point2f(0, 0));
}

// The detector's own estimate of where the camera has turned, after a scripted path.
class Pan : public ::testing::Test {
  protected:
    std::vector<int> play(const Path& path) { return scene.play(detector, path); }

    // Index of the first call that reported Displacement, or -1.
    static int firstDisplacement(const std::vector<int>& states) {
        // The state is a set of bits and other findings may be present in the same call, so the
        // displacement bit is masked out instead of comparing the whole value.
        for (std::size_t i = 0; i < states.size(); ++i) {
            if ((states[i] & ct::STATE_DISPLACEMENT) != 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    static bool anyDisplacement(const std::vector<int>& states) {
        return firstDisplacement(states) >= 0;
    }

    ctd_test::PanScene scene;
    ct::CTDetector detector;
};

// Fifty steps of 4 move the view by 200 pixels, past half of the 280 wide or 210 high view. Half
// is lost after 140 / 4 = 35 steps sideways or 105 / 4 = 26 downwards, so the first report is due
// from call index 55 or 46, with 8 calls of leeway.
TEST_F(Pan, GivesTheDirectionOfTheCameraAndHoldsIt) {
    constexpr int SETTLE = 20;
    constexpr int STEP = 4;
    struct Case {
        const char* name;
        cv::Point step;
        float direction;
        int half;  // pixels of movement beyond which half the view is lost
    } cases[] = {
        {"right", {STEP, 0}, 0.f, VIEW.width / 2},
        {"down", {0, STEP}, PI_F / 2, VIEW.height / 2},
        {"left", {-STEP, 0}, PI_F, VIEW.width / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detector.reset();
        const int panFrames = 50;
        const std::vector<int> states =
            play(scene.path().hold(SETTLE).move(c.step, panFrames).hold(40));
        const cv::Point2f d = detector.currentDisplacement;
        // A leftward pan may come out as 3.14 or -3.14. The remainder by a full turn brings a
        // difference of about 6.28 back to nearly 0.
        const float direction = std::atan2(d.y, d.x);
        // Left is +pi or -pi alike.
        EXPECT_NEAR(std::fabs(std::remainder(direction - c.direction, 2 * PI_F)), 0.f, 0.05f);
        EXPECT_NEAR(std::hypot(d.x, d.y), STEP * panFrames, 8.f);

        // Call k reports frame k - 1; frame SETTLE + n has moved by n steps.
        const int first = firstDisplacement(states);
        const int framesPastHalf = c.half / STEP;
        EXPECT_GE(first, SETTLE + framesPastHalf);
        EXPECT_LE(first, SETTLE + framesPastHalf + 8);
        // If nothing was reported, first is -1. Starting at 0 then makes the loop fail, where
        // casting -1 to an unsigned index would skip it silently.
        for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < states.size(); ++i) {
            ASSERT_NE(states[i] & ct::STATE_DISPLACEMENT, 0) << "call " << i;
        }
    }
}

// The small shift ends at 80 of 280 pixels, a ratio of 0.29. Each swing goes 60 pixels out and
// back, so errors that add up over four swings would show in the final ratio.
TEST_F(Pan, SmallOrReturningMovesAreNoDisplacement) {
    struct Case {
        const char* name;
        Path path;
    } cases[] = {
        {"a small shift", scene.path().hold(10).move({2, 0}, 40).hold(30)},
        {"oscillation",
         [&] {
             Path p = scene.path().hold(10);
             for (int swing = 0; swing < 4; ++swing) {
                 p.move({5, 0}, 12).move({-5, 0}, 12);
             }
             return p;
         }()},
    };
    for (const Case& c : cases) {
        detector.reset();
        EXPECT_FALSE(anyDisplacement(play(c.path))) << c.name;
        EXPECT_LT(detector.displacementRatio, 0.3f) << c.name;
    }
}

TEST_F(Pan, ASmallMovingObjectIsNoDisplacement) {
    const cv::Mat background = scene.frame(scene.path().position);
    std::vector<int> states;
    for (int i = 0; i < 90; ++i) {
        // A copy for each frame, or the object would leave a trail on the shared background.
        cv::Mat frame = background.clone();
        // The object runs from column 10 to 277 and is partly outside the view at the end, where
        // drawing is clipped.
        const cv::Rect object(10 + 3 * i, 80, 30, 30);
        cv::rectangle(frame, object, cv::Scalar(20, 220, 40), cv::FILLED);
        cv::rectangle(frame, object + cv::Point(8, 8) - cv::Size(16, 16), cv::Scalar(200, 0, 0),
                      cv::FILLED);
        states.push_back(detector.process(frame));
    }
    EXPECT_FALSE(anyDisplacement(states));
    // Exactly zero is expected: the background corners outnumber those of the object, so no step
    // adds even a small movement.
    EXPECT_EQ(detector.displacementRatio, 0.f);
}

// Four squares have sixteen corners in all, fewer than the 21 points an estimate needs, so a
// steady pan goes unmeasured.
TEST_F(Pan, AViewWithTooFewCornersNeverMeasuresAMove) {
    cv::Mat sparse(VIEW + cv::Size(400, 0), CV_8UC3, cv::Scalar::all(128));
    for (int i = 0; i < 4; ++i) {
        cv::rectangle(sparse, cv::Rect(40 + 150 * i, 80, 40, 40), cv::Scalar::all(30), cv::FILLED);
    }
    std::vector<int> states;
    for (int i = 0; i < 90; ++i) {
        // Each frame is a window into the wide picture, 4 pixels further right each time. The last
        // one ends at column 356 + 280 = 636 of 680.
        states.push_back(detector.process(sparse(cv::Rect(cv::Point(4 * i, 0), VIEW))));
    }
    EXPECT_FALSE(anyDisplacement(states));
    EXPECT_EQ(detector.accumulatedDisplacement, cv::Point2f(0, 0));
}

TEST_F(Pan, AProhibitedRangeSuppressesTheMatchingPanOnly) {
    detector.addProhibitedRange({-0.3f, 0.3f});
    const Path right = scene.path().hold(10).move({4, 0}, 50).hold(10);
    EXPECT_FALSE(anyDisplacement(play(right)));
    EXPECT_EQ(detector.currentDisplacement, cv::Point2f(0, 0));
    // Clears the first pan but keeps the range, so the second pan shows that the range does not
    // affect other directions.
    detector.reset();
    const Path left = scene.path().hold(10).move({-4, 0}, 50).hold(10);
    EXPECT_TRUE(anyDisplacement(play(left)));
}

}  // namespace
