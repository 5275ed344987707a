/*
 * Runs the shared typed suite DetectorTest against the barrier library, with the struct Barrier
 * supplying the types, names and expected texts.
 */
#include "sorva/barrier.hpp"

#include "sorva/testing/detector.hpp"

namespace {

struct Barrier {
    using Detector = sorva::barrier::BarrierDetector;
    using Object = sorva::barrier::DetectedObject;
    using Rectangle = sorva::barrier::Rectangle;
    static constexpr const char* kFolder = "BarrierDetector";
    static constexpr const char* kStem32 = "VPD32";
    static constexpr const char* kStem16 = "VPD16";
    static constexpr const char* kClass = "BarrierDetector";
    // This text and the other messages and paths repeat entries of kRows, so a change there has to
    // be made here too.
    static constexpr const char* kFormatRule = ") must be Rgb8 or Bgr8";
    static constexpr const char* kUnsupportedPrecision =
        "unable to create a detector: unsupported precision";
    static constexpr bool kPrecisionFirst = true;
    static constexpr bool kHalfTensors = true;
    static constexpr const char* kSourceFile =
        "src/modules/BarrierDetector/libs/barrier/src/barrier";
    // Itanium-mangled symbols encode namespace, name and parameters: 15BarrierDetector carries its
    // length, and the final ffff below stands for four floats. Changing a signature changes its
    // string.
    static constexpr const char* kCreateCpu = "_ZN5sorva7barrier15BarrierDetector9createCpuEv";
    static constexpr const char* kCreateGpu =
        "_ZN5sorva7barrier15BarrierDetector9createGpuERKNS_2ac9PrecisionE";
    static constexpr const char* kVersion = "_ZN5sorva7barrier7versionEv";
    static constexpr const char* kRectangle = "_ZN5sorva7barrier9RectangleC1Effff";
};

}  // namespace

namespace sorva {
namespace testing {
// The leading :: names the struct above from within sorva::testing.
INSTANTIATE_TYPED_TEST_SUITE_P(Barrier, DetectorTest, ::Barrier);
}  // namespace testing
}  // namespace sorva
