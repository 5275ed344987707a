// tamper_watch [video file]
//
// Feeds every frame of a video to the camera tampering detector and prints one line each
// time the reported state changes: frame number, time in seconds, state names. Without an
// argument it plays a generated scene in which a hand covers the lens, the focus goes and
// the camera is turned away, so that it runs anywhere.

#include <cstdio>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>

#include "sorva/ctd.hpp"
#include "synthetic_scene.hpp"

namespace {

using sorva::ctd::CameraTamperingDetector;

std::string stateNames(int state) {
    if (state == sorva::ctd::NoTampering) {
        return "none";
    }
    std::string names;
    const struct {
        sorva::ctd::TamperingState flag;
        const char* name;
    } flags[] = {{sorva::ctd::Defocus, "defocus"},
                 {sorva::ctd::Occlusion, "occlusion"},
                 {sorva::ctd::Displacement, "displacement"}};
    for (const auto& entry : flags) {
        if ((state & entry.flag) == entry.flag) {
            names += names.empty() ? "" : "+";
            names += entry.name;
        }
    }
    return names;
}

class StateLog {
  public:
    explicit StateLog(double fps) : fps(fps > 0 ? fps : 25.0) {}

    void record(long frame, int state) {
        if (frame == 0 || state != last) {
            std::printf("frame %6ld  %8.2f s  %s\n", frame, static_cast<double>(frame) / fps,
                        stateNames(state).c_str());
            last = state;
        }
    }

  private:
    double fps;
    int last = -1;
};

int watchVideo(const std::string& path) {
    cv::VideoCapture capture(path);
    if (!capture.isOpened()) {
        std::cerr << "tamper_watch: cannot open " << path << "\n";
        return 1;
    }
    const auto detector = CameraTamperingDetector::create();
    StateLog log(capture.get(cv::CAP_PROP_FPS));
    cv::Mat frame;
    for (long index = 0; capture.read(frame); ++index) {
        log.record(index, detector->process(frame));
    }
    return 0;
}

// The generated scene at 25 frames per second, 640 x 480: the camera settles for six
// seconds, then each tampering follows with clear view between them.
struct Script {
    static constexpr int COVER_FROM = 150, COVER_TO = 200;
    static constexpr int BLUR_FROM = 280, BLUR_TO = 360;
    static constexpr int PAN_FROM = 440, PAN_TO = 500;
    static constexpr int END = 560;
    static constexpr int PAN_STEP = 8;
};

int watchScene() {
    const cv::Size view(640, 480);
    const cv::Mat texture = ctd_scene::makeTexture(
        cv::Size(view.width + Script::PAN_STEP * (Script::PAN_TO - Script::PAN_FROM) + 16,
                 view.height + 16));
    const auto detector = CameraTamperingDetector::create();
    StateLog log(25.0);
    cv::Mat frame;
    std::printf("generated scene: cover %d-%d, blur %d-%d, pan %d-%d, %d frames\n",
                Script::COVER_FROM, Script::COVER_TO, Script::BLUR_FROM, Script::BLUR_TO,
                Script::PAN_FROM, Script::PAN_TO, Script::END);
    for (int index = 0; index < Script::END; ++index) {
        const int panned =
            std::min(std::max(index - Script::PAN_FROM, 0), Script::PAN_TO - Script::PAN_FROM);
        ctd_scene::viewAt(texture, view, cv::Point(8 + panned * Script::PAN_STEP, 8)).copyTo(frame);
        if (index >= Script::COVER_FROM && index < Script::COVER_TO) {
            cv::rectangle(frame, cv::Rect(0, 0, view.width * 3 / 4, view.height * 3 / 4),
                          cv::Scalar(60, 70, 90), cv::FILLED);
        }
        if (index >= Script::BLUR_FROM && index < Script::BLUR_TO) {
            cv::GaussianBlur(frame, frame, cv::Size(0, 0), 8.0);
        }
        log.record(index, detector->process(frame));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: tamper_watch [video file]\n";
        return 2;
    }
    try {
        return argc == 2 ? watchVideo(argv[1]) : watchScene();
    } catch (const std::exception& e) {
        std::cerr << "tamper_watch: " << e.what() << "\n";
        return 1;
    }
}
