/*
 * Puts the detection pipeline behind the public face detector interface. The factory builds the
 * detector, whose constructor checks the paths and loads the network, so a bad model fails at
 * creation and not at the first frame. Each detect call then filters the pipeline's boxes by the
 * caller's confidence limit and hands them out as separately owned faces.
 */
#include "face_detector.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "cnn_pipeline.hpp"

namespace sorva {
namespace fd {

Version version() {
    return Version(4, 0, 2);
}

Face::~Face() = default;

FaceDetector::~FaceDetector() = default;

std::unique_ptr<FaceDetector> FaceDetector::create(const std::string& model,
                                                   const std::string& weights, BackendType backend,
                                                   const std::string& config_file) {
    return std::make_unique<cnn_face_detector::FaceDetector>(
        model, weights, static_cast<int>(backend), config_file);
}

}  // namespace fd
}  // namespace sorva

namespace cnn_face_detector {

namespace {

// The factory's argument errors carry the message alone, without a place.
[[noreturn]] void badArgument(const char* message) {
    cv::error(cv::Error::StsBadArg, message, "", "", 0);
}

}  // namespace

std::shared_ptr<IObjectDetectorWithFrameStep> createGuarded(const StageFactory& make) {
    try {
        return make();
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        throw std::runtime_error("Cannot create face detector -- unknown exception");
    }
}

FaceDetector::FaceDetector(const std::string& model, const std::string& weights, int backend,
                           const std::string& config_file) {
    if (model.empty()) {
        badArgument("model path is empty");
    }
    if (weights.empty()) {
        badArgument("weights path is empty");
    }
    // A backend number outside 0 to 2 falls back to 0, the CPU, instead of being refused.
    const int mapped = backend >= 0 && backend <= 2 ? backend : 0;
    detector_ = createGuarded(
        [&] { return std::make_shared<CnnDetector>(model, weights, config_file, mapped); });
    // With step 1 the remainder of the frame counter is 0 for every frame, so none is skipped.
    detector_->setFrameStep(1);
}

std::vector<std::unique_ptr<sorva::fd::Face>> FaceDetector::detect(const cv::Mat& image) {
    // An empty image returns before the pipeline sees it, so it does not advance the frame
    // counter.
    if (image.empty()) {
        return {};
    }
    detector_->detect(image, objects_);
    // A confidence equal to the limit is kept, and so is a NaN, for which the comparison is false.
    const auto kept = [&](const DetectedObject& object) {
        return !(detectionConfidence_ > object.confidence);
    };
    // Sized once and filled by index: growing the vector would instantiate, and export, the
    // vector's reallocation for the public Face type.
    std::vector<std::unique_ptr<sorva::fd::Face>> faces(
        static_cast<size_t>(std::count_if(objects_.begin(), objects_.end(), kept)));
    // Counting and filling use the same test on unchanged objects, so no slot is left null.
    size_t next = 0;
    for (const DetectedObject& object : objects_) {
        if (kept(object)) {
            faces[next++] = std::make_unique<Face>(object.rect, object.confidence);
        }
    }
    return faces;
}

void FaceDetector::setDetectionConfidence(float confidence) {
    // A NaN limit would make every comparison in detect false and so switch the filter off.
    if (std::isnan(confidence)) {
        badArgument("Error: detectionConfidence set to NaN value!");
    }
    detectionConfidence_ = confidence;
}

}  // namespace cnn_face_detector
