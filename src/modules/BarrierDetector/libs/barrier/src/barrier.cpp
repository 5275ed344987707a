/*
 * Builds the barrier detector out of the shared DetectorOn template, which gets the public types
 * and the table kRows as its arguments. Both factories construct that one class and differ only in
 * the device and precision they pass. Little else is defined here: the rectangle check, the
 * destructors and the version.
 */
#include "sorva/barrier.hpp"

#include "sorva/ac/assets.hpp"
#include "sorva/ac/classifier/checks.hpp"
#include "sorva/ac/detector/records.hpp"

namespace sorva {
namespace barrier {

namespace {

using ac::Precision;
using ac::assets::assetRoot;
using ac::assets::BundledAsset;
namespace frame = ac::detector;

// The header states its own limits, so a change to them or to the classifier's stops the build
// until both agree.
static_assert(MAX_IMAGE_WIDTH == ac::classifier::kMaxImageWidth &&
              MAX_IMAGE_HEIGHT == ac::classifier::kMaxImageHeight);

const BundledAsset description32(assetRoot, "share/sorva/BarrierDetector/assets/VPD32.xml");
const BundledAsset weights32(assetRoot, "share/sorva/BarrierDetector/assets/VPD32.bin");
const BundledAsset description16(assetRoot, "share/sorva/BarrierDetector/assets/VPD16.xml");
const BundledAsset weights16(assetRoot, "share/sorva/BarrierDetector/assets/VPD16.bin");

// Holds the addresses of the four assets above, 32-bit pair first, so they need static storage.
const frame::DetectorRows kRows = {
    "BarrierDetector",
    ") must be Rgb8 or Bgr8",
    {&description32, &weights32},
    {&description16, &weights16},
    frame::PrecisionCheck::First,
    "unable to create a detector: unsupported precision",
    frame::TensorPrecisions::Fp32OrFp16,
    "src/modules/BarrierDetector/libs/barrier/src/barrier",
};

}  // namespace

using BarrierDetectorImpl = frame::DetectorOn<BarrierDetector, DetectedObject, Rectangle, kRows>;

// Equal corners pass; when the check throws, no Rectangle comes into being.
Rectangle::Rectangle(float start_x, float start_y, float end_x, float end_y)
    : start{start_x, start_y}, end{end_x, end_y} {
    frame::checkRectangle(start_x, start_y, end_x, end_y);
}

// A pure virtual destructor still needs a body, because derived destructors call it.
DetectedObject::~DetectedObject() = default;
BarrierDetector::~BarrierDetector() = default;

std::unique_ptr<BarrierDetector> BarrierDetector::createCpu() {
    return std::make_unique<BarrierDetectorImpl>(frame::kCpuDevice, Precision::FP32);
}

std::unique_ptr<BarrierDetector> BarrierDetector::createGpu(const Precision& precision) {
    return std::make_unique<BarrierDetectorImpl>(frame::kGpuDevice, precision);
}

ac::Version version() {
    return ac::Version(4, 0, 2);
}

}  // namespace barrier
}  // namespace sorva
