#include "background_model.hpp"

#include "ct_errors.hpp"

namespace ct {

namespace {

// Intensities are kept with 7 fractional bits.
constexpr double FIXED_POINT_SCALE = 128.0;

void requirePlane(const cv::Mat& image) {
    require(!image.empty() && image.type() == CV_8UC1);
}

cv::Mat toFixedPoint(const cv::Mat& image) {
    cv::Mat image16;
    image.convertTo(image16, CV_16S, FIXED_POINT_SCALE, 0);
    return image16;
}

}  // namespace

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
    const cv::Mat image16 = toFixedPoint(image);
    if (backgroundImage.empty()) {
        image16.copyTo(backgroundImage);
        motionMap = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
    } else {
        updateMotion(image16);
        // Only pixels that have been quiet for a while are blended, so a passing object does
        // not smear into the background.
        const cv::Mat stableMask = ~(motionMap > motionThreshold);
        cv::Mat delta;
        cv::addWeighted(image16, updateRate, backgroundImage, -updateRate, 0, delta);
        cv::add(delta, backgroundImage, backgroundImage, stableMask);
    }
    previousImage = image16.clone();
}

void BackgroundModel::updateMotion(const cv::Mat& image16) {
    cv::Mat dBackground;
    cv::Mat dPrevious;
    cv::absdiff(backgroundImage, image16, dBackground);
    cv::absdiff(previousImage, image16, dPrevious);
    // A pixel moves only while it differs both from the last image and from the background:
    // a step change that then holds still stops counting after one frame.
    const cv::Mat moving =
        (dPrevious >= consecFramesDiffThreshold * 128) & (dBackground >= backgroundThreshold * 128);
    motionMap += cv::Scalar(motionIncrease) & moving;
    motionMap -= cv::Scalar(motionDecrease) & ~moving;
}

void BackgroundModel::getBackground(cv::Mat& out) const {
    if (backgroundImage.empty()) {
        out = cv::Mat();
        return;
    }
    backgroundImage.convertTo(out, CV_8U, 1.0 / FIXED_POINT_SCALE, 0);
}

void BackgroundModel::getMotionMask(cv::Mat& out) const {
    if (motionMap.empty()) {
        out = cv::Mat();
        return;
    }
    out = motionMap > motionThreshold;
}

void BackgroundModel::getForegroundMask(const cv::Mat& image, cv::Mat& out) const {
    requirePlane(image);
    if (backgroundImage.empty()) {
        out = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
        return;
    }
    cv::Mat difference;
    cv::absdiff(backgroundImage, toFixedPoint(image), difference);
    out = difference > foregroundThreshold * 128;
}

}  // namespace ct
