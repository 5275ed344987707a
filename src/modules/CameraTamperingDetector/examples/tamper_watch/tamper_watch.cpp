// tamper_watch [video file]
//
// Feeds every frame of a video to the camera tampering detector and prints one line each
// time the state changes, labelled with the frame and time that the state describes, then a
// summary of the alarms. Without an argument it plays a generated scene in which a hand
// covers the lens, the focus goes and the camera is turned away, so that it runs anywhere.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>
#include <optional>
#include <string>

#include "frame_states.hpp"
#include "sorva/ctd.hpp"
#include "synthetic_scene.hpp"

namespace {

using sorva::ctd::CameraTamperingDetector;
using tamper_watch::StateHistory;

constexpr const char* USAGE = "usage: tamper_watch [video file]\n       tamper_watch -h | --help\n";

constexpr const char* HELP =
    "\n"
    "Feeds every frame of a video file to the camera tampering detector, prints the state\n"
    "of each frame at which it changes, and ends with a summary of the alarms. Without a\n"
    "file it plays a generated 640 x 480 scene in which the lens is covered, the focus is\n"
    "lost and the camera is turned away.\n"
    "\n"
    "The detector runs with its default parameters. Any video file that FFmpeg can decode\n"
    "will do (read through OpenCV); frames are scaled to the detector's working size, so\n"
    "the resolution does not matter. On a terminal, progress is shown as it goes.\n"
    "\n"
    "Exit status: 0 when the video was watched, 1 when the file cannot be read as a video,\n"
    "2 for a wrong command line.\n";

// Public parameter ids 4 and 5. Set explicitly so that what the legend says is what runs.
constexpr int OCCLUSION_COUNT_ID = 4;
constexpr int DEFOCUS_COUNT_ID = 5;
constexpr int COUNT_THRESHOLD = 30;

constexpr double FALLBACK_FPS = 25.0;

// One line on the terminal that is rewritten in place; nothing at all when the standard error
// stream is not a terminal, so that logs and pipes see only the report.
class Progress {
  public:
    explicit Progress(long total) : total(total), shown(isatty(STDERR_FILENO) == 1) {}

    void update(long frame) {
        if (!shown || frame % 10 != 0) {
            return;
        }
        if (total > 0) {
            std::fprintf(stderr, "\r  ... frame %ld of %ld (%ld%%)", frame, total,
                         std::min(100L, frame * 100 / total));
        } else {
            std::fprintf(stderr, "\r  ... frame %ld", frame);
        }
        std::fflush(stderr);
        dirty = true;
    }

    void clear() {
        if (dirty) {
            std::fprintf(stderr, "\r%40s\r", "");
            std::fflush(stderr);
            dirty = false;
        }
    }

  private:
    long total;
    bool shown;
    bool dirty = false;
};

void printLegend(double fps) {
    std::printf(
        "\nStates:\n"
        "  none          no tampering seen\n"
        "  defocus       the picture has gone soft: focus turned, lens fogged or smeared\n"
        "  occlusion     a large part of the view is covered: a hand, a cloth, a sticker\n"
        "  displacement  the camera looks elsewhere: turned, tilted or moved. It stays set\n"
        "                after the camera stops, because the view no longer matches the one\n"
        "                the detector learnt, until it is turned back or the detector is reset\n"
        "Defocus and occlusion become alarms only after %d frames in a row (the count\n"
        "thresholds), so they start about %d frames (%.2f s) after the tampering does.\n"
        "Each line names the frame that its state describes: the detector answers one frame\n"
        "late, and the last frame is passed twice to get its own state.\n\n",
        COUNT_THRESHOLD, COUNT_THRESHOLD, COUNT_THRESHOLD / fps);
    std::printf("   frame      time  state\n");
}

struct Watched {
    long frames = 0;
    double detectorSeconds = 0.0;
    StateHistory history;
};

// Runs the detector over the frames that `next` yields and prints each change of state.
Watched watch(const std::function<bool(cv::Mat&)>& next, double fps, long total) {
    const auto detector = CameraTamperingDetector::create();
    detector->setParameter(OCCLUSION_COUNT_ID, COUNT_THRESHOLD);
    detector->setParameter(DEFOCUS_COUNT_ID, COUNT_THRESHOLD);
    Watched result;
    Progress progress(total);
    long fed = 0;
    const auto reading = [&](cv::Mat& frame) {
        progress.update(fed);
        if (!next(frame)) {
            return false;
        }
        ++fed;
        return true;
    };
    const auto process = [&](const cv::Mat& frame) {
        const auto start = std::chrono::steady_clock::now();
        const int state = detector->process(frame);
        result.detectorSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return state;
    };
    const auto described = [&](long frame, int state) {
        if (result.history.add(state)) {
            progress.clear();
            std::printf("  %6ld  %6.2f s  %s\n", frame, static_cast<double>(frame) / fps,
                        tamper_watch::stateNames(state).c_str());
            std::fflush(stdout);
        }
    };
    result.frames = tamper_watch::feedStream(reading, process, described);
    progress.clear();
    return result;
}

void printSummary(const Watched& watched, double fps, const std::string& ending) {
    const double perFrame =
        watched.frames > 0 ? watched.detectorSeconds / static_cast<double>(watched.frames) : 0.0;
    std::printf("\nSummary\n");
    std::printf("  frames read     %ld (%.2f s of video at %.2f fps)\n", watched.frames,
                static_cast<double>(watched.frames) / fps, fps);
    std::printf("  end             %s\n", ending.c_str());
    std::printf("  detector time   %.2f ms per frame (%.2f s in all)\n", perFrame * 1000.0,
                watched.detectorSeconds);
    const auto& alarms = watched.history.alarms();
    std::printf("  alarms          %zu\n", alarms.size());
    for (const tamper_watch::Alarm& alarm : alarms) {
        const long length = alarm.last - alarm.first + 1;
        std::printf("    %-13s frames %5ld to %5ld  %7.2f s to %7.2f s  (%ld frames, %.2f s)\n",
                    tamper_watch::stateNames(alarm.flag).c_str(), alarm.first, alarm.last,
                    static_cast<double>(alarm.first) / fps, static_cast<double>(alarm.last) / fps,
                    length, static_cast<double>(length) / fps);
    }
}

// Why a path cannot be a video, or nothing when it is a readable file.
std::optional<std::string> unreadable(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        return "no such file";
    }
    if (std::filesystem::is_directory(status)) {
        return "it is a directory";
    }
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
        return std::nullopt;
    }
    return std::strerror(errno);
}

int watchVideo(const std::string& path) {
    if (const auto reason = unreadable(path)) {
        std::fprintf(stderr, "tamper_watch: cannot read %s: %s\n", path.c_str(), reason->c_str());
        return 1;
    }
    // The capture back-ends, and the decoders under them, report every format they fail to
    // recognise and every damaged packet; the one line below says all that the user needs.
    // A level the user has set for the decoders' log is left alone.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    // FFmpeg reads every common video file. Left to themselves, the captures would also try
    // GStreamer, whose start-up scans devices and plugins for a file that FFmpeg has already
    // found unreadable.
    const int backend =
        cv::videoio_registry::hasBackend(cv::CAP_FFMPEG) ? cv::CAP_FFMPEG : cv::CAP_ANY;
    cv::VideoCapture capture(path, backend);
    cv::Mat first;
    if (!capture.isOpened() || !capture.read(first) || first.empty()) {
        std::fprintf(stderr, "tamper_watch: %s is not a video that can be decoded\n", path.c_str());
        return 1;
    }
    const double reportedFps = capture.get(cv::CAP_PROP_FPS);
    const bool fpsKnown = std::isfinite(reportedFps) && reportedFps > 0.0 && reportedFps < 1000.0;
    const double fps = fpsKnown ? reportedFps : FALLBACK_FPS;
    const double reportedCount = capture.get(cv::CAP_PROP_FRAME_COUNT);
    const long announced = std::isfinite(reportedCount) && reportedCount > 0.0
                               ? static_cast<long>(std::lround(reportedCount))
                               : 0;

    std::printf("video: %s, %d x %d", path.c_str(), first.cols, first.rows);
    if (fpsKnown) {
        std::printf(", %.2f fps", fps);
    } else {
        std::printf(", frame rate unknown (times assume %.0f fps)", fps);
    }
    if (announced > 0) {
        std::printf(", %ld frames announced", announced);
    }
    std::printf("\n");
    printLegend(fps);

    bool pending = true;
    const auto next = [&](cv::Mat& frame) {
        if (pending) {
            pending = false;
            first.copyTo(frame);
            return true;
        }
        return capture.read(frame);
    };
    const Watched watched = watch(next, fps, announced);
    std::string ending = "the video was read to its end";
    if (announced > 0 && watched.frames < announced) {
        ending = "the video stopped early: " + std::to_string(watched.frames) + " of the " +
                 std::to_string(announced) +
                 " frames it announces could be read (a cut or damaged file?)";
    } else if (announced == 0) {
        ending = "no more frames could be read (the file does not announce its length)";
    }
    printSummary(watched, fps, ending);
    return 0;
}

// The generated scene at 25 frames per second, 640 x 480: the camera settles for six
// seconds, then each tampering follows with clear view between them. Frames FROM to TO - 1
// are tampered with.
struct Script {
    static constexpr int COVER_FROM = 150, COVER_TO = 200;
    static constexpr int BLUR_FROM = 280, BLUR_TO = 360;
    static constexpr int PAN_FROM = 440, PAN_TO = 500;
    static constexpr int END = 560;
    static constexpr int PAN_STEP = 8;
    static constexpr double FPS = 25.0;
};

int watchScene() {
    const cv::Size view(640, 480);
    const cv::Mat texture = ctd_scene::makeTexture(
        cv::Size(view.width + Script::PAN_STEP * (Script::PAN_TO - Script::PAN_FROM) + 16,
                 view.height + 16));
    std::printf(
        "scene: generated, %d x %d, %.0f fps, %d frames\n"
        "  lens covered at frames %d-%d, out of focus %d-%d, camera turned %d-%d and left "
        "there\n",
        view.width, view.height, Script::FPS, Script::END, Script::COVER_FROM, Script::COVER_TO - 1,
        Script::BLUR_FROM, Script::BLUR_TO - 1, Script::PAN_FROM, Script::PAN_TO - 1);
    printLegend(Script::FPS);

    int index = 0;
    const auto next = [&](cv::Mat& frame) {
        if (index == Script::END) {
            return false;
        }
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
        ++index;
        return true;
    };
    const Watched watched = watch(next, Script::FPS, Script::END);
    printSummary(watched, Script::FPS, "the scene was played to its end");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> path;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::printf("%s%s", USAGE, HELP);
            return 0;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "tamper_watch: unknown option %s (see tamper_watch --help)\n",
                         argument.c_str());
            return 2;
        }
        if (path) {
            std::fprintf(stderr,
                         "tamper_watch: one video file at most (see tamper_watch --help)\n");
            return 2;
        }
        path = argument;
    }
    try {
        return path ? watchVideo(*path) : watchScene();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\ntamper_watch: %s\n", e.what());
        return 1;
    }
}
