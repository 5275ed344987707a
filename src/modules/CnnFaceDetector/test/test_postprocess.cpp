/*
 * Checks the step that turns raw detections into final faces: it drops weak boxes, suppresses
 * overlapping ones, lets them vote on the survivor's position, then enlarges and clips the result.
 * The cases sit on the thresholds themselves, where a changed comparison or rounding shows first.
 * The helpers for overlap, enlargement and clipping are also tested alone, which tells a wrong
 * formula from a wrong sequence.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cnn_pipeline.hpp"

namespace cnn_face_detector {
namespace {

// The expected boxes below are worked out for these defaults; changing a default threshold or
// enlargement factor changes them.
PostprocessSettings defaults() {
    return PostprocessSettings(CnnDetectorConfig("m", "w", ""));
}

// Takes the detections by value because postprocess rewrites the list in place; the case table
// stays as it was.
std::vector<DetectedObject> postprocessed(std::vector<DetectedObject> objects,
                                          const cv::Size& frame = {100, 100}) {
    PostprocessBuffers buffers;
    postprocess(objects, frame, defaults(), buffers);
    return objects;
}

TEST(Postprocess, SuppressesVotesEnlargesAndClips) {
    struct Case {
        const char* what;
        std::vector<DetectedObject> detections;
        std::vector<DetectedObject> expected;
    };
    // For example, (5, 0, 10, 10) grows to 12.5 about its centre (10, 5): x spans 3.75 to 16.25,
    // outward 3 to 17, and y spans -1.25 to 11.25, outward -2 to 12 and clipped to 0, giving (3,
    // 0, 14, 12).
    const Case cases[] = {
        {"nothing", {}, {}},
        {"an overlap of 90 / 110 suppresses one box; both vote, 0.5 rounds to even 0",
         {{{0, 0, 10, 10}, 0.5f}, {{1, 0, 10, 10}, 0.5f}},
         {{{0, 0, 12, 12}, 0.5f}}},
        {"50 / 150: both survive and neither votes for the other",
         {{{0, 0, 10, 10}, 0.6f}, {{5, 0, 10, 10}, 0.7f}},
         {{{0, 0, 12, 12}, 0.6f}, {{3, 0, 14, 12}, 0.7f}}},
        {"an overlap of exactly 0.4 does not suppress",
         {{{20, 20, 10, 10}, 0.9f}, {{20, 20, 4, 10}, 0.8f}},
         {{{18, 18, 14, 14}, 0.9f}, {{19, 18, 6, 14}, 0.8f}}},
        {"an overlap of exactly 0.5 votes: the width becomes (10 x 0.6 + 5 x 0.4) / 1 = 8",
         {{{20, 20, 10, 10}, 0.6f}, {{20, 20, 5, 10}, 0.4f}},
         {{{19, 18, 10, 14}, 0.6f}}},
        {"the output keeps record order, not confidence order",
         {{{60, 60, 10, 10}, 0.3f}, {{10, 10, 10, 10}, 0.9f}},
         {{{58, 58, 14, 14}, 0.3f}, {{8, 8, 14, 14}, 0.9f}}},
        {"enlargement floors and ceils, then clips",
         {{{0, 0, 3, 3}, 0.9f}},
         {{{0, 0, 4, 4}, 0.9f}}},
        {"confidences at the threshold are removed", {{{0, 0, 10, 10}, 0.25f}}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<DetectedObject> faces = postprocessed(c.detections);
        ASSERT_EQ(faces.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < faces.size(); ++i) {
            EXPECT_EQ(faces[i].rect, c.expected[i].rect) << c.what;
            // Exact equality holds because a survivor keeps its own confidence; the votes move
            // only its box.
            EXPECT_EQ(faces[i].confidence, c.expected[i].confidence) << c.what;
        }
    }
}

// The cases at 0.4 and 0.5 above rest on these quotients, 40 / 100 and 50 / 100, being equal to
// the float thresholds; the slightest deviation would flip a comparison.
TEST(Postprocess, OverlapsAtTheThresholdsAreExact) {
    EXPECT_EQ(iou({20, 20, 10, 10}, {20, 20, 4, 10}), 0.4f);
    EXPECT_EQ(iou({20, 20, 10, 10}, {20, 20, 5, 10}), 0.5f);
    EXPECT_EQ(iou({0, 0, 10, 10}, {20, 0, 10, 10}), 0.0f);
}

TEST(Postprocess, EnlargeRectGrowsAboutTheCentre) {
    // The centre is (30, 50). The height 75 spans 12.5 to 87.5, rounded outward to 12 and 88,
    // hence 76 and not 75.
    EXPECT_EQ(enlargeRect({10, 20, 40, 60}, 1.25f, 1.25f), cv::Rect(5, 12, 50, 76));
    EXPECT_EQ(enlargeRect({0, 0, 3, 3}, 1.25f, 1.25f), cv::Rect(-1, -1, 5, 5));
    EXPECT_EQ(clipRect(cv::Rect(-1, -1, 5, 5), {100, 100}), cv::Rect(0, 0, 4, 4));
    // The factors are independent: 1 leaves x alone, and 2 takes y from 50 - 60 = -10. Enlarging
    // does not clip.
    EXPECT_EQ(enlargeRect({10, 20, 40, 60}, 1.0f, 2.0f), cv::Rect(10, -10, 40, 120));
}

}  // namespace
}  // namespace cnn_face_detector
