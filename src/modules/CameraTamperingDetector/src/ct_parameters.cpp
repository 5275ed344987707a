/*
 * Lets callers change detector settings by name, with a range check before each write.
 * fillParameterRanges has to run first: the setters know a setting only through the map entry that
 * holds its address and bounds.
 */
#include <string>

#include "ct_detector.hpp"

namespace ct {

namespace {

// Both bounds are inclusive, and a refused value leaves the target as it was. For downscale_width,
// 32 and 640 are stored, while 31 gives CODE_OUT_OF_RANGE.
template <typename T>
int setInRange(const std::map<std::string, ParameterRange<T>>& ranges, const std::string& key,
               T value) {
    const auto found = ranges.find(key);
    if (found == ranges.end()) {
        return CODE_BAD_ARG;
    }
    const ParameterRange<T>& range = found->second;
    // Written so that NaN fails both comparisons and is refused.
    if (!(range.min <= value && value <= range.max)) {
        return CODE_OUT_OF_RANGE;
    }
    *range.target = value;
    return CODE_OK;
}

constexpr int INT_PARAMETER_MAX = 2147483647;

}  // namespace

// Each entry lists the target, then the maximum, then the minimum. The targets are this object's
// own variables, so an accepted value is seen by the next code that reads them.
void CTDetector::fillParameterRanges() {
    floatRanges.emplace("occlusion_area_ratio_threshold",
                        ParameterRange<float>{&occlusion_area_ratio_threshold, 1.f, 0.f});
    floatRanges.emplace(
        "occlusion_area_ratio_without_motion_threshold",
        ParameterRange<float>{&occlusion_area_ratio_without_motion_threshold, 1.f, 0.f});
    floatRanges.emplace("defocus_ratio_threshold",
                        ParameterRange<float>{&defocus_ratio_threshold, 1.f, 0.f});
    floatRanges.emplace("displacement_ratio_threshold",
                        ParameterRange<float>{&displacement_ratio_threshold, 1.f, 0.f});

    intRanges.emplace("occlusion_count_threshold",
                      ParameterRange<int>{&occlusion_count_threshold, INT_PARAMETER_MAX, 1});
    intRanges.emplace("defocus_count_threshold",
                      ParameterRange<int>{&defocus_count_threshold, INT_PARAMETER_MAX, 1});
    intRanges.emplace("bm_foreground_threshold",
                      ParameterRange<int>{&bm_foreground_threshold, 128, 1});
    intRanges.emplace(
        "max_history_size_for_thresholds_estimation",
        ParameterRange<int>{&max_history_size_for_thresholds_estimation, INT_PARAMETER_MAX, 0});
    intRanges.emplace("downscale_width", ParameterRange<int>{&downscale_width, 640, 32});
}

// The type of the value selects the map: "downscale_width" passed with 320.f gives CODE_BAD_ARG,
// because that key is only in intRanges.
int CTDetector::setParameterByName(const std::string& key, float value) {
    return setInRange(floatRanges, key, value);
}

int CTDetector::setParameterByName(const std::string& key, int value) {
    return setInRange(intRanges, key, value);
}

}  // namespace ct
