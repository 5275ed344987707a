/*
 * Tests the decoder through its public interface: creation, decoding at once and by request, and
 * the refusals with their exact messages. The tests describe a small network with PlateNetwork,
 * let PlateFiles provide its model, weights and dictionary, and compare the decoded text with the
 * classes the plate was drawn from. Faults and journal entries of the runtime are set through free
 * functions and not through a decoder, so they outlive it: the fixture clears the faults around a
 * test, and the journal is cleared before it is counted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "plate_network.hpp"
#include "sorva/lpr.hpp"
#include "tensorun/status.hpp"
#include "tensorun/testing.hpp"

namespace {

using plate_testing::PlateFiles;
using plate_testing::plateImage;
using plate_testing::PlateNetwork;
using plate_testing::textOf;
using sorva::lpr::BackendType;
using sorva::lpr::LicensePlateDecoder;
using sorva::testing::messageOf;
using Texts = std::vector<std::pair<int, std::string>>;

// Failures of create pass through as exceptions, so tests can call this inside messageOf or a try
// block. The files must stay in scope at least until it returns.
std::unique_ptr<LicensePlateDecoder> decoderOf(const PlateFiles& files,
                                               BackendType backend = BackendType::CPU) {
    return LicensePlateDecoder::create(files.model, files.weights, files.dictionary, backend);
}

// Clears the faults on both sides of a test: a fault that was injected but not reached, say after
// an early failure, would otherwise strike the first matching call of a later test.
class DecoderTest : public ::testing::Test {
  protected:
    DecoderTest() { Tensorun::Testing::clearFaults(); }
    ~DecoderTest() override { Tensorun::Testing::clearFaults(); }
};

TEST(Version, Is402) {
    const sorva::lpr::Version v = sorva::lpr::version();
    EXPECT_EQ(v.major, 4);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.patch, 2);
}

// DecoderTest comes first among the bases, so the parameterised tests get the same clearing of
// faults.
class DecodeOnDevice : public DecoderTest, public ::testing::WithParamInterface<BackendType> {};

// Images at the input size and larger, repeated classes, texts of several bytes, and a view
// into a larger matrix.
TEST_P(DecodeOnDevice, ReadsCraftedPlates) {
    const PlateFiles files;
    const auto decoder = decoderOf(files, GetParam());
    // Covers a class twice and three times in a row, which must not merge into one, eight classes
    // in one plate, and no class at all, which must give the empty text.
    const std::vector<std::vector<size_t>> plates = {
        {0, 1, 2, 3}, {4, 5, 8}, {3, 3, 7, 7, 7}, {9, 0, 6, 1, 5, 2, 4, 3}, {}, {8},
    };
    for (const auto& plate : plates) {
        SCOPED_TRACE(textOf(plate));
        for (const int scale : {1, 3}) {
            EXPECT_EQ(decoder->decodeSync(plateImage(plate, scale)), textOf(plate));
        }
        // The view is 16 pixels wide, 48 bytes a row, but its rows lie 40 pixels or 120 bytes
        // apart. Code that took the pixels as one continuous block would read the frame's filling
        // from the second row on.
        cv::Mat frame(20, 40, CV_8UC3, cv::Scalar(1, 2, 3));
        // copyTo writes into the frame only because the view already has the size and type of the
        // plate, 4 rows of 16 pixels at scale 1. With another size it would allocate a new matrix
        // for the temporary view and leave the frame unchanged.
        plateImage(plate).copyTo(frame(cv::Rect(5, 7, 16, 4)));
        EXPECT_EQ(decoder->decodeSync(frame(cv::Rect(5, 7, 16, 4))), textOf(plate));
    }
}

// The inputs are rewritten whole by each call.
TEST_P(DecodeOnDevice, GivesTheSameTextForTheSameImage) {
    const PlateFiles files;
    const auto decoder = decoderOf(files, GetParam());
    const cv::Mat first = plateImage({5, 4, 8, 2, 2});
    const cv::Mat second = plateImage({1});
    EXPECT_EQ(decoder->decodeSync(first), "東Ж€CC");
    EXPECT_EQ(decoder->decodeSync(first), "東Ж€CC");
    EXPECT_EQ(decoder->decodeSync(second), "B");
    // Decoding the long plate again after the short one shows that nothing of "B" stays behind in
    // the reused request.
    EXPECT_EQ(decoder->decodeSync(first), "東Ж€CC");
}

// The third backend is a number cast to the enumeration and not one of the two names used
// elsewhere here; it must decode just as they do.
INSTANTIATE_TEST_SUITE_P(Backends, DecodeOnDevice,
                         ::testing::Values(BackendType::CPU, BackendType::GPU,
                                           static_cast<BackendType>(7)));

// Echo networks give back what reached an input: the plate resized bilinearly to the input,
// in planar order, and the indicator, 0 then 1s. Both paths fill alike. The odd plate
// scales by no whole factor, so nearest neighbours would give other values.
TEST_F(DecoderTest, FillsTheInputsWithTheResizedPlanesAndTheIndicator) {
    PlateNetwork echo;
    // Height 5 and width 7 differ, so swapped dimensions would show. The echoed text holds 3 * 5 *
    // 7 = 105 numbers, each followed by a comma.
    echo.data_dims = {1, 3, 5, 7};
    echo.classes = plate_testing::kEchoClasses;
    echo.output_kind = PlateNetwork::Output::EchoData;
    const PlateFiles data_files(echo, plate_testing::echoDictionary());
    // The same description is changed and used again, so data_files has to be constructed before
    // this line.
    echo.output_kind = PlateNetwork::Output::EchoIndicator;
    const PlateFiles indicator_files(echo, plate_testing::echoDictionary());
    const auto data = decoderOf(data_files);
    const auto indicator = decoderOf(indicator_files);
    // With two slots the first plate is submitted to slot 0 and the second to slot 1, so the
    // filling is also checked on a request that decodeSync does not use. The indicator decoder
    // keeps its single slot.
    data->setRequestCount(2);
    cv::Mat odd(11, 13, CV_8UC3);
    cv::randu(odd, 0, 256);
    // This plate already has the input's size, so resizing must leave its pixels as they are.
    cv::Mat exact(5, 7, CV_8UC3);
    cv::randu(exact, 0, 256);
    for (const cv::Mat& plate : {odd, exact}) {
        cv::Mat resized;
        cv::resize(plate, resized, cv::Size(7, 5), 0, 0, cv::INTER_LINEAR);
        std::string planes;
        // The channel is the outermost loop: all 35 values of channel 0 come first, then those of
        // 1 and 2, in the channel order of the image.
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < 7; ++x) {
                    planes += std::to_string(resized.at<cv::Vec3b>(y, x)[c]) + ",";
                }
            }
        }
        EXPECT_EQ(data->decodeSync(plate), planes) << plate.size();
        data->submit(plate);
        EXPECT_EQ(data->fetchResult(), planes) << plate.size();
        EXPECT_EQ(indicator->decodeSync(plate), "0,1,1,1,1,1,1,") << plate.size();
        indicator->submit(plate);
        EXPECT_EQ(indicator->fetchResult(), "0,1,1,1,1,1,1,") << plate.size();
    }
}

// The extension library is loaded for every device, and added only to the CPU plugin.
TEST_F(DecoderTest, AddsTheExtensionOnlyOnTheCpu) {
    const PlateFiles files;
    for (const BackendType backend : {BackendType::CPU, BackendType::GPU}) {
        // Without this the second round would also count the entries of the first.
        Tensorun::Testing::clearJournal();
        decoderOf(files, backend);
        size_t libraries = 0;
        size_t extensions = 0;
        for (const auto& entry : Tensorun::Testing::journal()) {
            // The comparison adds 1 or 0, so both counters hold the number of matching entries.
            libraries += entry.event == "library";
            extensions += entry.event == "extension";
            if (entry.event == "plugin") {
                EXPECT_EQ(entry.detail, backend == BackendType::CPU ? "CPU" : "GPU");
            }
        }
        EXPECT_EQ(libraries, 1u);
        EXPECT_EQ(extensions, backend == BackendType::CPU ? 1u : 0u);
    }
    // The GPU plugin gets no extension, yet a library that fails to load must still stop the
    // creation, and with the runtime's own text.
    Tensorun::Testing::injectFault("loadExtension", Tensorun::GENERAL_ERROR, "no layerpack here");
    try {
        decoderOf(files, BackendType::GPU);
        ADD_FAILURE() << "created without the extension library";
    } catch (const Tensorun::TensorunException& e) {
        EXPECT_STREQ(e.what(), "no layerpack here");
    }
}

// Each case departs from the default network, and the expected message tells which check refused
// it.
TEST_F(DecoderTest, RefusesNetworksOutsideItsContract) {
    using Output = PlateNetwork::Output;
    const std::string names = "Inputs of network are expected to be named data and seq_ind";
    const std::string data = "Input data of network is expected to have dimensions 1, 3, H, W";
    const std::string seq = "Input seq_ind of network is expected to have dimensions T, 1";
    const std::string output = "Output of network is expected to be decode of 32-bit floats";
    // Returns a changed copy of the default network, so that each row of the table states only its
    // differences.
    auto shape = [](auto change) {
        PlateNetwork s;
        change(s);
        return s;
    };
    const struct {
        PlateNetwork shape;
        std::string message;
    } cases[] = {
        {shape([](PlateNetwork& s) { s.data = "image"; }), names},
        {shape([](PlateNetwork& s) { s.seq_ind = "indicator"; }), names},
        {shape([](PlateNetwork& s) {
             // One channel instead of three.
             s.data_dims = {1, 1, 4, 16};
         }),
         data},
        {shape([](PlateNetwork& s) {
             // Two images in a batch instead of one.
             s.data_dims = {2, 3, 4, 16};
         }),
         data},
        {shape([](PlateNetwork& s) {
             // A single dimension, where T, 1 needs two. ScoresOnly by itself is refused with the
             // message of the last case, so getting seq here also shows that the dimensions are
             // checked before the use of the input.
             s.seq_ind_dims = {16};
             s.output_kind = Output::ScoresOnly;
         }),
         seq},
        {shape([](PlateNetwork& s) {
             s.seq_ind_dims = {16, 2};
             s.output_kind = Output::ScoresOnly;
         }),
         seq},
        {shape([](PlateNetwork& s) { s.extra_output = true; }),
         "Network is expected to have one output"},
        {shape([](PlateNetwork& s) { s.output = "chars"; }), output},
        {shape([](PlateNetwork& s) { s.output_precision = Tensorun::Precision::FP16; }), output},
        {shape([](PlateNetwork& s) { s.output_kind = Output::ScoresOnly; }),
         "No layer of network takes seq_ind as an input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const PlateFiles files(c.shape);
        EXPECT_EQ(messageOf<std::runtime_error>([&] { decoderOf(files); }), c.message);
    }
}

// A further input is allowed and not fed, also one that no layer of the network reads.
TEST_F(DecoderTest, DecodesWithAFurtherInputThatNoLayerReads) {
    PlateNetwork shape;
    shape.unread_input = true;
    const PlateFiles files(shape);
    const auto decoder = decoderOf(files);
    decoder->setRequestCount(2);
    const std::vector<size_t> plate{9, 0, 6, 1};
    EXPECT_EQ(decoder->decodeSync(plateImage(plate)), textOf(plate));
    // Submitted at scale 2, so the asynchronous path has to shrink this plate to the input.
    decoder->submit(plateImage(plate, 2));
    EXPECT_EQ(decoder->fetchResult(), textOf(plate));
}

// The keys must be exactly the classes but the blank.
TEST_F(DecoderTest, ChecksTheDictionaryAgainstTheClasses) {
    Texts all;
    Texts skipping;
    // Gives 71 entries in all and 70 in skipping, both with the keys up to 70.
    for (int key = 0; key <= 70; ++key) {
        all.emplace_back(key, "k" + std::to_string(key));
        if (key != 5) {
            skipping.emplace_back(key, "k" + std::to_string(key));
        }
    }
    PlateNetwork wide;
    // 71 classes leave 70 texts beside the blank. skipping has just that many, so its size fits
    // and only the look-up of each class finds the gap at 5, while all has one too many.
    wide.classes = 71;
    const struct {
        PlateNetwork shape;
        std::string dictionary;
        std::string message;
    } cases[] = {
        {wide, plate_testing::dictionaryText(skipping), "Class 5 is missing from dictionary"},
        {wide, plate_testing::dictionaryText(all), "Dictionary size does not match model"},
        {{}, "", "Dictionary size does not match model"},
        {{}, "0 A\n\n", "Dictionary key must correspond to non-empty value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const PlateFiles files(c.shape, c.dictionary);
        EXPECT_EQ(messageOf<std::runtime_error>([&] { decoderOf(files); }), c.message);
    }
    PlateFiles files;
    // Only the dictionary's path is replaced; model and weights still exist, so the message can
    // come from nothing else.
    files.dictionary = (files.dir.path() / "missing.txt").string();
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoderOf(files); }),
              "Can't open dictionary file");
}

// A network with a single class, the blank, reads every plate as the empty text.
TEST_F(DecoderTest, AcceptsAnEmptyDictionaryForOnlyTheBlank) {
    PlateNetwork blank;
    // One class less the blank leaves 0 entries, so the empty dictionary that the default network
    // refuses has the right size here.
    blank.classes = 1;
    const PlateFiles files(blank, "");
    EXPECT_EQ(decoderOf(files)->decodeSync(plateImage({1, 2})), "");
}

TEST_F(DecoderTest, RaisesTheRuntimesTextWhenCreationFails) {
    const PlateFiles files;
    // Three steps of creation, failed one at a time.
    for (const char* operation : {"addExtension", "loadNetwork", "createInferRequest"}) {
        SCOPED_TRACE(operation);
        Tensorun::Testing::injectFault(operation, Tensorun::NOT_IMPLEMENTED, "refused here");
        try {
            decoderOf(files);
            ADD_FAILURE() << "created all the same";
        } catch (const Tensorun::TensorunException& e) {
            // Raised by the decoder itself, not as the runtime's class for the status.
            EXPECT_STREQ(e.what(), "refused here");
            // The path is compared as a whole, so moving or renaming that source file, or building
            // with another form of path, changes what is expected here.
            EXPECT_STREQ(e.file(), "src/modules/LicensePlateRecognition/src/nrt_decoder.cpp");
        }
    }
    // For missing files only the failure is fixed, not the type or text of the exception.
    EXPECT_ANY_THROW(LicensePlateDecoder::create(files.model + ".none", files.weights,
                                                 files.dictionary, BackendType::CPU));
    EXPECT_ANY_THROW(LicensePlateDecoder::create(files.model, files.weights + ".none",
                                                 files.dictionary, BackendType::CPU));
}

// Refused images and failed runs leave the decoder usable.
TEST_F(DecoderTest, RefusesImagesItCannotReadAndStaysUsable) {
    const PlateFiles files;
    const auto decoder = decoderOf(files);
    const std::string wrong = "Image is expected to be 8-bit with three channels";
    // Makes a matrix of three dimensions with the right depth and channels, so that only its
    // number of dimensions can be the reason for the refusal.
    const int sizes[] = {2, 4, 16};
    const struct {
        cv::Mat image;
        std::string message;
    } cases[] = {
        {cv::Mat(), "Image should not be empty"},
        {cv::Mat(0, 16, CV_8UC3), "Image should not be empty"},
        {cv::Mat(4, 16, CV_8UC1, cv::Scalar(0)), wrong},
        {cv::Mat(4, 16, CV_8UC4, cv::Scalar(0)), wrong},
        {cv::Mat(4, 16, CV_16UC3, cv::Scalar(0)), wrong},
        {cv::Mat(3, sizes, CV_8UC3, cv::Scalar(0)), wrong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->decodeSync(c.image); }), c.message);
    }
    for (const char* operation : {"getBlob", "infer"}) {
        SCOPED_TRACE(operation);
        // A fault strikes one call and is then gone, which is why the decoding after the loop
        // succeeds without clearing it.
        Tensorun::Testing::injectFault(operation, Tensorun::GENERAL_ERROR, "failed here");
        EXPECT_EQ(
            messageOf<Tensorun::TensorunException>([&] { decoder->decodeSync(plateImage({2})); }),
            "failed here");
    }
    EXPECT_EQ(decoder->decodeSync(plateImage({2, 4})), "CЖ");
}

// A network whose output is not class indices: the first value is a key, the second is not.
TEST_F(DecoderTest, RaisesOutOfRangeForAValueWithoutEntry) {
    PlateNetwork raw;
    raw.output_kind = PlateNetwork::Output::Scores;
    const PlateFiles files(raw);
    const auto decoder = decoderOf(files);
    // std::out_of_range is a logic_error, so callers that catch only std::runtime_error do not
    // catch this one.
    EXPECT_THROW(decoder->decodeSync(plateImage({})), std::out_of_range);
}

}  // namespace
