#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorva/er.hpp"
#include "sorva/testing/classifier.hpp"

namespace {

using sorva::ac::ImageFormat;
using sorva::ac::ImageView;
using sorva::ac::Precision;
using sorva::ac::Span;
using sorva::er::EmotionsRecognizer;
using namespace sorva::testing;
using Tensorun::NetworkWriter;

// The shape of the test network: the probe geometry, or something broken.
struct Shape {
    const char* input = "data";
    const char* output = "prob_emotion";
    Tensorun::SizeVector input_dims{1, 3, kProbeHeight, kProbeWidth};
    Tensorun::Precision input_precision = Tensorun::Precision::FP32;
    Tensorun::Precision output_precision = Tensorun::Precision::FP32;
    size_t extra_scores = 0;
};

// data -> fully connected "prob_emotion": one output per score.
NetworkWriter network(const std::vector<Score>& scores, Tensorun::Precision weights,
                      const Shape& shape = {}) {
    NetworkWriter writer("emotions", 1, weights);
    writer.addInput(shape.input, shape.input_dims, shape.input_precision);
    std::vector<Score> all = scores;
    all.resize(scores.size() + shape.extra_scores);
    writer.fullyConnected(shape.output, shape.input, all.size(),
                          weightsOf(all, kProbeHeight, kProbeWidth), biasesOf(all));
    writer.addOutput(shape.output, shape.output_precision);
    return writer;
}

class EmotionsTest : public ::testing::Test {
  protected:
    EmotionsTest() {
        Tensorun::Testing::clearFaults();
        module.writeNames("moodnet-classes.txt", kProbeScores);
        install(probeScores(1.0f), probeScores(2.0f));
        Tensorun::Testing::clearJournal();
    }
    ~EmotionsTest() override { Tensorun::Testing::clearFaults(); }

    // The 32-bit pair computes scores32, the 16-bit pair scores16.
    void install(const std::vector<Score>& scores32, const std::vector<Score>& scores16) {
        module.writeNetwork(network(scores32, Tensorun::Precision::FP32), "moodnet-a");
        module.writeNetwork(network(scores16, Tensorun::Precision::FP16), "moodnet-a-FP16");
    }

    InstalledModule module{SORVA_MODULE_LIBRARY, "EmotionsRecognition"};
    decltype(&EmotionsRecognizer::createCpu) createCpu =
        module.function<decltype(createCpu)>("_ZN5sorva2er18EmotionsRecognizer9createCpuEm");
    decltype(&EmotionsRecognizer::createGpu) createGpu = module.function<decltype(createGpu)>(
        "_ZN5sorva2er18EmotionsRecognizer9createGpuENS_2ac9PrecisionEm");
    decltype(&EmotionsRecognizer::numClasses) numClasses =
        module.function<decltype(numClasses)>("_ZN5sorva2er18EmotionsRecognizer10numClassesEv");
    decltype(&EmotionsRecognizer::classDescription) classDescription =
        module.function<decltype(classDescription)>(
            "_ZN5sorva2er18EmotionsRecognizer16classDescriptionEm");
};

// Output rows of every image, through the batch call with one buffer per image.
std::vector<std::vector<float>> rowsOf(EmotionsRecognizer& recognizer,
                                       const std::vector<ImageView>& images) {
    return rowsThrough<float>(
        [&](Span<const ImageView> all, Span<const Span<float>> buffers) {
            recognizer.recognizeBatch(all, buffers);
        },
        images, kProbeScores);
}

TEST_F(EmotionsTest, SamplesEachImageIntoItsSlotInChunksOfTheBatch) {
    auto recognizer = createCpu(4);
    auto images = probeImages(5, 100);
    const auto rows = rowsOf(*recognizer, viewsOf(images));
    for (size_t k = 0; k < rows.size(); ++k) {
        // Image 4 is alone in the second run, in slot 0.
        EXPECT_EQ(rows[k], probeExpected(1.0f, static_cast<uint8_t>(100 + k), false)) << k;
    }
    EXPECT_EQ(inferences(), (std::vector<std::string>{"CPU sync batch=4", "CPU sync batch=1"}));
}

TEST_F(EmotionsTest, RgbImagesFillThePlanesInBlueGreenRedOrder) {
    auto recognizer = createCpu(2);
    CodedImage image(7);
    const auto rows =
        rowsOf(*recognizer, {image.view(ImageFormat::BGR_8), image.view(ImageFormat::RGB_8)});
    EXPECT_EQ(rows[0], probeExpected(1.0f, 7, false));
    EXPECT_EQ(rows[1], probeExpected(1.0f, 7, true));
}

TEST_F(EmotionsTest, TheIndexOfTheLargestProbabilityKeepsTheFirstOfEqualOnes) {
    auto recognizer = createCpu(2);
    CodedImage tall(200);  // the tag, score 69, is the largest value
    CodedImage dark(50);   // row 127, score 63, is
    EXPECT_EQ(recognizer->recognize(tall.view()), 69);
    const ImageView both[] = {tall.view(), dark.view()};
    EXPECT_EQ(recognizer->recognizeBatch(Span<const ImageView>(both, 2)),
              (std::vector<int>{69, 63}));

    install(std::vector<Score>(kProbeScores, Score{{}, 0.25f}), probeScores(2.0f));
    EXPECT_EQ(createCpu(1)->recognize(tall.view()), 0);
}

TEST_F(EmotionsTest, NoImagesRunNothing) {
    auto recognizer = createCpu(3);
    EXPECT_TRUE(recognizer->recognizeBatch(Span<const ImageView>()).empty());
    recognizer->recognizeBatch(Span<const ImageView>(), Span<const Span<float>>());
    EXPECT_TRUE(inferences().empty());
}

TEST_F(EmotionsTest, TheSixteenBitPairServesOnlyTheGpuAtHalfPrecision) {
    CodedImage image(9);
    const struct {
        const char* what;
        std::unique_ptr<EmotionsRecognizer> recognizer;
        float factor;
    } cases[] = {
        {"cpu", createCpu(1), 1.0f},
        {"gpu fp32", createGpu(Precision::FP32, 1), 1.0f},
        {"gpu fp16", createGpu(Precision::FP16, 1), 2.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rowsOf(*c.recognizer, {image.view()})[0], probeExpected(c.factor, 9, false))
            << c.what;
    }
}

TEST_F(EmotionsTest, ArgumentErrorsNameTheCallAndRunNothing) {
    auto recognizer = createCpu(2);
    CodedImage image(1);
    const ImageView good = image.view();
    std::vector<uint8_t> big(4097 * 3);
    const ImageView wide(ImageFormat::BGR_8,
                         sorva::ac::View2d<uint8_t>(4097, 1, 3, 4097 * 3, big.data()));
    const ImageView high(ImageFormat::RGB_8, sorva::ac::View2d<uint8_t>(1, 4097, 3, 3, big.data()));
    const ImageView gray(ImageFormat::GRAY_8, sorva::ac::View2d<uint8_t>(2, 2, 1, 2, big.data()));
    std::vector<float> row(kProbeScores);
    std::vector<float> short_row(3);
    const Span<float> buffer(row.data(), row.size());
    const Span<float> short_buffer(short_row.data(), short_row.size());
    const ImageView third_gray[] = {good, good, gray};
    const Span<float> three[] = {buffer, buffer, buffer};
    const ImageView second_gray[] = {good, gray};
    const Span<float> first_short[] = {short_buffer, buffer};

    const auto invalid = [](auto f) { return messageOf<std::invalid_argument>(f); };
    const auto range = [](auto f) { return messageOf<std::out_of_range>(f); };
    const struct {
        std::string actual;
        const char* expected;
    } cases[] = {
        {invalid([&] { createCpu(0); }),
         "EmotionsRecognizer::createCpu: batch_size (0) must be > 0"},
        {invalid([&] { createCpu(17); }),
         "EmotionsRecognizer::createCpu: batch_size (17) must be <= MAX_BATCH_SIZE (16)"},
        {invalid([&] { createGpu(Precision::FP32, 0); }),
         "EmotionsRecognizer::createGpu: batch_size (0) must be > 0"},
        {invalid([&] { createGpu(Precision::I8, 0); }),
         "EmotionsRecognizer::createGpu: batch_size (0) must be > 0"},
        {invalid([&] { createGpu(static_cast<Precision>(9), 16); }),
         "EmotionsRecognizer::validatePrecision: precision (Precision(9)) must be "
         "ac::Precision::FP32 or ac::Precision::FP16"},
        {invalid([&] { createGpu(Precision::I8, 1); }),
         "EmotionsRecognizer::validatePrecision: precision (I8) must be "
         "ac::Precision::FP32 or ac::Precision::FP16"},
        {range([&] { recognizer->recognize(wide); }),
         "EmotionsRecognizer::recognize: image.width() (4097) must be <= MAX_IMAGE_WIDTH (4096)"},
        {range([&] { recognizer->recognize(high, buffer); }),
         "EmotionsRecognizer::recognize: image.height() (4097) must be <= MAX_IMAGE_HEIGHT "
         "(4096)"},
        {invalid([&] { recognizer->recognize(gray); }),
         "EmotionsRecognizer::recognize: image.format() (0) must be RGB_8 or BGR_8"},
        {invalid([&] { recognizer->recognize(good, short_buffer); }),
         "EmotionsRecognizer::recognize: probabilities.size() (3) must be == numClasses() (70)"},
        {invalid([&] {
             recognizer->recognizeBatch(Span<const ImageView>(third_gray, 2),
                                        Span<const Span<float>>(three, 1));
         }),
         "EmotionsRecognizer::recognizeBatch: images.size() (2) must be == "
         "probability_buffers.size() (1)"},
        {invalid([&] { recognizer->recognizeBatch(Span<const ImageView>(third_gray, 3)); }),
         "EmotionsRecognizer::recognizeBatch: images[2].format() (0) must be RGB_8 or BGR_8"},
        {invalid([&] {
             recognizer->recognizeBatch(Span<const ImageView>(second_gray, 2),
                                        Span<const Span<float>>(first_short, 2));
         }),
         "EmotionsRecognizer::recognizeBatch: probability_buffers[0].size() (3) must be == "
         "numClasses() (70)"},
        {range([&] { classDescription(70); }),
         "EmotionsRecognizer::classDescription: class_index (70) must be < numClasses() (70)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(row, std::vector<float>(kProbeScores, 0.0f));
    EXPECT_TRUE(inferences().empty());
    EXPECT_STREQ(classDescription(69), "name69");
}

TEST_F(EmotionsTest, TheLargestImageIsAccepted) {
    auto recognizer = createCpu(1);
    std::vector<uint8_t> pixels(4096 * 4096 * 3, 1);
    const ImageView largest(ImageFormat::BGR_8,
                            sorva::ac::View2d<uint8_t>(4096, 4096, 3, 4096 * 3, pixels.data()));
    EXPECT_EQ(recognizer->recognize(largest), 0);
}

TEST_F(EmotionsTest, NetworksWithoutTheRequiredTensorsAreRefused) {
    const auto shape = [](auto change) {
        Shape s;
        change(s);
        return s;
    };
    const struct {
        const char* what;
        Shape shape;
        bool missing;  // a tensor name is missing, rather than a tensor unfit
    } cases[] = {
        {"input name", shape([](Shape& s) { s.input = "image"; }), true},
        {"output name", shape([](Shape& s) { s.output = "prob"; }), true},
        {"input precision", shape([](Shape& s) { s.input_precision = Tensorun::Precision::FP16; }),
         false},
        {"output precision",
         shape([](Shape& s) { s.output_precision = Tensorun::Precision::FP16; }), false},
        {"input channels", shape([](Shape& s) {
             s.input_dims = {1, 1, 64, 15};
         }),
         false},
        {"input of two dimensions", shape([](Shape& s) {
             s.input_dims = {1, 960};
         }),
         false},
        {"classes", shape([](Shape& s) { s.extra_scores = 1; }), false},
    };
    for (const auto& c : cases) {
        module.writeNetwork(network(probeScores(1.0f), Tensorun::Precision::FP32, c.shape),
                            "moodnet-a");
        if (c.missing) {
            EXPECT_EQ(messageOf<std::out_of_range>([&] { createCpu(1); }), "invalid map<K, T> key")
                << c.what;
        } else {
            EXPECT_EQ(messageOf<std::runtime_error>([&] { createCpu(1); }),
                      "unable to create a recognizer: corrupted assets")
                << c.what;
        }
    }
}

TEST_F(EmotionsTest, MissingAssetsFailUntilTheyAreInstalled) {
    module.remove("moodnet-classes.txt");
    module.remove("moodnet-a.bin");
    EXPECT_THROW(numClasses(), std::ios_base::failure);
    EXPECT_THROW(createCpu(1), std::ios_base::failure);
    module.writeNames("moodnet-classes.txt", kProbeScores);
    EXPECT_EQ(numClasses(), kProbeScores);
    EXPECT_THROW(createCpu(1), std::ios_base::failure);
    install(probeScores(1.0f), probeScores(2.0f));
    CodedImage image(3);
    EXPECT_EQ(rowsOf(*createCpu(1), {image.view()})[0], probeExpected(1.0f, 3, false));
}

TEST_F(EmotionsTest, RuntimeFailuresRaiseTheRuntimesExceptionWithItsText) {
    for (const char* operation : {"readNetwork", "setConfig", "setBatchSize", "setWeights",
                                  "loadNetwork", "createInferRequest", "setBlob"}) {
        Tensorun::Testing::injectFault(operation, Tensorun::GENERAL_ERROR, "refused");
        EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { createCpu(1); }), "refused")
            << operation;
    }
    auto recognizer = createCpu(1);
    CodedImage image(5);
    Tensorun::Testing::injectFault("infer", Tensorun::NOT_IMPLEMENTED, "no kernel");
    EXPECT_EQ(messageOf<Tensorun::NotImplemented>([&] { recognizer->recognize(image.view()); }),
              "no kernel");
    // The instance stays usable.
    EXPECT_EQ(rowsOf(*recognizer, {image.view()})[0], probeExpected(1.0f, 5, false));
}

}  // namespace
