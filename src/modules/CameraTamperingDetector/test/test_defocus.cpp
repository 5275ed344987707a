/*
 * Drives the detector's defocus step and the block deviation helper with synthetic frames and
 * checks exact counts, ratios and states. Most tests go through process, which analyses the frame
 * handed in by the call before, so the verdict on a frame is read one call later. Others write the
 * detector's public histories and previous-frame images directly, to set up a median that would
 * otherwise take a hundred calls, and then run a single step. A count threshold of 1 makes one
 * defocused frame show in the returned state at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "ct_detector.hpp"
#include "scenes.hpp"

namespace {

using ct::CTDetector;
using namespace ct_test;

// With a threshold of 5, calls 1 to 4 return 0 and calls 5 and 6 report defocus. Call 7 brings the
// sharp frame but still judges a flat one, which is why its result is not checked.
TEST(Defocus, FlatFramesReachDefocusAtExactlyTheCountThreshold) {
    for (int threshold : {30, 5}) {
        SCOPED_TRACE(threshold);
        CTDetector detector;
        useWorkingSize(detector);
        ASSERT_EQ(detector.setParameterByName("defocus_count_threshold", threshold), ct::CODE_OK);
        const cv::Mat flat = flatScene(128);
        for (int call = 1; call < threshold; ++call) {
            ASSERT_EQ(detector.process(flat), 0) << "call " << call;
        }
        EXPECT_EQ(detector.process(flat), ct::STATE_DEFOCUS);
        EXPECT_EQ(detector.process(flat), ct::STATE_DEFOCUS);

        // One sharp frame ends the run; it takes a whole new run to report again.
        detector.process(texturedScene());
        // The sharp frame is analysed here, one call after it came in, so the state is 0 and the
        // counter is cleared. The flat frame passed now starts the new run at the next call.
        EXPECT_EQ(detector.process(flat), 0);
        EXPECT_EQ(detector.defocusCounter, 0);
        for (int call = 1; call < threshold; ++call) {
            ASSERT_EQ(detector.process(flat), 0) << "call " << call << " of the new run";
        }
        EXPECT_EQ(detector.process(flat), ct::STATE_DEFOCUS);
    }
}

TEST(Defocus, LostEdgesCountOnlyOnceTheEdgeHistoryHasItsInitialLength) {
    // A ramp frame passes the deviation tests and has no edges: only the edge test can
    // catch it, and that test needs 101 recorded counts. Frame j is analysed at call j + 1,
    // when the history holds j counts (frame 1 twice).
    for (int rampFrame : {100, 101}) {
        // Ramp frame 100 is judged against 100 counts, one too few, and ramp frame 101 against
        // 101, the first time the edge test is on.
        SCOPED_TRACE(rampFrame);
        CTDetector detector;
        useWorkingSize(detector);
        ASSERT_EQ(detector.setParameterByName("defocus_count_threshold", 1), ct::CODE_OK);
        const cv::Mat sharp = texturedScene();
        const cv::Mat ramp = rampScene();
        for (int frame = 1; frame < rampFrame; ++frame) {
            ASSERT_EQ(detector.process(sharp), 0) << "frame " << frame;
        }
        detector.process(ramp);
        // While the edge test is off the recorded ratio is the whole pixel count, far above any
        // threshold. The ramp itself has not been analysed yet at this point.
        for (float ratio : detector.defocusHistory) {
            ASSERT_EQ(ratio, static_cast<float>(AREA)) << "the edge test was on too early";
        }
        const int expected = rampFrame >= 101 ? ct::STATE_DEFOCUS : 0;
        // A further frame is needed to get the verdict on the ramp. Each call adds one edge count,
        // so the history ends at rampFrame + 1 entries.
        EXPECT_EQ(detector.process(sharp), expected);
        EXPECT_EQ(detector.edgesHistory.size(), static_cast<std::size_t>(rampFrame + 1));
        if (rampFrame >= 101) {
            EXPECT_LT(detector.defocusHistory.back(), 0.85f);
        }
    }
}

TEST(Defocus, EdgeRatioIsTakenAgainstTheUpperMedianAndComparedStrictly) {
    // The sharp frame's own edge count, measured once.
    CTDetector probe;
    useWorkingSize(probe);
    probe.process(texturedScene());
    const int edges = cv::countNonZero(probe.previousEdges);
    // The medians built below are multiples of this count and must lie above 1% of the area, or
    // the edge test would be off in the cases meant to exercise it.
    ASSERT_GT(edges, AREA / 100);

    struct Case {
        const char* what;
        std::vector<int> history;
        float threshold;
        float ratio;
        bool defocused;
    };
    // Of 102 sorted entries the upper middle is index 51, the first 2 * edges, giving the ratio
    // 0.5. The lower middle would give 1.0, and the mean of the two about 0.67.
    std::vector<int> halves(51, edges);
    halves.insert(halves.end(), 51, 2 * edges);
    const std::vector<Case> cases = {
        {"ratio equal to the threshold", std::vector<int>(101, 2 * edges), 0.5f, 0.5f, false},
        {"ratio just below the threshold", std::vector<int>(101, 2 * edges),
         std::nextafter(0.5f, 1.f), 0.5f, true},
        {"even history takes the upper middle", halves, 0.75f, 0.5f, true},
        {"median at 1% of the area turns the test off", std::vector<int>(101, AREA / 100), 1.f,
         static_cast<float>(AREA), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTDetector detector;
        useWorkingSize(detector);
        ASSERT_EQ(detector.setParameterByName("defocus_count_threshold", 1), ct::CODE_OK);
        ASSERT_EQ(detector.setParameterByName("defocus_ratio_threshold", c.threshold), ct::CODE_OK);
        detector.process(texturedScene());
        // Both calls so far analysed frame 1; replace what they recorded.
        detector.edgesHistory.assign(c.history.begin(), c.history.end());
        // The second call analyses frame 1 again, now against the replaced history. Its own count
        // is added only after the median is taken, so the ratio is exactly edges divided by the
        // case's median.
        const int state = detector.process(texturedScene());
        EXPECT_EQ(detector.defocusHistory.back(), c.ratio);
        EXPECT_EQ(state, c.defocused ? ct::STATE_DEFOCUS : 0);
    }
}

TEST(Defocus, EdgeHistoryKeepsItsMostRecentCounts) {
    CTDetector detector;
    useWorkingSize(detector);
    detector.edges_history_size = 5;
    for (int i = 0; i < 4; ++i) {
        detector.process(flatScene());
    }
    detector.process(texturedScene());
    // The second sharp frame only pushes the first through the analysis. Six counts are made, five
    // zeros and one positive, and the limit of 5 drops the oldest zero.
    detector.process(texturedScene());
    ASSERT_EQ(detector.edgesHistory.size(), 5u);
    EXPECT_EQ(detector.edgesHistory.front(), 0);
    EXPECT_GT(detector.edgesHistory.back(), 0);
}

// Block sides are rounded up: 34 / 5 = 6.8 gives 7 and 22 / 5 = 4.4 gives 5. The starts are
// multiples of 3.5 and 2.5, also rounded up, so the last column at 32 is clipped to 2 pixels and
// the last row at 20 to 2.
TEST(BlockStdDev, BlocksOverlapByHalfABlockAndClipAtTheBorder) {
    // 34 x 22 in 5 blocks per axis: 7 x 5 blocks starting at these columns and rows.
    const std::vector<int> xs = {0, 4, 7, 11, 14, 18, 21, 25, 28, 32};
    const std::vector<int> ys = {0, 3, 5, 8, 10, 13, 15, 18, 20};
    cv::Mat image(22, 34, CV_8UC1);
    cv::RNG rng(3);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);

    float sum = 0.f;
    for (int x : xs) {
        for (int y : ys) {
            cv::Scalar mean;
            cv::Scalar deviation;
            cv::meanStdDev(image(cv::Rect(x, y, std::min(7, 34 - x), std::min(5, 22 - y))), mean,
                           deviation);
            sum += static_cast<float>(deviation[0]);
        }
    }
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(image, mean, deviation);

    // A deviation cannot be negative, so -1 shows whether the call has written its outputs.
    float global = -1.f;
    float local = -1.f;
    ct::blockStdDev(image, 5, &global, &local);
    EXPECT_EQ(global, static_cast<float>(deviation[0]));
    // The local value is the plain mean over 10 columns times 9 rows; clipped blocks weigh as much
    // as whole ones.
    EXPECT_FLOAT_EQ(local, sum / 90.f);

    // The global deviation is optional.
    float localOnly = -1.f;
    ct::blockStdDev(image, 5, nullptr, &localOnly);
    EXPECT_EQ(localOnly, local);
}

TEST(BlockStdDev, RefusesAnEmptyImageNoBlocksOrNoOutput) {
    const cv::Mat image(4, 4, CV_8UC1, cv::Scalar(1));
    float out = 0.f;
    struct Case {
        cv::Mat image;
        int blocks;
        float* local;
    };
    // The global output is null in all four cases, which is allowed, so each refusal comes from
    // the one argument that is wrong.
    for (const Case& c : {Case{cv::Mat(), 5, &out}, Case{image, 0, &out}, Case{image, -1, &out},
                          Case{image, 5, nullptr}}) {
        try {
            ct::blockStdDev(c.image, c.blocks, nullptr, c.local);
            ADD_FAILURE() << "accepted " << c.blocks << " blocks";
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            EXPECT_EQ(e.err, "");
        }
    }
}

TEST(Defocus, EdgeMedianFollowsAWrappingHistoryWithRepeatsAndOutsideChanges) {
    // Frames of chosen edge counts straight into the step, each ratio checked against the
    // median found the plain way in the history as it stood before the frame.
    CTDetector detector;
    detector.edges_history_size = 7;
    detector.frames_to_initialize_defocus_detector = 3;
    // The frame has 2400 pixels, so a limit of 1% would be 24 and would switch the test off for a
    // median of 20. Zero keeps the small counts below usable.
    detector.min_background_edges_ratio_to_detect = 0.f;
    cv::Mat gray(40, 60, CV_8UC1);
    cv::randu(gray, 0, 256);
    detector.previousGray = gray;
    const int counts[] = {50, 20, 20, 90, 20, 70, 70, 10, 90, 30, 20, 60, 60, 10, 80, 40, 20, 90};
    for (std::size_t i = 0; i < sizeof counts / sizeof counts[0]; ++i) {
        SCOPED_TRACE(i);
        if (i == 12) {
            // Replaced from outside, as these tests do: the step must notice.
            detector.edgesHistory.assign({5, 7, 9});
        }
        // Copied before the step, because the step appends its own count and nth_element reorders
        // what it works on.
        std::vector<int> earlier(detector.edgesHistory.begin(), detector.edgesHistory.end());
        detector.previousEdges = cv::Mat::zeros(gray.size(), CV_8UC1);
        // The reshaped row shares its pixels with previousEdges, so this sets exactly counts[i]
        // edge pixels in the image itself.
        detector.previousEdges.reshape(1, 1).colRange(0, counts[i]).setTo(255);
        detector.detectDefocus();
        if (earlier.size() < 3) {
            EXPECT_EQ(detector.defocusHistory.back(), static_cast<float>(gray.total()));
            continue;
        }
        // At i = 3 the earlier counts are 50, 20, 20, the middle is 20 and the ratio 90 / 20 =
        // 4.5. At i = 4 there are four counts, index 2 of the sorted 20, 20, 50, 90 is 50, and the
        // ratio is 20 / 50 = 0.4.
        const auto middle = earlier.begin() + static_cast<std::ptrdiff_t>(earlier.size() / 2);
        std::nth_element(earlier.begin(), middle, earlier.end());
        EXPECT_EQ(detector.defocusHistory.back(),
                  static_cast<float>(counts[i]) / static_cast<float>(*middle));
    }
}

}  // namespace
