/*
 * Adapts the detector to the public interface that create() hands out. Parameter numbers are
 * turned into the detector's string keys through one table, and non-zero result codes and bad
 * arguments become exceptions. Frames, angle ranges and resets go to the single detector member,
 * which holds the state between calls.
 */
#include "camera_tampering_detector.hpp"

#include <stdexcept>
#include <vector>

namespace camera_tampering_detector {

namespace {

// Bits outside these three are masked off in process(), so callers never see any other flag the
// detector may return.
constexpr int REPORTED_STATES =
    sorva::ctd::Defocus | sorva::ctd::Occlusion | sorva::ctd::Displacement;

[[noreturn]] void raiseError(int code, const char* message) {
    cv::error(code, message, "", "", 0);
}

std::map<int, std::string> makeParameterNames() {
    return {
        {0, "occlusion_area_ratio_threshold"},
        {1, "occlusion_area_ratio_without_motion_threshold"},
        {2, "defocus_ratio_threshold"},
        {3, "displacement_ratio_threshold"},
        {4, "occlusion_count_threshold"},
        {5, "defocus_count_threshold"},
        {6, "bm_foreground_threshold"},
        {7, "max_history_size_for_thresholds_estimation"},
        {8, "downscale_width"},
    };
}

void raiseParameterError(int code) {
    if (code != ct::CODE_OK) {
        raiseError(code, "Parameter error");
    }
}

}  // namespace

CameraTamperingDetector::CameraTamperingDetector() : parameterNames(makeParameterNames()) {}

CameraTamperingDetector::~CameraTamperingDetector() = default;

// An unknown number throws std::out_of_range, not the cv::Exception that the other failures here
// raise. The reference points into the constant member table, so it stays valid as long as this
// object.
const std::string& CameraTamperingDetector::parameterName(int id) const {
    const auto found = parameterNames.find(id);
    if (found == parameterNames.end()) {
        throw std::out_of_range("invalid map<K, T> key");
    }
    return found->second;
}

int CameraTamperingDetector::process(const cv::Mat& frame) {
    if (frame.empty()) {
        raiseError(cv::Error::StsAssert, "");
    }
    return detector.process(frame) & REPORTED_STATES;
}

void CameraTamperingDetector::setParameter(int id, float value) {
    raiseParameterError(detector.setParameterByName(parameterName(id), value));
}

void CameraTamperingDetector::setParameter(int id, int value) {
    raiseParameterError(detector.setParameterByName(parameterName(id), value));
}

float CameraTamperingDetector::estimateParameter(int id) {
    float estimate = 0.f;
    const int code = detector.estimateParameterByName(parameterName(id), estimate);
    if (code != ct::CODE_OK) {
        raiseError(code, "Estimation is not implemented for such parameter name");
    }
    return estimate;
}

// Equal bounds pass, but lo = 3 with hi = -3 is rejected, so a range across the ±pi seam cannot be
// given in one call.
void CameraTamperingDetector::addProhibitedAngleRange(float lo, float hi) {
    // Written so that NaN fails every test.
    if (!(lo <= hi) || !(lo >= -ct::PI_F) || !(hi <= ct::PI_F)) {
        raiseError(cv::Error::StsOutOfRange, "Wrong angle");
    }
    detector.addProhibitedRange(ct::AngleRange{lo, hi});
}

cv::Mat CameraTamperingDetector::estimateProhibitedAngleRanges() {
    const std::vector<ct::AngleRange> ranges = detector.estimateProhibitedAngleRanges();
    // One row per range, with lo in column 0 and hi in column 1, each in the first channel with
    // the second left at zero: -0.5 to 0.25 becomes (-0.5, 0), (0.25, 0). Without ranges the
    // result has no rows.
    cv::Mat result(static_cast<int>(ranges.size()), 2, CV_32FC2);
    for (int i = 0; i < result.rows; ++i) {
        result.at<cv::Vec2f>(i, 0) = cv::Vec2f(ranges[static_cast<std::size_t>(i)].lo, 0.f);
        result.at<cv::Vec2f>(i, 1) = cv::Vec2f(ranges[static_cast<std::size_t>(i)].hi, 0.f);
    }
    return result;
}

void CameraTamperingDetector::reset() {
    detector.reset();
}

}  // namespace camera_tampering_detector

namespace sorva {
namespace ctd {

Version version() {
    return Version(4, 0, 2);
}

std::unique_ptr<CameraTamperingDetector> CameraTamperingDetector::create() {
    return std::make_unique<camera_tampering_detector::CameraTamperingDetector>();
}

CameraTamperingDetector::~CameraTamperingDetector() = default;

}  // namespace ctd
}  // namespace sorva
