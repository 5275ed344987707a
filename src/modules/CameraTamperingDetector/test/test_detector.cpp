/*
 * Checks what surrounds the single analyses: the one-call delay, the working size, refused frames,
 * restarts, counters and bounded histories. Many tests run two detectors over the same frames, one
 * of them disturbed, and demand equal return values at each call and equal inner state at the end
 * through expectSameAnalysis. By that measure a refused frame must leave no trace, and a reset or
 * a new working size must be indistinguishable from a new detector. mixedStream supplies frames
 * that bring the different analyses into play.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ct_detector.hpp"
#include "opencv_threads.hpp"
#include "scenes.hpp"

namespace {

using ct::CTDetector;
using namespace ct_test;

// Turns a refusal into a comparable number: the code of the OpenCV exception, or 0 if the frame
// was accepted. The returned state is dropped, and exceptions of other types pass through to the
// test.
int codeOf(CTDetector& detector, const cv::Mat& frame) {
    try {
        detector.process(frame);
    } catch (const cv::Exception& e) {
        return e.code;
    }
    return 0;
}

// Compares the state that later verdicts depend on, so a difference that has not yet changed a
// return value still shows. The sizes are asserted first because cv::norm throws on images of
// different size. A failed assertion leaves only this helper; the calling test goes on.
void expectSameAnalysis(const CTDetector& a, const CTDetector& b) {
    EXPECT_EQ(a.frameCounter, b.frameCounter);
    EXPECT_EQ(a.tamperingState, b.tamperingState);
    EXPECT_EQ(a.edgesHistory, b.edgesHistory);
    EXPECT_EQ(a.defocusHistory, b.defocusHistory);
    EXPECT_EQ(a.occlusionHistory, b.occlusionHistory);
    EXPECT_EQ(a.occlusionWithoutMotionHistory, b.occlusionWithoutMotionHistory);
    EXPECT_EQ(a.defocusCounter, b.defocusCounter);
    EXPECT_EQ(a.occlusionCounter, b.occlusionCounter);
    EXPECT_EQ(a.occlusionWithoutMotionCounter, b.occlusionWithoutMotionCounter);
    EXPECT_EQ(a.previousCorners, b.previousCorners);
    ASSERT_EQ(a.previousGray.size(), b.previousGray.size());
    // An infinity norm of 0 means that no pixel differs.
    EXPECT_EQ(cv::norm(a.previousGray, b.previousGray, cv::NORM_INF), 0);
    ASSERT_EQ(a.currentGray.size(), b.currentGray.size());
    EXPECT_EQ(cv::norm(a.currentGray, b.currentGray, cv::NORM_INF), 0);
}

// --- the core: delay, working size, bad frames, restarts ---------------------------------

TEST(CTDetector, EachCallReportsTheFrameBeforeAndTheFirstFrameCountsTwice) {
    CTDetector detector;
    useWorkingSize(detector);
    // With a threshold of 1 each flat frame is reported by the very call that analyses it, so the
    // expected list mirrors the frame order directly.
    ASSERT_EQ(detector.setParameterByName("defocus_count_threshold", 1), ct::CODE_OK);
    const cv::Mat flat = flatScene();
    const cv::Mat sharp = texturedScene();

    // Frames: flat, sharp, sharp, flat, sharp; call k reports frame k - 1, calls 1 and 2
    // both report frame 1.
    const std::vector<cv::Mat> frames = {flat, sharp, sharp, flat, sharp, sharp};
    const std::vector<int> expected = {
        ct::STATE_DEFOCUS, ct::STATE_DEFOCUS, 0, 0, ct::STATE_DEFOCUS, 0};
    // Calls 1 and 2 judge the flat frame 1, calls 3 and 4 the sharp frames 2 and 3, call 5 the
    // flat frame 4 and call 6 the sharp frame 5. The sixth frame is only there to bring out the
    // verdict on the fifth.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(detector.process(frames[i]), expected[i]) << "call " << i + 1;
        if (i == 1) {
            EXPECT_EQ(detector.defocusCounter, 2) << "frame 1 is analysed by calls 1 and 2";
            ASSERT_EQ(detector.edgesHistory.size(), 2u);
            EXPECT_EQ(detector.edgesHistory[0], detector.edgesHistory[1]);
        }
    }
    // Counter and history go by calls, so the repeated analysis of frame 1 is included in both.
    EXPECT_EQ(detector.frameCounter, 6);
    EXPECT_EQ(detector.defocusHistory.size(), 6u);
}

// The width is used as set; the height is scaled, rounded, and an odd result raised by one. For
// 704 x 576 at width 280 that is 280 * 576 / 704 = 229.09, then 229, then 230.
TEST(CTDetector, WorkingSizeKeepsTheAspectWithAnEvenHeightOfAtLeastTwo) {
    struct Case {
        cv::Size frame;
        int width;
        cv::Size working;
    };
    const std::vector<Case> cases = {
        {{1920, 1080}, 280, {280, 158}},  // 157.5 rounds to even 158
        {{1280, 720}, 280, {280, 158}},  {{640, 480}, 280, {280, 210}},
        {{704, 576}, 280, {280, 230}},    // 229 is odd
        {{1080, 1920}, 280, {280, 498}},  // portrait
        {{4096, 4096}, 280, {280, 280}},  // square
        {{200, 1}, 64, {64, 2}},          // would round to no rows
        {{48, 64}, 32, {32, 44}},         // 42.67 rounds to 43, odd
    };
    for (const Case& c : cases) {
        CTDetector detector;
        ASSERT_EQ(detector.setParameterByName("downscale_width", c.width), ct::CODE_OK);
        // One call is enough: the first frame also stands in as the previous one, so the previous
        // images are already filled at the working size.
        detector.process(cv::Mat(c.frame, CV_8UC3, cv::Scalar(10, 20, 30)));
        EXPECT_EQ(detector.previousColor.size(), c.working) << c.frame;
        EXPECT_EQ(detector.previousEdges.size(), c.working) << c.frame;
    }
}

// Frames 0 to 9 and 15 to 54 show the plain scene, 10 to 14 are flat and 55 to 69 carry the patch.
// Tests that interfere at a fixed index rely on this layout. The plain entries are cv::Mat headers
// over one shared pixel buffer, so writing into one would change them all.
std::vector<cv::Mat> mixedStream() {
    // Sharp scene, a flat stretch (defocus), then a patch (occlusion) past the long-term
    // start, so that every detector records something.
    const cv::Mat scene = texturedScene();
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 70; ++i) {
        if (i >= 10 && i < 15) {
            frames.push_back(flatScene(40));
        } else if (i >= 55) {
            frames.push_back(withPatches(scene, {cv::Rect(0, 0, 60, 50)}));
        } else {
            frames.push_back(scene);
        }
    }
    return frames;
}

TEST(CTDetector, BadFramesAreRefusedAndTheStreamGoesOnAsIfTheyHadNotCome) {
    const int dims3[] = {4, 4, 4};
    // Each entry breaks one requirement: no data, one channel, two channels, 16-bit depth, float
    // depth, and three dimensions instead of two.
    const std::vector<cv::Mat> bad = {
        cv::Mat(),
        cv::Mat(SIZE, CV_8UC1, cv::Scalar(5)),
        cv::Mat(SIZE, CV_8UC2, cv::Scalar::all(5)),
        cv::Mat(SIZE, CV_16UC3, cv::Scalar::all(5)),
        cv::Mat(SIZE, CV_32FC3, cv::Scalar::all(5)),
        cv::Mat(3, dims3, CV_8UC3, cv::Scalar::all(5)),
    };
    const std::vector<cv::Mat> frames = mixedStream();

    CTDetector reference;
    useWorkingSize(reference);
    std::vector<int> expected;
    for (const cv::Mat& frame : frames) {
        expected.push_back(reference.process(frame));
    }
    // Without occlusion ratios on record the stream would not have reached that analysis, and the
    // comparison below would prove less than it claims.
    ASSERT_NE(reference.occlusionHistory.size(), 0u);

    for (std::size_t b = 0; b < bad.size(); ++b) {
        // The bad frame comes before any good one, straight after the first, inside the flat
        // stretch with a defocus run under way, and inside the patched stretch.
        for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{12}, std::size_t{60}}) {
            SCOPED_TRACE(testing::Message() << "bad frame " << b << " before frame " << at);
            CTDetector detector;
            useWorkingSize(detector);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                if (i == at) {
                    // The refusal has to happen before any counter, history or previous image
                    // changes. Otherwise the good frame that follows would be judged one step late
                    // or against the wrong predecessor.
                    EXPECT_EQ(codeOf(detector, bad[b]), cv::Error::StsAssert);
                }
                ASSERT_EQ(detector.process(frames[i]), expected[i]) << "frame " << i;
            }
            expectSameAnalysis(detector, reference);
        }
    }
}

// With OpenCV threads to spare the steps of a frame run on its workers; a step that fails
// there must reach the caller as the same exception it raises on the caller's thread.
TEST(CTDetector, AFailingStepReachesTheCallerUnchangedAtAnyThreadCount) {
    const ctd_test::OpenCvThreadsRestored restored;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " OpenCV threads");
        // The thread count is a process-wide OpenCV setting, not one of the detector, so it would
        // otherwise carry over into later tests.
        cv::setNumThreads(threads);
        CTDetector detector;
        useWorkingSize(detector);
        const cv::Mat scene = texturedScene();
        detector.process(scene);
        detector.process(scene);
        // The refusal needs at least two corners on record; with one or none a limit of 1 would
        // not be exceeded and the last call would simply succeed.
        ASSERT_GT(detector.olderCorners.size(), 1u);
        // Below the corners already found: the tracking step refuses them.
        detector.max_corners = 1;
        EXPECT_EQ(codeOf(detector, scene), cv::Error::StsAssert);
    }
}

TEST(CTDetector, OddWorkingWidthIsRefusedWithoutTouchingTheStream) {
    const std::vector<cv::Mat> frames = mixedStream();
    CTDetector reference;
    CTDetector detector;
    useWorkingSize(reference);
    useWorkingSize(detector);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i == 30) {
            // The setter takes the odd width; only process refuses it, when a frame has to be
            // scaled.
            ASSERT_EQ(detector.setParameterByName("downscale_width", 81), ct::CODE_OK);
            EXPECT_EQ(codeOf(detector, frames[i]), cv::Error::StsAssert);
            // The old width must be back before the next good frame. As the working size is then
            // the same as before the refusal, no new stream starts and frame 30 continues the old
            // one.
            useWorkingSize(detector);
        }
        ASSERT_EQ(detector.process(frames[i]), reference.process(frames[i])) << i;
    }
    expectSameAnalysis(detector, reference);
}

// Both detectors see the same pictures, one with an added alpha channel. Equal results and three
// stored planes show that the fourth channel is dropped before the analysis.
TEST(CTDetector, FourChannelFramesAreAnalysedAsTheirFirstThree) {
    CTDetector bgr;
    CTDetector bgra;
    useWorkingSize(bgr);
    useWorkingSize(bgra);
    for (const cv::Mat& frame : mixedStream()) {
        cv::Mat withAlpha;
        cv::cvtColor(frame, withAlpha, cv::COLOR_BGR2BGRA);
        ASSERT_EQ(bgra.process(withAlpha), bgr.process(frame));
    }
    expectSameAnalysis(bgra, bgr);
    EXPECT_EQ(bgra.previousPlanes.size(), 3u);
}

TEST(CTDetector, ResetStartsANewStreamAsANewDetectorWould) {
    const std::vector<cv::Mat> frames = mixedStream();
    CTDetector fresh;
    useWorkingSize(fresh);
    CTDetector reused;
    useWorkingSize(reused);
    // Only the reused detector gets a range, to tell configuration, which reset keeps, from stream
    // state, which it clears.
    reused.addProhibitedRange({-1.f, 1.f});
    // A different scene goes in first, so that any corner, history or model left over would show
    // up in the comparison with the fresh detector.
    for (int i = 0; i < 20; ++i) {
        reused.process(texturedScene(SIZE, 7));
    }
    reused.reset();
    // The second call hits a detector that is already reset and must change nothing.
    reused.reset();
    EXPECT_EQ(reused.frameCounter, 0);
    EXPECT_EQ(reused.tamperingState, ct::STATE_INITIALIZING);
    EXPECT_TRUE(reused.previousCorners.empty());
    EXPECT_TRUE(reused.previousPyramid.empty());
    EXPECT_TRUE(reused.previousPlanes.empty());
    // The models, three short-term and three long-term, exist again right after reset, while the
    // images and corners stay empty until a frame arrives.
    EXPECT_EQ(reused.shortTermModels.size(), 3u);
    EXPECT_EQ(reused.longTermModels.size(), 3u);

    for (const cv::Mat& frame : frames) {
        ASSERT_EQ(reused.process(frame), fresh.process(frame));
    }
    expectSameAnalysis(reused, fresh);
    // What reset keeps.
    EXPECT_EQ(reused.downscale_width, SIZE.width);
    ASSERT_EQ(reused.prohibitedRanges.size(), 1u);
    EXPECT_EQ(reused.prohibitedRanges[0].hi, 1.f);
}

TEST(CTDetector, ANewWorkingSizeStartsANewStream) {
    const std::vector<cv::Mat> frames = mixedStream();
    const cv::Size other(64, 48);
    const cv::Size wider(80, 40);

    struct Case {
        const char* what;
        bool changeWidth;  // else the frame size changes
    };
    for (const Case& c : {Case{"new width", true}, Case{"new frame size", false}}) {
        SCOPED_TRACE(c.what);
        CTDetector detector;
        useWorkingSize(detector);
        // Sixty frames take the old stream into its patched stretch, so there are counters,
        // histories and models to be discarded.
        for (int i = 0; i < 60; ++i) {
            detector.process(frames[static_cast<std::size_t>(i)]);
        }
        CTDetector fresh;
        if (c.changeWidth) {
            useWorkingSize(detector, other);
            useWorkingSize(fresh, other);
        } else {
            useWorkingSize(fresh);
        }
        for (const cv::Mat& frame : frames) {
            cv::Mat input = frame;
            if (!c.changeWidth) {
                // The width setting stays as it was here, and the new working height comes from
                // the 2:1 shape of the frames. Resizing to another size gives input its own
                // buffer, so the shared frame is not overwritten.
                cv::resize(frame, input, wider, 0, 0, cv::INTER_AREA);
            }
            ASSERT_EQ(detector.process(input), fresh.process(input));
        }
        expectSameAnalysis(detector, fresh);
    }
}

TEST(CTDetector, CountersRunPastTheThirtyTwoBitRange) {
    CTDetector detector;
    useWorkingSize(detector);
    const cv::Mat flat = flatScene();
    detector.process(flat);
    // Both counters are set to 2147483647, so the first increment already leaves the 32-bit range.
    // A wrapped counter would turn negative and the defocus report would stop.
    const std::int64_t big = std::numeric_limits<std::int32_t>::max();
    detector.frameCounter = big;
    detector.defocusCounter = big;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(detector.process(flat), ct::STATE_DEFOCUS);
    }
    EXPECT_EQ(detector.frameCounter, big + 6);
    EXPECT_EQ(detector.defocusCounter, big + 6);
    // Past the fast-update stretch the long-term models are fed on every fifth frame only,
    // and the occlusion ratios are still recorded on every frame.
    EXPECT_EQ(detector.occlusionHistory.size(), 6u);
}

// Both limits are inclusive, as is a range of one single angle. The refused ranges lie one
// representable float beyond a limit, run backwards, or contain a NaN, which fails every ordered
// comparison.
TEST(CTDetector, ProhibitedRangesMustLieOrderedWithinSinglePrecisionPi) {
    const float pi = 3.1415927f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CTDetector detector;
    const std::vector<ct::AngleRange> good = {{-pi, pi}, {0.5f, 0.5f}, {-1.f, 0.f}};
    for (const ct::AngleRange& range : good) {
        detector.addProhibitedRange(range);
    }
    const std::vector<ct::AngleRange> bad = {{1.f, 0.5f},
                                             {std::nextafter(-pi, -4.f), 0.f},
                                             {0.f, std::nextafter(pi, 4.f)},
                                             {nan, 0.f},
                                             {0.f, nan}};
    for (const ct::AngleRange& range : bad) {
        try {
            detector.addProhibitedRange(range);
            ADD_FAILURE() << "accepted " << range.lo << " to " << range.hi;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
        }
    }
    // A refused range must not have been stored, so only the good ones remain, in the order they
    // were added.
    ASSERT_EQ(detector.prohibitedRanges.size(), good.size());
    for (std::size_t i = 0; i < good.size(); ++i) {
        EXPECT_EQ(detector.prohibitedRanges[i].lo, good[i].lo);
        EXPECT_EQ(detector.prohibitedRanges[i].hi, good[i].hi);
    }
}

// --- estimation histories ----------------------------------------------------------------

TEST(CTDetector, HistoriesFollowTheCap) {
    CTDetector detector;
    std::deque<float> history;
    ASSERT_EQ(detector.setParameterByName("max_history_size_for_thresholds_estimation", 3),
              ct::CODE_OK);
    // With a cap of 3, pushing 0 to 4 drops 0 and 1 from the front and leaves 2, 3, 4.
    for (int i = 0; i < 5; ++i) {
        detector.pushCapped(history, static_cast<float>(i));
    }
    EXPECT_EQ(history, (std::deque<float>{2, 3, 4}));
    // A lower cap does not shorten the history at once, it only stops it growing.
    ASSERT_EQ(detector.setParameterByName("max_history_size_for_thresholds_estimation", 1),
              ct::CODE_OK);
    // One value goes in and one goes out, so the length stays 3 although the cap is now 1.
    detector.pushCapped(history, 5.f);
    EXPECT_EQ(history, (std::deque<float>{3, 4, 5}));
    ASSERT_EQ(detector.setParameterByName("max_history_size_for_thresholds_estimation", 0),
              ct::CODE_OK);
    // With a cap of 0 the value 6 is not recorded, and nothing already there is removed.
    detector.pushCapped(history, 6.f);
    EXPECT_EQ(history, (std::deque<float>{3, 4, 5}));
}

TEST(CTDetector, MemoryStaysFlatOverALongStream) {
    CTDetector detector;
    useWorkingSize(detector, cv::Size(32, 24));
    ASSERT_EQ(detector.setParameterByName("max_history_size_for_thresholds_estimation", 40),
              ct::CODE_OK);
    // The limits of 60 and 40 lie well below the 400 frames, so the histories fill up and then
    // have to drop old entries for most of the run.
    detector.edges_history_size = 60;
    detector.frames_to_initialize_defocus_detector = 20;
    const cv::Mat scenes[] = {texturedScene(cv::Size(32, 24), 1),
                              texturedScene(cv::Size(32, 24), 2)};
    for (int i = 0; i < 400; ++i) {
        // The scene changes every seven frames: indices 0 to 6 show the first, 7 to 13 the second,
        // and so on.
        detector.process(scenes[(i / 7) % 2]);
        ASSERT_LE(detector.edgesHistory.size(), 60u);
        ASSERT_LE(detector.defocusHistory.size(), 40u);
        ASSERT_LE(detector.occlusionHistory.size(), 40u);
        ASSERT_LE(detector.occlusionWithoutMotionHistory.size(), 40u);
    }
    // Reaching the limits exactly shows that the upper bounds checked in the loop were really
    // under load and not met by short histories.
    EXPECT_EQ(detector.edgesHistory.size(), 60u);
    EXPECT_EQ(detector.defocusHistory.size(), 40u);
    EXPECT_EQ(detector.occlusionHistory.size(), 40u);
    EXPECT_EQ(detector.occlusionWithoutMotionHistory.size(), 40u);
    EXPECT_EQ(detector.shortTermModels.size(), 3u);
    EXPECT_EQ(detector.previousPlanes.size(), 3u);
    EXPECT_LE(detector.previousCorners.size(), static_cast<std::size_t>(detector.max_corners));
}

TEST(CTDetector, CapZeroStopsTheEstimationHistoriesButNotTheCounters) {
    CTDetector detector;
    useWorkingSize(detector);
    ASSERT_EQ(detector.setParameterByName("max_history_size_for_thresholds_estimation", 0),
              ct::CODE_OK);
    ASSERT_EQ(detector.setParameterByName("defocus_count_threshold", 3), ct::CODE_OK);
    int state = 0;
    for (int i = 0; i < 60; ++i) {
        state = detector.process(flatScene());
    }
    // The defocus verdict rests on its counter and not on the recorded ratios, so it is still
    // reported with an empty history.
    EXPECT_EQ(state, ct::STATE_DEFOCUS);
    EXPECT_TRUE(detector.defocusHistory.empty());
    EXPECT_TRUE(detector.occlusionHistory.empty());
    EXPECT_TRUE(detector.occlusionWithoutMotionHistory.empty());
    EXPECT_EQ(detector.edgesHistory.size(), 60u) << "the edge history is not an estimation one";
}

}  // namespace
