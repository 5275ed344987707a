#include "sorva/crd.hpp"

#include "sorva/testing/detector.hpp"

namespace {

struct Crossroad {
    using Detector = sorva::crd::CrossroadDetector;
    using Object = sorva::crd::DetectedObject;
    using Rectangle = sorva::crd::Rectangle;
    static constexpr const char* kFolder = "CrossroadDetector";
    static constexpr const char* kStem32 = "SSD_DETECTOR";
    static constexpr const char* kStem16 = "SSD_DETECTOR16";
    static constexpr const char* kClass = "CrossroadDetector";
    static constexpr const char* kFormatRule = ") must be RGB_8 or BGR_8";
    static constexpr const char* kUnsupportedPrecision = "usupported precision";
    static constexpr bool kPrecisionFirst = false;
    static constexpr bool kHalfTensors = false;
    static constexpr const char* kSourceFile = "src/modules/CrossroadDetector/libs/crd/src/crd";
    static constexpr const char* kCreateCpu = "_ZN5sorva3crd17CrossroadDetector9createCpuEv";
    static constexpr const char* kCreateGpu =
        "_ZN5sorva3crd17CrossroadDetector9createGpuENS_2ac9PrecisionE";
    static constexpr const char* kVersion = "_ZN5sorva3crd7versionEv";
    static constexpr const char* kRectangle = "_ZN5sorva3crd9RectangleC1Effff";
};

}  // namespace

namespace sorva {
namespace testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Crossroad, DetectorTest, ::Crossroad);
}  // namespace testing
}  // namespace sorva
