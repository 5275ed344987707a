#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ct_detector.hpp"

namespace ct {

namespace {

constexpr int WORD = 8;

std::uint64_t wordAt(const uchar* row, int x) {
    std::uint64_t word;
    std::memcpy(&word, row + x, WORD);
    return word;
}

int findSet(std::vector<int>& parent, int set) {
    while (parent[static_cast<std::size_t>(set)] != set) {
        int& up = parent[static_cast<std::size_t>(set)];
        up = parent[static_cast<std::size_t>(up)];
        set = up;
    }
    return set;
}

}  // namespace

// The region areas are all that the occlusion measure needs, so the mask is labelled run by
// run rather than pixel by pixel, and without the label image, statistics and centroids that
// a general labelling produces (and splits across threads at a cost far above this size).
// A region's area only grows as runs join it, so the largest is kept as they do.
int largestBlobArea(const cv::Mat& mask, BlobBuffers* buffers) {
    require(mask.type() == CV_8UC1);
    BlobBuffers local;
    BlobBuffers& b = buffers != nullptr ? *buffers : local;
    b.runs.clear();
    b.parent.clear();
    b.area.clear();
    int largest = 0;
    const int width = mask.cols;
    std::size_t previousRow = 0;  // first run of the row above
    for (int y = 0; y < mask.rows; ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        const std::size_t rowStart = b.runs.size();
        std::size_t above = previousRow;
        for (int x = 0; x < width;) {
            // Masks are mostly long stretches of 0 or of 255: skip them a word at a time.
            if (x + WORD <= width && wordAt(row, x) == 0) {
                x += WORD;
                continue;
            }
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const int begin = x;
            while (x + WORD <= width && wordAt(row, x) == ~std::uint64_t{0}) {
                x += WORD;
            }
            while (x < width && row[x] != 0) {
                ++x;
            }
            // Runs above that touch this one, diagonals included, join its region.
            while (above < rowStart && b.runs[above].end < begin) {
                ++above;
            }
            int set = -1;
            for (std::size_t k = above; k < rowStart && b.runs[k].begin <= x; ++k) {
                const int other = findSet(b.parent, b.runs[k].set);
                if (set < 0) {
                    set = other;
                } else if (other != set) {
                    const int root = std::min(set, other);
                    const int joined = std::max(set, other);
                    b.parent[static_cast<std::size_t>(joined)] = root;
                    b.area[static_cast<std::size_t>(root)] +=
                        b.area[static_cast<std::size_t>(joined)];
                    set = root;
                }
            }
            if (set < 0) {
                set = static_cast<int>(b.parent.size());
                b.parent.push_back(set);
                b.area.push_back(0);
            }
            b.runs.push_back(BlobBuffers::Run{begin, x, set});
            int& area = b.area[static_cast<std::size_t>(set)];
            area += x - begin;
            largest = std::max(largest, area);
        }
        previousRow = rowStart;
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
    if (fastUpdate || scheduledUpdate) {
        for (std::size_t i = 0; i < planeCount; ++i) {
            shortTermModels[i].getBackground(b.background);
            longTermModels[i].update(b.background);
        }
    }
    const auto hasBackground = [](const BackgroundModel& model) { return model.hasBackground(); };
    if (planeCount == BackgroundModel::COMBINED_PLANES &&
        std::all_of(longTermModels.begin(), longTermModels.end(), hasBackground)) {
        BackgroundModel::combineMasks(longTermModels.data(), shortTermModels.data(),
                                      previousPlanes.data(), b.foreground, b.motion,
                                      b.outsideMotion);
    } else {
        // A long-term model that has not had its first image yet adds no foreground.
        b.foreground.create(size, CV_8UC1);
        b.foreground.setTo(0);
        b.motion.create(size, CV_8UC1);
        b.motion.setTo(0);
        for (std::size_t i = 0; i < planeCount; ++i) {
            longTermModels[i].addForegroundMask(previousPlanes[i], b.foreground);
            shortTermModels[i].addMotionMask(b.motion);
        }
        b.outsideMotion = b.foreground & ~b.motion;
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
