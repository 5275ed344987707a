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
    const Frame frames[] = {
        {{640, 480}, {{0, 0, 64, 48}, {0, 0, 72, 54}, {184, 90, 80, 60}, {192, 96, 64, 48}}},
        {{300, 300}, {{0, 0, 30, 30}, {0, 0, 34, 34}, {86, 56, 38, 38}, {90, 60, 30, 30}}},
    };
    for (const Frame& frame : frames) {
        std::vector<DetectedObject> objects;
        stage.detect(fd_test::faceFrame(frame.size, {{0, 0}, {2, 3}}), objects);
        std::sort(objects.begin(), objects.end(),
                  [](const DetectedObject& a, const DetectedObject& b) {
                      return std::make_pair(a.rect.x, a.rect.width) <
                             std::make_pair(b.rect.x, b.rect.width);
                  });
        ASSERT_EQ(objects.size(), frame.boxes.size()) << frame.size;
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(objects[i].rect, frame.boxes[i]) << frame.size;
            const bool cell = objects[i].rect.width == frame.size.width / 10;
            EXPECT_NEAR(objects[i].confidence, cell ? 1.0f : 0.7310586f, 1e-4f) << frame.size;
        }
    }
}

TEST_F(Stage, ProcessesOneFrameOfEveryStepAndCountsEveryCall) {
    CnnDetectorNrt stage(config());
    const cv::Mat frame = fd_test::faceFrame({300, 300}, {{4, 4}});
    const auto processed = [&] {
        std::vector<DetectedObject> objects{{{1, 1, 1, 1}, 1.0f}};
        stage.detect(frame, objects);
        return !objects.empty();
    };
    stage.setFrameStep(3);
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
    stage.setFrameCounter(std::numeric_limits<int>::max());
    EXPECT_TRUE(processed());
    EXPECT_EQ(stage.frameCounter(), std::numeric_limits<int>::min());
    EXPECT_TRUE(processed());
    EXPECT_EQ(stage.frameCounter(), std::numeric_limits<int>::min() + 1);

    for (const int step : {0, -3}) {
        expectBadArgument([&] { stage.setFrameStep(step); });
    }
    EXPECT_EQ(stage.frameStep(), 1);
}

TEST_F(Stage, RefusesFramesOfAnotherChannelCountAndStaysUsable) {
    CnnDetectorNrt stage(config());
    std::vector<DetectedObject> objects;
    for (const int type : {CV_8UC1, CV_8UC4}) {
        expectBadArgument(
            [&] { stage.detect(cv::Mat(300, 300, type, cv::Scalar::all(255)), objects); });
        EXPECT_TRUE(objects.empty());
    }
    EXPECT_EQ(stage.frameCounter(), 2);  // failed calls count too
    stage.detect(fd_test::faceFrame({300, 300}, {{1, 1}}), objects);
    EXPECT_EQ(objects.size(), 2u);
}

// The planes of a tensor of the default input, after preprocess.
std::vector<cv::Mat> preprocessed(const cv::Mat& frame, const CnnConfig& config) {
    const auto input = Tensorun::make_shared_blob<float>(
        Tensorun::TensorDesc(Tensorun::Precision::FP32, {1, 3, 300, 300}, Tensorun::Layout::NCHW));
    input->allocate();
    std::vector<cv::Mat> planes;
    wrapInputChannels(input, planes);
    PreprocessBuffers buffers;
    preprocess(frame, config, planes, buffers);
    std::vector<cv::Mat> copies;
    const float* data = input->readOnly();
    for (int c = 0; c < 3; ++c) {  // read back from the tensor's memory, not the views
        copies.push_back(cv::Mat(300, 300, CV_32FC1, const_cast<float*>(data) + c * 90000).clone());
    }
    return copies;
}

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
    cv::resize(frame, resized, {300, 300}, 0, 0, cv::INTER_LINEAR);
    cv::split(resized, channels);
    planes = preprocessed(frame, config);
    for (int c = 0; c < 3; ++c) {
        cv::Mat expected;
        channels[c].convertTo(expected, CV_32F);
        EXPECT_EQ(maxDifference(planes[c], expected), 0.0) << c;
    }
}

TEST(Preprocess, LeavesAFloatFrameOfTheInputSizeUntouched) {
    CnnConfig config("m", "w", "");
    config.scale = 2.0;
    config.mean = cv::Scalar(1, 2, 3);
    const cv::Mat frame(300, 300, CV_32FC3, cv::Scalar(10, 20, 30));
    const cv::Mat before = frame.clone();
    const std::vector<cv::Mat> planes = preprocessed(frame, config);
    EXPECT_EQ(cv::norm(frame, before, cv::NORM_INF), 0.0);
    EXPECT_EQ(maxDifference(planes[0], cv::Mat(300, 300, CV_32FC1, cv::Scalar(19))), 0.0);
    EXPECT_EQ(maxDifference(planes[1], cv::Mat(300, 300, CV_32FC1, cv::Scalar(38))), 0.0);
    EXPECT_EQ(maxDifference(planes[2], cv::Mat(300, 300, CV_32FC1, cv::Scalar(57))), 0.0);
}

TEST(CreateGuarded, PassesStandardExceptionsAndNamesOthers) {
    EXPECT_THROW(createGuarded([]() -> std::shared_ptr<IObjectDetectorWithFrameStep> {
                     throw std::bad_alloc();
                 }),
                 std::bad_alloc);
    try {
        createGuarded([]() -> std::shared_ptr<IObjectDetectorWithFrameStep> { throw 42; });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot create face detector -- unknown exception");
    }
}

}  // namespace
}  // namespace cnn_face_detector
