#include "background_model.hpp"

#include <algorithm>
#include <cstdlib>

#include <opencv2/core/hal/intrin.hpp>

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

// The wide loops below compare with "greater than" against a limit that fits the lanes: a
// 16-bit difference d (0 to 32767) is above `limit` exactly when it is above the limit
// clamped to -1 .. 32767, and an 8-bit score s (0 to 255) is above `limit` exactly when it
// is above the limit clamped to 0 .. 255, or always when the limit is negative.
short shortLimit(int limit) {
    return static_cast<short>(std::min(std::max(limit, -1), SHORT_MAX));
}

#if CV_SIMD128
struct ScoreAbove {
    explicit ScoreAbove(int limit)
        : limit(cv::v_setall_u8(static_cast<uchar>(std::min(std::max(limit, 0), 255)))),
          always(cv::v_setall_u8(limit < 0 ? SET : 0)) {}
    cv::v_uint8x16 operator()(const cv::v_uint8x16& score) const {
        return (score > limit) | always;
    }
    cv::v_uint8x16 limit;
    cv::v_uint8x16 always;
};

cv::v_int16x8 fixedPoint(const uchar* in) {
    return cv::v_reinterpret_as_s16(cv::v_load_expand(in)) << FIXED_POINT_SHIFT;
}

// 255 in the lanes where either half's 16-bit lane is set.
cv::v_uint8x16 narrowMask(const cv::v_int16x8& low, const cv::v_int16x8& high) {
    return cv::v_reinterpret_as_u8(cv::v_pack(low, high));
}
#endif

constexpr int LANES = 16;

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
        const short* previous = previousImage.ptr<short>(y);
        uchar* motion = motionMap.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD128
        // The same steps sixteen pixels at a time, in the lanes' own saturating arithmetic.
        {
            const cv::v_int16x8 previousAbove = cv::v_setall_s16(shortLimit(previousLimit - 1));
            const cv::v_int16x8 backgroundAbove = cv::v_setall_s16(shortLimit(backgroundLimit - 1));
            const cv::v_uint8x16 up = cv::v_setall_u8(static_cast<uchar>(increase));
            const cv::v_uint8x16 down = cv::v_setall_u8(static_cast<uchar>(decrease));
            const ScoreAbove busy(quietLimit);
            for (; x <= width - LANES; x += LANES) {
                cv::v_int16x8 value[2];
                cv::v_int16x8 old[2];
                cv::v_int16x8 moving[2];
                for (int h = 0; h < 2; ++h) {
                    const int at = x + h * LANES / 2;
                    value[h] = cv::v_load(current + at);
                    old[h] = cv::v_load(background + at);
                    moving[h] =
                        (cv::v_absdiffs(cv::v_load(previous + at), value[h]) > previousAbove) &
                        (cv::v_absdiffs(old[h], value[h]) > backgroundAbove);
                }
                const cv::v_uint8x16 score = cv::v_load(motion + x);
                const cv::v_uint8x16 next =
                    cv::v_select(narrowMask(moving[0], moving[1]), score + up, score - down);
                cv::v_store(motion + x, next);
                cv::v_int16x8 keep[2];
                cv::v_expand(cv::v_reinterpret_as_s8(busy(next)), keep[0], keep[1]);
                for (int h = 0; h < 2; ++h) {
                    const int at = x + h * LANES / 2;
                    cv::v_store(background + at,
                                cv::v_select(keep[h], old[h], old[h] + cv::v_load(change + at)));
                }
            }
        }
#endif
        for (; x < width; ++x) {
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
        }
    }
    // This image is the next update's previous one; the old previous one becomes scratch.
    cv::swap(previousImage, fixedImage);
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

void BackgroundModel::combineMasks(const BackgroundModel* longTerm,
                                   const BackgroundModel* shortTerm, const cv::Mat* planes,
                                   cv::Mat& foreground, cv::Mat& motion, cv::Mat& outside) {
    constexpr int N = COMBINED_PLANES;
    const cv::Size size = planes[0].size();
    for (int i = 0; i < N; ++i) {
        requirePlane(planes[i]);
        require(longTerm[i].hasBackground() && !shortTerm[i].motionMap.empty());
        requireSameSize(planes[i], longTerm[i].backgroundImage);
        requireSameSize(planes[i], shortTerm[i].motionMap);
    }
    foreground.create(size, CV_8UC1);
    motion.create(size, CV_8UC1);
    outside.create(size, CV_8UC1);
    int foregroundLimit[N];
    int motionLimit[N];
    for (int i = 0; i < N; ++i) {
        foregroundLimit[i] = longTerm[i].foregroundThreshold * FIXED_POINT_SCALE;
        motionLimit[i] = shortTerm[i].motionThreshold;
    }
    const int width = size.width;  // locals: see update()
    const int height = size.height;
    for (int y = 0; y < height; ++y) {
        const uchar* in[N];
        const short* background[N];
        const uchar* score[N];
        for (int i = 0; i < N; ++i) {
            in[i] = planes[i].ptr<uchar>(y);
            background[i] = longTerm[i].backgroundImage.ptr<short>(y);
            score[i] = shortTerm[i].motionMap.ptr<uchar>(y);
        }
        uchar* foregroundRow = foreground.ptr<uchar>(y);
        uchar* motionRow = motion.ptr<uchar>(y);
        uchar* outsideRow = outside.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD128
        {
            cv::v_int16x8 foregroundAbove[N];
            for (int i = 0; i < N; ++i) {
                foregroundAbove[i] = cv::v_setall_s16(shortLimit(foregroundLimit[i]));
            }
            const ScoreAbove moving[N] = {ScoreAbove(motionLimit[0]), ScoreAbove(motionLimit[1]),
                                          ScoreAbove(motionLimit[2])};
            for (; x <= width - LANES; x += LANES) {
                cv::v_uint8x16 changed = cv::v_setzero_u8();
                cv::v_uint8x16 moved = cv::v_setzero_u8();
                for (int i = 0; i < N; ++i) {
                    cv::v_int16x8 half[2];
                    for (int h = 0; h < 2; ++h) {
                        const int at = x + h * LANES / 2;
                        half[h] = cv::v_absdiffs(cv::v_load(background[i] + at),
                                                 fixedPoint(in[i] + at)) > foregroundAbove[i];
                    }
                    changed = changed | narrowMask(half[0], half[1]);
                    moved = moved | moving[i](cv::v_load(score[i] + x));
                }
                cv::v_store(foregroundRow + x, changed);
                cv::v_store(motionRow + x, moved);
                cv::v_store(outsideRow + x, changed & ~moved);
            }
        }
#endif
        for (; x < width; ++x) {
            uchar changed = 0;
            uchar moved = 0;
            for (int i = 0; i < N; ++i) {
                const int difference = std::min(
                    std::abs(background[i][x] - (in[i][x] << FIXED_POINT_SHIFT)), SHORT_MAX);
                changed |= difference > foregroundLimit[i] ? SET : 0;
                moved |= score[i][x] > motionLimit[i] ? SET : 0;
            }
            foregroundRow[x] = changed;
            motionRow[x] = moved;
            outsideRow[x] = changed & static_cast<uchar>(~moved);
        }
    }
}

}  // namespace ct
