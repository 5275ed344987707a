/*
 * Passes the model paths up the chain of configuration types, whose other settings keep their
 * in-class defaults, and limits boxes to the frame.
 */
#include "detector_config.hpp"

#include <algorithm>

namespace cnn_face_detector {

CnnConfig::CnnConfig(const std::string& model_path, const std::string& weights_path,
                     const std::string& config_file)
    : modelPath(model_path), weightsPath(weights_path), configFile(config_file) {}

CnnDetectorConfig::CnnDetectorConfig(const std::string& model_path, const std::string& weights_path,
                                     const std::string& config_file)
    : CnnConfig(model_path, weights_path, config_file) {}

CnnDetectorNrtConfig::CnnDetectorNrtConfig(const std::string& model_path,
                                           const std::string& weights_path,
                                           const std::string& config_file)
    : CnnDetectorConfig(model_path, weights_path, config_file) {}

cv::Rect clipRect(const cv::Rect& rect, const cv::Size& size) {
    // 64-bit, so that a corner far outside the frame cannot overflow on the way in.
    const int64_t right_edge = static_cast<int64_t>(rect.x) + rect.width;
    const int64_t bottom_edge = static_cast<int64_t>(rect.y) + rect.height;
    // In a frame 100 wide, a box at x 120 of width 30 gets left 99 and right 100, one pixel. A box
    // at x -30 of width 20 gets 0 for both and becomes empty.
    const int left = std::max(0, std::min(size.width - 1, rect.x));
    const int top = std::max(0, std::min(size.height - 1, rect.y));
    const int right =
        static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(size.width, right_edge)));
    const int bottom =
        static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(size.height, bottom_edge)));
    // The differences are negative only for a rectangle of negative width or height, which becomes
    // empty here.
    return cv::Rect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

}  // namespace cnn_face_detector
