/*
 * Drives the public face detector end to end: a small network is saved to disk, loaded through the
 * factory and run on drawn frames. Two process-wide tools of the runtime steer the tests: injected
 * faults make a chosen runtime call fail, and the journal lists what the runtime was asked to do.
 * The fixture resets both before each of its tests, since either would otherwise carry over from
 * the one before. Failures are told apart by origin: errors of the network stage carry its source
 * path, errors of the runtime arrive as they were, and bad arguments come as OpenCV exceptions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "face_network.hpp"
#include "network_support.hpp"
#include "sorva/fd.hpp"
#include "tensorun/status.hpp"
#include "tensorun/testing.hpp"
#include "tensorun/writer.hpp"

namespace {

using sorva::fd::BackendType;
using sorva::fd::FaceDetector;
namespace Testing = Tensorun::Testing;

// Must equal the path the stage's exceptions report, character for character: expectStageError
// compares it with file() and with the end of what(). Moving that source means changing this
// string too.
const char* const kStageSource =
    "src/modules/CnnFaceDetector/src/cnn_mods/nrt_mod/src/cnn_detector.cpp";

// Gives each test its own directory with a freshly saved network. The constructor clears the
// journal after saving, so a test sees just the entries it caused itself. The destructor clears
// the faults alone; the journal is left to the next constructor.
class FaceDetectorTest : public ::testing::Test {
  protected:
    FaceDetectorTest() : files_(fd_test::saveFaceNetwork(dir_ / "")) {
        Testing::clearFaults();
        Testing::clearJournal();
    }
    ~FaceDetectorTest() override { Testing::clearFaults(); }

    std::unique_ptr<FaceDetector> create(BackendType backend = BackendType::CPU,
                                         const std::string& config_file = "") const {
        // Both overloads end in the same factory call; this one supplies the fixture's network,
        // while the static one takes other files, such as those of a network that must be refused.
        return create(files_, backend, config_file);
    }
    static std::unique_ptr<FaceDetector> create(const fd_test::NetworkFiles& files,
                                                BackendType backend = BackendType::CPU,
                                                const std::string& config_file = "") {
        return FaceDetector::create(files.model.string(), files.weights.string(), backend,
                                    config_file);
    }

    // Picks the details of one kind of event, in journal order, so that callers can compare whole
    // lists. An event that did not occur gives an empty list.
    static std::vector<std::string> journal(const std::string& event) {
        std::vector<std::string> details;
        for (const auto& entry : Testing::journal()) {
            if (entry.event == event) {
                details.push_back(entry.detail);
            }
        }
        return details;
    }

    // Must stay declared before files_: members are initialised in declaration order, and the
    // initialiser of files_ saves into this directory.
    tensorun_test::TempDir dir_;
    fd_test::NetworkFiles files_;
};

// Sorts by x because the tests do not depend on the order of the faces. Nothing breaks ties, so
// the faces of one frame need different x values for a stable comparison.
std::vector<cv::Rect> rects(const std::vector<std::unique_ptr<sorva::fd::Face>>& faces) {
    std::vector<cv::Rect> result;
    for (const auto& face : faces) {
        result.push_back(face->rect());
    }
    std::sort(result.begin(), result.end(),
              [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    return result;
}

// The module's own runtime exceptions name their place in the network stage's source.
void expectStageError(const std::function<void()>& call, const std::string& message) {
    // Another type of exception is not caught here and fails the calling test. The line number is
    // taken from the exception itself, so edits to the stage's source do not break the check,
    // while the layout "message, newline, path:line" is fixed.
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const Tensorun::TensorunException& e) {
        // Ends this helper alone; the calling test goes on with its next step.
        ASSERT_NE(e.file(), nullptr);
        EXPECT_STREQ(e.file(), kStageSource);
        EXPECT_GT(e.line(), 0);
        EXPECT_EQ(e.what(), message + "\n" + kStageSource + ":" + std::to_string(e.line()));
    }
}

void expectBadArgument(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsBadArg);
        EXPECT_EQ(e.err, message);
        EXPECT_EQ(e.func, "");
        EXPECT_EQ(e.file, "");
        EXPECT_EQ(e.line, 0);
    }
}

TEST_F(FaceDetectorTest, FindsTheBrightSquaresOnEveryBackend) {
    // Two squares, one at the corner. Of the two boxes of a square the larger, less
    // confident one is suppressed but votes: the square's box (192, 96, 64, 48) in the
    // 640 x 480 frame moves towards (184, 90, 80, 60) with weights 1 and 0.731, to
    // (188.62, 93.47, 70.76, 53.07), rounded (189, 93, 71, 53); enlarged by a quarter about
    // its centre and rounded outward, (180, 86, 89, 67). The corner square's box is also
    // clipped to the frame.
    const std::vector<fd_test::Cell> cells{{0, 0}, {2, 3}};
    struct Frame {
        cv::Size size;
        std::vector<cv::Rect> faces;
    };
    // In the 300 x 300 frame the second square's boxes are (90, 60, 30, 30) and (86, 56, 38, 38).
    // Weighted 1 and 0.731 they give (88.31, 58.31, 33.38, 33.38), rounded (88, 58, 33, 33). A
    // quarter larger about the centre (104.5, 74.5) that spans 83.875 to 125.125 in x, and outward
    // rounding makes it 83 to 126, a width of 43.
    const Frame frames[] = {
        {{640, 480}, {{0, 0, 76, 58}, {180, 86, 89, 67}}},  // resized to the input
        {{300, 300}, {{0, 0, 36, 36}, {83, 53, 43, 43}}},   // of the input size
    };
    for (const BackendType backend : {BackendType::CPU, BackendType::GPU, BackendType::VPU}) {
        const auto detector = create(backend);
        for (const Frame& frame : frames) {
            const auto faces = detector->detect(fd_test::faceFrame(frame.size, cells));
            EXPECT_EQ(rects(faces), frame.faces) << static_cast<int>(backend) << " " << frame.size;
            for (const auto& face : faces) {
                // The surviving box keeps its own confidence: an average with the suppressed box's
                // 0.731 would fall below this bound.
                EXPECT_GT(face->confidence(), 0.99f);
                EXPECT_LE(face->confidence(), 1.0f);
            }
        }
    }
    // One entry for each detector created, none for a detect call, in the order of the loop above.
    // The VPU backend appears under its plugin's name.
    EXPECT_EQ(journal("plugin"), (std::vector<std::string>{"CPU", "GPU", "NUBRIS"}));
}

TEST_F(FaceDetectorTest, ConfiguresEachPluginAsItsDeviceNeeds) {
    create(BackendType::GPU);
    const std::vector<std::string> gpu_config = journal("config");
    // Searched for, not compared as a whole list, so further GPU entries are allowed. The empty
    // config_file still results in an entry, with nothing after the equals sign.
    EXPECT_NE(std::find(gpu_config.begin(), gpu_config.end(), "GPU CONFIG_FILE="),
              gpu_config.end());
    EXPECT_TRUE(journal("library").empty());

    // Without this the GPU's entries would be counted against the VPU, which is expected to cause
    // none of these three kinds.
    Testing::clearJournal();
    create(BackendType::VPU);
    EXPECT_TRUE(journal("config").empty());
    EXPECT_TRUE(journal("extension").empty());
    EXPECT_TRUE(journal("library").empty());

    // Any other value is the CPU, configured and extended as such.
    for (const int backend : {-1, 3, 7, std::numeric_limits<int>::min()}) {
        Testing::clearJournal();
        create(static_cast<BackendType>(backend));
        EXPECT_EQ(journal("plugin"), std::vector<std::string>{"CPU"}) << backend;
        EXPECT_EQ(journal("config"), std::vector<std::string>{"CPU CPU_BIND_THREAD=NO"}) << backend;
        EXPECT_EQ(journal("extension").size(), 1u) << backend;
    }
}

TEST_F(FaceDetectorTest, RefusesEmptyPaths) {
    // With both paths empty the message names the model, so that check comes first; the second
    // call needs a valid model path to get as far as the weights.
    expectBadArgument([] { FaceDetector::create("", "", BackendType::CPU, ""); },
                      "model path is empty");
    expectBadArgument(
        [&] { FaceDetector::create(files_.model.string(), "", BackendType::CPU, ""); },
        "weights path is empty");
}

// For the first four operations listed the injected text shows up only where the stage passes it
// on: a failed parse and an unsupported model get fixed messages instead.
TEST_F(FaceDetectorTest, ReportsLoadingFailures) {
    struct Case {
        const char* operation;
        Tensorun::StatusCode status;
        std::string message;
    };
    const Case cases[] = {
        {"isParseSuccess", Tensorun::GENERAL_ERROR, "Cannot load model"},
        {"loadNetwork", Tensorun::GENERAL_ERROR, "the plugin failed"},
        {"loadNetwork", Tensorun::NOT_IMPLEMENTED,
         "Model cannot be loaded! Plugin is not supported this model!"},
        // Not accepted as a success: the detector would have no network to run.
        {"loadNetwork", Tensorun::NETWORK_NOT_LOADED, "the plugin failed"},
        {"addExtension", Tensorun::GENERAL_ERROR, "the plugin failed"},
    };
    for (const Case& c : cases) {
        Testing::injectFault(c.operation, c.status, "the plugin failed");
        expectStageError([&] { create(); }, c.message);
        // Keeps a fault that was not reached from firing in the next case.
        Testing::clearFaults();
    }
    // Runs with no fault pending, so the exception can only come from the missing model file. Its
    // type is left open.
    EXPECT_THROW(create(fd_test::NetworkFiles{dir_ / "none.xml", files_.weights}), std::exception);
}

TEST_F(FaceDetectorTest, PassesTheRuntimesOwnFailuresOnUnchanged) {
    for (const char* operation : {"readNetwork", "readWeights", "addOutput", "getPlugin"}) {
        Testing::injectFault(operation, Tensorun::GENERAL_ERROR, "refused by the runtime");
        try {
            create();
            ADD_FAILURE() << operation;
        } catch (const Tensorun::TensorunException& e) {
            // The text has no path and line appended, unlike what expectStageError demands, so the
            // exception was not rewrapped by the stage.
            EXPECT_STREQ(e.what(), "refused by the runtime") << operation;
        }
        Testing::clearFaults();
    }
    // The status selects the type of the exception: NOT_FOUND must arrive as NotFound, not merely
    // as the general TensorunException.
    Testing::injectFault("addOutput", Tensorun::NOT_FOUND, "no such layer");
    EXPECT_THROW(create(), Tensorun::NotFound);
    // A refused configuration entry is not a failure.
    Testing::injectFault("setConfig", Tensorun::GENERAL_ERROR, "refused");
    // Succeeds only if the addOutput fault above is already spent, as there is no clearFaults
    // between the two calls.
    EXPECT_NO_THROW(create());
}

// Both networks are refused when the detector is created, before it sees a frame.
TEST_F(FaceDetectorTest, RefusesNetworksWithoutSevenValueDetectionRecords) {
    const auto no_output = fd_test::saveFaceNetwork(dir_ / "", fd_test::Variant::NoDetectionOut);
    expectStageError([&] { create(no_output); }, "The network has no layer \"detection_out\"");
    const auto wide = fd_test::saveFaceNetwork(dir_ / "", fd_test::Variant::WideRecords);
    expectStageError([&] { create(wide); },
                     "The network output \"detection_out\" does not hold records of 7 values");
}

// A network whose input the detector cannot fill: its records would come from the input's
// mean (or, for a 3-D input, from all of it), but no frame ever reaches them.
fd_test::NetworkFiles saveUnfedNetwork(const std::filesystem::path& dir, const std::string& input,
                                       const Tensorun::SizeVector& dims) {
    Tensorun::NetworkWriter writer("unfed", dims[0]);
    writer.addInput(input, dims);
    std::string features = input;
    if (dims.size() == 4) {
        // Global averaging leaves one value per channel and keeps the weights small: 7 x 3 = 21
        // for 1, 3, 60, 60. A 3-D input skips it, and 1, 3, 300 needs 7 x 900 = 6300.
        Tensorun::NetworkWriter::Pooling mean;
        mean.method = "average";
        mean.global = true;
        writer.pooling("mean", input, mean);
        features = "mean";
    }
    size_t inputs = 1;
    // Starts at 1 to leave out the batch, which does not add to the weights of a layer.
    for (size_t i = 1; i < dims.size(); ++i) {
        inputs *= dims[i];
    }
    // Seven outputs make a record of the expected width, so the input is the only thing left to
    // object to. The values do not matter, hence the zeros.
    writer.fullyConnected("detection_out", features, 7,
                          std::vector<float>(7 * (dims.size() == 4 ? dims[1] : inputs), 0.0f));
    writer.addOutput("detection_out");
    // The names are fixed, so a second call with the same directory overwrites the files of the
    // first; load them before saving the next network.
    const fd_test::NetworkFiles files{dir / "unfed.xml", dir / "unfed.bin"};
    writer.save(files.model, files.weights);
    return files;
}

TEST_F(FaceDetectorTest, RefusesNetworksWhoseInputItCannotFill) {
    const std::string needs = "the detector needs 1, 3, 300, 300 (batch, channels, height, width)";
    struct Case {
        std::string input;
        Tensorun::SizeVector dims;
        std::string message;
    };
    // The first five cases each depart from the needed shape in one respect: size, batch, channels
    // (too few, too many) and number of dimensions. The last has the right shape under the wrong
    // name.
    const Case cases[] = {
        {"data",
         {1, 3, 60, 60},
         "The network input \"data\" has dimensions 1, 3, 60, 60; " + needs},
        {"data",
         {2, 3, 300, 300},
         "The network input \"data\" has dimensions 2, 3, 300, 300; " + needs},
        {"data",
         {1, 1, 300, 300},
         "The network input \"data\" has dimensions 1, 1, 300, 300; " + needs},
        {"data",
         {1, 4, 300, 300},
         "The network input \"data\" has dimensions 1, 4, 300, 300; " + needs},
        {"data", {1, 3, 300}, "The network input \"data\" has dimensions 1, 3, 300; " + needs},
        {"image", {1, 3, 300, 300}, "The network has no input \"data\"; " + needs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const fd_test::NetworkFiles files = saveUnfedNetwork(dir_ / "", c.input, c.dims);
        // The message must be the same on both backends, so the check may not depend on the
        // plugin.
        for (const BackendType backend : {BackendType::CPU, BackendType::GPU}) {
            expectStageError([&] { create(files, backend); }, c.message);
        }
    }
}

TEST_F(FaceDetectorTest, NeedsTheExtensionLibraryOnTheCpuOnly) {
    // Set once for all three backends: the fault stays pending while GPU and VPU are created,
    // because they do not load the library, and then hits the CPU. Creating the CPU detector first
    // would use it up.
    Testing::injectFault("loadExtension", Tensorun::GENERAL_ERROR, "cannot open layerpack");
    EXPECT_NO_THROW(create(BackendType::GPU));
    EXPECT_NO_THROW(create(BackendType::VPU));
    try {
        create(BackendType::CPU);
        ADD_FAILURE() << "no exception";
    } catch (const Tensorun::TensorunException& e) {
        EXPECT_STREQ(e.what(), "cannot open layerpack");
    }
}

TEST_F(FaceDetectorTest, ReportsInferenceFailuresAndStaysUsable) {
    const auto detector = create();
    const cv::Mat frame = fd_test::faceFrame({300, 300}, {{5, 5}});
    struct Case {
        Tensorun::StatusCode status;
        std::string message;
    };
    // The runtime's own text is passed on for GENERAL_ERROR alone. A status without a message of
    // its own is reported by its number, -4 here.
    const Case cases[] = {
        {Tensorun::GENERAL_ERROR, "Scoring failed! Critical error: no memory"},
        {Tensorun::NOT_IMPLEMENTED, "Scoring failed! Input data is incorrect and not supported!"},
        {Tensorun::PARAMETER_MISMATCH, "Scoring failed with error code -4"},
    };
    for (const Case& c : cases) {
        Testing::injectFault("pluginInfer", c.status, "no memory");
        expectStageError([&] { detector->detect(frame); }, c.message);
    }
    // The same detector works again after three failures. No clearFaults is needed, since each
    // fault was spent by the call it broke.
    EXPECT_EQ(detector->detect(frame).size(), 1u);
    try {
        detector->detect(cv::Mat(300, 300, CV_8UC1, cv::Scalar(255)));
        ADD_FAILURE() << "no exception";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsBadArg);
    }
}

TEST_F(FaceDetectorTest, AnEmptyFrameGivesNoFacesAndRunsNothing) {
    const auto detector = create();
    // Drops the entries made while creating the detector, so that the check below concerns the
    // detect call alone.
    Testing::clearJournal();
    EXPECT_TRUE(detector->detect(cv::Mat()).empty());
    EXPECT_TRUE(journal("infer").empty());
}

TEST_F(FaceDetectorTest, AppliesThePublicThreshold) {
    const cv::Mat frame = fd_test::faceFrame({300, 300}, {{5, 5}});
    // Declared outside the block on purpose: the detector is destroyed at the closing brace and
    // the faces are read after it.
    std::vector<std::unique_ptr<sorva::fd::Face>> faces;
    {
        const auto detector = create();
        // A new detector reports -1, and the face below passes with that setting.
        EXPECT_EQ(detector->detectionConfidence(), -1.0f);
        faces = detector->detect(frame);
        ASSERT_EQ(faces.size(), 1u);
        const float confidence = faces[0]->confidence();

        detector->setDetectionConfidence(confidence);  // inclusive
        EXPECT_EQ(detector->detect(frame).size(), 1u);
        // The next float above the face's confidence, the smallest step that must remove it. Going
        // towards 2 moves upwards even from a confidence of exactly 1.
        detector->setDetectionConfidence(std::nextafter(confidence, 2.0f));
        EXPECT_TRUE(detector->detect(frame).empty());

        // A value different from the initial -1, so that the check after the refused NaN shows the
        // last setting was kept, not reset.
        detector->setDetectionConfidence(0.5f);
        expectBadArgument(
            [&] { detector->setDetectionConfidence(std::numeric_limits<float>::quiet_NaN()); },
            "Error: detectionConfidence set to NaN value!");
        EXPECT_EQ(detector->detectionConfidence(), 0.5f);

        // Infinity, unlike NaN, is accepted and shuts out every face.
        detector->setDetectionConfidence(std::numeric_limits<float>::infinity());
        EXPECT_TRUE(detector->detect(frame).empty());
    }
    // Faces outlive their detector.
    EXPECT_EQ(faces[0]->rect(), cv::Rect(143, 143, 43, 43));
}

// Pins the published version, so a version bump has to change these numbers and the test's name
// together.
TEST(FaceDetectorVersion, Is402) {
    const sorva::fd::Version v = sorva::fd::version();
    EXPECT_EQ(v.major, 4);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.patch, 2);
}

}  // namespace
