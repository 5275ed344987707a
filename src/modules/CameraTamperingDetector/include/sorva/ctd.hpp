#pragma once

// Camera tampering detection: watches a stream of frames and reports defocus, occlusion and
// displacement of the camera.

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>

#include "sorva/export.hpp"

namespace sorva {
namespace ctd {

class Version {
  public:
    // Parameter names of their own: a host that warns about shadowing compiles this too.
    Version(int major_version, int minor_version, int patch_version)
        : major(major_version), minor(minor_version), patch(patch_version) {}

    int32_t major;
    int32_t minor;
    int32_t patch;
};

SORVA_EXPORT Version version();

// Bit flags. process() returns a combination of Defocus, Occlusion and Displacement; the
// other codes belong to the type but are never returned.
enum TamperingState {
    Initializing = 0x10000,
    NoTampering = 0,
    Defocus = 1,
    Occlusion = 2,
    Displacement = 4,
    ColorCast = 8,
    Flickering = 16,
    Shaking = 32,
    IlluminationChange = 64,
    LowLight = 128,
};

inline int operator&(TamperingState a, TamperingState b) {
    return static_cast<int>(a) & static_cast<int>(b);
}

inline TamperingState& operator|=(TamperingState& state, TamperingState flag) {
    state = static_cast<TamperingState>(static_cast<int>(state) | static_cast<int>(flag));
    return state;
}

// Public parameters by number (ranges inclusive, floats through the float overload of
// setParameter, ints through the int one):
//   0 occlusion area ratio threshold                   float 0 to 1      0.45
//   1 occlusion area ratio without motion threshold    float 0 to 1      0.3
//   2 defocus ratio threshold                          float 0 to 1      0.85
//   3 displacement ratio threshold                     float 0 to 1      0.5
//   4 occlusion count threshold (frames)               int   1 to 2^31-1 30
//   5 defocus count threshold (frames)                 int   1 to 2^31-1 30
//   6 background model foreground threshold            int   1 to 128    25
//   7 history size for threshold estimation (frames)   int   0 to 2^31-1 1000
//   8 working width (even)                             int   32 to 640   280
//
// A number outside 0 to 8 raises std::out_of_range; a value of the other type raises a
// cv::Exception with code cv::Error::StsBadArg, a value outside its range (or NaN) one with
// cv::Error::StsOutOfRange.
class SORVA_EXPORT CameraTamperingDetector {
  public:
    static std::unique_ptr<CameraTamperingDetector> create();

    // frame: 8-bit, blue, green, red (a fourth channel is ignored). Returns the state bits
    // of the frame passed one call earlier; the first two calls both describe the first
    // frame.
    virtual int process(const cv::Mat& frame) = 0;

    virtual void setParameter(int id, float value) = 0;
    virtual void setParameter(int id, int value) = 0;

    // Estimates one of the ratio thresholds (ids 0 to 3) from the recorded histories; the
    // value is returned, not applied.
    virtual float estimateParameter(int id) = 0;

    // Movements whose direction (radians, x right, y down; a camera that pans right gives
    // about 0) lies in [lo, hi] never count as displacement.
    virtual void addProhibitedAngleRange(float lo, float hi) = 0;

    // The direction ranges that would have suppressed the recorded displacements: N rows,
    // 2 columns of CV_32FC2, element (i, 0) = (lo, 0) and (i, 1) = (hi, 0). Not applied.
    virtual cv::Mat estimateProhibitedAngleRanges() = 0;

    // Starts a new stream; parameters and prohibited ranges stay.
    virtual void reset() = 0;

    virtual ~CameraTamperingDetector() = 0;
};

}  // namespace ctd
}  // namespace sorva
