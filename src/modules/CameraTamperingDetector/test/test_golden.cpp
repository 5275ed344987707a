// A long generated stream whose results were recorded once: every state the detector returns,
// the estimations it gives, and a digest of the histories they come from must stay the same
// to the bit, so that work on the detector's speed cannot change what it reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ct_detector.hpp"
#include "opencv_threads.hpp"
#include "synthetic_scene.hpp"

namespace {

// Half of a 1080p frame: the same working size as full HD at a quarter of the generation cost.
const cv::Size VIEW(960, 540);
const cv::Point HOME(40, 40);

// Prints a float exactly, so the recorded text tells one bit from another.
std::string hex(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

class Digest {
  public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash = (hash ^ bytes[i]) * 0x100000001b3ull;
        }
    }
    template <typename T>
    void addAll(const std::deque<T>& values) {
        for (const T& value : values) {
            add(&value, sizeof value);
        }
    }
    std::string text() const {
        char out[24];
        std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
        return out;
    }

  private:
    std::uint64_t hash = 0xcbf29ce484222325ull;
};

// What a host could read from the detector at this point, as one line.
std::string snapshot(const ct::CTDetector& detector) {
    std::string line = "estimates";
    for (const char* key :
         {"occlusion_area_ratio_threshold", "occlusion_area_ratio_without_motion_threshold",
          "defocus_ratio_threshold", "displacement_ratio_threshold"}) {
        float value = -1.f;
        EXPECT_EQ(detector.estimateParameterByName(key, value), ct::CODE_OK) << key;
        line += " " + hex(value);
    }
    line += " ranges";
    for (const ct::AngleRange& range : detector.estimateProhibitedAngleRanges()) {
        line += " " + hex(range.lo) + ":" + hex(range.hi);
    }
    Digest digest;
    digest.addAll(detector.defocusHistory);
    digest.addAll(detector.occlusionHistory);
    digest.addAll(detector.occlusionWithoutMotionHistory);
    digest.addAll(detector.displacementHistory);
    digest.addAll(detector.edgesHistory);
    return line + " histories " + digest.text() + "\n";
}

// Run-length list of the states, "state x count".
class StateRuns {
  public:
    void add(int state) {
        if (!runs.empty() && runs.back().first == state) {
            ++runs.back().second;
        } else {
            runs.emplace_back(state, 1);
        }
    }
    std::string text() const {
        std::string out = "states";
        for (const auto& run : runs) {
            out += " " + std::to_string(run.first) + "x" + std::to_string(run.second);
        }
        return out + "\n";
    }

  private:
    std::vector<std::pair<int, int>> runs;
};

struct Scene {
    Scene() : texture(ctd_scene::makeTexture(VIEW + cv::Size(720, 120), 11)) {
        cv::GaussianBlur(texture, blurred, cv::Size(0, 0), 6.0);
    }

    cv::Mat at(cv::Point offset) const { return ctd_scene::viewAt(texture, VIEW, offset); }

    cv::Mat covered(cv::Point offset) const {
        cv::Mat frame = at(offset).clone();
        frame(cv::Rect(0, 0, 720, 420)).setTo(cv::Scalar(30, 34, 38));
        return frame;
    }

    cv::Mat outOfFocus(cv::Point offset) const { return ctd_scene::viewAt(blurred, VIEW, offset); }

    cv::Mat texture;
    cv::Mat blurred;
};

int refusalCode(ct::CTDetector& detector, const cv::Mat& frame) {
    try {
        detector.process(frame);
    } catch (const cv::Exception& e) {
        return e.code;
    }
    return 0;
}

std::string playStream() {
    const Scene scene;
    ct::CTDetector detector;
    StateRuns states;
    std::string transcript;
    const auto feed = [&](const cv::Mat& frame) { states.add(detector.process(frame)); };

    for (int i = 0; i < 140; ++i) {
        feed(scene.at(HOME));
    }
    for (int i = 0; i < 60; ++i) {
        feed(scene.covered(HOME));
    }
    for (int i = 0; i < 50; ++i) {
        if (i == 25) {
            const int gray = refusalCode(detector, cv::Mat(VIEW, CV_8UC1, cv::Scalar(90)));
            const int empty = refusalCode(detector, cv::Mat());
            transcript += "refused " + std::to_string(gray) + " " + std::to_string(empty) + "\n";
        }
        feed(scene.at(HOME));
    }
    for (int i = 0; i < 60; ++i) {
        feed(scene.outOfFocus(HOME));
    }
    for (int i = 0; i < 40; ++i) {
        feed(scene.at(HOME));
    }
    cv::Point offset = HOME;
    for (int i = 0; i < 60; ++i) {
        offset += cv::Point(10, 1);
        feed(scene.at(offset));
    }
    for (int i = 0; i < 40; ++i) {
        feed(scene.at(offset));
    }
    transcript += states.text() + snapshot(detector);

    detector.reset();
    states = StateRuns();
    for (int i = 0; i < 20; ++i) {
        feed(scene.at(offset));
    }
    for (int i = 0; i < 50; ++i) {
        offset -= cv::Point(12, 0);
        feed(scene.at(offset));
    }
    for (int i = 0; i < 10; ++i) {
        feed(scene.at(offset));
    }
    return transcript + states.text() + snapshot(detector);
}

// OpenCV's thread count decides whether the steps of a frame run side by side or one after
// the other; the results must not depend on it.
TEST(CTDetectorGolden, LongStreamGivesTheRecordedStatesAndEstimatesAtAnyThreadCount) {
    const std::string expected =
        "refused -215 -215\n"
        "states 0x170 3x31 0x79 3x31 2x41 0x28 2x14 6x56\n"
        "estimates 0x1.e5ac5cp-1 0x1.33f75cp-1 0x1.62121p-3 0x1.56df18p-1"
        " ranges 0x1.91b6e4p-4:0x1.92542ep-3 histories 1b6c0c7d51d91d15\n"
        "states 0x60 4x18 6x2\n"
        "estimates 0x1.e3f5dcp-1 0x1.47be14p-8 0x1.fd7084p-1 0x1.41d038p-1"
        " ranges 0x1.858b74p+1:0x1.921fb6p+1 histories 6cc68cb1a0b45df1\n";
    const ctd_test::OpenCvThreadsRestored restored;
    for (const int threads : {1, 4}) {
        cv::setNumThreads(threads);
        EXPECT_EQ(playStream(), expected) << threads << " OpenCV threads";
    }
}

}  // namespace
