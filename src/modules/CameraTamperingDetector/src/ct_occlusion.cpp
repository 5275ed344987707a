#include <algorithm>
#include <vector>

#include "ct_detector.hpp"

namespace ct {

namespace {

int findSet(std::vector<int>& parent, int set) {
    while (parent[static_cast<std::size_t>(set)] != set) {
        int& up = parent[static_cast<std::size_t>(set)];
        up = parent[static_cast<std::size_t>(up)];
        set = up;
    }
    return set;
}

void joinSets(std::vector<int>& parent, int a, int b) {
    a = findSet(parent, a);
    b = findSet(parent, b);
    if (a != b) {
        parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
}

}  // namespace

// The region areas are all that the occlusion measure needs, so the mask is labelled run by
// run rather than pixel by pixel, and without the label image, statistics and centroids that
// a general labelling produces (and splits across threads at a cost far above this size).
int largestBlobArea(const cv::Mat& mask, BlobBuffers* buffers) {
    require(mask.type() == CV_8UC1);
    BlobBuffers local;
    BlobBuffers& b = buffers != nullptr ? *buffers : local;
    b.runs.clear();
    b.parent.clear();
    std::size_t previousRow = 0;  // first run of the row above
    for (int y = 0; y < mask.rows; ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        const std::size_t rowStart = b.runs.size();
        std::size_t above = previousRow;
        for (int x = 0; x < mask.cols;) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const int begin = x;
            while (x < mask.cols && row[x] != 0) {
                ++x;
            }
            const int set = static_cast<int>(b.parent.size());
            b.parent.push_back(set);
            b.runs.push_back(BlobBuffers::Run{begin, x, set});
            // Runs above that touch this one, diagonals included, join its region.
            while (above < rowStart && b.runs[above].end < begin) {
                ++above;
            }
            for (std::size_t k = above; k < rowStart && b.runs[k].begin <= x; ++k) {
                joinSets(b.parent, set, b.runs[k].set);
            }
        }
        previousRow = rowStart;
    }
    b.area.assign(b.parent.size(), 0);
    int largest = 0;
    for (const BlobBuffers::Run& run : b.runs) {
        int& area = b.area[static_cast<std::size_t>(findSet(b.parent, run.set))];
        area += run.end - run.begin;
        largest = std::max(largest, area);
    }
    return largest;
}

void CTDetector::detectOcclusion() {
    const std::size_t planeCount = previousPlanes.size();
    const cv::Size size = previousColor.size();
    const float area = static_cast<float>(size.width * size.height);

    for (std::size_t i = 0; i < planeCount; ++i) {
        shortTermModels[i].update(previousPlanes[i]);
    }
    if (!shortTermModels[0].hasBackground() || frameCounter < long_term_bm_init_delay) {
        return;
    }

    // The long-term models learn from the short-term backgrounds, so only what has
    // changed for long shows up as their foreground against the current planes.
    OcclusionBuffers& b = occlusionBuffers;
    const bool fastUpdate = frameCounter < long_term_bm_fast_update_frames;
    const bool scheduledUpdate = frameCounter % long_term_bm_update_frame == 0;
    b.foreground.create(size, CV_8UC1);
    b.foreground.setTo(0);
    b.motion.create(size, CV_8UC1);
    b.motion.setTo(0);
    for (std::size_t i = 0; i < planeCount; ++i) {
        if (fastUpdate || scheduledUpdate) {
            shortTermModels[i].getBackground(b.background);
            longTermModels[i].update(b.background);
        }
        longTermModels[i].addForegroundMask(previousPlanes[i], b.foreground);
        shortTermModels[i].addMotionMask(b.motion);
    }
    b.outsideMotion.create(size, CV_8UC1);
    const int width = size.width;
    for (int y = 0; y < size.height; ++y) {
        const uchar* foreground = b.foreground.ptr<uchar>(y);
        const uchar* motion = b.motion.ptr<uchar>(y);
        uchar* outside = b.outsideMotion.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            outside[x] = foreground[x] & static_cast<uchar>(~motion[x]);
        }
    }
    const float ratio = static_cast<float>(largestBlobArea(b.foreground, &b.blobs)) / area;
    const float ratioWithoutMotion =
        static_cast<float>(largestBlobArea(b.outsideMotion, &b.blobs)) / area;

    pushCapped(occlusionHistory, ratio);
    pushCapped(occlusionWithoutMotionHistory, ratioWithoutMotion);
    occlusionCounter = ratio > occlusion_area_ratio_threshold ? occlusionCounter + 1 : 0;
    occlusionWithoutMotionCounter =
        ratioWithoutMotion > occlusion_area_ratio_without_motion_threshold
            ? occlusionWithoutMotionCounter + 1
            : 0;
}

}  // namespace ct
