/*
 * Passes a frame to the network stage and then reworks the resulting boxes in place in the
 * caller's vector. The raw boxes are copied before suppression, because voting still averages the
 * boxes that suppression deletes. The working buffers belong to the detector and are overwritten
 * by each detect call, so two calls must not run on one detector at the same time.
 */
#include "cnn_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "cnn_mods/nrt_mod/src/cnn_detector.hpp"

namespace cnn_face_detector {

namespace {

// Suppressed boxes are marked by the all-zero rectangle until they are removed.
bool suppressed(const DetectedObject& object) {
    // The marker cannot be mistaken for a box of the network stage, since decodeDetections lets
    // through only boxes of positive area.
    return object.rect == cv::Rect();
}

// In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4, whereas decodeDetections rounds
// halves away from zero.
int roundHalfToEven(float value) {
    return static_cast<int>(std::nearbyint(value));
}

CnnDetectorNrtConfig stageConfig(const std::string& model, const std::string& weights,
                                 const std::string& config_file, int backend) {
    CnnDetectorNrtConfig config(model, weights, config_file);
    config.backend = backend;
    return config;
}

}  // namespace

PostprocessSettings::PostprocessSettings(const CnnDetectorConfig& config)
    : nmsThreshold(config.nmsThreshold),
      boxVotingThreshold(config.boxVotingThreshold),
      confidenceThreshold(config.confidenceThreshold),
      enlargeX(config.enlargeX),
      enlargeY(config.enlargeY) {}

CnnDetector::CnnDetector(const std::string& model, const std::string& weights,
                         const std::string& config_file, int backend)
    : CnnDetector(stageConfig(model, weights, config_file, backend)) {}

CnnDetector::CnnDetector(const CnnDetectorNrtConfig& config)
    : network_(std::make_shared<CnnDetectorNrt>(config)), settings_(config) {}

CnnDetector::~CnnDetector() = default;

void CnnDetector::detect(const cv::Mat& image, std::vector<DetectedObject>& objects) {
    // On a frame that the frame step skips, the stage leaves objects empty and postprocess has
    // nothing to do.
    network_->detect(image, objects);
    postprocess(objects, image.size(), settings_, buffers_);
}

void postprocess(std::vector<DetectedObject>& objects, const cv::Size& size,
                 const PostprocessSettings& settings, PostprocessBuffers& buffers) {
    buffers.raw_detections.assign(objects.begin(), objects.end());
    nms(objects, settings.nmsThreshold, buffers.indices);
    boxVoting(objects, buffers.raw_detections, settings.boxVotingThreshold, buffers.overlaps);
    // A NaN confidence is kept.
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [&](const DetectedObject& object) {
                                     return object.confidence <= settings.confidenceThreshold;
                                 }),
                  objects.end());
    for (DetectedObject& object : objects) {
        object.rect =
            clipRect(enlargeRect(object.rect, settings.enlargeX, settings.enlargeY), size);
    }
}

// Two 10x10 boxes shifted by 5 columns share 50 of 150 pixels, which gives 0.33; disjoint boxes
// give 0.
float iou(const cv::Rect& a, const cv::Rect& b) {
    const float intersection = static_cast<float>((a & b).area());
    const float united = static_cast<float>(a.area() + b.area()) - intersection;
    return intersection / united;
}

void nms(std::vector<DetectedObject>& objects, float threshold, std::vector<size_t>& indices) {
    indices.resize(objects.size());
    std::iota(indices.begin(), indices.end(), size_t{0});
    // Sorting positions instead of objects preserves the input order. The sort is not stable, so
    // the order of equally confident boxes is unspecified.
    std::sort(indices.begin(), indices.end(),
              [&](size_t i, size_t j) { return objects[i].confidence > objects[j].confidence; });
    for (size_t i = 0; i < indices.size(); ++i) {
        const DetectedObject& kept = objects[indices[i]];
        // A suppressed box must not suppress others: a box that overlaps only this one, and no
        // kept box, has to survive.
        if (suppressed(kept)) {
            continue;
        }
        for (size_t j = i + 1; j < indices.size(); ++j) {
            DetectedObject& other = objects[indices[j]];
            if (!suppressed(other) && iou(kept.rect, other.rect) > threshold) {
                other.rect = cv::Rect();
            }
        }
    }
    // Erasing waits until here because indices hold positions in objects, which an earlier erase
    // would shift.
    objects.erase(std::remove_if(objects.begin(), objects.end(), suppressed), objects.end());
}

void boxVoting(std::vector<DetectedObject>& objects,
               const std::vector<DetectedObject>& raw_detections, float threshold,
               std::vector<float>& overlaps) {
    const size_t m = raw_detections.size();
    overlaps.resize(objects.size() * m);
    for (size_t k = 0; k < objects.size(); ++k) {
        for (size_t l = 0; l < m; ++l) {
            overlaps[k * m + l] = iou(objects[k].rect, raw_detections[l].rect);
        }
    }
    for (size_t k = 0; k < objects.size(); ++k) {
        // For 20x20 boxes in one row at x 10 (confidence 0.9) and x 14 (0.6), the overlap is
        // 320/480 = 0.67, so at threshold 0.5 both vote and x becomes (9 + 8.4) / 1.5 = 11.6,
        // rounded to 12.
        float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, sum = 0.0f;
        for (size_t l = 0; l < m; ++l) {
            if (overlaps[k * m + l] >= threshold) {
                const cv::Rect& r = raw_detections[l].rect;
                const float c = raw_detections[l].confidence;
                x += static_cast<float>(r.x) * c;
                y += static_cast<float>(r.y) * c;
                width += static_cast<float>(r.width) * c;
                height += static_cast<float>(r.height) * c;
                sum += c;
            }
        }
        // Without votes of positive weight the box stays where it is, which also avoids dividing
        // by zero.
        if (sum > 0.0f) {
            objects[k].rect = cv::Rect(roundHalfToEven(x / sum), roundHalfToEven(y / sum),
                                       roundHalfToEven(width / sum), roundHalfToEven(height / sum));
        }
    }
}

cv::Rect enlargeRect(const cv::Rect& rect, float scale_x, float scale_y) {
    const cv::Point2f tl(static_cast<float>(rect.x), static_cast<float>(rect.y));
    const cv::Point2f br(static_cast<float>(rect.x + rect.width),
                         static_cast<float>(rect.y + rect.height));
    // A side from 10 to 30 at scale 1.25 has centre 20 and half-length 10, which grows to 12.5;
    // the edges 7.5 and 32.5 round outward to 7 and 33.
    const cv::Point2f c = tl * 0.5f + br * 0.5f;
    const cv::Point2f diff = c - tl;
    const cv::Point2f new_diff(diff.x * scale_x, diff.y * scale_y);
    const cv::Point2f new_tl = c - new_diff;
    const cv::Point2f new_br = c + new_diff;
    const cv::Point new_tl_int(static_cast<int>(std::floor(new_tl.x)),
                               static_cast<int>(std::floor(new_tl.y)));
    const cv::Point new_br_int(static_cast<int>(std::ceil(new_br.x)),
                               static_cast<int>(std::ceil(new_br.y)));
    return cv::Rect(new_tl_int, new_br_int);
}

}  // namespace cnn_face_detector
