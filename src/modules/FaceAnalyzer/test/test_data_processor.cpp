/*
 * Checks the preprocessing and postprocessing steps on hand-made tensors, then the allocations of
 * a whole analysis. Floats are compared for exact equality, so the expected values have to be
 * rounded in the same way as those of the code under test. The allocation tests run the work once
 * beforehand, so that buffers kept between calls already have their size when counting starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "data_processor.hpp"
#include "face_networks.hpp"
#include "sorva/testing/allocations.hpp"
#include "sorva/testing/inference_allocations.hpp"

namespace {

using namespace agr_test;
using sorva::agr::FaceAnalyzer;
using Result = FaceAnalyzer::Result;
using sorva::testing::allocationsBeyondInference;
using sorva::testing::threadAllocationsOf;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kNone = -2.0f;  // no head-pose output

TEST(DataProcessor, ThresholdIsTheFloatNearestPointSix) {
    EXPECT_EQ(fa::DataProcessor().headPoseThreshold, 0.6f);
}

// Slot 1 of two; slot 0 holds values that would give other results.
TEST(DataProcessor, PostprocessReadsTheSlotAndGatesOnTheHeadPose) {
    struct Case {
        float age, prob0, prob1, pose;
        Result expected;
    };
    // The gate covers 0 up to but excluding 0.6f: negative zero and the float just below 0.6f are
    // gated, 0.6f itself is not. A NaN gender score makes the comparison false and so gives 0. The
    // product 0.3f * 100.0f is written out to get the same rounding as postprocess.
    const Case cases[] = {
        {0.25f, 0.1f, 0.9f, kNone, {25.0f, 1}},
        {0.25f, 0.9f, 0.1f, kNone, {25.0f, 0}},
        {0.3f, 0.5f, 0.5f, kNone, {0.3f * 100.0f, 0}},  // equal scores
        {0.3f, kNaN, 0.5f, kNone, {0.3f * 100.0f, 0}},
        {0.3f, 0.5f, kNaN, kNone, {0.3f * 100.0f, 0}},
        {0.25f, 0.1f, 0.9f, 0.0f, {-1.0f, -1}},
        {0.25f, 0.1f, 0.9f, -0.0f, {-1.0f, -1}},
        {0.25f, 0.1f, 0.9f, std::nextafter(0.6f, 0.0f), {-1.0f, -1}},
        {0.25f, 0.1f, 0.9f, 0.6f, {25.0f, 1}},
        {0.25f, 0.1f, 0.9f, 1.0f, {25.0f, 1}},
        {0.25f, 0.1f, 0.9f, -0.5f, {25.0f, 1}},
        {0.25f, 0.1f, 0.9f, kNaN, {25.0f, 1}},
    };
    const fa::DataProcessor processor;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.age << " " << c.prob0 << " " << c.prob1 << " " << c.pose);
        const float age[] = {0.5f, c.age};
        const float prob[] = {0.0f, 0.0f, c.prob0, c.prob1};
        // The score read for slot 1 is value 3. The three before it, 0.5, 0.5 and 0, would each
        // trip the gate, so a wrong index shows in the ungated cases.
        const float pose[] = {0.5f, 0.5f, 0.0f, c.pose};
        const Result r = processor.postprocess(age, prob, c.pose == kNone ? nullptr : pose, 1);
        EXPECT_EQ(r.age, c.expected.age);
        EXPECT_EQ(r.gender, c.expected.gender);
    }
}

// Slot s, channel c, row y, column x at s*C*H*W + c*H*W + y*W + x; slot 0 left alone.
TEST(DataProcessor, PreprocessFillsThePlanesOfItsSlot) {
    cv::Mat face(kHeight, kWidth, CV_8UC3);
    for (int y = 0; y < face.rows; ++y) {
        for (int x = 0; x < face.cols; ++x) {
            // Row, column and their sum go into separate channels, so swapped axes or channels
            // change the values; the largest byte is 200 + 7 + 5 = 212, which fits.
            face.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(y), static_cast<uint8_t>(x),
                                                 static_cast<uint8_t>(200 + x + y));
        }
    }
    const size_t plane = kHeight * kWidth;
    // Preprocessed values lie from 0 to 1, so -7 marks what was never written. A plane is 6 x 8 =
    // 48 values, and slot 1 starts at value 144.
    std::vector<float> input(2 * 3 * plane, -7.0f);
    fa::DataProcessor processor;
    processor.preprocess(face, input.data(), kWidth, kHeight, 3, 1);
    for (size_t i = 0; i < 3 * plane; ++i) {
        ASSERT_EQ(input[i], -7.0f) << i;
    }
    for (size_t c = 0; c < 3; ++c) {
        for (size_t y = 0; y < kHeight; ++y) {
            for (size_t x = 0; x < kWidth; ++x) {
                const uint8_t byte =
                    face.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x))[c];
                ASSERT_EQ(input[3 * plane + c * plane + y * kWidth + x], unit(byte))
                    << c << " " << y << " " << x;
            }
        }
    }
}

// Faces of the input size cost nothing; others cost what cv::resize itself allocates.
TEST(DataProcessor, PreprocessAllocatesNothingOfItsOwn) {
    constexpr size_t kSide = 62;
    std::vector<float> input(8 * 3 * kSide * kSide);
    fa::DataProcessor processor;
    const cv::Mat exact(kSide, kSide, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat large(200, 200, CV_8UC3, cv::Scalar(1, 2, 3));
    // Sizes the kept resize buffer before counting; otherwise the first large face would add an
    // allocation for it.
    processor.preprocess(large, input.data(), kSide, kSide, 3, 0);

    EXPECT_EQ(threadAllocationsOf([&] {
                  for (size_t slot = 0; slot < 8; ++slot) {
                      processor.preprocess(exact, input.data(), kSide, kSide, 3, slot);
                  }
              }),
              0u);
    // Already at the target size, so that the count leaves out the destination buffer, just as the
    // processor's kept buffer does.
    cv::Mat resized(kSide, kSide, CV_8UC3);
    const size_t resize = threadAllocationsOf(
        [&] { cv::resize(large, resized, cv::Size(kSide, kSide), 0, 0, cv::INTER_LINEAR); });
    EXPECT_EQ(threadAllocationsOf([&] {
                  for (size_t slot = 0; slot < 8; ++slot) {
                      processor.preprocess(large, input.data(), kSide, kSide, 3, slot);
                  }
              }),
              8 * resize);
}

// A whole analysis allocates nothing beyond its inference, given results with room enough.
TEST(FaceAnalyzerAllocations, AnalyzeAllocatesNothingBeyondItsInference) {
    constexpr size_t kBatch = 4;
    NetworkFiles files;
    auto analyzer = FaceAnalyzer::create(files.parameters(0, kBatch));
    // Faces of another size than the input's, so that every one is resized.
    const std::vector<cv::Mat> faces(kBatch, cv::Mat(15, 20, CV_8UC3, cv::Scalar(9, 8, 7)));
    std::vector<Result> results;
    // analyze reserves room for as many records as there are faces, which allocates nothing once
    // the capacity is there.
    results.reserve(kBatch);
    analyzer->analyze(faces, results);
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(allocationsBeyondInference([&] { analyzer->analyze(faces, results); }), 0u)
            << run;
    }
}

}  // namespace
