#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "face_networks.hpp"
#include "sorva/agr.hpp"
#include "tensorun/status.hpp"
#include "tensorun/testing.hpp"

namespace {

using namespace agr_test;
using sorva::agr::FaceAnalyzer;
using Result = FaceAnalyzer::Result;

constexpr int32_t kCpu = 0;
constexpr int32_t kGpu = 1;
constexpr int32_t kVpu = 2;

// Whatever the analyzer writes to the standard error stream while it lives.
class CapturedErrors {
  public:
    CapturedErrors() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~CapturedErrors() { std::cerr.rdbuf(saved_); }
    std::string text() const { return text_.str(); }

  private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

std::vector<std::string> journal(const std::string& event) {
    std::vector<std::string> details;
    for (const auto& entry : Tensorun::Testing::journal()) {
        if (entry.event == event) {
            details.push_back(entry.detail);
        }
    }
    return details;
}

class FaceAnalyzerTest : public ::testing::Test {
  protected:
    FaceAnalyzerTest() {
        Tensorun::Testing::clearFaults();
        Tensorun::Testing::clearJournal();
    }
    ~FaceAnalyzerTest() override { Tensorun::Testing::clearFaults(); }

    std::unique_ptr<FaceAnalyzer> create(int32_t backend, size_t batch) {
        auto analyzer = FaceAnalyzer::create(files.parameters(backend, batch));
        Tensorun::Testing::clearJournal();
        return analyzer;
    }

    std::vector<Result> analyze(FaceAnalyzer& analyzer, const std::vector<cv::Mat>& faces) {
        std::vector<Result> results(3, Result{7.0f, 7});
        analyzer.analyze(faces, results);
        return results;
    }

    NetworkFiles files;
};

TEST(FaceAnalyzerVersion, Is402) {
    const sorva::agr::Version v = sorva::agr::version();
    EXPECT_EQ(v.major, 4);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.patch, 2);
}

// Age from byte 0, the gender scores from bytes 1 and 2: results in another colour order
// would differ in every case.
TEST_F(FaceAnalyzerTest, AgeAndGenderComeFromTheFaceBytesInTheirOwnOrder) {
    files.write(shaped([](NetworkShape& s) { s.headpose = false; }));
    struct Case {
        uint8_t b0, b1, b2;
        float age;
        int32_t gender;
    };
    const Case cases[] = {
        {51, 10, 20, unit(51) * 100.0f, 1},
        {0, 30, 30, 0.0f, 0},  // equal scores
        {255, 200, 100, 100.0f, 0},
        {102, 0, 1, unit(102) * 100.0f, 1},  // no head-pose output: a 0 in byte 2 gates nothing
    };
    auto analyzer = create(kCpu, 4);
    std::vector<cv::Mat> faces;
    for (const Case& c : cases) {
        faces.push_back(uniformFace(c.b0, c.b1, c.b2));
    }
    const std::vector<Result> results = analyze(*analyzer, faces);
    ASSERT_EQ(results.size(), faces.size());
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].age, cases[i].age);
        EXPECT_EQ(results[i].gender, cases[i].gender);
    }
    EXPECT_EQ(results[0].age, 20.0f);
}

TEST_F(FaceAnalyzerTest, HeadPoseGateFiresBelowTheThresholdOnly) {
    auto analyzer = create(kCpu, 3);
    // Byte 2 is the pose score: 0 fires; 153 / 255 is 0.6f, the threshold, and does not.
    const std::vector<Result> results = analyze(
        *analyzer, {uniformFace(51, 0, 0), uniformFace(51, 0, 153), uniformFace(51, 0, 255)});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].age, -1.0f);
    EXPECT_EQ(results[0].gender, -1);
    EXPECT_EQ(results[1].age, 20.0f);
    EXPECT_EQ(results[1].gender, 1);
    EXPECT_EQ(results[2].age, 20.0f);
    EXPECT_EQ(results[2].gender, 1);
}

// A face of another size is resized bilinearly to the input; one of the input size is
// read as it is, through its row stride.
TEST_F(FaceAnalyzerTest, FacesAreResizedToTheInputOrTakenAsTheyAre) {
    files.write(shaped([](NetworkShape& s) { s.headpose = false; }));
    cv::Mat large(15, 20, CV_8UC3);
    for (int y = 0; y < large.rows; ++y) {
        for (int x = 0; x < large.cols; ++x) {
            large.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uint8_t>(12 * x + y), static_cast<uint8_t>(9 * y), 77);
        }
    }
    cv::Mat expected;
    cv::resize(large, expected, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_LINEAR);
    // A region of a larger image: its rows are not contiguous.
    const cv::Mat exact = large(cv::Rect(3, 4, kWidth, kHeight));

    auto analyzer = create(kCpu, 2);
    const std::vector<Result> results = analyze(*analyzer, {large, exact});
    ASSERT_EQ(results.size(), 2u);
    const cv::Vec3b resized = expected.at<cv::Vec3b>(kProbeY, kProbeX);
    const cv::Vec3b taken = exact.at<cv::Vec3b>(kProbeY, kProbeX);
    EXPECT_EQ(results[0].age, unit(resized[0]) * 100.0f);
    EXPECT_EQ(results[0].gender, resized[2] > resized[1] ? 1 : 0);
    EXPECT_EQ(results[1].age, unit(taken[0]) * 100.0f);
    EXPECT_EQ(results[1].gender, taken[2] > taken[1] ? 1 : 0);
    // The probe must see a pixel the resize changed, or the first case proves nothing.
    EXPECT_NE(resized[0], large.at<cv::Vec3b>(kProbeY, kProbeX)[0]);
}

std::vector<cv::Mat> numberedFaces(size_t count) {
    std::vector<cv::Mat> faces;
    for (size_t i = 0; i < count; ++i) {
        faces.push_back(uniformFace(static_cast<uint8_t>(10 * i + 5), 0, 255));
    }
    return faces;
}

void expectNumbered(const std::vector<Result>& results, size_t count) {
    ASSERT_EQ(results.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(results[i].age, unit(static_cast<uint8_t>(10 * i + 5)) * 100.0f) << i;
        EXPECT_EQ(results[i].gender, 1) << i;
    }
}

TEST_F(FaceAnalyzerTest, RunsInChunksOfTheBatchWithAShortLastChunk) {
    auto analyzer = create(kCpu, 4);
    EXPECT_EQ(analyzer->maxBatchSize(), 4u);
    expectNumbered(analyze(*analyzer, numberedFaces(9)), 9);
    EXPECT_EQ(journal("batch"), (std::vector<std::string>{"request 4", "request 4", "request 1"}));
    EXPECT_EQ(journal("infer"), (std::vector<std::string>{"CPU sync batch=4", "CPU sync batch=4",
                                                          "CPU sync batch=1"}));
}

TEST_F(FaceAnalyzerTest, NoFacesGiveNoResultsAndNoRun) {
    auto analyzer = create(kCpu, 4);
    EXPECT_TRUE(analyze(*analyzer, {}).empty());
    EXPECT_TRUE(Tensorun::Testing::journal().empty());
}

TEST_F(FaceAnalyzerTest, VpuRunsOneFaceAtATimeAndWarnsOnceForAnotherBatch) {
    {
        CapturedErrors errors;
        auto analyzer = create(kVpu, 8);
        EXPECT_EQ(errors.text(), "Warning: batch_size is set to 1 for VPU backend\n");
        EXPECT_EQ(analyzer->maxBatchSize(), 1u);
        expectNumbered(analyze(*analyzer, numberedFaces(3)), 3);
        EXPECT_TRUE(journal("batch").empty());
        EXPECT_EQ(journal("infer"), std::vector<std::string>(3, "NUBRIS sync batch=1"));
        EXPECT_EQ(errors.text(), "Warning: batch_size is set to 1 for VPU backend\n");
    }
    CapturedErrors errors;
    EXPECT_EQ(create(kVpu, 1)->maxBatchSize(), 1u);
    EXPECT_EQ(errors.text(), "");
}

TEST_F(FaceAnalyzerTest, GpuRunsInChunksToo) {
    auto analyzer = create(kGpu, 2);
    expectNumbered(analyze(*analyzer, numberedFaces(3)), 3);
    EXPECT_EQ(journal("batch"), (std::vector<std::string>{"request 2", "request 1"}));
}

// Per device: the plugin, its configuration in order, and the batch the network loads with.
TEST_F(FaceAnalyzerTest, ConfiguresThePluginOfEachDevice) {
    struct Case {
        int32_t backend;
        size_t batch;
        std::vector<std::string> config;
        std::string load;
    };
    const Case cases[] = {
        {kCpu,
         4,
         {"CPU CPU_BIND_THREAD=NO", "CPU DYN_BATCH_ENABLED=YES"},
         "CPU batch=4 precision=FP32 dynamic_batch=YES"},
        {kGpu, 2, {"GPU DYN_BATCH_ENABLED=YES"}, "GPU batch=2 precision=FP32 dynamic_batch=YES"},
        {kVpu, 1, {}, "NUBRIS batch=1 precision=FP32 dynamic_batch=NO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backend);
        Tensorun::Testing::clearJournal();
        FaceAnalyzer::create(files.parameters(c.backend, c.batch));
        EXPECT_EQ(journal("config"), c.config);
        EXPECT_EQ(journal("load"), std::vector<std::string>{c.load});
    }
}

// The network is re-batched only when its batch is not the wanted one.
TEST_F(FaceAnalyzerTest, SetsTheNetworkBatchOnlyWhenItDiffers) {
    files.write(shaped([](NetworkShape& s) { s.batch = 4; }));
    Tensorun::Testing::clearJournal();
    EXPECT_EQ(FaceAnalyzer::create(files.parameters(kCpu, 4))->maxBatchSize(), 4u);
    EXPECT_TRUE(journal("batch").empty());

    Tensorun::Testing::clearJournal();
    EXPECT_EQ(FaceAnalyzer::create(files.parameters(kCpu, 3))->maxBatchSize(), 3u);
    EXPECT_EQ(journal("batch"), std::vector<std::string>{"network 3"});
}

TEST_F(FaceAnalyzerTest, AcceptsOutputsThatItDoesNotRead) {
    files.write(shaped([](NetworkShape& s) { s.extra = true; }));
    auto analyzer = create(kCpu, 2);
    expectNumbered(analyze(*analyzer, numberedFaces(2)), 2);
}

// The records of the chunks before a bad face stay; nothing of its own chunk is added.
const int kVolume[] = {2, static_cast<int>(kHeight), static_cast<int>(kWidth)};

TEST_F(FaceAnalyzerTest, BadFaceKeepsTheRecordsOfEarlierChunks) {
    struct Case {
        const char* what;
        cv::Mat face;
        const char* message;
    };
    const Case cases[] = {
        {"empty", cv::Mat(), "Image is empty"},
        {"no pixels", cv::Mat(0, 8, CV_8UC3), "Image is empty"},
        {"gray", cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(1)),
         "Image must be an 8-bit matrix with 3 channels"},
        {"four channels", cv::Mat(kHeight, kWidth, CV_8UC4, cv::Scalar::all(1)),
         "Image must be an 8-bit matrix with 3 channels"},
        {"float", cv::Mat(kHeight, kWidth, CV_32FC3, cv::Scalar::all(1)),
         "Image must be an 8-bit matrix with 3 channels"},
        {"three dimensions", cv::Mat(3, kVolume, CV_8UC3, cv::Scalar::all(1)),
         "Image must be an 8-bit matrix with 3 channels"},
    };
    auto analyzer = create(kCpu, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<cv::Mat> faces = numberedFaces(9);
        faces[5] = c.face;  // the second face of the second chunk
        std::vector<Result> results;
        try {
            analyzer->analyze(faces, results);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        expectNumbered(results, 4);
    }
    // The analyzer is still usable.
    expectNumbered(analyze(*analyzer, numberedFaces(5)), 5);
}

TEST_F(FaceAnalyzerTest, RuntimeFailuresWhileAnalyzingPassToTheCaller) {
    auto analyzer = create(kCpu, 4);
    for (const char* operation : {"setBatch", "infer"}) {
        SCOPED_TRACE(operation);
        Tensorun::Testing::injectFault(operation, Tensorun::OUT_OF_BOUNDS, "no room");
        std::vector<Result> results;
        try {
            analyzer->analyze(numberedFaces(2), results);
            ADD_FAILURE() << "no exception";
        } catch (const Tensorun::OutOfBounds& e) {
            EXPECT_STREQ(e.what(), "no room");
        }
        EXPECT_TRUE(results.empty());
    }
}

// What a construction raised: its type (checked by the case) and its text.
using Check = std::function<void(const std::exception&)>;

template <class E>
Check is() {
    return [](const std::exception& e) {
        EXPECT_NE(dynamic_cast<const E*>(&e), nullptr) << typeid(e).name();
    };
}

std::string raised(const FaceAnalyzer::Parameters& params, const Check& check) {
    try {
        FaceAnalyzer::create(params);
    } catch (const std::exception& e) {
        check(e);
        return e.what();
    }
    ADD_FAILURE() << "no exception";
    return "";
}

TEST_F(FaceAnalyzerTest, WrongBackendFailsBeforeAnythingIsWrittenOrLoaded) {
    for (const int32_t backend : {3, -1}) {
        for (const size_t batch : {0u, 1u, 8u}) {
            CapturedErrors errors;
            Tensorun::Testing::clearJournal();
            bool thrown = false;
            try {
                FaceAnalyzer::create(files.parameters(backend, batch));
            } catch (const Tensorun::TensorunException& e) {
                thrown = true;
                EXPECT_STREQ(e.what(), "Wrong backend type");
                EXPECT_EQ(e.status(), Tensorun::GENERAL_ERROR);
                ASSERT_NE(e.file(), nullptr);
                EXPECT_NE(
                    std::string(e.file()).find("src/modules/FaceAnalyzer/src/face_analyzer_tr"),
                    std::string::npos);
            }
            EXPECT_TRUE(thrown);
            EXPECT_TRUE(Tensorun::Testing::journal().empty());
            EXPECT_EQ(errors.text(), "");
        }
    }
}

TEST_F(FaceAnalyzerTest, RefusesNetworksAndSettingsItCannotAnalyzeWith) {
    struct Case {
        const char* what;
        NetworkShape shape;
        size_t batch;
        const char* message;
    };
    const Case cases[] = {
        {"batch 0", {}, 0, "Batch size must be at least 1"},
        {"no input", shaped([](NetworkShape& s) { s.input = "data"; }), 1, "Input is not found"},
        {"one channel", shaped([](NetworkShape& s) { s.channels = 1; }), 1,
         "Input must have 4 dimensions (N, C, H, W) with 3 channels"},
        {"no age", shaped([](NetworkShape& s) { s.age = false; }), 1,
         "Output age_conv3 is not found"},
        {"no gender", shaped([](NetworkShape& s) { s.prob = false; }), 1,
         "Output prob is not found"},
        {"fixed gender", shaped([](NetworkShape& s) { s.fixed_prob = true; }), 4,
         "Output prob is too small for 4 faces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.write(c.shape);
        for (const int32_t backend : {kCpu, kGpu}) {
            Tensorun::Testing::clearJournal();
            EXPECT_EQ(raised(files.parameters(backend, c.batch), is<std::runtime_error>()),
                      c.message);
            // Refused before anything is loaded.
            EXPECT_TRUE(journal("load").empty());
        }
    }
    files.write(shaped([](NetworkShape& s) { s.fixed_prob = true; }));
    EXPECT_EQ(FaceAnalyzer::create(files.parameters(kCpu, 1))->maxBatchSize(), 1u);
}

TEST_F(FaceAnalyzerTest, ParseFailureIsCannotLoadModel) {
    Tensorun::Testing::injectFault("isParseSuccess", Tensorun::GENERAL_ERROR, "");
    EXPECT_EQ(raised(files.parameters(kCpu, 1), is<Tensorun::TensorunException>()),
              "Cannot load model");
}

TEST_F(FaceAnalyzerTest, MissingFilesRaiseTheRuntimesFailure) {
    for (const bool model : {true, false}) {
        SCOPED_TRACE(model);
        auto params = files.parameters(kCpu, 1);
        (model ? params.modelPath : params.weightsPath) += ".missing";
        const std::string text = raised(params, [](const std::exception& e) {
            EXPECT_EQ(dynamic_cast<const std::runtime_error*>(&e), nullptr)
                << "a failure of the analyzer's own, not of the runtime";
        });
        EXPECT_NE(text.find(".missing"), std::string::npos) << text;
    }
}

// Each runtime call of the construction: its failure is raised as the runtime's exception
// for the status, with the runtime's text.
TEST_F(FaceAnalyzerTest, RuntimeFailuresDuringConstructionPassToTheCaller) {
    const char* operations[] = {"setConfig",    "readNetwork", "readWeights",        "getNetwork",
                                "setBatchSize", "loadNetwork", "createInferRequest", "setBlob"};
    for (const char* operation : operations) {
        SCOPED_TRACE(operation);
        Tensorun::Testing::clearFaults();
        Tensorun::Testing::injectFault(operation, Tensorun::NOT_FOUND, "refused by the runtime");
        EXPECT_EQ(raised(files.parameters(kCpu, 2), is<Tensorun::NotFound>()),
                  "refused by the runtime");
    }
    // The dispatcher reports every failure as the general exception.
    Tensorun::Testing::clearFaults();
    Tensorun::Testing::injectFault("getPlugin", Tensorun::NOT_FOUND, "no such plugin");
    EXPECT_EQ(raised(files.parameters(kCpu, 2), is<Tensorun::TensorunException>()),
              "no such plugin");
    Tensorun::Testing::clearFaults();
    Tensorun::Testing::injectFault("loadNetwork", Tensorun::GENERAL_ERROR, "general");
    EXPECT_EQ(raised(files.parameters(kCpu, 2), is<Tensorun::TensorunException>()), "general");
}

}  // namespace
