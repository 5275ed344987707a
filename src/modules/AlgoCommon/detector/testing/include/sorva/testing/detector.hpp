/*
 * Builds small networks whose output can be worked out by hand, writes them as a detector
 * library's asset files, creates detectors through the library's exported functions and compares
 * what they find. A detector reads its assets while it is constructed, so a test installs its
 * networks before it calls cpu() or gpu(). Injected faults and the runtime's journal are shared
 * state outside the fixture: its constructor clears both, and its destructor clears the faults
 * again. The tests are type-parameterised, so a library's constants decide which texts and which
 * outcomes are expected.
 */
#pragma once

// The tests that both object detectors run, each over its own library (a Library type gives
// its types, asset names, texts and symbols), on networks whose records are known functions
// of the image. Include it in one source file of a test program, after the library's
// public header, and instantiate DetectorTest with the Library type.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sorva/ac.hpp"
#include "sorva/testing/classifier.hpp"
#include "sorva/testing/inference_allocations.hpp"
#include "tensorun.hpp"

namespace sorva {
namespace testing {

using Tensorun::NetworkWriter;

// The quadrant network's input: each quadrant of the image is sampled into a 2 x 2 cell.
constexpr size_t kSsdSide = 4;

// An SSD whose four priors are the image's quadrants (top left, top right, bottom left,
// bottom right). Label 1 scores the mean blue of its quadrant, label 2 the mean red, both
// divided by 255; swapped exchanges the two, so that a test tells the networks apart.
inline NetworkWriter quadrantSsd(Tensorun::Precision weights, bool swapped,
                                 Tensorun::Precision tensors = Tensorun::Precision::FP32) {
    NetworkWriter writer("quadrants", 1, weights);
    // The planes arrive in the order blue, green, red, which is what the weight rows below rely
    // on.
    writer.addInput("data", {1, 3, kSsdSide, kSsdSide}, tensors);
    NetworkWriter::Pooling cell;
    cell.method = "average";
    writer.pooling("cells", "data", cell);
    // Turns a mean byte into a score: 255 gives 1, 204 gives 0.8, 20 gives about 0.078 and 10
    // about 0.039.
    const float unit = 1.0f / 255.0f;
    const std::vector<float> blue{unit, 0, 0};
    const std::vector<float> red{0, 0, unit};
    std::vector<float> scores(3, 0.0f);  // the background scores 0
    // One row of three plane weights is appended per label, after the background's row, which
    // makes 9 weights for 3 classes. Exchanging the two rows exchanges what labels 1 and 2 respond
    // to and changes nothing else.
    for (const auto* plane : swapped ? std::vector{&red, &blue} : std::vector{&blue, &red}) {
        scores.insert(scores.end(), plane->begin(), plane->end());
    }
    NetworkWriter::Convolution classes;
    classes.output_channels = 3;
    writer.convolution("scores", "cells", classes, scores);
    // Moving the channels last makes the flattened scores run prior by prior, three classes at a
    // time, as the detection layer reads them. The cells run row by row, so their order is also
    // that of the priors below.
    writer.permute("scores_last", "scores", {0, 2, 3, 1});
    writer.flatten("conf", "scores_last");
    NetworkWriter::Convolution offsets;
    offsets.output_channels = 4;
    // Zero weights (4 offsets x 3 planes) give zero offsets, so the boxes found are the priors
    // themselves.
    writer.convolution("offsets", "cells", offsets, std::vector<float>(12, 0.0f));
    writer.permute("offsets_last", "offsets", {0, 2, 3, 1});
    writer.flatten("loc", "offsets_last");
    // Sixteen corner values, x_min, y_min, x_max, y_max for each quadrant, form the first row of
    // the 1 x 2 x 16 constant.
    std::vector<float> priors{0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 0.5f,
                              0.0f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f};
    // The second row holds four variances per prior. They scale the offsets, and as those are zero
    // they do not move a box.
    for (int i = 0; i < 4; ++i) {
        priors.insert(priors.end(), {0.1f, 0.1f, 0.2f, 0.2f});
    }
    writer.constant("priors", {1, 2, 16}, priors);
    // Four priors times two labels make at most 8 detections, so keep_top_k cuts none. The
    // threshold of 0.01 lets a score of 10/255 through, which leaves it to the detector's own
    // threshold of 0.05 to drop it.
    writer.addLayer("DetectionOutput", "detection_out", {"loc", "conf", "priors"},
                    {{"num_classes", "3"},
                     {"keep_top_k", "8"},
                     {"confidence_threshold", "0.01"},
                     {"code_type", "CORNER"}});
    writer.addOutput("detection_out", tensors);
    return writer;
}

// A network that writes given records, value by value: bias, plus weight times input
// element cell (of a 1 x 3 x 2 x 2 input) where a weight is given.
struct RecordValue {
    // With the defaults a value is just its bias, whatever the image. The cell counts through the
    // planes in turn: 0 to 3 are blue, 4 to 7 green, 8 to 11 red, so cell 0 is the first blue
    // element.
    float bias;
    size_t cell = 0;
    float weight = 0.0f;
};

// The shape of a records network, or something broken about it.
struct RecordsShape {
    // The defaults describe a network that the detector accepts, so that a test changes just the
    // field it wants broken. The 0 in output_dims is replaced by the number of records.
    const char* input = "data";
    Tensorun::SizeVector input_dims{1, 3, 2, 2};
    Tensorun::Precision input_precision = Tensorun::Precision::FP32;
    const char* output = "detection_out";
    // The dims of one batch slot of the output.
    Tensorun::SizeVector output_dims{1, 0, 7};
    Tensorun::Precision output_precision = Tensorun::Precision::FP32;
};

// A single fully connected layer computes all record values at once, and a reshape cuts them into
// rows. The shape is taken by value because its output dimensions may be filled in here.
inline NetworkWriter recordsNetwork(const std::vector<std::vector<RecordValue>>& records,
                                    RecordsShape shape = {}) {
    size_t inputs = 1;
    // Starts at 1 to leave out the batch: 1 x 3 x 2 x 2 gives 12 inputs to the layer.
    for (size_t i = 1; i < shape.input_dims.size(); ++i) {
        inputs *= shape.input_dims[i];
    }
    std::vector<float> weights;
    std::vector<float> biases;
    for (const auto& record : records) {
        for (const RecordValue& v : record) {
            // One row of weights per output value, zero except at the chosen cell, so two records
            // of seven values give 14 rows of 12. The cell must be below inputs, as the index is
            // not checked.
            std::vector<float> row(inputs, 0.0f);
            row[v.cell] = v.weight;
            weights.insert(weights.end(), row.begin(), row.end());
            biases.push_back(v.bias);
        }
    }
    // Dimensions that a test spelled out, such as {1, 1, 5} or {1, 7}, are left as they are; their
    // product must then match the number of values.
    if (shape.output_dims.size() == 3 && shape.output_dims[1] == 0) {
        shape.output_dims[1] = records.size();
    }
    NetworkWriter writer("records", 1);
    writer.addInput(shape.input, shape.input_dims, shape.input_precision);
    writer.fullyConnected("values", shape.input, biases.size(), weights, biases);
    writer.reshape(shape.output, "values", shape.output_dims);
    writer.addOutput(shape.output, shape.output_precision);
    return writer;
}

// A record with a fixed box and confidence.
inline std::vector<RecordValue> record(float label, float confidence, float x0, float y0, float x1,
                                       float y1) {
    // The order is the one decodeRecord reads: image index, label, confidence, then the edges as
    // fractions of the image. A test may overwrite element 2 to make the confidence follow the
    // image.
    return {{0}, {label}, {confidence}, {x0}, {y0}, {x1}, {y1}};
}

// A result's values, for comparison.
struct Found {
    // Six members of four bytes leave no padding, which the bytewise comparison of the RGB and BGR
    // results depends on.
    int32_t label;
    float confidence;
    float x0;
    float y0;
    float x1;
    float y1;
};

template <class Object>
std::vector<Found> foundIn(const std::vector<std::unique_ptr<Object>>& objects) {
    // Copies plain values out, so it can be given the temporary vector that detect returns.
    std::vector<Found> found;
    for (const auto& object : objects) {
        const auto r = object->rectangle();
        found.push_back(
            {object->label(), object->confidence(), r.start.x, r.start.y, r.end.x, r.end.y});
    }
    return found;
}

inline void expectFound(const std::vector<Found>& actual, const std::vector<Found>& expected,
                        float tolerance, const char* what) {
    // Ends this function alone on a mismatch, before the loop could index past the shorter vector;
    // the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) {
        const Found& a = actual[i];
        const Found& e = expected[i];
        EXPECT_EQ(a.label, e.label) << what << " " << i;
        // The tolerance given by the caller is for confidences; box edges are held to a thousandth
        // of a pixel in all cases.
        EXPECT_NEAR(a.confidence, e.confidence, tolerance) << what << " " << i;
        EXPECT_NEAR(a.x0, e.x0, 1e-3f) << what << " " << i;
        EXPECT_NEAR(a.y0, e.y0, 1e-3f) << what << " " << i;
        EXPECT_NEAR(a.x1, e.x1, 1e-3f) << what << " " << i;
        EXPECT_NEAR(a.y1, e.y1, 1e-3f) << what << " " << i;
    }
}

// A 640 x 480 image of four plain quadrants, bytes in BGR order unless rgb: bright blue at
// the top left, red at the bottom right, dim blue at the top right (kept) and dimmer blue at
// the bottom left (above the network's threshold, not above the detector's).
inline CodedImage quadrantImage(bool rgb) {
    // The callback takes the row first. Pixel x = 400, y = 100 is right but not bottom and so gets
    // blue 20; the green byte is 0 everywhere.
    return CodedImage(640, 480, [rgb](size_t y, size_t x) {
        const bool right = x >= 320;
        const bool bottom = y >= 240;
        uint8_t blue = 0;
        uint8_t red = 0;
        if (!right && !bottom) {
            blue = 255;
        } else if (right && bottom) {
            red = 204;
        } else {
            blue = right ? 20 : 10;
        }
        return rgb ? std::array<uint8_t, 3>{red, 0, blue} : std::array<uint8_t, 3>{blue, 0, red};
    });
}

// What the quadrant network finds in quadrantImage: by label 1 and 2 of the 32-bit network
// (label 2 and 1 of the swapped one), highest confidence first.
inline std::vector<Found> quadrantsFound(bool swapped) {
    const int32_t blue = swapped ? 2 : 1;
    const int32_t red = swapped ? 1 : 2;
    // The bottom left quadrant is missing on purpose: its 10/255, about 0.039, is not above 0.05.
    // The others follow as 255/255, 204/255 and 20/255.
    return {{blue, 1.0f, 0, 0, 320, 240},
            {red, 0.8f, 320, 240, 640, 480},
            {blue, 20.0f / 255.0f, 320, 0, 640, 240}};
}

template <class Library>
class DetectorTest : public ::testing::Test {
  protected:
    using Detector = typename Library::Detector;
    using Object = typename Library::Object;
    using Rectangle = typename Library::Rectangle;

    DetectorTest() {
        // Runs after the members below have opened the module and found its symbols. The 16-bit
        // pair gets the swapped network, so the labels in a result reveal which pair was loaded.
        // The journal is cleared last, so that it holds just what the test itself causes.
        Tensorun::Testing::clearFaults();
        install(quadrantSsd(Tensorun::Precision::FP32, false),
                quadrantSsd(Tensorun::Precision::FP16, true));
        Tensorun::Testing::clearJournal();
    }
    // Drops a fault that a test left pending, which would otherwise hit the next one.
    ~DetectorTest() override { Tensorun::Testing::clearFaults(); }

    void install(const NetworkWriter& fp32, const NetworkWriter& fp16) const {
        module.writeNetwork(fp32, Library::kStem32);
        module.writeNetwork(fp16, Library::kStem16);
    }

    // The records network as the 32-bit pair, for the CPU.
    void installRecords(const std::vector<std::vector<RecordValue>>& records,
                        const RecordsShape& shape = {}) const {
        // The 16-bit pair keeps the quadrant network from the constructor.
        module.writeNetwork(recordsNetwork(records, shape), Library::kStem32);
    }

    // Makes a new detector from the files installed at that moment; one made earlier does not see
    // a later install.
    std::unique_ptr<Detector> cpu() const { return createCpu(); }
    std::unique_ptr<Detector> gpu(ac::Precision precision) const { return createGpu(precision); }

    // The library's own Rectangle constructor.
    Rectangle rectangle(float x0, float y0, float x1, float y1) const {
        // The constructor is called as a plain function with the object's address as its first
        // argument, so it needs raw, aligned memory in which no other constructor has run. The
        // object is copied out and not destroyed in place, which suits a Rectangle that owns
        // nothing.
        alignas(Rectangle) unsigned char storage[sizeof(Rectangle)];
        construct(reinterpret_cast<Rectangle*>(storage), x0, y0, x1, y1);
        return *reinterpret_cast<Rectangle*>(storage);
    }

    // Prefixes the message with the exception's type, so that one string comparison covers both.
    // Exceptions of other types pass through to the test.
    std::string detectError(const ac::ImageView& image) const {
        auto detector = cpu();
        try {
            detector->detect(image);
        } catch (const std::out_of_range& e) {
            return std::string("out_of_range: ") + e.what();
        } catch (const std::invalid_argument& e) {
            return std::string("invalid_argument: ") + e.what();
        }
        return "(nothing raised)";
    }

    // Must stay the first member: the function pointers below are initialised from it, in order of
    // declaration.
    InstalledModule module{SORVA_MODULE_LIBRARY, Library::kFolder};
    // Taking the type from the public header makes the call through the symbol agree with the
    // declared createCpu.
    decltype(&Detector::createCpu) createCpu =
        module.function<decltype(createCpu)>(Library::kCreateCpu);
    decltype(&Detector::createGpu) createGpu =
        module.function<decltype(createGpu)>(Library::kCreateGpu);
    ac::Version (*version)() = module.function<decltype(version)>(Library::kVersion);
    // The first parameter is the address of the object to construct.
    void (*construct)(Rectangle*, float, float, float,
                      float) = module.function<decltype(construct)>(Library::kRectangle);
};

TYPED_TEST_SUITE_P(DetectorTest);

TYPED_TEST_P(DetectorTest, FindsTheQuadrantsInTheCallersPixelsOnEveryDeviceAndPair) {
    CodedImage image = quadrantImage(false);
    // All three detectors exist before the first detection, so the journal read at the end covers
    // their creation as well as their runs.
    const struct {
        const char* what;
        std::unique_ptr<typename TestFixture::Detector> detector;
        bool swapped;
        float tolerance;
    } cases[] = {
        {"cpu", this->cpu(), false, 1e-5f},
        {"gpu fp32", this->gpu(ac::Precision::FP32), false, 1e-5f},
        // Half-precision weights: 1/255 is held to about three decimal digits.
        {"gpu fp16", this->gpu(ac::Precision::FP16), true, 2e-3f},
    };
    for (const auto& c : cases) {
        expectFound(foundIn(c.detector->detect(image.view())), quadrantsFound(c.swapped),
                    c.tolerance, c.what);
    }
    // Only the CPU detector loaded the extension library, and no plugin was configured.
    std::vector<std::string> events;
    for (const auto& entry : Tensorun::Testing::journal()) {
        if (entry.event == "library" || entry.event == "config") {
            events.push_back(entry.event);
        } else if (entry.event == "extension") {
            // Keeps the first word of the detail, the device, and leaves out the rest.
            events.push_back(entry.event + " " + entry.detail.substr(0, entry.detail.find(' ')));
        }
    }
    // One load and one extension among three detectors: a load by either GPU detector would add
    // entries, and so would a configured plugin.
    EXPECT_EQ(events, (std::vector<std::string>{"library", "extension CPU"}));
}

TYPED_TEST_P(DetectorTest, AnRgbImageAndItsByteSwappedBgrTwinGiveIdenticalResults) {
    auto detector = this->cpu();
    CodedImage bgr = quadrantImage(false);
    CodedImage rgb = quadrantImage(true);
    const auto a = foundIn(detector->detect(bgr.view(ac::ImageFormat::BGR_8)));
    const auto b = foundIn(detector->detect(rgb.view(ac::ImageFormat::RGB_8)));
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Compares bits, with no tolerance: once the channel order is undone, both images must
        // give the network the same input.
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(Found)), 0) << i;
    }
}

TYPED_TEST_P(DetectorTest, AOneByOneImageFillsEveryCellWithItsPixel) {
    // A cell left unfilled would lower its quadrant's mean below 1.
    CodedImage pixel(1, 1, [](size_t, size_t) { return std::array<uint8_t, 3>{255, 0, 0}; });
    // All four scores are equal, so the boxes come in the order of the priors. Half of a one-pixel
    // image is 0.5, which shows that edges are not rounded to whole pixels.
    expectFound(foundIn(this->cpu()->detect(pixel.view())),
                {{1, 1.0f, 0, 0, 0.5f, 0.5f},
                 {1, 1.0f, 0.5f, 0, 1, 0.5f},
                 {1, 1.0f, 0, 0.5f, 0.5f, 1},
                 {1, 1.0f, 0.5f, 0.5f, 1, 1}},
                1e-5f, "1x1");
}

TYPED_TEST_P(DetectorTest, RecordsComeBackInTheirOrderWithTheirLabels) {
    // The first confidence is the blue of the input's first cell, over 255.
    auto first = record(5, 0, 0.1f, 0.1f, 0.2f, 0.2f);
    first[2] = {0.0f, 0, 1.0f / 255.0f};
    // A blue of 51 gives the first record 51/255 = 0.2, so the confidences 0.2, 0.9, 0.6 are
    // unsorted and a detector that sorted them would fail. The last record, at exactly 0.05, is
    // dropped. On 100 x 50 pixels the edges 0.1 and 0.2 become 10 and 20 across, 5 and 10 down.
    this->installRecords({first, record(-1, 0.9f, 0.3f, 0.3f, 0.4f, 0.4f),
                          record(7, 0.6f, 0.5f, 0.5f, 0.9f, 0.9f),
                          record(3, 0.05f, 0.5f, 0.5f, 0.9f, 0.9f)});
    CodedImage image(100, 50, [](size_t, size_t) { return std::array<uint8_t, 3>{51, 0, 0}; });
    expectFound(foundIn(this->cpu()->detect(image.view())),
                {{5, 0.2f, 10, 5, 20, 10}, {-1, 0.9f, 30, 15, 40, 20}, {7, 0.6f, 50, 25, 90, 45}},
                1e-5f, "records");
}

TYPED_TEST_P(DetectorTest, ResultsOutliveTheirDetector) {
    CodedImage image = quadrantImage(false);
    // The detector is a temporary and is gone at the end of this statement, before the objects are
    // read.
    auto objects = this->cpu()->detect(image.view());
    expectFound(foundIn(objects), quadrantsFound(false), 1e-5f, "after the detector");
}

TYPED_TEST_P(DetectorTest, DetectAllocatesTheVectorAndOneObjectPerKeptRecordOnly) {
    // Three records whose confidence is the blue of the first cell: all kept in a blue
    // image, none in a dark one.
    std::vector<std::vector<RecordValue>> records;
    for (int i = 0; i < 3; ++i) {
        auto r = record(1, 0, 0.1f, 0.1f, 0.2f, 0.2f);
        // Bias 0 plus blue/255: 0 in the dark image, 1 in the blue one.
        r[2] = {0.0f, 0, 1.0f / 255.0f};
        records.push_back(r);
    }
    this->installRecords(records);
    auto detector = this->cpu();
    CodedImage dark(64, 48, [](size_t, size_t) { return std::array<uint8_t, 3>{0, 0, 0}; });
    CodedImage blue(64, 48, [](size_t, size_t) { return std::array<uint8_t, 3>{255, 0, 0}; });
    // The first detection may set up what later ones reuse; every later one must cost the
    // same.
    EXPECT_EQ(detector->detect(blue.view()).size(), 3u);
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(
            allocationsBeyondInference([&] { EXPECT_TRUE(detector->detect(dark.view()).empty()); }),
            0u)
            << run;
        // One allocation for the vector, sized by the counting pass, and three for the objects. A
        // vector that grew as it was filled would cost more and fail here.
        EXPECT_EQ(allocationsBeyondInference(
                      [&] { EXPECT_EQ(detector->detect(blue.view()).size(), 3u); }),
                  1u + 3u)
            << run;
    }
}

TYPED_TEST_P(DetectorTest, ImageChecksNameTheLibrarysClassAndRunNothing) {
    const std::string cls = TypeParam::kClass;
    // Large enough for the biggest accepted image but not for the 4097 x 4097 view below, which
    // must therefore be refused before a pixel is read.
    std::vector<uint8_t> pixels(4096 * 4096 * 3, 0);
    const auto view = [&](ac::ImageFormat format, size_t width, size_t height) {
        const size_t nc = ac::imageFormatNumChannels(format);
        return ac::ImageView(
            format, ac::View2d<uint8_t>(width, height, nc, static_cast<ptrdiff_t>(width * nc),
                                        pixels.data()));
    };
    // The first image breaks both the format and the width rule and the third both size rules,
    // which fixes the order of the checks: format, width, height.
    const struct {
        ac::ImageView image;
        std::string error;
    } cases[] = {
        {view(ac::ImageFormat::MONO_8, 4097, 2),
         "invalid_argument: " + cls + "::detect: image.format() (1" + TypeParam::kFormatRule},
        {view(ac::ImageFormat::GRAY_8, 2, 2),
         "invalid_argument: " + cls + "::detect: image.format() (0" + TypeParam::kFormatRule},
        {view(ac::ImageFormat::BGR_8, 4097, 4097),
         "out_of_range: " + cls +
             "::detect: image.width() (4097) must be <= MAX_IMAGE_WIDTH (4096)"},
        {view(ac::ImageFormat::RGB_8, 1, 4097),
         "out_of_range: " + cls +
             "::detect: image.height() (4097) must be <= MAX_IMAGE_HEIGHT (4096)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(this->detectError(c.image), c.error);
    }
    EXPECT_TRUE(inferences().empty());
    // The limits are inclusive: 4096 x 4096 is run, and its black pixels score 0, so nothing is
    // found.
    EXPECT_TRUE(this->cpu()->detect(view(ac::ImageFormat::BGR_8, 4096, 4096)).empty());
}

TYPED_TEST_P(DetectorTest, AMissingTensorNameIsReportedBeforeAnyNetworkCheck) {
    const auto dropped = record(1, 0.9f, 0, 0, 1, 1);
    // This shape has a wrong name and wrong dimensions, and the name must win. The second shape
    // has a wrong output name alone.
    RecordsShape input;
    input.input = "image";
    input.input_dims = {2, 1, 2, 2};  // would fail the network checks too
    RecordsShape output;
    output.output = "detections";
    for (const RecordsShape& shape : {input, output}) {
        this->installRecords({dropped}, shape);
        EXPECT_EQ(messageOf<std::out_of_range>([&] { this->cpu(); }), "invalid map<K, T> key");
    }
}

TYPED_TEST_P(DetectorTest, NetworksThatAreNotSevenValueDetectorsAreRefusedBeforeTheWeights) {
    const auto half = Tensorun::Precision::FP16;
    std::vector<std::pair<const char*, RecordsShape>> cases;
    // Applies one change to a fresh default shape, so that a case fails for the reason it names.
    const auto add = [&](const char* what, auto change) {
        RecordsShape shape;
        change(shape);
        cases.emplace_back(what, shape);
    };
    add("batch 2", [](RecordsShape& s) { s.input_dims = {2, 3, 2, 2}; });
    add("one channel", [](RecordsShape& s) { s.input_dims = {1, 1, 2, 2}; });
    add("three dims", [](RecordsShape& s) { s.input_dims = {1, 3, 4}; });
    add("five values", [](RecordsShape& s) { s.output_dims = {1, 1, 5}; });
    add("output of three dims", [](RecordsShape& s) { s.output_dims = {1, 7}; });
    // A library that takes 16-bit tensors would accept these two, so they are cases for the other
    // kind alone.
    if (!TypeParam::kHalfTensors) {
        add("16-bit input", [&](RecordsShape& s) { s.input_precision = half; });
        add("16-bit output", [&](RecordsShape& s) { s.output_precision = half; });
    }
    for (const auto& c : cases) {
        // The record length has to fit the reshape: five values for {1, 1, 5}, seven for the rest.
        const size_t values = c.second.output_dims.back() == 5 ? 5 : 7;
        this->installRecords({std::vector<RecordValue>(values, {0.0f})}, c.second);
        // A weights read would fail with the stream's error instead.
        this->module.remove(std::string(TypeParam::kStem32) + ".bin");
        EXPECT_EQ(messageOf<std::runtime_error>([&] { this->cpu(); }),
                  "unable to create a detector: corrupted assets")
            << c.first;
    }
    // The counterpart: a fitting network passes the checks and fails on the removed weights file,
    // which proves that the refusals above came before that read.
    this->installRecords({record(1, 0.9f, 0, 0, 1, 1)});
    this->module.remove(std::string(TypeParam::kStem32) + ".bin");
    EXPECT_THROW(this->cpu(), std::ios_base::failure);
}

TYPED_TEST_P(DetectorTest, TheExtensionFailureIsCutTo255CharactersAndBreaksOnlyTheCpu) {
    using Tensorun::Testing::injectFault;
    const std::string cause(300, 'x');
    // Injected before the GPU detector is made, so that a load on that path would fail it and use
    // the fault up.
    injectFault("loadExtension", Tensorun::GENERAL_ERROR, cause);
    // The GPU never loads the extension library: the fault is still pending afterwards.
    EXPECT_NE(this->gpu(ac::Precision::FP32), nullptr);
    for (const auto& entry : Tensorun::Testing::journal()) {
        EXPECT_NE(entry.event, "library") << entry.detail;
    }
    try {
        this->cpu();
        ADD_FAILURE() << "nothing raised";
    } catch (const Tensorun::TensorunException& e) {
        const std::string message = e.what();
        // The prefix and the cause make 27 + 300 = 327 characters, of which 255 remain.
        EXPECT_EQ(message.size(), 255u);
        EXPECT_EQ(message, ("Couldn't create extension: " + cause).substr(0, 255));
        EXPECT_STREQ(e.file(), TypeParam::kSourceFile);
    }
    // The earlier loadExtension fault is spent by now, so this detector loads the library and
    // fails while adding it.
    injectFault("addExtension", Tensorun::PARAMETER_MISMATCH, "refused");
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { this->cpu(); }),
              "Couldn't create extension: refused");
}

TYPED_TEST_P(DetectorTest, APrecisionOtherThanFp16AndFp32IsRefusedAtTheLibrarysPlace) {
    const std::string precision = TypeParam::kUnsupportedPrecision;
    // I8 is neither of the two precisions that the detector knows.
    EXPECT_EQ(messageOf<std::runtime_error>([&] { this->gpu(ac::Precision::I8); }), precision);
    bool plugin_sought = false;
    for (const auto& entry : Tensorun::Testing::journal()) {
        plugin_sought = plugin_sought || entry.event == "plugin";
    }
    // A library that checks the precision first throws before it looks for a plugin; the other one
    // has already selected its plugin by then.
    EXPECT_EQ(plugin_sought, !TypeParam::kPrecisionFirst);

    // Without a GPU plugin, only the library that checks first reports the precision.
    Tensorun::Testing::injectFault("getPlugin", Tensorun::GENERAL_ERROR, "no GPU plugin");
    const std::string expected = TypeParam::kPrecisionFirst ? precision : "no GPU plugin";
    try {
        this->gpu(ac::Precision::I8);
        ADD_FAILURE() << "nothing raised";
    } catch (const Tensorun::TensorunException& e) {
        EXPECT_FALSE(TypeParam::kPrecisionFirst);
        EXPECT_EQ(std::string(e.what()), expected);
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(TypeParam::kPrecisionFirst);
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

TYPED_TEST_P(DetectorTest, SixteenBitTensorsAreRunThroughFloatTensorsWhereAccepted) {
    const auto half = Tensorun::Precision::FP16;
    // Both pairs get 16-bit tensors, so the CPU case combines 32-bit weights with them and the GPU
    // case is 16-bit throughout.
    this->install(quadrantSsd(Tensorun::Precision::FP32, false, half),
                  quadrantSsd(half, true, half));
    CodedImage image = quadrantImage(false);
    for (const bool gpu16 : {false, true}) {
        const auto create = [&] { return gpu16 ? this->gpu(ac::Precision::FP16) : this->cpu(); };
        if (!TypeParam::kHalfTensors) {
            // Refused as soon as the detector is created, so there is no detection to compare.
            EXPECT_EQ(messageOf<std::runtime_error>(create),
                      "unable to create a detector: corrupted assets");
            continue;
        }
        // 16-bit tensors hold 1/255 and the box edges to about three digits.
        auto found = foundIn(create()->detect(image.view()));
        // The GPU case loads the swapped pair, hence gpu16 also picks the expected labels.
        expectFound(found, quadrantsFound(gpu16), 2e-3f, gpu16 ? "gpu fp16" : "cpu");
    }
}

TYPED_TEST_P(DetectorTest, AFailedInferenceRaisesAndTheNextDetectionRunsAfresh) {
    auto detector = this->cpu();
    CodedImage image = quadrantImage(false);
    // The fault serves one inference. The same detector, with the tensors it allocated at
    // construction, must then give the full result.
    Tensorun::Testing::injectFault("pluginInfer", Tensorun::GENERAL_ERROR, "device lost");
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { detector->detect(image.view()); }),
              "device lost");
    expectFound(foundIn(detector->detect(image.view())), quadrantsFound(false), 1e-5f, "again");
}

TYPED_TEST_P(DetectorTest, RectanglesAndVersionAreTheLibrarysOwn) {
    const auto r = this->rectangle(1, 2, 3, 4);
    EXPECT_EQ(r.start.x, 1.0f);
    EXPECT_EQ(r.end.y, 4.0f);
    // The message has to match that of checkRectangle word for word, though it comes out of the
    // library's own constructor.
    EXPECT_EQ(messageOf<std::invalid_argument>([&] { this->rectangle(3, 0, 2, 1); }),
              "Rectangle::Rectangle: start.x (3) must be <= end.x (2)");
    const ac::Version v = this->version();
    EXPECT_EQ(v.major, 4);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.patch, 2);
}

// Googletest builds the suite from this list, so a new TYPED_TEST_P has to be added here by name
// as well.
REGISTER_TYPED_TEST_SUITE_P(DetectorTest, FindsTheQuadrantsInTheCallersPixelsOnEveryDeviceAndPair,
                            AnRgbImageAndItsByteSwappedBgrTwinGiveIdenticalResults,
                            AOneByOneImageFillsEveryCellWithItsPixel,
                            RecordsComeBackInTheirOrderWithTheirLabels, ResultsOutliveTheirDetector,
                            DetectAllocatesTheVectorAndOneObjectPerKeptRecordOnly,
                            ImageChecksNameTheLibrarysClassAndRunNothing,
                            AMissingTensorNameIsReportedBeforeAnyNetworkCheck,
                            NetworksThatAreNotSevenValueDetectorsAreRefusedBeforeTheWeights,
                            TheExtensionFailureIsCutTo255CharactersAndBreaksOnlyTheCpu,
                            APrecisionOtherThanFp16AndFp32IsRefusedAtTheLibrarysPlace,
                            SixteenBitTensorsAreRunThroughFloatTensorsWhereAccepted,
                            AFailedInferenceRaisesAndTheNextDetectionRunsAfresh,
                            RectanglesAndVersionAreTheLibrarysOwn);

}  // namespace testing
}  // namespace sorva
