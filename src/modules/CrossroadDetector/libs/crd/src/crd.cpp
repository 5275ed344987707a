#include "sorva/crd.hpp"

#include "sorva/ac/assets.hpp"
#include "sorva/ac/classifier/checks.hpp"
#include "sorva/ac/detector/records.hpp"

namespace sorva {
namespace crd {

namespace {

using ac::Precision;
using ac::assets::assetRoot;
using ac::assets::BundledAsset;
namespace frame = ac::detector;

static_assert(MAX_IMAGE_WIDTH == ac::classifier::kMaxImageWidth &&
              MAX_IMAGE_HEIGHT == ac::classifier::kMaxImageHeight);

const BundledAsset description32(assetRoot,
                                 "share/sorva/CrossroadDetector/assets/SSD_DETECTOR.xml");
const BundledAsset weights32(assetRoot, "share/sorva/CrossroadDetector/assets/SSD_DETECTOR.bin");
const BundledAsset description16(assetRoot,
                                 "share/sorva/CrossroadDetector/assets/SSD_DETECTOR16.xml");
const BundledAsset weights16(assetRoot, "share/sorva/CrossroadDetector/assets/SSD_DETECTOR16.bin");

const frame::DetectorRows kRows = {
    "CrossroadDetector",
    ") must be RGB_8 or BGR_8",
    {&description32, &weights32},
    {&description16, &weights16},
    frame::PrecisionCheck::AfterPlugin,
    "usupported precision",
    frame::TensorPrecisions::Fp32,
    "src/modules/CrossroadDetector/libs/crd/src/crd",
};

}  // namespace

using CrossroadDetectorImpl =
    frame::DetectorOn<CrossroadDetector, DetectedObject, Rectangle, kRows>;

Rectangle::Rectangle(float start_x, float start_y, float end_x, float end_y)
    : start{start_x, start_y}, end{end_x, end_y} {
    frame::checkRectangle(start_x, start_y, end_x, end_y);
}

DetectedObject::~DetectedObject() = default;
CrossroadDetector::~CrossroadDetector() = default;

std::unique_ptr<CrossroadDetector> CrossroadDetector::createCpu() {
    return std::make_unique<CrossroadDetectorImpl>(frame::kCpuDevice, Precision::FP32);
}

std::unique_ptr<CrossroadDetector> CrossroadDetector::createGpu(Precision precision) {
    return std::make_unique<CrossroadDetectorImpl>(frame::kGpuDevice, precision);
}

ac::Version version() {
    return ac::Version(4, 0, 2);
}

}  // namespace crd
}  // namespace sorva
