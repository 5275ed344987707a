#pragma once

#include <map>
#include <string>

#include "ct_detector.hpp"
#include "sorva/ctd.hpp"

namespace camera_tampering_detector {

// Translates public parameter numbers into the detector's keys and its result codes into
// OpenCV errors; everything else is the detector's.
class CameraTamperingDetector : public sorva::ctd::CameraTamperingDetector {
  public:
    CameraTamperingDetector();
    ~CameraTamperingDetector() override;

    int process(const cv::Mat& frame) override;
    void setParameter(int id, float value) override;
    void setParameter(int id, int value) override;
    float estimateParameter(int id) override;
    void addProhibitedAngleRange(float lo, float hi) override;
    cv::Mat estimateProhibitedAngleRanges() override;
    void reset() override;

  private:
    const std::string& parameterName(int id) const;

    ct::CTDetector detector;
    const std::map<int, std::string> parameterNames;
};

}  // namespace camera_tampering_detector
