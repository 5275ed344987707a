/*
 * Covers the plain data steps around the network, with no model loaded: the configuration's
 * defaults, the clipping of a box to the frame and the decoding of the network's output rows into
 * boxes. Decoding relies on the same border rule that the clipping cases spell out. Much of the
 * table is bad input, such as swapped edges, values out of range and NaN, for which the result is
 * fixed as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cnn_mods/nrt_mod/src/cnn_detector.hpp"
#include "detector_config.hpp"

namespace cnn_face_detector {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(DetectorConfig, DefaultsAndCopies) {
    const CnnDetectorNrtConfig config("m.xml", "m.bin", "gpu.cfg");
    CnnDetectorNrtConfig copy = config;
    // A const view of the copy, so that both pointers in the loop's braces have one type; a list
    // mixing const and non-const pointers would not compile.
    const CnnDetectorNrtConfig& copied = copy;
    copy.modelPath += "x";  // the copy owns its strings
    for (const CnnDetectorNrtConfig* c : {&config, &copied}) {
        EXPECT_EQ(c->weightsPath, "m.bin");
        EXPECT_EQ(c->configFile, "gpu.cfg");
        EXPECT_EQ(c->channels, 3);
        EXPECT_EQ(c->inputWidth, 300);
        EXPECT_EQ(c->inputHeight, 300);
        EXPECT_EQ(c->scale, 1.0);
        EXPECT_EQ(c->mean, cv::Scalar::all(0));
        EXPECT_EQ(c->backend, 0);
        EXPECT_EQ(c->confidenceThreshold, 0.25f);
        EXPECT_EQ(c->nmsThreshold, 0.4f);
        EXPECT_EQ(c->boxVotingThreshold, 0.5f);
        EXPECT_EQ(c->enlargeX, 1.25f);
        EXPECT_EQ(c->enlargeY, 1.25f);
        EXPECT_EQ(c->inputLayerName, "data");
        EXPECT_EQ(c->outputLayerName, "detection_out");
    }
    // The other half of the ownership check: appending to the copy's path has not reached the
    // original.
    EXPECT_EQ(config.modelPath, "m.xml");
    // The base records have every field set too.
    const CnnConfig base("a", "b", "");
    EXPECT_EQ(base.inputWidth, 300);
    EXPECT_EQ(base.inputHeight, 300);
    EXPECT_EQ(base.scale, 1.0);
}

// The corner is clamped to 0..99 and the far edge to 0..100. A box right of the frame thus keeps
// one column, while one to its left becomes empty. In the last case x + width is 2147483646 + 10,
// beyond int, and the expected box comes out only if that sum does not wrap.
TEST(ClipRect, KeepsTheTopLeftCornerOnTheFrame) {
    struct Case {
        cv::Rect rect;
        cv::Rect expected;
    };
    const Case cases[] = {
        {{-10, -10, 30, 30}, {0, 0, 20, 20}},
        {{90, 90, 30, 30}, {90, 90, 10, 10}},
        {{120, 10, 5, 5}, {99, 10, 1, 5}},  // right of the frame: the last column
        {{-50, 10, 20, 5}, {0, 10, 0, 5}},  // left of the frame: empty
        {{100, 50, 0, 0}, {99, 50, 1, 0}},  // empty, on the right edge
        {{std::numeric_limits<int>::max() - 1, 0, 10, 10}, {99, 0, 1, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clipRect(c.rect, {100, 100}), c.expected) << c.rect;
    }
}

// Each record is a row of seven values: image id, label, confidence, then left, top, right and
// bottom as fractions of the frame.
struct DecodeCase {
    const char* what;
    cv::Size frame;
    std::vector<std::vector<float>> records;
    std::vector<DetectedObject> expected;
};

TEST(DecodeDetections, TurnsRecordsIntoFrameRectangles) {
    // In the first case the edges are 0.1 x 640 = 64, 0.2 x 480 = 96, 0.5 x 640 = 320 and 0.6 x
    // 480 = 288, so the size is 256 x 192. The edges are rounded, not the size: in the second, 2.5
    // and 7.5 become 3 and 8, a width of 5. Rounding to even, as box voting does, would give 2 and
    // 8.
    const DecodeCase cases[] = {
        {"fractions of the frame",
         {640, 480},
         {{0, 1, 0.9f, 0.1f, 0.2f, 0.5f, 0.6f}},
         {{{64, 96, 256, 192}, 0.9f}}},
        {"halves round away from zero",
         {10, 10},
         {{0, 1, 0.9f, 0.25f, 0.25f, 0.75f, 0.75f}},
         {{{3, 3, 5, 5}, 0.9f}}},
        {"an image id of -1 ends the list",
         {100, 100},
         {{0, 1, 0.5f, 0.1f, 0.1f, 0.2f, 0.2f},
          {-1, 1, 0.99f, 0.3f, 0.3f, 0.4f, 0.4f},
          {0, 1, 0.99f, 0.5f, 0.5f, 0.6f, 0.6f}},
         {{{10, 10, 10, 10}, 0.5f}}},
        {"the threshold is exclusive, confidences are clamped",
         {100, 100},
         {{0, 1, 0.25f, 0.1f, 0.1f, 0.2f, 0.2f}, {0, 1, 1.7f, 0.1f, 0.1f, 0.2f, 0.2f}},
         {{{10, 10, 10, 10}, 1.0f}}},
        {"swapped edges",
         {100, 100},
         {{0, 1, 0.9f, 0.6f, 0.6f, 0.2f, 0.2f}},
         {{{20, 20, 40, 40}, 0.9f}}},
        {"both edges on the right border: the last column",
         {100, 100},
         {{0, 1, 0.9f, 1.0f, 0.1f, 1.0f, 0.5f}},
         {{{99, 10, 1, 40}, 0.9f}}},
        {"coordinates outside [0, 1] are clamped, labels are not read",
         {100, 100},
         {{0, 7, 0.9f, -0.5f, -0.5f, 1.5f, 0.5f}},
         {{{0, 0, 100, 50}, 0.9f}}},
        {"NaN coordinates make an empty box; a NaN image id or confidence does not stop",
         {100, 100},
         {{0, 1, 0.9f, kNaN, kNaN, kNaN, kNaN},
          {kNaN, 1, kNaN, 0.1f, 0.1f, 0.2f, 0.2f},
          {kNaN, 1, 0.8f, 0.1f, 0.1f, 0.2f, 0.2f}},
         {{{10, 10, 10, 10}, 0.8f}}},
    };
    for (const DecodeCase& c : cases) {
        // One row per record; each record must hold exactly 7 values, or the copy below would run
        // into the next row or leave part of its own unset.
        cv::Mat det_out(static_cast<int>(c.records.size()), 7, CV_32FC1);
        for (int i = 0; i < det_out.rows; ++i) {
            std::copy(c.records[i].begin(), c.records[i].end(), det_out.ptr<float>(i));
        }
        // A leftover from an earlier call; if decoding appended instead of replacing, the size
        // check would fail.
        std::vector<DetectedObject> objects{{{1, 1, 1, 1}, 1.0f}};  // replaced
        decodeDetections(det_out, c.frame, 0.25f, objects);
        ASSERT_EQ(objects.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(objects[i].rect, c.expected[i].rect) << c.what;
            EXPECT_EQ(objects[i].confidence, c.expected[i].confidence) << c.what;
        }
    }
}

}  // namespace
}  // namespace cnn_face_detector
