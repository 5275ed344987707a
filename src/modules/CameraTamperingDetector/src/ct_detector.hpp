#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "background_model.hpp"
#include "ct_errors.hpp"

namespace ct {

// State bits as the detector core produces them; the public header repeats the values.
enum : int {
    STATE_NO_TAMPERING = 0,
    STATE_DEFOCUS = 1,
    STATE_OCCLUSION = 2,
    STATE_DISPLACEMENT = 4,
    STATE_INITIALIZING = 0x10000,
};

// Result codes of the setters and the estimations; only the public layer raises them.
enum : int {
    CODE_OK = 0,
    CODE_BAD_ARG = -5,         // cv::Error::StsBadArg
    CODE_OUT_OF_RANGE = -211,  // cv::Error::StsOutOfRange
};

// Directions are radians around the half turn. Every bound on them, the estimated ranges'
// and the public check's alike, uses this single-precision pi, so that a range estimated up
// to the half turn can be set back and still covers the directions it came from.
constexpr float PI_F = 3.1415927f;
constexpr float TWO_PI_F = 2.f * PI_F;

struct DirectionBin {
    float fraction = 0.f;
    int count = 0;
    float total = 0.f;
};

struct StationaryStats {
    float total = 0.f;
    int count = 0;
};

struct AngleRange {
    float lo = 0.f;
    float hi = 0.f;
};

struct BaseFrame {
    BaseFrame(std::int64_t frameIndex, cv::Point2f offset, const std::vector<cv::Point2f>& corners,
              const std::vector<cv::Mat>& pyramid);

    std::vector<cv::Mat> pyramid;
    std::vector<cv::Point2f> corners;
    cv::Point2f offset;
    std::int64_t frameIndex;
};

// Storage that the tracking steps reuse from frame to frame, so that a steady stream does not
// allocate on every frame.
struct TrackingBuffers {
    std::vector<uchar> status;
    std::vector<float> errors;
    std::vector<cv::Point2f> flows;
};

// The point sets of the base-frame matching, one per base frame, with the pointer arrays that
// trackPoints takes. They only grow, so that a queue that shrinks and grows again reuses them.
struct MatchBuffers {
    void reserveSets(std::size_t count);

    std::vector<std::vector<cv::Point2f>> keptPoints;
    std::vector<std::vector<cv::Point2f>> trackedPoints;
    std::vector<std::vector<DirectionBin>> histograms;
    std::vector<StationaryStats> stationary;
    std::vector<const std::vector<cv::Mat>*> sourcePyramids;
    std::vector<const std::vector<cv::Point2f>*> sourcePoints;
    std::vector<std::vector<cv::Point2f>*> keptPointers;
    std::vector<std::vector<cv::Point2f>*> trackedPointers;
    std::vector<std::vector<DirectionBin>*> histogramPointers;
    std::vector<StationaryStats*> stationaryPointers;
    // Apart from the frame-to-frame tracking's, so that the two can run side by side.
    TrackingBuffers tracking;
};

// Storage of the blob measure, kept between frames.
struct BlobBuffers {
    struct Run {
        int begin;  // first column
        int end;    // one past the last column
        int set;    // union-find entry
    };
    std::vector<Run> runs;
    std::vector<int> parent;
    std::vector<int> area;
};

// Storage of the corner search, kept between frames.
struct CornerBuffers {
    cv::Mat response;
    cv::Mat dilated;
    std::vector<const float*> candidates;
    std::vector<int> cellFirst;
    std::vector<int> cellNext;
};

// Masks of the occlusion measure, kept between frames.
struct OcclusionBuffers {
    cv::Mat background;
    cv::Mat foreground;
    cv::Mat motion;
    cv::Mat outsideMotion;
    BlobBuffers blobs;
};

template <typename T>
struct ParameterRange {
    T* target;
    T max;
    T min;
};

class TamperingDetector {
  public:
    virtual ~TamperingDetector();
    virtual int process(const cv::Mat& frame) = 0;
};

// The detector core. It is internal to the library; its state is kept open so that the
// library's own tests can check what each step recorded.
class CTDetector : public TamperingDetector {
  public:
    CTDetector();
    ~CTDetector() override;
    // The range records point into the detector itself.
    CTDetector(const CTDetector&) = delete;
    CTDetector& operator=(const CTDetector&) = delete;

    int process(const cv::Mat& frame) override;
    void reset();

    int setParameterByName(const std::string& key, float value);
    int setParameterByName(const std::string& key, int value);

    void addProhibitedRange(const AngleRange& range);

    int estimateParameterByName(const std::string& key, float& out) const;
    std::vector<AngleRange> estimateProhibitedAngleRanges() const;

    // Displacement from a direction histogram; false when the histogram shows neither a
    // clear movement nor a clear standstill.
    bool estimateDisplacement(const std::vector<DirectionBin>& histogram,
                              const StationaryStats& stationary, cv::Point2f* out) const;
    // Position of the first base frame whose points give an estimate in the target, or -1.
    int matchBaseFrames(const std::deque<BaseFrame>& frames,
                        const std::vector<cv::Mat>& targetPyramid, cv::Point2f* out) const;

    // Appends to an estimation history under the shared cap. A cap of 0 stops recording;
    // a lowered cap drops one entry per push, so the history never shrinks at once.
    template <typename T>
    void pushCapped(std::deque<T>& history, const T& value) const {
        const int cap = max_history_size_for_thresholds_estimation;
        if (cap == 0) {
            return;
        }
        if (static_cast<int>(history.size()) >= cap) {
            history.pop_front();
        }
        history.push_back(value);
    }

    // Parameters, in the order of their table; the last one is declared among the histories.
    int downscale_width = 280;
    int max_corners = 100;
    float harris_threshold = 0.0000001f;
    float harris_sensitivity = 0.04f;
    float harris_min_distance = 5.0f;
    int harris_sobel_size = 3;
    int harris_block_size = 3;
    int optflow_pyramid_levels = 3;
    float optflow_epsilon = 0.05f;
    int optflow_num_iterations = 21;
    int optflow_window_dimension = 15;
    int motion_blur_kernel_size = 3;
    int hist_bins_count = 96;
    float displacement_ratio_threshold = 0.5f;
    float displacement_stddev_threshold = 0.95f;
    float max_stationary_points_ratio_for_movement = 0.1f;
    float min_stationary_points_ratio_for_motionless = 0.3f;
    int min_points_threshold = 20;
    float optflow_low_magnitude_threshold = 0.5f;
    int frames_count_to_estimate_displacement = 50;
    int max_history_size_for_base_estimation = 2;
    float max_error_for_short_estimation = 5.0f;
    float vertical_movement_prohibition_angle = 0.0f;
    int defocus_count_threshold = 30;
    float global_stddev_threshold = 2.84f;
    float local_stddev_threshold = 1.84f;
    int local_stddev_blocks_count = 5;
    int edges_history_size = 10000;
    float defocus_ratio_threshold = 0.85f;
    float canny_low_threshold = 200.0f;
    float canny_up_threshold = 250.0f;
    float min_background_edges_ratio_to_detect = 0.01f;
    int frames_to_initialize_defocus_detector = 101;
    int occlusion_count_threshold = 30;
    float occlusion_area_ratio_threshold = 0.45f;
    float occlusion_area_ratio_without_motion_threshold = 0.3f;
    int long_term_bm_init_delay = 50;
    int long_term_bm_update_frame = 5;
    int long_term_bm_fast_update_frames = 300;
    float bm_update_rate = 0.01f;
    int bm_motion_increase = 15;
    int bm_motion_decrease = 4;
    int bm_motion_threshold = 15;
    int bm_background_threshold = 5;
    int bm_foreground_threshold = 25;
    int bm_consec_frames_diff_threshold = 5;

    // Frames, counters and the schedules built on them are 64-bit so that a stream never
    // outruns them.
    std::int64_t frameCounter = 0;
    cv::Mat previousColor;
    cv::Mat previousGray;
    int tamperingState = STATE_INITIALIZING;
    std::vector<cv::Mat> olderPyramid;
    std::vector<cv::Mat> previousPyramid;
    std::vector<cv::Mat> currentPyramid;
    cv::Mat currentColor;
    cv::Mat currentGray;
    cv::Mat currentBlurred;
    // Edge map of frame N-1 (see findPreviousEdges).
    cv::Mat previousEdges;
    std::vector<cv::Mat> previousPlanes;
    std::vector<cv::Mat> currentPlanes;
    std::vector<cv::Point2f> olderCorners;
    std::vector<cv::Point2f> previousCorners;
    std::vector<cv::Point2f> currentCorners;
    std::deque<float> occlusionHistory;
    std::deque<float> occlusionWithoutMotionHistory;
    std::deque<float> defocusHistory;
    std::deque<cv::Point2f> displacementHistory;
    int max_history_size_for_thresholds_estimation = 1000;
    cv::Point2f accumulatedDisplacement;
    cv::Point2f currentDisplacement;
    float displacementRatio = 0.f;
    std::vector<cv::Point2f> anchorCorners;
    std::vector<cv::Mat> anchorPyramid;
    std::int64_t anchorFrameIndex = -1;
    cv::Point2f anchorOffset;
    std::deque<BaseFrame> baseFrames;
    std::vector<cv::Point2f> nextPoints;
    std::vector<cv::Point2f> trackedPoints;
    std::vector<DirectionBin> directionHistogram;
    StationaryStats stationaryStats;
    std::vector<AngleRange> prohibitedRanges;
    std::int64_t defocusCounter = 0;
    std::deque<int> edgesHistory;
    std::int64_t occlusionCounter = 0;
    std::int64_t occlusionWithoutMotionCounter = 0;
    std::vector<BackgroundModel> shortTermModels;
    std::vector<BackgroundModel> longTermModels;
    std::map<std::string, ParameterRange<float>> floatRanges;
    std::map<std::string, ParameterRange<int>> intRanges;
    // Working storage of the tracking steps; it carries nothing from one frame to the next.
    mutable TrackingBuffers trackingBuffers;
    mutable MatchBuffers matchBuffers;
    OcclusionBuffers occlusionBuffers;
    cv::Mat equalizedScratch;
    cv::Mat edgesScratch;
    CornerBuffers cornerBuffers;
    // edgesHistory in increasing order; copied afresh whenever its length differs.
    std::vector<int> orderedEdges;

    // The steps of process(), in its order; open so that the benchmark can time each one.
    void shiftBuffers();
    void prepareFrame(const cv::Mat& frame);
    // The edge map of frame N-1, from its grey image, for detectDefocus.
    void findPreviousEdges();
    void detectDefocus();
    void detectOcclusion();
    void detectDisplacement();
    // detectDisplacement in its parts: the first frame's base frame; then the tracking from
    // frame N-2 and the match of the base frames, which are independent of each other; then
    // what they give, combined.
    void storeFirstBaseFrame();
    void trackFrameToFrame();
    int matchStoredBaseFrames(cv::Point2f* longTerm) const;
    void settleDisplacement(int match, cv::Point2f longTerm);

  private:
    void fillParameterRanges();
    // Working size of a frame under the current downscale_width.
    cv::Size workingSize(const cv::Mat& frame) const;
};

// cv::goodFeaturesToTrack of an 8-bit plane without a mask (gradient size 3): the same corners
// in the same order. `buffers` keeps its storage from call to call.
void findCorners(const cv::Mat& image, std::vector<cv::Point2f>& corners, int maxCorners,
                 double qualityLevel, double minDistance, int blockSize, bool useHarris,
                 double harrisK, CornerBuffers& buffers);

// Global (optional) and mean local standard deviation of a gray image over blocks that
// overlap by half a block.
void blockStdDev(const cv::Mat& image, int blocksPerAxis, float* globalStdDev, float* localStdDev);

// Area of the largest 8-connected region of non-zero pixels of an 8-bit plane. `buffers`, when
// given, keeps its storage from call to call.
int largestBlobArea(const cv::Mat& mask, BlobBuffers* buffers = nullptr);

// Point tracking and direction histograms. Every array holds setCount entries. `buffers`, when
// given, holds the intermediate results so that their storage is reused from call to call.
void trackPoints(std::size_t setCount, const std::vector<cv::Mat>* const sourcePyramids[],
                 const std::vector<cv::Mat>& targetPyramid, int binsCount,
                 float lowMagnitudeThreshold, const std::vector<cv::Point2f>* const sourcePoints[],
                 std::vector<cv::Point2f>* const keptPoints[],
                 std::vector<cv::Point2f>* const trackedPoints[],
                 std::vector<DirectionBin>* const histograms[], StationaryStats* const stationary[],
                 int pyramidLevels, float epsilon, int iterations, int windowDimension,
                 int maxCorners, TrackingBuffers* buffers = nullptr);
void compactByStatus(std::vector<cv::Point2f>& keptPoints, std::vector<cv::Point2f>& trackedPoints,
                     const std::vector<uchar>& status);
void buildDirectionHistogram(const std::vector<cv::Point2f>& flows, int binsCount,
                             float lowMagnitudeThreshold, std::vector<DirectionBin>& histogram,
                             StationaryStats& stationary);
float directionConsistency(const std::vector<DirectionBin>& histogram);
float stationaryShare(const std::vector<DirectionBin>& histogram,
                      const StationaryStats& stationary);
// Number of flows in a histogram, stationary ones included.
int pointCount(const std::vector<DirectionBin>& histogram, const StationaryStats& stationary);

// Share of a frame of the given size that a displacement has moved out of view.
float computeDisplacementRatio(cv::Point2f displacement, cv::Size frameSize);

// Threshold estimations from the recorded histories.
float estimateUpperThreshold(const std::deque<float>& history, int countThreshold);
float estimateLowerThreshold(const std::deque<float>& history, int countThreshold);
float estimateDisplacementThreshold(const std::deque<cv::Point2f>& history, cv::Size frameSize);
float maxRunningRatio(const std::deque<cv::Point2f>& history, cv::Size frameSize,
                      const std::vector<int>& binOf, const std::vector<float>& binWeights);
std::vector<AngleRange> angleRangesFromBins(const std::vector<float>& binWeights, float binWidth);

}  // namespace ct
