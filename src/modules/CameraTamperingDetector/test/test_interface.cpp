/*
 * Drives the detector through its public interface, where parameters are numbers and errors arrive
 * as exceptions. The first tests check which values, angles and numbers are accepted, and with
 * which error the others are refused. The Stream tests play generated camera pans and compare the
 * states, one per frame, with those of a second detector given the same path. That comparison
 * shows whether refused frames, resets or estimated settings changed what the detector reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "expect_cv_error.hpp"
#include "pan_stream.hpp"
#include "sorva/ctd.hpp"

namespace {

using ctd_test::expectCvError;
using sorva::ctd::CameraTamperingDetector;

constexpr int INT_MAX_VALUE = std::numeric_limits<int>::max();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Fails in three ways: the call returns, the message differs, or another exception type, such as
// cv::Exception, escapes to the test framework. ADD_FAILURE does not throw, so it cannot end up in
// the handler below.
template <typename F>
void expectUnknownId(F&& f) {
    try {
        f();
        ADD_FAILURE() << "nothing was raised";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

std::vector<int> play(CameraTamperingDetector& detector, const ctd_test::PanScene& scene,
                      const ctd_test::Path& path) {
    return scene.play(detector, path);
}

// A state can combine several flags, so the flag is masked out rather than compared with the whole
// value.
bool anyDisplacement(const std::vector<int>& states) {
    for (const int state : states) {
        if ((state & sorva::ctd::Displacement) == sorva::ctd::Displacement) {
            return true;
        }
    }
    return false;
}

TEST(CameraTamperingDetector, ReportsItsVersion) {
    const sorva::ctd::Version v = sorva::ctd::version();
    EXPECT_EQ(v.major, 4);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.patch, 2);
}

// Numbers 0 to 3 take floats and 4 to 8 take ints, and the type of the argument picks the
// overload. A wrong type gives StsBadArg even when the value itself is in range; a wrong value
// gives StsOutOfRange.
TEST(CameraTamperingDetector, ChecksEachParameterAgainstItsTypeAndRange) {
    struct Row {
        int id;
        bool isFloat;
        double min;
        double max;
    } rows[] = {
        {0, true, 0.0, 1.0}, {1, true, 0.0, 1.0},          {2, true, 0.0, 1.0},
        {3, true, 0.0, 1.0}, {4, false, 1, INT_MAX_VALUE}, {5, false, 1, INT_MAX_VALUE},
        {6, false, 1, 128},  {7, false, 0, INT_MAX_VALUE}, {8, false, 32, 640},
    };
    const int badArg = cv::Error::StsBadArg;
    const int outOfRange = cv::Error::StsOutOfRange;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const auto detector = CameraTamperingDetector::create();
        if (row.isFloat) {
            EXPECT_NO_THROW(detector->setParameter(row.id, 0.f));
            EXPECT_NO_THROW(detector->setParameter(row.id, 1.f));
            // NaN needs its own case: it compares false with both limits, so a check for "below
            // min or above max" would let it through.
            for (const float bad :
                 {-0.0001f, 1.0001f, NAN_F, std::numeric_limits<float>::infinity()}) {
                expectCvError([&] { detector->setParameter(row.id, bad); }, outOfRange,
                              "Parameter error");
            }
            expectCvError([&] { detector->setParameter(row.id, 1); }, badArg, "Parameter error");
        } else {
            const int min = static_cast<int>(row.min);
            const int max = static_cast<int>(row.max);
            EXPECT_NO_THROW(detector->setParameter(row.id, min));
            EXPECT_NO_THROW(detector->setParameter(row.id, max));
            expectCvError([&] { detector->setParameter(row.id, min - 1); }, outOfRange,
                          "Parameter error");
            // Adding 1 to the largest int would overflow, so the upper side is tested just for
            // limits such as 128 and 640.
            if (max != INT_MAX_VALUE) {
                expectCvError([&] { detector->setParameter(row.id, max + 1); }, outOfRange,
                              "Parameter error");
            }
            expectCvError([&] { detector->setParameter(row.id, static_cast<float>(min)); }, badArg,
                          "Parameter error");
        }
    }
}

// 9 is the first number past the last parameter. An unknown number raises std::out_of_range, not
// the cv::Exception used for bad values.
TEST(CameraTamperingDetector, RefusesUnknownParameterNumbers) {
    const auto detector = CameraTamperingDetector::create();
    for (const int id : {9, -1, 1000}) {
        expectUnknownId([&] { detector->setParameter(id, 0.5f); });
        expectUnknownId([&] { detector->setParameter(id, 5); });
        expectUnknownId([&] { detector->estimateParameter(id); });
    }
}

TEST(CameraTamperingDetector, EstimatesOnlyTheRatioThresholds) {
    const auto detector = CameraTamperingDetector::create();
    // Nothing recorded yet.
    EXPECT_NEAR(detector->estimateParameter(0), 0.0050009536f, 1e-9);
    EXPECT_NEAR(detector->estimateParameter(1), 0.0050009536f, 1e-9);
    // Floats just below 1 lie about 6e-8 apart, so the tolerance is wider here than for the values
    // near 0.005.
    EXPECT_NEAR(detector->estimateParameter(2), 0.99499905f, 1e-7);
    EXPECT_EQ(detector->estimateParameter(3), 0.f);
    // These numbers exist but are integer parameters, so the error is a cv::Exception and not the
    // one for unknown numbers.
    for (int id = 4; id <= 8; ++id) {
        expectCvError([&] { detector->estimateParameter(id); }, cv::Error::StsBadArg,
                      "Estimation is not implemented for such parameter name");
    }
    // Without ranges the matrix has no rows but keeps its two columns and its type, so a caller's
    // loop over the rows needs no special case.
    const cv::Mat ranges = detector->estimateProhibitedAngleRanges();
    EXPECT_EQ(ranges.rows, 0);
    EXPECT_EQ(ranges.cols, 2);
    EXPECT_EQ(ranges.type(), CV_32FC2);
}

TEST(CameraTamperingDetector, ChecksProhibitedAngles) {
    const float pi = 3.1415927f;
    const float below = std::nextafter(-pi, -4.f);
    const float above = std::nextafter(pi, 4.f);
    const auto detector = CameraTamperingDetector::create();
    const struct {
        float lo;
        float hi;
    } accepted[] = {{-3.1415925f, 3.1415925f}, {-pi, pi}, {-pi, 0.f}, {0.5f, 0.5f}, {-1.f, 1.f}};
    // One detector takes them all, so overlapping ranges must be accepted as well.
    for (const auto& r : accepted) {
        EXPECT_NO_THROW(detector->addProhibitedAngleRange(r.lo, r.hi)) << r.lo << " " << r.hi;
    }
    const struct {
        float lo;
        float hi;
    } refused[] = {{1.f, 0.5f},   {below, 0.f},  {0.f, above},
                   {NAN_F, 1.f},  {-1.f, NAN_F}, {NAN_F, NAN_F},
                   {-4.f, -3.5f}, {3.5f, 4.f},   {-std::numeric_limits<float>::infinity(), 0.f}};
    for (const auto& r : refused) {
        SCOPED_TRACE(std::to_string(r.lo) + " " + std::to_string(r.hi));
        expectCvError([&] { detector->addProhibitedAngleRange(r.lo, r.hi); },
                      cv::Error::StsOutOfRange, "Wrong angle");
    }
}

class Stream : public ::testing::Test {
  protected:
    // The moving part covers 50 * 4 = 200 pixels, with still frames before and after it.
    ctd_test::Path leftPan() const { return scene.path().hold(20).move({-4, 0}, 50).hold(30); }
    ctd_test::Path rightPan() const { return scene.path().hold(20).move({4, 0}, 50).hold(30); }

    ctd_test::PanScene scene;
};

TEST_F(Stream, RefusesAnEmptyFrameWithoutTouchingTheStream) {
    const ctd_test::Path path = rightPan();
    const auto fresh = CameraTamperingDetector::create();
    const std::vector<int> expected = play(*fresh, scene, path);
    // Without a displacement in the reference run, two quiet streams would match and prove little.
    ASSERT_TRUE(anyDisplacement(expected));

    const auto detector = CameraTamperingDetector::create();
    for (const cv::Mat& empty : {cv::Mat(), cv::Mat(0, 10, CV_8UC3), cv::Mat(10, 0, CV_8UC3)}) {
        expectCvError([&] { detector->process(empty); }, cv::Error::StsAssert, "");
    }
    EXPECT_EQ(play(*detector, scene, path), expected);
    // Parameter 3 is estimated from the summed motion, so an entry left behind by a refused frame
    // could show up here even if the states agree.
    EXPECT_EQ(detector->estimateParameter(3), fresh->estimateParameter(3));
}

TEST_F(Stream, RefusesFramesFarTallerThanWideAtOnceWithoutTouchingTheStream) {
    // Rows by columns; the working height may reach 16 working widths (4480 at the default
    // width) and no more.
    const std::vector<cv::Size> refused = {{1, 250}, {1, 1000}, {1, 4000}, {280, 4482}};
    // Scaled to a width of 280, a frame 1 wide and 250 high would need 70000 rows. The last size
    // misses the limit by two rows.
    const auto refuse = [](CameraTamperingDetector& detector, cv::Size size) {
        SCOPED_TRACE(testing::Message() << size);
        expectCvError([&] { detector.process(cv::Mat(size, CV_8UC3, cv::Scalar::all(7))); },
                      cv::Error::StsOutOfRange, "Frame aspect ratio is out of range");
    };

    const ctd_test::Path path = rightPan();
    const auto fresh = CameraTamperingDetector::create();
    const std::vector<int> expected = play(*fresh, scene, path);

    const auto detector = CameraTamperingDetector::create();
    std::vector<int> states;
    for (std::size_t i = 0; i < path.offsets.size(); ++i) {
        // Refuses frames before the stream starts and again in the middle of the pan, when part of
        // the motion has already been summed.
        if (i == 0 || i == 40) {
            for (const cv::Size size : refused) {
                refuse(*detector, size);
            }
        }
        states.push_back(detector->process(scene.frame(path.offsets[i])));
    }
    EXPECT_EQ(states, expected);
    EXPECT_EQ(detector->estimateParameter(3), fresh->estimateParameter(3));
}

// The first size is exactly 16 times as high as wide, the largest ratio allowed. The second call
// is the first one that has a previous frame.
TEST(CameraTamperingDetector, ProcessesTallAndLargeFramesWithinTheAspectBound) {
    for (const cv::Size size : {cv::Size(280, 4480), cv::Size(1080, 1920), cv::Size(4096, 4096)}) {
        SCOPED_TRACE(testing::Message() << size);
        const auto detector = CameraTamperingDetector::create();
        const cv::Mat frame = ctd_scene::makeTexture(size, 5);
        EXPECT_NO_THROW(detector->process(frame));
        EXPECT_NO_THROW(detector->process(frame));
    }
}

// 33 lies within 32 to 640, so the setter takes it and the error comes with the frame.
TEST_F(Stream, RefusesAnOddWorkingWidthAtTheNextFrame) {
    const auto detector = CameraTamperingDetector::create();
    detector->setParameter(8, 33);
    expectCvError([&] { detector->process(scene.frame(scene.path().position)); },
                  cv::Error::StsAssert, "");
}

// The first left pan stays quiet because of threshold 1, the right pan because its direction, near
// 0, is prohibited. The last left pan uses threshold 0.5 outside that range and must alarm, which
// shows that the earlier silence came from the kept settings.
TEST_F(Stream, ResetKeepsParametersAndRanges) {
    const auto detector = CameraTamperingDetector::create();
    detector->setParameter(3, 1.f);
    detector->addProhibitedAngleRange(-0.3f, 0.3f);
    detector->reset();
    EXPECT_FALSE(anyDisplacement(play(*detector, scene, leftPan())));
    detector->setParameter(3, 0.5f);
    detector->reset();
    EXPECT_FALSE(anyDisplacement(play(*detector, scene, rightPan())));
    detector->reset();
    EXPECT_TRUE(anyDisplacement(play(*detector, scene, leftPan())));
}

TEST_F(Stream, EstimatesSilenceTheRunTheyCameFrom) {
    // A pan to the left ends near +-pi, where the estimated ranges meet the half turn.
    const ctd_test::Path path = leftPan();
    const auto recorder = CameraTamperingDetector::create();
    const std::vector<int> states = play(*recorder, scene, path);
    ASSERT_TRUE(anyDisplacement(states));
    // The three lowest bits are the flags in use.
    for (const int state : states) {
        EXPECT_EQ(state & ~7, 0);
    }

    const auto replay = CameraTamperingDetector::create();
    for (int id = 0; id <= 3; ++id) {
        replay->setParameter(id, recorder->estimateParameter(id));
    }
    const cv::Mat ranges = recorder->estimateProhibitedAngleRanges();
    // An empty matrix would skip the loop below, and the replay would then run without ranges.
    ASSERT_GT(ranges.rows, 0);
    for (int i = 0; i < ranges.rows; ++i) {
        // The angle is in the first channel; the second is 0. Column 0 holds the lower end and
        // column 1 the upper.
        const cv::Vec2f lo = ranges.at<cv::Vec2f>(i, 0);
        const cv::Vec2f hi = ranges.at<cv::Vec2f>(i, 1);
        EXPECT_EQ(lo[1], 0.f);
        EXPECT_EQ(hi[1], 0.f);
        replay->addProhibitedAngleRange(lo[0], hi[0]);
    }
    // The replay must be quiet on each frame, not just free of displacement.
    EXPECT_EQ(play(*replay, scene, path), std::vector<int>(path.offsets.size(), 0));
}

}  // namespace
