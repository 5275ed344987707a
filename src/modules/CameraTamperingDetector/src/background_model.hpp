#pragma once

#include <opencv2/core.hpp>

namespace ct {

// Per-pixel background of one 8-bit plane, kept as intensity times 128 (7 fractional
// bits) so that a slow blending rate still moves the background by whole units.
class BackgroundModel {
  public:
    BackgroundModel(double updateRate, int motionIncrease, int motionDecrease, int motionThreshold,
                    int backgroundThreshold, int foregroundThreshold,
                    int consecFramesDiffThreshold);

    void update(const cv::Mat& image);
    void getBackground(cv::Mat& out) const;
    void getMotionMask(cv::Mat& out) const;
    void getForegroundMask(const cv::Mat& image, cv::Mat& out) const;

  private:
    void updateMotion(const cv::Mat& image16);

    cv::Mat motionMap;
    cv::Mat backgroundImage;
    cv::Mat previousImage;
    double updateRate;
    int motionIncrease;
    int motionDecrease;
    int motionThreshold;
    int backgroundThreshold;
    int foregroundThreshold;
    int consecFramesDiffThreshold;
};

}  // namespace ct
