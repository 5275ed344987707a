/*
 * Tests the network stage beneath the public detector, where boxes are still raw: both boxes of a
 * cell arrive, with no suppression or enlargement. A frame passes the step counter, is checked and
 * converted into the input tensor's planes, and comes back as boxes in its own pixels. The
 * conversion is also tested alone on a bare tensor, whose memory is read directly to prove that
 * the values landed there. The last test covers the guard around creating a detector.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <new>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cnn_mods/nrt_mod/src/cnn_detector.hpp"
#include "face_detector.hpp"
#include "face_network.hpp"
#include "network_support.hpp"

namespace cnn_face_detector {
namespace {

using fd_test::Cell;

class Stage : public ::testing::Test {
  protected:
    Stage() : files_(fd_test::saveFaceNetwork(dir_ / "")) {}

    CnnDetectorNrtConfig config() const {
        return CnnDetectorNrtConfig(files_.model.string(), files_.weights.string(), "");
    }

    // Declared before files_, whose initialiser saves the network into this directory.
    tensorun_test::TempDir dir_;
    fd_test::NetworkFiles files_;
};

void expectBadArgument(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsBadArg) << e.err;
    }
}

TEST_F(Stage, DetectsTheCellsOfAFrameOfAnySize) {
    CnnDetectorNrt stage(config());
    EXPECT_EQ(stage.frameCounter(), 0);
    EXPECT_EQ(stage.frameStep(), 1);
    // Each white cell gives its own box and the larger one about its centre, both in the
    // frame's pixels and clamped to it.
    struct Frame {
        cv::Size size;
        std::vector<cv::Rect> boxes;
    };
    // The larger box has a side of sqrt(30 x 48) = 37.95 input pixels. For the second cell,
    // centred at (0.35, 0.25) of the frame, it spans 0.2868 to 0.4132 in x; times 640 that is
    // 183.5 to 264.5, rounded 184 and 264, a width of 80. The corner cell's larger box loses its
    // part beyond the frame.
    const Frame frames[] = {
        {{640, 480}, {{0, 0, 64, 48}, {0, 0, 72, 54}, {184, 90, 80, 60}, {192, 96, 64, 48}}},
        {{300, 300}, {{0, 0, 30, 30}, {0, 0, 34, 34}, {86, 56, 38, 38}, {90, 60, 30, 30}}},
    };
    for (const Frame& frame : frames) {
        std::vector<DetectedObject> objects;
        stage.detect(fd_test::faceFrame(frame.size, {{0, 0}, {2, 3}}), objects);
        // The width has to break ties, because both boxes of the corner cell start at x = 0.
        std::sort(objects.begin(), objects.end(),
                  [](const DetectedObject& a, const DetectedObject& b) {
                      return std::make_pair(a.rect.x, a.rect.width) <
                             std::make_pair(b.rect.x, b.rect.width);
                  });
        ASSERT_EQ(objects.size(), frame.boxes.size()) << frame.size;
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(objects[i].rect, frame.boxes[i]) << frame.size;
            // The cell's own box is exactly a tenth of the frame wide, 64 or 30, and the larger
            // one is wider even when clipped, which tells the two apart.
            const bool cell = objects[i].rect.width == frame.size.width / 10;
            EXPECT_NEAR(objects[i].confidence, cell ? 1.0f : 0.7310586f, 1e-4f) << frame.size;
        }
    }
}

TEST_F(Stage, ProcessesOneFrameOfEveryStepAndCountsEveryCall) {
    CnnDetectorNrt stage(config());
    const cv::Mat frame = fd_test::faceFrame({300, 300}, {{4, 4}});
    const auto processed = [&] {
        // Starts with an object in the list, so a skipped frame must also empty it; stale boxes
        // would otherwise count as processed.
        std::vector<DetectedObject> objects{{{1, 1, 1, 1}, 1.0f}};
        stage.detect(frame, objects);
        return !objects.empty();
    };
    stage.setFrameStep(3);
    // Elements in braces are evaluated from left to right, so the four calls run in order, with
    // the counter at 0, 1, 2 and 3. The remainder by 3 is zero for the first and the last.
    EXPECT_EQ((std::vector<bool>{processed(), processed(), processed(), processed()}),
              (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(stage.frameCounter(), 4);

    // The remainder takes the counter's sign: -1 is skipped, -3 processed.
    stage.setFrameCounter(-1);
    EXPECT_FALSE(processed());
    stage.setFrameCounter(-3);
    EXPECT_TRUE(processed());

    // With step 1 every frame counts, through the wrap-around.
    stage.setFrameStep(1);
    // Counting on from the largest int must give the smallest, although a plain signed increment
    // there is undefined behaviour in C++.
    stage.setFrameCounter(std::numeric_limits<int>::max());
    EXPECT_TRUE(processed());
    EXPECT_EQ(stage.frameCounter(), std::numeric_limits<int>::min());
    EXPECT_TRUE(processed());
    EXPECT_EQ(stage.frameCounter(), std::numeric_limits<int>::min() + 1);

    // A step of 0 could not serve as a divisor for the remainder. A refused step leaves the former
    // one in place.
    for (const int step : {0, -3}) {
        expectBadArgument([&] { stage.setFrameStep(step); });
    }
    EXPECT_EQ(stage.frameStep(), 1);
}

// White frames the stage cannot read: another channel count, more than two dimensions (a
// 300 x 300 x 1 matrix of three channels), another depth at the input size and at another
// size.
std::vector<cv::Mat> unreadableFrames() {
    const int volume[] = {300, 300, 1};
    std::vector<cv::Mat> frames{cv::Mat(300, 300, CV_8UC1), cv::Mat(300, 300, CV_8UC4),
                                cv::Mat(3, volume, CV_8UC3)};
    // Each depth comes in two sizes because only the second calls for a resize; the refusal must
    // not depend on that path.
    for (const int depth : {CV_32F, CV_16U, CV_8S, CV_32S, CV_16F}) {
        frames.emplace_back(300, 300, CV_MAKETYPE(depth, 3));
        frames.emplace_back(480, 640, CV_MAKETYPE(depth, 3));
    }
    for (cv::Mat& frame : frames) {
        // OpenCV saturates the value to the depth, so CV_8S frames hold 127.
        frame.setTo(cv::Scalar::all(255));
    }
    return frames;
}

TEST_F(Stage, RefusesFramesItCannotReadAndStaysUsable) {
    CnnDetectorNrt stage(config());
    std::vector<DetectedObject> objects;
    const std::vector<cv::Mat> frames = unreadableFrames();
    for (const cv::Mat& frame : frames) {
        SCOPED_TRACE(cv::typeToString(frame.type()) + " " + std::to_string(frame.dims) + "-D");
        expectBadArgument([&] { stage.detect(frame, objects); });
        // Holds from the second frame on as well: a refused call leaves no boxes behind.
        EXPECT_TRUE(objects.empty());
    }
    // With the default step of 1 no frame is skipped, so each one reached the check that refuses
    // it.
    EXPECT_EQ(stage.frameCounter(), static_cast<int>(frames.size()));  // failed calls count too
    stage.detect(fd_test::faceFrame({300, 300}, {{1, 1}}), objects);
    // One white cell yields its two raw boxes.
    EXPECT_EQ(objects.size(), 2u);
}

// A tensor of the default input, every value set to start, with the views of its planes.
struct InputPlanes {
    // The order matters: the views point into the tensor's memory, so it has to be allocated
    // before they are made. Keeping both in one object keeps that memory alive as long as the
    // views.
    explicit InputPlanes(float start)
        : input(Tensorun::make_shared_blob<float>(Tensorun::TensorDesc(
              Tensorun::Precision::FP32, {1, 3, 300, 300}, Tensorun::Layout::NCHW))) {
        input->allocate();
        std::fill_n(static_cast<float*>(input->data()), input->size(), start);
        wrapInputChannels(input, views);
    }

    // Read back from the tensor's memory, not the views.
    std::vector<cv::Mat> values() const {
        std::vector<cv::Mat> copies;
        const float* data = input->readOnly();
        for (int c = 0; c < 3; ++c) {
            // A plane holds 300 x 300 = 90000 floats, one plane after the other in NCHW. The
            // matrix header takes a non-const pointer but is only read, and clone detaches the
            // copy, which may then outlive the tensor.
            copies.push_back(
                cv::Mat(300, 300, CV_32FC1, const_cast<float*>(data) + c * 90000).clone());
        }
        return copies;
    }

    Tensorun::TBlob<float>::Ptr input;
    std::vector<cv::Mat> views;
};

// The planes of a tensor of the default input, after preprocess.
std::vector<cv::Mat> preprocessed(const cv::Mat& frame, const CnnConfig& config) {
    InputPlanes planes(0.0f);
    PreprocessBuffers buffers;
    preprocess(frame, config, planes.views, buffers);
    // Had preprocess given a view new memory instead of writing through it, the tensor would still
    // hold zeros and the comparisons would fail.
    return planes.values();
}

// The largest absolute difference of any element, so 0.0 means that the planes are equal
// everywhere.
double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    return cv::norm(a, b, cv::NORM_INF);
}

TEST(Preprocess, WritesTheFrameChannelsIntoTheTensorPlanes) {
    cv::Mat frame(480, 640, CV_8UC3);
    cv::randu(frame, 0, 256);
    const CnnConfig config("m", "w", "");
    // A frame of the input size goes in as it is, channel k to plane k.
    const cv::Mat exact = frame(cv::Rect(0, 0, 300, 300));
    std::vector<cv::Mat> channels;
    cv::split(exact, channels);
    std::vector<cv::Mat> planes = preprocessed(exact, config);
    for (int c = 0; c < 3; ++c) {
        cv::Mat expected;
        channels[c].convertTo(expected, CV_32F);
        EXPECT_EQ(maxDifference(planes[c], expected), 0.0) << c;
    }
    // Another size is resized bilinearly first.
    cv::Mat resized;
    // Must use the same size and interpolation as the stage, since the planes are compared without
    // a tolerance.
    cv::resize(frame, resized, {300, 300}, 0, 0, cv::INTER_LINEAR);
    cv::split(resized, channels);
    planes = preprocessed(frame, config);
    for (int c = 0; c < 3; ++c) {
        cv::Mat expected;
        channels[c].convertTo(expected, CV_32F);
        EXPECT_EQ(maxDifference(planes[c], expected), 0.0) << c;
    }
}

// A frame refused leaves every plane as it was.
TEST(Preprocess, RefusesUnreadableFramesBeforeWritingAPlane) {
    const CnnConfig config("m", "w", "");
    for (const cv::Mat& frame : unreadableFrames()) {
        SCOPED_TRACE(cv::typeToString(frame.type()) + " " + std::to_string(frame.dims) + "-D");
        // With scale 1 and mean 0 an 8-bit pixel cannot become -7, so a plane written from such a
        // frame would show.
        InputPlanes planes(-7.0f);
        PreprocessBuffers buffers;
        expectBadArgument([&] { preprocess(frame, config, planes.views, buffers); });
        for (const cv::Mat& plane : planes.values()) {
            EXPECT_EQ(maxDifference(plane, cv::Mat(300, 300, CV_32FC1, cv::Scalar(-7))), 0.0);
        }
    }
}

TEST(Preprocess, ScalesAndSubtractsTheMeanLeavingTheFrameUntouched) {
    CnnConfig config("m", "w", "");
    config.scale = 2.0;
    config.mean = cv::Scalar(1, 2, 3);
    const cv::Mat frame(300, 300, CV_8UC3, cv::Scalar(10, 20, 30));
    // A deep copy; assigning the matrix would share its pixels, and a change to the frame would go
    // unnoticed.
    const cv::Mat before = frame.clone();
    const std::vector<cv::Mat> planes = preprocessed(frame, config);
    EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0.0);
    // Scaling comes before the subtraction: 10 x 2 - 1 = 19, 20 x 2 - 2 = 38 and 30 x 2 - 3 = 57.
    // The other order would give (10 - 1) x 2 = 18 here.
    EXPECT_EQ(maxDifference(planes[0], cv::Mat(300, 300, CV_32FC1, cv::Scalar(19))), 0.0);
    EXPECT_EQ(maxDifference(planes[1], cv::Mat(300, 300, CV_32FC1, cv::Scalar(38))), 0.0);
    EXPECT_EQ(maxDifference(planes[2], cv::Mat(300, 300, CV_32FC1, cv::Scalar(57))), 0.0);
}

TEST(CreateGuarded, PassesStandardExceptionsAndNamesOthers) {
    // The lambda states its return type because a body that only throws would be deduced as void.
    EXPECT_THROW(createGuarded([]() -> std::shared_ptr<IObjectDetectorWithFrameStep> {
                     throw std::bad_alloc();
                 }),
                 std::bad_alloc);
    try {
        // An int is not a std::exception, so callers that catch only those would miss it; it must
        // be turned into a runtime_error with a fixed text.
        createGuarded([]() -> std::shared_ptr<IObjectDetectorWithFrameStep> { throw 42; });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot create face detector -- unknown exception");
    }
}

}  // namespace
}  // namespace cnn_face_detector
