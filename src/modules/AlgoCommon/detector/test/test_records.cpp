/*
 * Feeds hand-written seven-float records through decodeDetections and compares the resulting
 * objects with values worked out by hand. The decode helper wraps a flat vector as a matrix of N
 * rows, and the decoder builds a Box and an Object implementation from each record it keeps. Box
 * calls checkRectangle as it is built, so a record with a reversed or NaN box that slipped through
 * would throw here instead of giving a wrong result. The last test exercises checkRectangle alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sorva/ac/detector/records.hpp"

namespace {

using sorva::ac::detector::checkRectangle;
using sorva::ac::detector::decodeDetections;
using sorva::ac::detector::kConfidenceThreshold;

// Stand-ins for a library's public result types.
struct Box {
    struct Point {
        float x;
        float y;
    };
    Point start;
    Point end;
    // Throws when a start edge passes its end edge or is compared with a NaN. Kept records satisfy
    // it, since decodeRecord asks for sides above 0.
    Box(float x0, float y0, float x1, float y1) : start{x0, y0}, end{x1, y1} {
        checkRectangle(x0, y0, x1, y1);
    }
};

// DetectedObjectImpl overrides the three getters; the destructor is virtual because results are
// deleted through a pointer to this type.
class Object {
  public:
    virtual float confidence() const = 0;
    virtual Box rectangle() const = 0;
    virtual int32_t label() const = 0;
    virtual ~Object() = default;
};

using Objects = std::vector<std::unique_ptr<Object>>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Objects decode(const std::vector<float>& record, uint64_t width = 640, uint64_t height = 480) {
    // The matrix below uses this buffer without copying it and wants a non-const pointer, hence
    // the local copy. It may die on return, as the results hold values of their own. Five records
    // are 35 floats, so 5 rows; an empty vector gives 0 rows.
    std::vector<float> values = record;
    const cv::Mat records(static_cast<int>(values.size() / 7), 7, CV_32F, values.data());
    Objects result;
    decodeDetections<Object, Box>(records, width, height, kConfidenceThreshold, result);
    return result;
}

TEST(Records, EachRecordIsClampedScaledKeptOrDropped) {
    // On the default 640 x 480 image the plain case gives x 0.25 * 640 = 160 to 0.75 * 640 = 480
    // and y 0.25 * 480 = 120 to 0.5 * 480 = 240. Two edges beyond the same side clamp to one
    // value, which leaves a box without width or height. The label -2147483904 is the next float
    // below -2^31.
    const struct {
        const char* what;
        std::vector<float> record;
        bool kept;
        int32_t label;
        float confidence;
        float x0, y0, x1, y1;
    } cases[] = {
        {"plain", {0, 3, 0.5f, 0.25f, 0.25f, 0.75f, 0.5f}, true, 3, 0.5f, 160, 120, 480, 240},
        {"confidence above 1",
         {0, 1, 1.7f, 0.1f, 0.1f, 0.2f, 0.2f},
         true,
         1,
         1.0f,
         64,
         48,
         128,
         96},
        {"edges beyond both sides", {0, 1, 0.9f, -0.2f, 0, 1.3f, 1}, true, 1, 0.9f, 0, 0, 640, 480},
        {"both x edges beyond the right", {0, 1, 0.9f, 1.1f, 0, 1.3f, 1}, false, 0, 0, 0, 0, 0, 0},
        {"both y edges above the top", {0, 1, 0.9f, 0, -0.5f, 1, -0.1f}, false, 0, 0, 0, 0, 0, 0},
        {"reversed box", {0, 1, 0.9f, 0.6f, 0, 0.4f, 1}, false, 0, 0, 0, 0, 0, 0},
        {"NaN confidence", {0, 1, kNaN, 0, 0, 1, 1}, false, 0, 0, 0, 0, 0, 0},
        {"NaN x_min", {0, 1, 0.9f, kNaN, 0, 1, 1}, false, 0, 0, 0, 0, 0, 0},
        {"NaN y_min", {0, 1, 0.9f, 0, kNaN, 1, 1}, false, 0, 0, 0, 0, 0, 0},
        {"NaN x_max", {0, 1, 0.9f, 0, 0, kNaN, 1}, false, 0, 0, 0, 0, 0, 0},
        {"NaN y_max", {0, 1, 0.9f, 0, 0, 1, kNaN}, false, 0, 0, 0, 0, 0, 0},
        {"confidence exactly the float 0.05", {0, 1, 0.05f, 0, 0, 1, 1}, false, 0, 0, 0, 0, 0, 0},
        {"confidence just above 0.05",
         {0, 1, std::nextafter(0.05f, 1.0f), 0, 0, 1, 1},
         true,
         1,
         std::nextafter(0.05f, 1.0f),
         0,
         0,
         640,
         480},
        {"label -1", {0, -1, 0.9f, 0, 0, 1, 1}, true, -1, 0.9f, 0, 0, 640, 480},
        {"label truncated toward zero",
         {0, -2.9f, 0.9f, 0, 0, 1, 1},
         true,
         -2,
         0.9f,
         0,
         0,
         640,
         480},
        {"label NaN", {0, kNaN, 0.9f, 0, 0, 1, 1}, false, 0, 0, 0, 0, 0, 0},
        {"label 2^31", {0, 2147483648.0f, 0.9f, 0, 0, 1, 1}, false, 0, 0, 0, 0, 0, 0},
        {"label below -2^31", {0, -2147483904.0f, 0.9f, 0, 0, 1, 1}, false, 0, 0, 0, 0, 0, 0},
        {"label -2^31",
         {0, -2147483648.0f, 0.9f, 0, 0, 1, 1},
         true,
         std::numeric_limits<int32_t>::min(),
         0.9f,
         0,
         0,
         640,
         480},
        {"image index ignored", {-1, 2, 0.9f, 0, 0, 1, 1}, true, 2, 0.9f, 0, 0, 640, 480},
    };
    for (const auto& c : cases) {
        const Objects objects = decode(c.record);
        // An ASSERT, so that a wrong count ends the test before objects[0] is read from an empty
        // vector.
        ASSERT_EQ(objects.size(), c.kept ? 1u : 0u) << c.what;
        if (c.kept) {
            const Box box = objects[0]->rectangle();
            EXPECT_EQ(objects[0]->label(), c.label) << c.what;
            EXPECT_EQ(objects[0]->confidence(), c.confidence) << c.what;
            EXPECT_EQ(box.start.x, c.x0) << c.what;
            EXPECT_EQ(box.start.y, c.y0) << c.what;
            EXPECT_EQ(box.end.x, c.x1) << c.what;
            EXPECT_EQ(box.end.y, c.y1) << c.what;
        }
    }
}

TEST(Records, ABoxWhoseAreaUnderflowsIsDropped) {
    // Width and height are each above 0, their product is not in single precision.
    EXPECT_TRUE(decode({0, 1, 0.9f, 0, 0, 1e-30f, 1e-30f}, 1, 1).empty());
    // 1e-15 squared is 1e-30, which a float holds; 1e-30 squared would be 1e-60, far below the
    // smallest float, and becomes 0.
    EXPECT_EQ(decode({0, 1, 0.9f, 0, 0, 1e-15f, 1e-15f}, 1, 1).size(), 1u);
}

TEST(Records, KeptRecordsKeepTheirOrderAndNoneGiveAnEmptyResult) {
    // Labels 1, 3 and 4 are above the threshold of 0.05; 0.01 and the all-zero record are not. The
    // order is that of the records, not of the confidences.
    const auto kept = decode({0,  1, 0.3f,  0, 0, 1, 1,  //
                              0,  2, 0.01f, 0, 0, 1, 1,  //
                              0,  3, 0.9f,  0, 0, 1, 1,  //
                              -1, 0, 0,     0, 0, 0, 0,  //
                              0,  4, 0.6f,  0, 0, 1, 1});
    std::vector<int32_t> labels;
    for (const auto& object : kept) {
        labels.push_back(object->label());
    }
    // A negative image index does not end the records.
    EXPECT_EQ(labels, (std::vector<int32_t>{1, 3, 4}));
    EXPECT_TRUE(decode({}).empty());
    // Five rows of zeros pass the test for no rows and end at the count of kept records instead.
    EXPECT_TRUE(decode(std::vector<float>(7 * 5, 0.0f)).empty());
}

TEST(Records, TheResultIsClearedFirst) {
    std::vector<float> values{0, 1, 0.9f, 0, 0, 1, 1};
    Objects result = decode(values);
    ASSERT_EQ(result.size(), 1u);
    // With no rows the decoder returns early, so the old object goes away only because clearing
    // comes before that return.
    decodeDetections<Object, Box>(cv::Mat(0, 7, CV_32F), 10, 10, kConfidenceThreshold, result);
    EXPECT_TRUE(result.empty());
}

TEST(Rectangle, StartMayEqualEndButNotPassIt) {
    EXPECT_NO_THROW(Box(5, 5, 5, 5));
    const struct {
        float x0, y0, x1, y1;
        const char* message;
    } cases[] = {
        // The x test comes first; the y test does not run.
        {3, 0, 2, -1, "Rectangle::Rectangle: start.x (3) must be <= end.x (2)"},
        {0, 0, 1, kNaN, "Rectangle::Rectangle: start.y (0) must be <= end.y (nan)"},
        {0.5f, 2.25f, 1, 1e-7f, "Rectangle::Rectangle: start.y (2.25) must be <= end.y (1e-07)"},
    };
    for (const auto& c : cases) {
        try {
            // Reaching the next line means that nothing was thrown; an exception of another type
            // leaves the loop and fails the test.
            Box(c.x0, c.y0, c.x1, c.y1);
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
