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
    bool hasBackground() const { return !backgroundImage.empty(); }
    void getBackground(cv::Mat& out) const;
    void getMotionMask(cv::Mat& out) const;
    void getForegroundMask(const cv::Mat& image, cv::Mat& out) const;
    // Or this model's motion or foreground mask into `mask`, an 8-bit plane of the model's
    // size; a model that has seen no image adds nothing.
    void addMotionMask(cv::Mat& mask) const;
    void addForegroundMask(const cv::Mat& image, cv::Mat& mask) const;

    static constexpr int COMBINED_PLANES = 3;
    // The occlusion measure's masks of three planes in one pass: `foreground` is 255 where a
    // plane differs from its long-term model's background by more than that model's
    // foreground threshold, `motion` where a short-term model's motion score is above its
    // threshold, `outside` where the first is set and the second is not. Every model must have
    // seen an image of the planes' size.
    static void combineMasks(const BackgroundModel* longTerm, const BackgroundModel* shortTerm,
                             const cv::Mat* planes, cv::Mat& foreground, cv::Mat& motion,
                             cv::Mat& outside);

  private:
    cv::Mat motionMap;
    cv::Mat backgroundImage;
    cv::Mat previousImage;
    // Per-update scratch, kept so that a steady stream does not allocate.
    cv::Mat fixedImage;
    cv::Mat delta;
    double updateRate;
    int motionIncrease;
    int motionDecrease;
    int motionThreshold;
    int backgroundThreshold;
    int foregroundThreshold;
    int consecFramesDiffThreshold;
};

}  // namespace ct
