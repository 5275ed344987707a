#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ct_detector.hpp"
#include "ct_test_support.hpp"
#include "pan_stream.hpp"
#include "synthetic_scene.hpp"

namespace {

using ct::DirectionBin;
using ct::StationaryStats;
using ctd_test::expectAssertion;

constexpr int BINS = 96;
constexpr float THRESHOLD = 0.5f;

struct Histogram {
    explicit Histogram(const std::vector<cv::Point2f>& flows, int bins = BINS) {
        ct::buildDirectionHistogram(flows, bins, THRESHOLD, bins_, stationary);
    }
    std::vector<DirectionBin> bins_;
    StationaryStats stationary;
};

// A flow of length 2 pointing at the middle of a bin.
cv::Point2f towardsBinMiddle(int bin) {
    const float angle = -3.1415927f + (static_cast<float>(bin) + 0.5f) * (6.2831855f / BINS);
    return {2.f * std::cos(angle), 2.f * std::sin(angle)};
}

TEST(DirectionHistogram, PlacesAFlowByItsDirection) {
    const float minusZero = std::copysign(0.f, -1.f);
    struct Case {
        cv::Point2f flow;
        int bin;
        float fraction;
    } cases[] = {
        {{2.f, 0.f}, 48, 0.f},             // along +x: the middle of the histogram
        {{-2.f, 0.f}, 0, 0.f},             // +pi wraps onto the first bin
        {{-2.f, minusZero}, 0, 0.f},       // -pi
        {{0.5f, 0.f}, 48, 0.f},            // exactly at the threshold: moving
        {towardsBinMiddle(72), 72, 0.5f},  // downwards in the image
        {towardsBinMiddle(95), 95, 0.5f},
        {towardsBinMiddle(0), 0, 0.5f},
    };
    for (const Case& c : cases) {
        const Histogram h({c.flow});
        ASSERT_EQ(h.bins_.size(), static_cast<std::size_t>(BINS));
        const DirectionBin& bin = h.bins_[static_cast<std::size_t>(c.bin)];
        EXPECT_EQ(bin.count, 1) << c.flow;
        EXPECT_FLOAT_EQ(bin.total, std::hypot(c.flow.x, c.flow.y)) << c.flow;
        EXPECT_NEAR(bin.fraction, c.fraction, 1e-3) << c.flow;
        EXPECT_EQ(h.stationary.count, 0) << c.flow;
    }
}

TEST(DirectionHistogram, CountsSlowFlowsAsStationary) {
    const Histogram h({{0.49f, 0.f}, {0.f, 0.3f}, {0.f, 0.f}});
    EXPECT_EQ(h.stationary.count, 3);
    EXPECT_FLOAT_EQ(h.stationary.total, 0.79f);
    for (const DirectionBin& bin : h.bins_) {
        EXPECT_EQ(bin.count, 0);
        EXPECT_EQ(bin.fraction, 0.5f);
    }
}

TEST(DirectionHistogram, WeighsThePositionInsideABinByMagnitude) {
    const float width = 6.2831855f / BINS;
    // Two flows in bin 48, at a quarter and three quarters of it, the second one three
    // times as long.
    const float a = width * 0.25f;
    const float b = width * 0.75f;
    const Histogram h({{std::cos(a), std::sin(a)}, {3 * std::cos(b), 3 * std::sin(b)}});
    EXPECT_EQ(h.bins_[48].count, 2);
    EXPECT_NEAR(h.bins_[48].fraction, (0.25f * 1 + 0.75f * 3) / 4, 1e-3);
}

TEST(DirectionHistogram, SkipsFlowsThatAreNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Histogram h({{nan, 1.f}, {inf, 0.f}, {-inf, -inf}, {2.f, 0.f}});
    int count = 0;
    for (const DirectionBin& bin : h.bins_) {
        count += bin.count;
        EXPECT_TRUE(std::isfinite(bin.total) && std::isfinite(bin.fraction));
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(h.stationary.count, 0);
}

TEST(DirectionHistogram, StartsAfreshWhateverItHeld) {
    std::vector<DirectionBin> bins(5, DirectionBin{0.3f, 7, 9.f});
    StationaryStats stationary{4.f, 4};
    ct::buildDirectionHistogram({}, BINS, THRESHOLD, bins, stationary);
    ASSERT_EQ(bins.size(), static_cast<std::size_t>(BINS));
    EXPECT_EQ(bins[0].count, 0);
    EXPECT_EQ(bins[0].fraction, 0.5f);
    EXPECT_EQ(stationary.count, 0);
    EXPECT_EQ(stationary.total, 0.f);
}

TEST(DirectionConsistency, MeasuresHowWellTheFlowsAgree) {
    const std::vector<cv::Point2f> oneWay(10, cv::Point2f(1.f, 2.f));
    EXPECT_NEAR(ct::directionConsistency(Histogram(oneWay).bins_), 1.f, 1e-3);
    EXPECT_NEAR(ct::directionConsistency(Histogram({{3.f, 0.f}, {-3.f, 0.f}}).bins_), 0.f, 1e-3);
    EXPECT_NEAR(ct::directionConsistency(Histogram({{0.f, 1.f}, {0.f, -1.f}}).bins_), 0.f, 1e-3);
    EXPECT_EQ(ct::directionConsistency(Histogram({}).bins_), 0.f);
    expectAssertion([] { ct::directionConsistency({}); });
}

TEST(StationaryShare, IsTheShareOfStationaryFlows) {
    EXPECT_EQ(ct::stationaryShare(Histogram({}).bins_, {}), 1.f);
    const Histogram h({{0.1f, 0.f}, {2.f, 0.f}, {0.f, 2.f}, {0.f, -2.f}});
    EXPECT_EQ(ct::stationaryShare(h.bins_, h.stationary), 0.25f);
    EXPECT_EQ(ct::pointCount(h.bins_, h.stationary), 4);
}

TEST(CompactByStatus, KeepsTheTrackedPointsInOrder) {
    std::vector<cv::Point2f> kept{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    std::vector<cv::Point2f> tracked{{10, 0}, {11, 1}, {12, 2}, {13, 3}};
    ct::compactByStatus(kept, tracked, {0, 1, 0, 1});
    EXPECT_EQ(kept, (std::vector<cv::Point2f>{{1, 1}, {3, 3}}));
    EXPECT_EQ(tracked, (std::vector<cv::Point2f>{{11, 1}, {13, 3}}));
}

// One call of trackPoints with the default flow settings, into point sets of the kind that
// the base-frame matching uses.
struct Tracking {
    void run(const std::vector<const std::vector<cv::Mat>*>& sources,
             const std::vector<cv::Mat>& target,
             const std::vector<const std::vector<cv::Point2f>*>& points, int maxCorners = 100) {
        sets.reserveSets(sources.size());
        ct::trackPoints(sources.size(), sources.data(), target, BINS, THRESHOLD, points.data(),
                        sets.keptPointers.data(), sets.trackedPointers.data(),
                        sets.histogramPointers.data(), sets.stationaryPointers.data(), 3, 0.05f, 21,
                        15, maxCorners);
    }

    ct::MatchBuffers sets;
    std::vector<std::vector<cv::Point2f>>& kept = sets.keptPoints;
    std::vector<std::vector<cv::Point2f>>& tracked = sets.trackedPoints;
    std::vector<std::vector<DirectionBin>>& histograms = sets.histograms;
    std::vector<StationaryStats>& stationary = sets.stationary;
};

class TrackPoints : public ::testing::Test {
  protected:
    TrackPoints()
        : scene(),
          before(scene.frame(cv::Point(100, 100))),
          after(scene.frame(cv::Point(97, 100))),
          beforePyramid(ctd_test::pyramidOf(before)),
          afterPyramid(ctd_test::pyramidOf(after)),
          corners(ctd_test::cornersOf(before)) {}

    ctd_test::PanScene scene;
    cv::Mat before;
    cv::Mat after;
    std::vector<cv::Mat> beforePyramid;
    std::vector<cv::Mat> afterPyramid;
    std::vector<cv::Point2f> corners;
    const std::vector<cv::Mat> none;
};

TEST_F(TrackPoints, FollowsTheSceneIntoTheTarget) {
    // The view moved 3 pixels left, so the scene moves 3 pixels right in the image.
    ASSERT_GT(corners.size(), 50u);
    Tracking t;
    t.run({&beforePyramid, &beforePyramid}, afterPyramid, {&corners, &corners});
    for (std::size_t set = 0; set < 2; ++set) {
        ASSERT_EQ(t.kept[set].size(), t.tracked[set].size());
        EXPECT_GT(t.kept[set].size(), corners.size() * 8 / 10);
        const auto& bins = t.histograms[set];
        const auto peak = std::max_element(
            bins.begin(), bins.end(),
            [](const DirectionBin& a, const DirectionBin& b) { return a.total < b.total; });
        EXPECT_NEAR(peak - bins.begin(), 48, 1);
        EXPECT_NEAR(peak->total / static_cast<float>(peak->count), 3.f, 0.2f);
        EXPECT_GT(ct::directionConsistency(bins), 0.95f);
    }
}

TEST_F(TrackPoints, GivesAnEmptyResultWithoutAPyramidOrWhenNothingTracks) {
    const std::vector<cv::Point2f> lost(10, cv::Point2f(-500.f, -500.f));
    struct Case {
        const std::vector<cv::Mat>* source;
        const std::vector<cv::Point2f>* points;
    } cases[] = {{&none, &corners}, {&beforePyramid, &lost}};
    for (const Case& c : cases) {
        Tracking t;
        t.sets.reserveSets(1);
        t.kept[0] = corners;
        t.run({c.source}, afterPyramid, {c.points});
        EXPECT_TRUE(t.kept[0].empty());
        EXPECT_TRUE(t.tracked[0].empty());
        ASSERT_EQ(t.histograms[0].size(), static_cast<std::size_t>(BINS));
        EXPECT_EQ(t.histograms[0][7].fraction, 0.5f);
        EXPECT_EQ(ct::stationaryShare(t.histograms[0], t.stationary[0]), 1.f);
        EXPECT_EQ(ct::directionConsistency(t.histograms[0]), 0.f);
    }
}

TEST_F(TrackPoints, RefusesWhatTheDetectorNeverPasses) {
    Tracking t;
    expectAssertion([&] { t.run({}, afterPyramid, {}); });
    expectAssertion([&] { t.run({&beforePyramid}, none, {&corners}); });
    expectAssertion([&] { t.run({&none, &beforePyramid}, afterPyramid, {&corners, &corners}); });
    expectAssertion([&] { t.run({&beforePyramid}, afterPyramid, {&corners}, 10); });
}

TEST(FindCorners, GivesOpenCvsCornersInOpenCvsOrder) {
    // Scenes with many candidates, with ties of equal strength (a chequerboard repeats the same
    // response at every crossing), with none at all, and the limits at their ends.
    cv::Mat textured;
    cv::cvtColor(ctd_scene::makeTexture(cv::Size(280, 158), 3), textured, cv::COLOR_BGR2GRAY);
    cv::Mat equalized;
    cv::equalizeHist(textured, equalized);
    cv::Mat noise(37, 61, CV_8UC1);
    cv::RNG(4).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat chequers(90, 120, CV_8UC1);
    for (int y = 0; y < chequers.rows; ++y) {
        for (int x = 0; x < chequers.cols; ++x) {
            chequers.at<uchar>(y, x) = ((x / 6 + y / 6) % 2 != 0) ? 200 : 40;
        }
    }
    const cv::Mat flat(40, 40, CV_8UC1, cv::Scalar(90));
    struct Case {
        const char* what;
        cv::Mat image;
        int maxCorners;
        double quality;
        double minDistance;
        int blockSize;
        bool harris;
    };
    const Case cases[] = {
        {"equalized scene, the detector's settings", equalized, 100, 1e-7, 5.0, 3, true},
        {"scene, no limit on the count", textured, 0, 1e-7, 5.0, 3, true},
        {"scene, one corner", textured, 1, 1e-7, 5.0, 3, true},
        {"scene, fractional distance", textured, 300, 0.01, 10.6, 5, true},
        {"scene, distance below one", textured, 50, 1e-7, 0.5, 3, true},
        {"noise, eigenvalues", noise, 100, 0.001, 3.0, 3, false},
        {"chequers, ties", chequers, 100, 1e-7, 5.0, 3, true},
        {"chequers, ties without a distance", chequers, 40, 1e-7, 0.0, 3, true},
        {"flat, nothing", flat, 100, 1e-7, 5.0, 3, true},
    };
    ct::CornerBuffers buffers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<cv::Point2f> expected;
        cv::goodFeaturesToTrack(c.image, expected, c.maxCorners, c.quality, c.minDistance,
                                cv::noArray(), c.blockSize, c.harris, 0.04);
        std::vector<cv::Point2f> corners = {cv::Point2f(1.f, 2.f)};
        ct::findCorners(c.image, corners, c.maxCorners, c.quality, c.minDistance, c.blockSize,
                        c.harris, 0.04, buffers);
        EXPECT_EQ(corners, expected);
    }
    std::vector<cv::Point2f> corners;
    expectAssertion(
        [&] { ct::findCorners(textured, corners, 10, 0.0, 5.0, 3, true, 0.04, buffers); });
}

}  // namespace
