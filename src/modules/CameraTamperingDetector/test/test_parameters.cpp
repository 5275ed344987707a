/*
 * Checks parameter handling on CTDetector itself, where parameters are set by key and errors are
 * returned as codes. The tables below hold the expected defaults and limits; the tests set values
 * through setParameterByName and read them back through the pointers in the detector's range maps.
 * The last tests follow two values further, to the next frame and to the background models.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ct_detector.hpp"

namespace {

using ct::CTDetector;

struct FloatRow {
    const char* key;
    float defaultValue;
};

struct IntRow {
    const char* key;
    int defaultValue;
    int min;
    int max;
};

// The tests compare the number of rows with the detector's own map, so a new public key needs a
// row here or in INT_ROWS.
const std::vector<FloatRow> FLOAT_ROWS = {
    {"occlusion_area_ratio_threshold", 0.45f},
    {"occlusion_area_ratio_without_motion_threshold", 0.3f},
    {"defocus_ratio_threshold", 0.85f},
    {"displacement_ratio_threshold", 0.5f},
};

const std::vector<IntRow> INT_ROWS = {
    {"occlusion_count_threshold", 30, 1, 2147483647},
    {"defocus_count_threshold", 30, 1, 2147483647},
    {"bm_foreground_threshold", 25, 1, 128},
    {"max_history_size_for_thresholds_estimation", 1000, 0, 2147483647},
    {"downscale_width", 280, 32, 640},
};

// Returns the live field, so a read after a set shows what was stored. A key missing from the map
// makes at() throw.
float& floatTarget(CTDetector& detector, const std::string& key) {
    return *detector.floatRanges.at(key).target;
}

int& intTarget(CTDetector& detector, const std::string& key) {
    return *detector.intRanges.at(key).target;
}

TEST(Parameters, PublicFloatsTakeZeroToOneAndKeepTheirValueOnError) {
    CTDetector detector;
    ASSERT_EQ(detector.floatRanges.size(), FLOAT_ROWS.size());
    for (const FloatRow& row : FLOAT_ROWS) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(floatTarget(detector, row.key), row.defaultValue);
        for (float bad : {-0.0001f, 1.0001f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
            EXPECT_EQ(detector.setParameterByName(row.key, bad), ct::CODE_OUT_OF_RANGE) << bad;
            EXPECT_EQ(floatTarget(detector, row.key), row.defaultValue);
        }
        // Both limits are included. 0.25 has to stay last, because the check after the loop
        // expects it.
        for (float good : {0.f, 1.f, 0.25f}) {
            EXPECT_EQ(detector.setParameterByName(row.key, good), ct::CODE_OK);
            EXPECT_EQ(floatTarget(detector, row.key), good);
        }
        // A float key is not reachable through the int setter.
        EXPECT_EQ(detector.setParameterByName(row.key, 1), ct::CODE_BAD_ARG);
        EXPECT_EQ(floatTarget(detector, row.key), 0.25f);
    }
}

TEST(Parameters, PublicIntsTakeTheirInclusiveRange) {
    CTDetector detector;
    ASSERT_EQ(detector.intRanges.size(), INT_ROWS.size());
    for (const IntRow& row : INT_ROWS) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(intTarget(detector, row.key), row.defaultValue);
        EXPECT_EQ(detector.setParameterByName(row.key, row.min - 1), ct::CODE_OUT_OF_RANGE);
        // For a limit of 2147483647, max + 1 would overflow, so that step is left out.
        if (row.max < std::numeric_limits<int>::max()) {
            EXPECT_EQ(detector.setParameterByName(row.key, row.max + 1), ct::CODE_OUT_OF_RANGE);
        }
        EXPECT_EQ(intTarget(detector, row.key), row.defaultValue);
        EXPECT_EQ(detector.setParameterByName(row.key, row.max), ct::CODE_OK);
        EXPECT_EQ(intTarget(detector, row.key), row.max);
        EXPECT_EQ(detector.setParameterByName(row.key, row.min), ct::CODE_OK);
        EXPECT_EQ(intTarget(detector, row.key), row.min);
        // The float overload refuses an integer key whatever the value, so it does not matter that
        // 2147483647 is rounded when converted. The field keeps the minimum set just before.
        EXPECT_EQ(detector.setParameterByName(row.key, static_cast<float>(row.max)),
                  ct::CODE_BAD_ARG);
        EXPECT_EQ(intTarget(detector, row.key), row.min);
    }
}

// The first two keys are fields of the detector but not public parameters, and the last differs
// from a public key just in its capital letter.
TEST(Parameters, OnlyThePublicKeysCanBeSet) {
    CTDetector detector;
    for (const char* key : {"harris_sensitivity", "bm_update_rate", "", "Downscale_width"}) {
        EXPECT_EQ(detector.setParameterByName(key, 0.5f), ct::CODE_BAD_ARG) << key;
        EXPECT_EQ(detector.setParameterByName(key, 1), ct::CODE_BAD_ARG) << key;
    }
    // Neither 0.5 nor 1 may have reached these fields.
    EXPECT_EQ(detector.harris_sensitivity, 0.04f);
    EXPECT_EQ(detector.bm_update_rate, 0.01f);
}

TEST(Parameters, OddDownscaleWidthIsAcceptedHereAndRefusedByTheNextFrame) {
    CTDetector detector;
    EXPECT_EQ(detector.setParameterByName("downscale_width", 33), ct::CODE_OK);
    const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar::all(9));
    try {
        detector.process(frame);
        ADD_FAILURE() << "an odd working width was accepted";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
    }
    // The refused frame must not be counted.
    EXPECT_EQ(detector.frameCounter, 0);
}

// The pixels differ from the background by 30. That is over the old threshold of 25, so all four
// are foreground, but under the new one of 50, so none are. Setting the parameter alone does not
// change existing models.
TEST(Parameters, ForegroundThresholdReachesTheModelsAtReset) {
    CTDetector detector;
    ASSERT_EQ(detector.setParameterByName("bm_foreground_threshold", 50), ct::CODE_OK);
    const cv::Mat background(2, 2, CV_8UC1, cv::Scalar(100));
    const cv::Mat changed(2, 2, CV_8UC1, cv::Scalar(130));
    cv::Mat foreground;

    ct::BackgroundModel before = detector.longTermModels[0];
    before.update(background);
    before.getForegroundMask(changed, foreground);
    EXPECT_EQ(cv::countNonZero(foreground), 4) << "the old threshold 25 applies until reset";

    detector.reset();
    // The model has to be taken again after the reset, since the earlier variable is a separate
    // object with the old threshold.
    ct::BackgroundModel after = detector.longTermModels[0];
    after.update(background);
    after.getForegroundMask(changed, foreground);
    EXPECT_EQ(cv::countNonZero(foreground), 0);
}

}  // namespace
