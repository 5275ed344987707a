#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ct_detector.hpp"
#include "scenes.hpp"

namespace {

using ct::CTDetector;
using namespace ct_test;

// The patch is first shown with frame 56 and first analysed at call 57, past the
// long-term start (50).
constexpr int PATCH_FROM = 56;
constexpr int CALLS = 95;

struct PatchRun {
    std::vector<int> states;
    std::int64_t maxCounter = 0;
};

// Calls 1 to CALLS over a static scene, with the patches shown on frames [from, to).
PatchRun runPatches(CTDetector& detector, const std::vector<cv::Rect>& patches, int from,
                    int to = CALLS + 1) {
    const cv::Mat scene = texturedScene();
    const cv::Mat covered = withPatches(scene, patches);
    PatchRun run;
    for (int frame = 1; frame <= CALLS; ++frame) {
        run.states.push_back(detector.process(frame >= from && frame < to ? covered : scene));
        run.maxCounter = std::max(
            {run.maxCounter, detector.occlusionCounter, detector.occlusionWithoutMotionCounter});
    }
    return run;
}

int firstOcclusionCall(const PatchRun& run) {
    for (std::size_t i = 0; i < run.states.size(); ++i) {
        if (run.states[i] & ct::STATE_OCCLUSION) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

TEST(Occlusion, StaticPatchOverTheAreaThresholds) {
    struct Case {
        const char* what;
        std::vector<cv::Rect> patches;
        float withoutMotionThreshold;
        int pixels;  // of the largest region
        int firstCall;
    };
    // 80 x 60: 45% is 2160 pixels, 30% is 1440.
    const std::vector<Case> cases = {
        {"45% exactly", {{0, 0, 48, 45}}, 1.f, 2160, 0},
        {"45% and a pixel", {{0, 0, 48, 45}, {48, 0, 1, 1}}, 1.f, 2161, PATCH_FROM + 30},
        {"30% exactly", {{0, 0, 40, 36}}, 0.3f, 1440, 0},
        {"30% and a pixel", {{0, 0, 40, 36}, {40, 0, 1, 1}}, 0.3f, 1441, PATCH_FROM + 30},
        {"two regions apart", {{0, 0, 40, 30}, {41, 30, 39, 30}}, 0.3f, 1200, 0},
        {"two regions touching at a corner",
         {{0, 0, 40, 30}, {40, 30, 40, 30}},
         0.3f,
         2400,
         PATCH_FROM + 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTDetector detector;
        useWorkingSize(detector);
        ASSERT_EQ(detector.setParameterByName("occlusion_area_ratio_without_motion_threshold",
                                              c.withoutMotionThreshold),
                  ct::CODE_OK);
        const PatchRun run = runPatches(detector, c.patches, PATCH_FROM);
        EXPECT_EQ(firstOcclusionCall(run), c.firstCall);
        const float ratio = static_cast<float>(c.pixels) / static_cast<float>(AREA);
        EXPECT_EQ(detector.occlusionHistory.back(), ratio);
        // Nothing moves once the patch is up, so all of it lies outside motion.
        EXPECT_EQ(detector.occlusionWithoutMotionHistory.back(), ratio);
        // The ratios before the patch: a static scene has no foreground.
        EXPECT_EQ(detector.occlusionHistory[PATCH_FROM - 50], 0.f);
    }
}

TEST(Occlusion, StaticSceneIsEvaluatedFromTheLongTermStartOn) {
    CTDetector detector;
    useWorkingSize(detector);
    const PatchRun run = runPatches(detector, {}, 0);
    EXPECT_EQ(firstOcclusionCall(run), 0);
    EXPECT_EQ(run.maxCounter, 0);
    // Calls 50 to CALLS are evaluated, calls before are not.
    ASSERT_EQ(detector.occlusionHistory.size(), static_cast<std::size_t>(CALLS - 49));
    ASSERT_EQ(detector.occlusionWithoutMotionHistory.size(), static_cast<std::size_t>(CALLS - 49));
    for (float ratio : detector.occlusionHistory) {
        EXPECT_EQ(ratio, 0.f);
    }
}

TEST(Occlusion, NoneFromAPatchThatWasAlwaysThereOrOnlyBriefly) {
    const std::vector<cv::Rect> half = {{0, 0, 60, 50}};
    {
        SCOPED_TRACE("present from the first frame");
        CTDetector detector;
        useWorkingSize(detector);
        const PatchRun run = runPatches(detector, half, 1);
        EXPECT_EQ(firstOcclusionCall(run), 0);
        EXPECT_EQ(run.maxCounter, 0);
    }
    {
        SCOPED_TRACE("a burst of five frames");
        CTDetector detector;
        useWorkingSize(detector);
        const PatchRun run = runPatches(detector, half, PATCH_FROM, PATCH_FROM + 5);
        EXPECT_EQ(firstOcclusionCall(run), 0);
        EXPECT_EQ(run.maxCounter, 5);
        EXPECT_EQ(detector.occlusionCounter, 0);
        EXPECT_EQ(detector.occlusionWithoutMotionCounter, 0);
    }
}

TEST(LargestBlobArea, CountsTheLargestEightConnectedRegion) {
    cv::Mat mask = cv::Mat::zeros(6, 6, CV_8UC1);
    EXPECT_EQ(ct::largestBlobArea(mask), 0);
    mask(cv::Rect(0, 0, 2, 2)).setTo(255);
    mask(cv::Rect(4, 4, 2, 2)).setTo(255);
    EXPECT_EQ(ct::largestBlobArea(mask), 4);
    mask.at<uchar>(2, 2) = 255;  // corner contact only
    mask.at<uchar>(3, 3) = 255;
    EXPECT_EQ(ct::largestBlobArea(mask), 10);
}

TEST(LargestBlobArea, AgreesWithAGeneralLabellingOnRandomMasks) {
    // Sparse masks give many small regions, dense ones a few that wind around each other;
    // single rows and columns have no row above or nothing beside.
    const cv::Size sizes[] = {{1, 1}, {1, 40}, {40, 1}, {7, 5}, {280, 158}};
    const int densities[] = {5, 30, 50, 70, 95};
    ct::BlobBuffers buffers;
    cv::RNG rng(17);
    for (const cv::Size size : sizes) {
        for (const int density : densities) {
            SCOPED_TRACE(testing::Message() << size << " " << density << "%");
            // A window of a wider mask: rows that do not follow each other in memory.
            cv::Mat noise(size + cv::Size(3, 0), CV_8UC1);
            rng.fill(noise, cv::RNG::UNIFORM, 0, 100);
            const cv::Mat mask = cv::Mat(noise < density)(cv::Rect(cv::Point(1, 0), size));
            cv::Mat labels;
            cv::Mat stats;
            cv::Mat centroids;
            cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
            int expected = 0;
            for (int label = 1; label < stats.rows; ++label) {
                expected = std::max(expected, stats.at<int>(label, cv::CC_STAT_AREA));
            }
            EXPECT_EQ(ct::largestBlobArea(mask, &buffers), expected);
        }
    }
}

}  // namespace
