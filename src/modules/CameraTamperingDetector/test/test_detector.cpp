#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "ct_detector.hpp"

namespace {

TEST(CTDetector, UniformStreamReportsDefocusAtTheCountThreshold) {
    ct::CTDetector detector;
    const cv::Mat black(48, 64, CV_8UC3, cv::Scalar::all(0));
    for (int call = 1; call < 30; ++call) {
        ASSERT_EQ(detector.process(black), 0) << call;
    }
    EXPECT_EQ(detector.process(black), ct::STATE_DEFOCUS);
}

}  // namespace
