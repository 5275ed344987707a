#include "ct_detector.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace ct {

namespace {

constexpr std::size_t PLANE_COUNT = 3;
// No camera's frame is anywhere near this many rows per column; a frame beyond it is a
// host's mistake, and its working image would take gigabytes and seconds per call.
constexpr int MAX_ROWS_PER_COLUMN = 16;

bool isHeldOnlyHere(const std::vector<cv::Mat>& images) {
    return std::all_of(images.begin(), images.end(), [](const cv::Mat& image) {
        return image.u == nullptr || image.u->refcount == 1;
    });
}

bool isSupportedFrame(const cv::Mat& frame) {
    return !frame.empty() && frame.dims == 2 && frame.depth() == CV_8U &&
           (frame.channels() == 3 || frame.channels() == 4);
}

// The frame's preparation and the three checks touch disjoint state: the checks read what
// earlier frames prepared, and the preparation writes only the current frame's buffers. The
// edge map that the defocus check counts is that of frame N-1, so it is found in the defocus
// check's task rather than in the preparation of frame N-1, which keeps the preparation, the
// longest task on sharp scenes, short. The displacement check's two trackings, from frame
// N-2 and from the base frames, are independent of each other; only their combination waits
// for both. Defocus and occlusion share nothing either. Run as a few coarse tasks they cost
// one hand-out to OpenCV's threads per frame instead of one per call, each call inside
// running on one thread (OpenCV does not split nested work), which on images of this size is
// cheaper than splitting it.
class FrameSteps : public cv::ParallelLoopBody {
  public:
    enum Step { PREPARE, TRACK, MATCH, DEFOCUS, OCCLUSION, STEP_COUNT };

    FrameSteps(CTDetector& detector, const cv::Mat& frame) : detector(detector), frame(frame) {}

    void operator()(const cv::Range& range) const override {
        for (int step = range.start; step < range.end; ++step) {
            try {
                run(step);
            } catch (...) {
                // Depending on its build and environment, OpenCV may hand a worker's exception
                // on as an error of its own; the caller gets the original.
                failures[step] = std::current_exception();
            }
        }
    }

    void run(int step) const {
        switch (step) {
            case PREPARE:
                detector.prepareFrame(frame);
                break;
            case TRACK:
                detector.trackFrameToFrame();
                break;
            case MATCH:
                match = detector.matchStoredBaseFrames(&longTerm);
                break;
            case DEFOCUS:
                detector.findPreviousEdges();
                detector.detectDefocus();
                break;
            default:
                detector.detectOcclusion();
                break;
        }
    }

    void settleDisplacement() const { detector.settleDisplacement(match, longTerm); }

    void rethrowFirstFailure() const {
        for (const std::exception_ptr& failure : failures) {
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    }

  private:
    CTDetector& detector;
    const cv::Mat& frame;
    mutable std::exception_ptr failures[STEP_COUNT];
    mutable int match = -1;
    mutable cv::Point2f longTerm;
};

}  // namespace

void raiseAssertion() {
    raiseError(cv::Error::StsAssert, "");
}

void raiseError(int code, const char* message) {
    cv::error(code, message, "", "", 0);
}

TamperingDetector::~TamperingDetector() = default;

CTDetector::CTDetector() {
    fillParameterRanges();
    reset();
}

CTDetector::~CTDetector() = default;

void CTDetector::reset() {
    frameCounter = 0;
    tamperingState = STATE_INITIALIZING;

    // Every frame buffer goes, so a stream after reset is analysed exactly as by a new
    // detector: nothing of the old stream is tracked into the new one.
    previousColor = cv::Mat();
    previousGray = cv::Mat();
    currentColor = cv::Mat();
    currentGray = cv::Mat();
    currentBlurred = cv::Mat();
    previousEdges = cv::Mat();
    olderPyramid.clear();
    previousPyramid.clear();
    currentPyramid.clear();
    previousPlanes.clear();
    currentPlanes.clear();
    olderCorners.clear();
    previousCorners.clear();
    currentCorners.clear();

    occlusionHistory.clear();
    occlusionWithoutMotionHistory.clear();
    defocusHistory.clear();
    displacementHistory.clear();

    accumulatedDisplacement = cv::Point2f();
    currentDisplacement = cv::Point2f();
    anchorOffset = cv::Point2f();
    anchorCorners.clear();
    anchorPyramid.clear();
    baseFrames.clear();
    nextPoints.clear();
    trackedPoints.clear();
    directionHistogram.clear();
    stationaryStats = StationaryStats{};
    anchorFrameIndex = -1;
    displacementRatio = 0.f;

    edgesHistory.clear();
    orderedEdges.clear();
    defocusCounter = 0;
    occlusionCounter = 0;
    occlusionWithoutMotionCounter = 0;

    shortTermModels.clear();
    longTermModels.clear();
    for (std::size_t i = 0; i < PLANE_COUNT; ++i) {
        const BackgroundModel model(static_cast<double>(bm_update_rate), bm_motion_increase,
                                    bm_motion_decrease, bm_motion_threshold,
                                    bm_background_threshold, bm_foreground_threshold,
                                    bm_consec_frames_diff_threshold);
        shortTermModels.push_back(model);
        longTermModels.push_back(model);
    }
}

void CTDetector::addProhibitedRange(const AngleRange& range) {
    require(-PI_F <= range.lo && range.lo <= range.hi && range.hi <= PI_F);
    prohibitedRanges.push_back(range);
}

cv::Size CTDetector::workingSize(const cv::Mat& frame) const {
    const int width = downscale_width;
    const double height = std::rint(static_cast<double>(frame.rows) * width / frame.cols);
    if (height > static_cast<double>(MAX_ROWS_PER_COLUMN) * width) {
        raiseError(cv::Error::StsOutOfRange, "Frame aspect ratio is out of range");
    }
    int evenHeight = static_cast<int>(height);
    if (evenHeight % 2 != 0) {
        ++evenHeight;
    }
    // A very wide frame would round to no rows at all.
    return cv::Size(width, std::max(evenHeight, 2));
}

int CTDetector::process(const cv::Mat& frame) {
    // Everything that can be wrong with a frame is refused before any state changes, so
    // the next good frame continues the stream as if this one had not been given.
    require(isSupportedFrame(frame));
    require(downscale_width > 0 && downscale_width % 2 == 0);
    const cv::Size size = workingSize(frame);

    // Models and buffers of one working size cannot take frames of another: a new size
    // starts a new stream.
    if (frameCounter > 0 && size != currentColor.size()) {
        reset();
    }

    ++frameCounter;
    if (frameCounter == 1) {
        require(currentGray.empty());
        // The first frame also stands in for the frame before it.
        prepareFrame(frame);
    }
    shiftBuffers();

    storeFirstBaseFrame();
    FrameSteps steps(*this, frame);
    if (cv::getNumThreads() > 1) {
        cv::parallel_for_(cv::Range(0, FrameSteps::STEP_COUNT), steps, FrameSteps::STEP_COUNT);
        steps.rethrowFirstFailure();
    } else {
        for (int step = 0; step < FrameSteps::STEP_COUNT; ++step) {
            steps.run(step);
        }
    }
    steps.settleDisplacement();

    tamperingState = STATE_NO_TAMPERING;
    if (defocusCounter >= defocus_count_threshold) {
        tamperingState |= STATE_DEFOCUS;
    }
    if (occlusionCounter >= occlusion_count_threshold ||
        occlusionWithoutMotionCounter >= occlusion_count_threshold) {
        tamperingState |= STATE_OCCLUSION;
    }
    if (displacementRatio > displacement_ratio_threshold) {
        tamperingState |= STATE_DISPLACEMENT;
    }
    return tamperingState;
}

void CTDetector::shiftBuffers() {
    // Corners and pyramids are computed once per frame and handed on. The images of frame N
    // become those of frame N-1 by swapping, and the next preparation writes frame N over the
    // buffers of the old N-1, which nothing else holds.
    olderCorners.swap(previousCorners);
    // The pyramid of frame N-3 becomes the storage of frame N's, unless a base frame or the
    // anchor still holds it.
    std::vector<cv::Mat> recycled = std::move(olderPyramid);
    olderPyramid = std::move(previousPyramid);
    cv::swap(previousGray, currentGray);
    cv::swap(previousColor, currentColor);
    previousCorners.swap(currentCorners);
    previousPyramid = std::move(currentPyramid);
    currentCorners.clear();
    currentPyramid = std::move(recycled);
    if (!isHeldOnlyHere(currentPyramid)) {
        currentPyramid.clear();
    }
    require(currentPlanes.size() >= PLANE_COUNT);
    currentPlanes.resize(PLANE_COUNT);
    previousPlanes.swap(currentPlanes);
}

void CTDetector::prepareFrame(const cv::Mat& frame) {
    require(downscale_width % 2 == 0);
    cv::resize(frame, currentColor, workingSize(frame), 0, 0, cv::INTER_LINEAR);
    cv::split(currentColor, currentPlanes);
    cv::cvtColor(currentColor, currentGray, cv::COLOR_BGR2GRAY);
    cv::blur(currentGray, currentBlurred,
             cv::Size(motion_blur_kernel_size, motion_blur_kernel_size), cv::Point(-1, -1),
             cv::BORDER_REFLECT_101);

    cv::Mat& equalized = equalizedScratch;
    cv::equalizeHist(currentBlurred, equalized);
    findCorners(equalized, currentCorners, max_corners, static_cast<double>(harris_threshold),
                static_cast<double>(harris_min_distance), harris_sobel_size, true,
                static_cast<double>(harris_sensitivity), cornerBuffers);

    // Written into the storage of a pyramid that nothing holds any more (see shiftBuffers).
    cv::buildOpticalFlowPyramid(currentBlurred, currentPyramid,
                                cv::Size(optflow_window_dimension, optflow_window_dimension),
                                optflow_pyramid_levels, true, cv::BORDER_REFLECT_101,
                                cv::BORDER_CONSTANT, true);
}

void CTDetector::findPreviousEdges() {
    // Its own scratch: the preparation of frame N may be using equalizedScratch meanwhile.
    cv::equalizeHist(previousGray, edgesScratch);
    cv::Canny(edgesScratch, previousEdges, static_cast<double>(canny_low_threshold),
              static_cast<double>(canny_up_threshold), 3, true);
}

}  // namespace ct
