// The example's bookkeeping (which frame an answer describes, changes, alarm intervals) and
// the program as a user meets it: help, bad files, a real video file and a cut one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "frame_states.hpp"
#include "synthetic_scene.hpp"

namespace {

using sorva::ctd::Defocus;
using sorva::ctd::Displacement;
using sorva::ctd::Occlusion;
using tamper_watch::Alarm;
using tamper_watch::StateHistory;
using ::testing::HasSubstr;

// One state per frame, counted from 0; changes lists the frames for which add() must return true.
struct HistoryCase {
    const char* name;
    std::vector<int> states;
    std::vector<long> changes;
    std::vector<Alarm> alarms;
};

TEST(StateHistory, ReportsChangesAndAlarmIntervals) {
    // In the overlapping case frame 3 repeats the state of frame 2, so it is no change, yet it
    // still extends both alarms. Defocus clears at frame 4 and ends at 3, while occlusion runs on
    // to 4.
    const HistoryCase cases[] = {
        {"quiet stream", {0, 0, 0}, {0}, {}},
        {"one alarm", {0, 0, Occlusion, Occlusion, 0}, {0, 2, 4}, {{Occlusion, 2, 3}}},
        {"overlapping bits",
         {0, Defocus, Defocus | Occlusion, Defocus | Occlusion, Occlusion, 0},
         {0, 1, 2, 4, 5},
         {{Defocus, 1, 3}, {Occlusion, 2, 4}}},
        {"set from the start to the end",
         {Displacement, Displacement},
         {0},
         {{Displacement, 0, 1}}},
        {"the same bit twice",
         {Defocus, 0, Defocus},
         {0, 1, 2},
         {{Defocus, 0, 0}, {Defocus, 2, 2}}},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        StateHistory history;
        std::vector<long> changes;
        for (std::size_t frame = 0; frame < c.states.size(); ++frame) {
            // Frame 0 counts as a change even when its state is 0, which is why every expected
            // list begins with 0.
            if (history.add(c.states[frame])) {
                changes.push_back(static_cast<long>(frame));
            }
        }
        EXPECT_EQ(history.frames(), static_cast<long>(c.states.size()));
        EXPECT_EQ(changes, c.changes);
        // Stops the test on a mismatch, since the loop below would otherwise index past the end of
        // a shorter list.
        ASSERT_EQ(history.alarms().size(), c.alarms.size());
        for (std::size_t i = 0; i < c.alarms.size(); ++i) {
            EXPECT_EQ(history.alarms()[i].flag, c.alarms[i].flag) << "alarm " << i;
            EXPECT_EQ(history.alarms()[i].first, c.alarms[i].first) << "alarm " << i;
            EXPECT_EQ(history.alarms()[i].last, c.alarms[i].last) << "alarm " << i;
        }
    }
}

// The order of the names comes from STATE_FLAGS, not from the order in which the bits are
// combined.
TEST(StateHistory, NamesCombinedStates) {
    EXPECT_EQ(tamper_watch::stateNames(0), "none");
    EXPECT_EQ(tamper_watch::stateNames(Defocus | Occlusion | Displacement),
              "defocus+occlusion+displacement");
    EXPECT_EQ(tamper_watch::stateNames(Occlusion | Displacement), "occlusion+displacement");
}

// Answers as the detector does: for the frame passed one call earlier, and at the first call
// for that frame itself. A frame's "state" is the number written into its first pixel.
class DelayedDetector {
  public:
    // Passing frames 0, 1, 2 and then 2 again gives the answers 0, 0, 1, 2; feedStream drops the
    // first and is left with one answer for each frame.
    int process(const cv::Mat& frame) {
        const int current = frame.at<int>(0, 0);
        passed.push_back(current);
        // The current frame is already in the list, so a size of 1 means the first call.
        const int answer = passed.size() == 1 ? current : previous;
        previous = current;
        return answer;
    }

    // Public so that the test can check how often process() was called and with which frames.
    std::vector<int> passed;

  private:
    int previous = 0;
};

// Like a capture that decodes into its own buffer and hands out a header over it, and
// scribbles on that buffer when it finds no further frame.
class SharedBufferSource {
  public:
    explicit SharedBufferSource(int frames) : frames(frames) {}

    bool operator()(cv::Mat& frame) {
        // Overwrites the pixels that every header handed out earlier still shares. With two frames
        // the buffer holds 0, then 1, then -99 on the call that returns false.
        buffer.setTo(cv::Scalar(next < frames ? next : -99));
        // Assigning a cv::Mat copies the header only, which is what makes the buffer shared.
        frame = buffer;
        return next++ < frames;
    }

  private:
    int frames;
    int next = 0;
    cv::Mat buffer{2, 2, CV_32SC1};
};

// Covers an empty stream, a single frame that is both first and last, and longer runs. For two
// frames the detector sees 0, 1, 1 and the answers must be paired as (0, 0) and (1, 1).
TEST(FeedStream, GivesEveryFrameTheAnswerThatDescribesIt) {
    for (const int frames : {0, 1, 2, 7}) {
        SCOPED_TRACE(frames);
        DelayedDetector detector;
        std::vector<std::pair<long, int>> described;
        const long read = tamper_watch::feedStream(
            SharedBufferSource(frames), [&](const cv::Mat& f) { return detector.process(f); },
            [&](long frame, int state) { described.emplace_back(frame, state); });
        EXPECT_EQ(read, frames);
        std::vector<std::pair<long, int>> expected;
        for (int k = 0; k < frames; ++k) {
            expected.emplace_back(k, k);
        }
        EXPECT_EQ(described, expected);
        // One call more than frames, the last one with the last frame again.
        if (frames > 0) {
            ASSERT_EQ(detector.passed.size(), static_cast<std::size_t>(frames + 1));
            // Would be -99 if feedStream kept a header to the last frame instead of a copy.
            EXPECT_EQ(detector.passed.back(), frames - 1);
        } else {
            // With no frame read there is nothing to pass again, so process() must not be called
            // at all.
            EXPECT_TRUE(detector.passed.empty());
        }
    }
}

// The program itself, run as a user runs it.
struct Outcome {
    // The exit code, or -1 when the command did not exit normally.
    int status;
    std::string out;
    std::string err;
};

// Gives an empty string when the file cannot be opened, so a missing file looks like empty output.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TamperWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep tests that run at the same time out of each other's
        // files.
        dir = std::filesystem::temp_directory_path() /
              ("tamper_watch_test_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::create_directories(dir);
    }

    void TearDown() override { std::filesystem::remove_all(dir); }

    // The arguments go to the shell as they are, so callers must quote paths themselves. Standard
    // error goes to a file, not a terminal, so Progress stays silent and tests can compare the
    // error text exactly.
    Outcome run(const std::string& arguments) const {
        const std::string command = std::string("'") + TAMPER_WATCH_PATH + "' " + arguments +
                                    " >'" + (dir / "out").string() + "' 2>'" +
                                    (dir / "err").string() + "'";
        // The result is a wait status, not an exit code, and has to be decoded with the macros
        // below.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"),
                slurp(dir / "err")};
    }

    // A 320 x 240 clip at 25 fps of a still scene whose lens is covered from frame 60 to 109, after
    // the background models have settled.
    std::filesystem::path writeClip(int frames) const {
        const auto path = dir / "clip.avi";
        cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                               cv::Size(320, 240));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(writer.isOpened());
        const cv::Mat texture = ctd_scene::makeTexture(cv::Size(320, 240));
        for (int i = 0; i < frames; ++i) {
            // A plain copy would share pixels with texture, and the rectangle would then stay in
            // all later frames.
            cv::Mat frame = texture.clone();
            // These 50 frames outlast the count threshold of 30, so the cover can become an alarm.
            // The rectangle spans three quarters of each side, about 56% of the picture.
            if (i >= 60 && i < 110) {
                cv::rectangle(frame, cv::Rect(0, 0, 240, 180), cv::Scalar(60, 70, 90), cv::FILLED);
            }
            writer.write(frame);
        }
        // The writer is destroyed on return, which closes the file before the caller reads or cuts
        // it.
        return path;
    }

    std::filesystem::path dir;
};

TEST_F(TamperWatch, HelpGoesToStandardOutput) {
    for (const char* option : {"-h", "--help"}) {
        const Outcome r = run(option);
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_THAT(r.out, ::testing::StartsWith("usage: tamper_watch [video file]")) << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

// Status 1 stands for an unusable file, 2 for a wrong command line. The two .avi names in the last
// case need not exist, since arguments are checked before any file is opened.
TEST_F(TamperWatch, RefusesWhatIsNotAVideoInOneLine) {
    std::ofstream(dir / "notes.txt") << "not a video\n";
    const struct {
        std::string arguments;
        int status;
        std::string err;
    } cases[] = {
        {"'" + (dir / "missing.avi").string() + "'", 1,
         "tamper_watch: cannot read " + (dir / "missing.avi").string() + ": no such file\n"},
        {"'" + dir.string() + "'", 1,
         "tamper_watch: cannot read " + dir.string() + ": it is a directory\n"},
        {"'" + (dir / "notes.txt").string() + "'", 1,
         "tamper_watch: " + (dir / "notes.txt").string() + " is not a video that can be decoded\n"},
        {"--frames", 2, "tamper_watch: unknown option --frames (see tamper_watch --help)\n"},
        {"a.avi b.avi", 2, "tamper_watch: one video file at most (see tamper_watch --help)\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        // The whole text is compared, so any message from OpenCV or its decoders would fail the
        // test.
        EXPECT_EQ(r.err, c.err) << c.arguments;
        // The report starts only after a first frame has been decoded, so nothing is printed
        // before a refusal.
        EXPECT_EQ(r.out, "") << c.arguments;
    }
}

// Times are frame numbers divided by 25: frame 110 is at 4.40 s and 140 frames last 5.60 s.
TEST_F(TamperWatch, ReportsAVideoByTheFramesItsStatesDescribe) {
    const auto clip = writeClip(140);
    const Outcome r = run("'" + clip.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("320 x 240, 25.00 fps, 140 frames announced\n"));
    EXPECT_THAT(r.out, HasSubstr("after 30 frames in a row"));
    EXPECT_THAT(r.out, HasSubstr("\n       0    0.00 s  none\n"));
    // The cover's last frame is 109, so frame 110 is the first clear one.
    EXPECT_THAT(r.out, HasSubstr("\n     110    4.40 s  none\n"));
    EXPECT_THAT(r.out, HasSubstr("frames read     140 (5.60 s of video at 25.00 fps)\n"));
    EXPECT_THAT(r.out, HasSubstr("the video was read to its end\n"));
    // The padding comes from the summary's five-character frame field. The frame where the alarm
    // starts is not checked.
    EXPECT_THAT(r.out, HasSubstr("to   109 "));
}

TEST_F(TamperWatch, SaysWhenAVideoStopsEarly) {
    const auto clip = writeClip(100);
    // Cuts off the second half of the file while its start, with the announced frame count,
    // remains.
    std::filesystem::resize_file(clip, std::filesystem::file_size(clip) / 2);
    const Outcome r = run("'" + clip.string() + "'");
    // A video that ends early still counts as watched, so the status is 0 and the shortfall shows
    // only in the summary.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("the video stopped early: "));
    // The number of frames read is left out, as it depends on where the cut falls.
    EXPECT_THAT(r.out, HasSubstr(" of the 100 frames it announces could be read"));
}

}  // namespace
