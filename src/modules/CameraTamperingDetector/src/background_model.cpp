#include "background_model.hpp"

#include <algorithm>
#include <cstdlib>

#include "ct_errors.hpp"

namespace ct {

namespace {

// Intensities are kept with 7 fractional bits.
constexpr int FIXED_POINT_SHIFT = 7;
constexpr int FIXED_POINT_SCALE = 1 << FIXED_POINT_SHIFT;

void requirePlane(const cv::Mat& image) {
    require(!image.empty() && image.type() == CV_8UC1);
}

void requireSameSize(const cv::Mat& a, const cv::Mat& b) {
    require(a.size() == b.size());
}

// The masks are 255 where set, as OpenCV's comparisons give them.
constexpr uchar SET = 255;
constexpr int SHORT_MIN = -32768;
constexpr int SHORT_MAX = 32767;
constexpr int UCHAR_MAX_VALUE = 255;

}  // namespace

// The per-pixel steps below are single loops over the working planes: the same arithmetic
// as the matrix operations they stand for (saturating, in the same types), done in one pass
// instead of a dozen passes with a temporary image each.

BackgroundModel::BackgroundModel(double updateRate, int motionIncrease, int motionDecrease,
                                 int motionThreshold, int backgroundThreshold,
                                 int foregroundThreshold, int consecFramesDiffThreshold)
    : updateRate(updateRate),
      motionIncrease(motionIncrease),
      motionDecrease(motionDecrease),
      motionThreshold(motionThreshold),
      backgroundThreshold(backgroundThreshold),
      foregroundThreshold(foregroundThreshold),
      consecFramesDiffThreshold(consecFramesDiffThreshold) {}

void BackgroundModel::update(const cv::Mat& image) {
    requirePlane(image);
    // Sizes as locals throughout: the stores through byte pointers would otherwise make the
    // compiler reload them, and every member, at each pixel, and keep the loops scalar.
    const int width = image.cols;
    const int height = image.rows;
    fixedImage.create(image.size(), CV_16SC1);
    for (int y = 0; y < height; ++y) {
        const uchar* in = image.ptr<uchar>(y);
        short* out = fixedImage.ptr<short>(y);
        for (int x = 0; x < width; ++x) {
            out[x] = static_cast<short>(in[x] << FIXED_POINT_SHIFT);
        }
    }
    if (backgroundImage.empty()) {
        fixedImage.copyTo(backgroundImage);
        fixedImage.copyTo(previousImage);
        motionMap = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
        return;
    }
    requireSameSize(image, backgroundImage);
    // The blend stays OpenCV's own, whose rounding depends on the instructions it runs on.
    cv::addWeighted(fixedImage, updateRate, backgroundImage, -updateRate, 0, delta);

    const int previousLimit = consecFramesDiffThreshold * FIXED_POINT_SCALE;
    const int backgroundLimit = backgroundThreshold * FIXED_POINT_SCALE;
    const int increase = cv::saturate_cast<uchar>(motionIncrease);
    const int decrease = cv::saturate_cast<uchar>(motionDecrease);
    const int quietLimit = motionThreshold;
    for (int y = 0; y < height; ++y) {
        const short* current = fixedImage.ptr<short>(y);
        const short* change = delta.ptr<short>(y);
        short* background = backgroundImage.ptr<short>(y);
        short* previous = previousImage.ptr<short>(y);
        uchar* motion = motionMap.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            const int value = current[x];
            const int oldBackground = background[x];
            const int fromBackground = std::min(std::abs(oldBackground - value), SHORT_MAX);
            const int fromPrevious = std::min(std::abs(previous[x] - value), SHORT_MAX);
            // A pixel moves only while it differs both from the last image and from the
            // background: a step change that then holds still stops counting after one frame.
            const bool moving = fromPrevious >= previousLimit && fromBackground >= backgroundLimit;
            const int score = moving ? std::min(motion[x] + increase, UCHAR_MAX_VALUE)
                                     : std::max(motion[x] - decrease, 0);
            motion[x] = static_cast<uchar>(score);
            // Only pixels that have been quiet for a while are blended, so a passing object
            // does not smear into the background.
            const int blended = std::min(std::max(oldBackground + change[x], SHORT_MIN), SHORT_MAX);
            background[x] = static_cast<short>(score > quietLimit ? oldBackground : blended);
            previous[x] = static_cast<short>(value);
        }
    }
}

void BackgroundModel::getBackground(cv::Mat& out) const {
    if (backgroundImage.empty()) {
        out = cv::Mat();
        return;
    }
    out.create(backgroundImage.size(), CV_8UC1);
    const int width = out.cols;  // locals: see update()
    const int height = out.rows;
    constexpr int half = FIXED_POINT_SCALE / 2;
    for (int y = 0; y < height; ++y) {
        const short* in = backgroundImage.ptr<short>(y);
        uchar* level = out.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            // Division by the scale rounded half to even, as a scaled conversion rounds.
            const int value = in[x];
            const int whole = value >> FIXED_POINT_SHIFT;
            const int rest = value & (FIXED_POINT_SCALE - 1);
            const int up = static_cast<int>(rest > half) | (static_cast<int>(rest == half) & whole);
            level[x] = static_cast<uchar>(std::min(std::max(whole + up, 0), UCHAR_MAX_VALUE));
        }
    }
}

void BackgroundModel::getMotionMask(cv::Mat& out) const {
    if (motionMap.empty()) {
        out = cv::Mat();
        return;
    }
    out = cv::Mat::zeros(motionMap.size(), CV_8UC1);
    addMotionMask(out);
}

void BackgroundModel::getForegroundMask(const cv::Mat& image, cv::Mat& out) const {
    requirePlane(image);
    out = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
    addForegroundMask(image, out);
}

void BackgroundModel::addMotionMask(cv::Mat& mask) const {
    if (motionMap.empty()) {
        return;
    }
    require(mask.type() == CV_8UC1);
    requireSameSize(mask, motionMap);
    const int limit = motionThreshold;  // locals: see update()
    const int width = mask.cols;
    const int height = mask.rows;
    for (int y = 0; y < height; ++y) {
        const uchar* motion = motionMap.ptr<uchar>(y);
        uchar* out = mask.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            out[x] |= motion[x] > limit ? SET : 0;
        }
    }
}

void BackgroundModel::addForegroundMask(const cv::Mat& image, cv::Mat& mask) const {
    requirePlane(image);
    if (backgroundImage.empty()) {
        return;
    }
    require(mask.type() == CV_8UC1);
    requireSameSize(image, backgroundImage);
    requireSameSize(mask, backgroundImage);
    const int limit = foregroundThreshold * FIXED_POINT_SCALE;  // locals: see update()
    const int width = mask.cols;
    const int height = mask.rows;
    for (int y = 0; y < height; ++y) {
        const uchar* in = image.ptr<uchar>(y);
        const short* background = backgroundImage.ptr<short>(y);
        uchar* out = mask.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            const int difference =
                std::min(std::abs(background[x] - (in[x] << FIXED_POINT_SHIFT)), SHORT_MAX);
            out[x] |= difference > limit ? SET : 0;
        }
    }
}

}  // namespace ct
