#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorva/testing/classifier.hpp"
#include "sorva/vc.hpp"

namespace {

using sorva::ac::ImageFormat;
using sorva::ac::ImageView;
using sorva::ac::Precision;
using sorva::ac::Span;
using sorva::vc::VehicleClassifier;
using namespace sorva::testing;
using Tensorun::NetworkWriter;

// Colours read the probe; types read it negated, so that the two outputs cannot be taken
// for each other.
constexpr size_t kScores = kProbeScores;

struct Shape {
    const char* color = "color";
    Tensorun::Precision input_precision = Tensorun::Precision::FP32;
    Tensorun::Precision color_precision = Tensorun::Precision::FP32;
    size_t color_height = 1;  // the colour output's height
    bool flat_types = false;  // a two-dimensional type output
    size_t extra_types = 0;
};

NetworkWriter::Convolution over(size_t outputs, size_t height) {
    NetworkWriter::Convolution p;
    p.output_channels = outputs;
    p.kernel = {height, kProbeWidth};
    return p;
}

NetworkWriter network(float factor, Tensorun::Precision weights, const Shape& shape = {}) {
    NetworkWriter writer("vehicles", 1, weights);
    writer.addInput("input", {1, 3, kProbeHeight, kProbeWidth}, shape.input_precision);
    const auto colors = probeScores(factor);
    // The colour kernel is as high as the input, or one row less for a two-row output.
    const size_t kernel = kProbeHeight + 1 - shape.color_height;
    std::vector<float> color_weights = weightsOf(colors, kProbeHeight, kProbeWidth);
    if (shape.color_height != 1) {
        color_weights.assign(kScores * 3 * kernel * kProbeWidth, 0.0f);
    }
    writer.convolution(shape.color, "input", over(kScores, kernel), color_weights);
    std::vector<Score> types = probeScores(-factor);
    types.resize(kScores + shape.extra_types);
    const auto type_weights = weightsOf(types, kProbeHeight, kProbeWidth);
    if (shape.flat_types) {
        writer.fullyConnected("type", "input", types.size(), type_weights);
    } else {
        writer.convolution("type", "input", over(types.size(), kProbeHeight), type_weights);
    }
    writer.addOutput(shape.color, shape.color_precision);
    writer.addOutput("type");
    return writer;
}

std::vector<float> times(float factor, std::vector<float> values) {
    for (float& value : values) {
        value *= factor;
    }
    return values;
}

class VehicleTest : public ::testing::Test {
  protected:
    VehicleTest() {
        module.writeNames("vehicle_colors.txt", kScores);
        module.writeNames("vehicle_types.txt", kScores);
        install(1.0f, 2.0f);
        Tensorun::Testing::clearJournal();
    }

    void install(float factor32, float factor16) {
        module.writeNetwork(network(factor32, Tensorun::Precision::FP32), "vehicle_recognition");
        module.writeNetwork(network(factor16, Tensorun::Precision::FP16), "vehicle_recognition16");
    }

    InstalledModule module{SORVA_MODULE_LIBRARY, "VehicleAttributesClassification"};
    decltype(&VehicleClassifier::createCpu) createCpu =
        module.function<decltype(createCpu)>("_ZN5sorva2vc17VehicleClassifier9createCpuEm");
    decltype(&VehicleClassifier::createGpu) createGpu = module.function<decltype(createGpu)>(
        "_ZN5sorva2vc17VehicleClassifier9createGpuENS_2ac9PrecisionEm");
    decltype(&VehicleClassifier::numColors) numColors =
        module.function<decltype(numColors)>("_ZN5sorva2vc17VehicleClassifier9numColorsEv");
    decltype(&VehicleClassifier::typeDescription) typeDescription =
        module.function<decltype(typeDescription)>(
            "_ZN5sorva2vc17VehicleClassifier15typeDescriptionEm");
    decltype(&VehicleClassifier::colorDescription) colorDescription =
        module.function<decltype(colorDescription)>(
            "_ZN5sorva2vc17VehicleClassifier16colorDescriptionEm");
};

struct Scores {
    std::vector<std::vector<float>> colors;
    std::vector<std::vector<float>> types;
};

Scores classify(VehicleClassifier& classifier, const std::vector<ImageView>& images) {
    Scores scores;
    scores.types = rowsThrough<float>(
        [&](Span<const ImageView> all, Span<const Span<float>> types) {
            scores.colors = rowsThrough<float>(
                [&](Span<const ImageView>, Span<const Span<float>> colors) {
                    classifier.classify(all, colors, types);
                },
                images, kScores);
        },
        images, kScores);
    return scores;
}

TEST_F(VehicleTest, SamplesEachImageIntoItsSlotInChunksOfTheBatch) {
    auto classifier = createCpu(2);
    auto images = probeImages(3, 40);
    const Scores scores = classify(*classifier, viewsOf(images));
    for (size_t k = 0; k < 3; ++k) {
        const auto expected = probeExpected(1.0f, static_cast<uint8_t>(40 + k), false);
        EXPECT_EQ(scores.colors[k], expected) << k;
        EXPECT_EQ(scores.types[k], times(-1.0f, expected)) << k;
    }
    EXPECT_EQ(inferences(), (std::vector<std::string>{"CPU sync batch=2", "CPU sync batch=1"}));
}

TEST_F(VehicleTest, RgbImagesFillThePlanesInBlueGreenRedOrder) {
    CodedImage image(60);
    const Scores scores = classify(*createCpu(1), {image.view(ImageFormat::RGB_8)});
    EXPECT_EQ(scores.colors[0], probeExpected(1.0f, 60, true));
}

TEST_F(VehicleTest, NoImagesRunNothingAndWriteNothing) {
    createCpu(3)->classify(Span<const ImageView>(), Span<const Span<float>>(),
                           Span<const Span<float>>());
    EXPECT_TRUE(inferences().empty());
}

TEST_F(VehicleTest, TheSixteenBitPairServesOnlyTheGpuAtHalfPrecision) {
    CodedImage image(9);
    const struct {
        const char* what;
        std::unique_ptr<VehicleClassifier> classifier;
        float factor;
    } cases[] = {
        {"cpu", createCpu(1), 1.0f},
        {"gpu fp32", createGpu(Precision::FP32, 1), 1.0f},
        {"gpu i8", createGpu(Precision::I8, 1), 1.0f},
        {"gpu fp16", createGpu(Precision::FP16, 1), 2.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify(*c.classifier, {image.view()}).colors[0],
                  probeExpected(c.factor, 9, false))
            << c.what;
    }
}

TEST_F(VehicleTest, ArgumentErrorsNameTheCallAndWriteNothing) {
    auto classifier = createCpu(2);
    CodedImage image(1);
    const ImageView good = image.view();
    std::vector<uint8_t> big(4097 * 3);
    const ImageView wide(ImageFormat::BGR_8,
                         sorva::ac::View2d<uint8_t>(4097, 1, 3, 4097 * 3, big.data()));
    const ImageView mono(ImageFormat::MONO_8, sorva::ac::View2d<uint8_t>(2, 2, 1, 2, big.data()));
    std::vector<float> row(kScores);
    std::vector<float> short_row(kScores - 1);
    const Span<float> ok(row.data(), row.size());
    const Span<float> short_buffer(short_row.data(), short_row.size());
    const ImageView second_mono[] = {good, mono};
    const ImageView second_wide[] = {good, wide};
    const ImageView goods[] = {good, good};
    const Span<float> oks[] = {ok, ok};
    const Span<float> second_short[] = {ok, short_buffer};
    const auto call = [&](const ImageView* images, size_t n, const Span<float>* colors, size_t c,
                          const Span<float>* types, size_t t) {
        return [=, &classifier] {
            classifier->classify(Span<const ImageView>(images, n),
                                 Span<const Span<float>>(colors, c),
                                 Span<const Span<float>>(types, t));
        };
    };
    const auto invalid = [](auto f) { return messageOf<std::invalid_argument>(f); };
    const auto range = [](auto f) { return messageOf<std::out_of_range>(f); };
    const struct {
        std::string actual;
        const char* expected;
    } cases[] = {
        {invalid(call(nullptr, 0, oks, 1, nullptr, 0)),
         "VehicleClassifier::classify: size of input spans must be the same"},
        {invalid(call(second_mono, 2, oks, 2, oks, 1)),
         "VehicleClassifier::classify: size of input spans must be the same"},
        {invalid(call(second_mono, 2, second_short, 2, oks, 2)),
         "VehicleClassifier::classify: image.format() (1) must be RGB_8 or BGR_8"},
        {range(call(second_wide, 2, oks, 2, oks, 2)),
         "VehicleClassifier::classify: image.width() (4097) must be <= MAX_IMAGE_WIDTH (4096)"},
        {invalid(call(second_wide, 1, oks, 1, second_short + 1, 1)),
         "VehicleClassifier::classify: each type_probabilities.size() (69) must be == "
         "numTypes() (70)"},
        {invalid(call(goods, 2, second_short, 2, second_short, 2)),
         "VehicleClassifier::classify: each color_probabilities.size() (69) must be == "
         "numColors() (70)"},
        {range([&] { typeDescription(70); }),
         "VehicleClassifier::typeDescription: type_index (70) must be < numTypes() (70)"},
        {range([&] { colorDescription(70); }),
         "VehicleClassifier::colorDescription: color_index (70) must be < numColors() (70)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(row, std::vector<float>(kScores, 0.0f));
    EXPECT_TRUE(inferences().empty());
    EXPECT_STREQ(colorDescription(69), "name69");
}

TEST_F(VehicleTest, TheLargestImageIsAccepted) {
    std::vector<uint8_t> pixels(4096 * 4096 * 3, 3);
    const ImageView largest(ImageFormat::RGB_8,
                            sorva::ac::View2d<uint8_t>(4096, 4096, 3, 4096 * 3, pixels.data()));
    EXPECT_EQ(classify(*createCpu(1), {largest}).colors[0][kScores - 1], 3.0f);
}

TEST_F(VehicleTest, NetworksWithoutTheRequiredTensorsAreRefused) {
    const auto shape = [](auto change) {
        Shape s;
        change(s);
        return s;
    };
    const struct {
        const char* what;
        Shape shape;
    } cases[] = {
        {"input precision", shape([](Shape& s) { s.input_precision = Tensorun::Precision::FP16; })},
        {"two-dimensional types", shape([](Shape& s) { s.flat_types = true; })},
        {"colours two rows high", shape([](Shape& s) { s.color_height = 2; })},
        {"types", shape([](Shape& s) { s.extra_types = 1; })},
    };
    for (const auto& c : cases) {
        module.writeNetwork(network(1.0f, Tensorun::Precision::FP32, c.shape),
                            "vehicle_recognition");
        EXPECT_EQ(messageOf<std::runtime_error>([&] { createCpu(1); }),
                  "unable to create a classifier: corrupted assets")
            << c.what;
    }
    Shape unnamed;
    unnamed.color = "colour";
    module.writeNetwork(network(1.0f, Tensorun::Precision::FP32, unnamed), "vehicle_recognition");
    EXPECT_EQ(messageOf<std::out_of_range>([&] { createCpu(1); }), "invalid map<K, T> key");
}

TEST_F(VehicleTest, AnUnfitOutputIsReportedBeforeItsNameListIsRead) {
    const auto shape = [](auto change) {
        Shape s;
        change(s);
        return s;
    };
    const struct {
        const char* what;
        Shape shape;
        const char* missing_list;
    } cases[] = {
        {"colour precision", shape([](Shape& s) { s.color_precision = Tensorun::Precision::FP16; }),
         "vehicle_colors.txt"},
        {"two-dimensional types", shape([](Shape& s) { s.flat_types = true; }),
         "vehicle_types.txt"},
    };
    for (const auto& c : cases) {
        module.writeNames("vehicle_colors.txt", kScores);
        module.writeNames("vehicle_types.txt", kScores);
        module.remove(c.missing_list);
        module.writeNetwork(network(1.0f, Tensorun::Precision::FP32, c.shape),
                            "vehicle_recognition");
        EXPECT_EQ(messageOf<std::runtime_error>([&] { createCpu(1); }),
                  "unable to create a classifier: corrupted assets")
            << c.what;
    }
}

TEST_F(VehicleTest, ABatchOfNoImagesIsRefusedByTheRuntime) {
    EXPECT_THROW(createCpu(0), std::logic_error);
}

TEST_F(VehicleTest, MissingAssetsFailUntilTheyAreInstalled) {
    module.remove("vehicle_colors.txt");
    module.remove("vehicle_recognition.bin");
    EXPECT_THROW(numColors(), std::ios_base::failure);
    EXPECT_THROW(createCpu(1), std::ios_base::failure);
    module.writeNames("vehicle_colors.txt", kScores);
    EXPECT_EQ(numColors(), kScores);
    install(1.0f, 2.0f);
    CodedImage image(2);
    EXPECT_EQ(classify(*createCpu(1), {image.view()}).colors[0], probeExpected(1.0f, 2, false));
}

}  // namespace
