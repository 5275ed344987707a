#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorva/reid.hpp"
#include "sorva/testing/classifier.hpp"

namespace {

using sorva::ac::ImageFormat;
using sorva::ac::ImageView;
using sorva::ac::Precision;
using sorva::ac::Span;
using sorva::reid::PersonReidentifier;
using namespace sorva::testing;
using Tensorun::NetworkWriter;

constexpr size_t kEmbedding = 256;

// The probe's scores, then zeros up to the embedding size.
std::vector<float> embeddingOf(float factor, uint8_t tag, bool rgb) {
    std::vector<float> expected = probeExpected(factor, tag, rgb);
    expected.resize(kEmbedding, 0.0f);
    return expected;
}

// input -> "ip_reid", a fully connected layer (N x 256) or, when four_dimensional, a
// convolution over the whole input (N x 256 x 1 x 1).
NetworkWriter network(std::vector<Score> scores, Tensorun::Precision weights,
                      const Tensorun::SizeVector& input_dims = {1, 3, kProbeHeight, kProbeWidth},
                      bool four_dimensional = false) {
    scores.resize(kEmbedding);
    NetworkWriter writer("reid", 1, weights);
    writer.addInput("input", input_dims);
    if (four_dimensional) {
        NetworkWriter::Convolution whole;
        whole.output_channels = kEmbedding;
        whole.kernel = {kProbeHeight, kProbeWidth};
        writer.convolution("ip_reid", "input", whole, weightsOf(scores, kProbeHeight, kProbeWidth),
                           biasesOf(scores));
    } else {
        writer.fullyConnected("ip_reid", "input", kEmbedding,
                              weightsOf(scores, kProbeHeight, kProbeWidth), biasesOf(scores));
    }
    writer.addOutput("ip_reid");
    return writer;
}

class ReidentifierTest : public ::testing::Test {
  protected:
    ReidentifierTest() {
        module.writeNetwork(network(probeScores(1.0f), Tensorun::Precision::FP32), "embedding");
        module.writeNetwork(network(probeScores(2.0f), Tensorun::Precision::FP16), "embedding16");
        Tensorun::Testing::clearJournal();
    }

    InstalledModule module{SORVA_MODULE_LIBRARY, "PersonReidentification"};
    decltype(&PersonReidentifier::createCpu) createCpu =
        module.function<decltype(createCpu)>("_ZN5sorva4reid18PersonReidentifier9createCpuEm");
    decltype(&PersonReidentifier::createGpu) createGpu = module.function<decltype(createGpu)>(
        "_ZN5sorva4reid18PersonReidentifier9createGpuENS_2ac9PrecisionEm");
    decltype(&PersonReidentifier::embdSize) embdSize =
        module.function<decltype(embdSize)>("_ZN5sorva4reid18PersonReidentifier8embdSizeEv");
};

std::vector<std::vector<float>> embeddingsOf(PersonReidentifier& reidentifier,
                                             const std::vector<ImageView>& images) {
    return rowsThrough<float>(
        [&](Span<const ImageView> all, Span<const Span<float>> buffers) {
            reidentifier.calcEmbdBatch(all, buffers);
        },
        images, kEmbedding);
}

TEST_F(ReidentifierTest, SamplesEachImageIntoItsSlotInChunksOfTheBatch) {
    auto images = probeImages(4, 20);
    const struct {
        size_t batch;
        std::vector<std::string> runs;
    } cases[] = {
        {3, {"CPU sync batch=3", "CPU sync batch=1"}},
        {1, {"CPU sync batch=1", "CPU sync batch=1", "CPU sync batch=1", "CPU sync batch=1"}},
    };
    for (const auto& c : cases) {
        auto reidentifier = createCpu(c.batch);
        Tensorun::Testing::clearJournal();
        const auto rows = embeddingsOf(*reidentifier, viewsOf(images));
        for (size_t k = 0; k < rows.size(); ++k) {
            EXPECT_EQ(rows[k], embeddingOf(1.0f, static_cast<uint8_t>(20 + k), false))
                << "batch " << c.batch << ", image " << k;
        }
        EXPECT_EQ(inferences(), c.runs);
    }
}

TEST_F(ReidentifierTest, OneImageAndRgbImages) {
    auto reidentifier = createCpu(2);
    CodedImage image(8);
    std::vector<float> embedding(kEmbedding);
    reidentifier->calcEmbd(image.view(ImageFormat::RGB_8),
                           Span<float>(embedding.data(), embedding.size()));
    EXPECT_EQ(embedding, embeddingOf(1.0f, 8, true));
    EXPECT_EQ(embdSize(), kEmbedding);
}

TEST_F(ReidentifierTest, NoImagesRunNothing) {
    createCpu(2)->calcEmbdBatch(Span<const ImageView>(), Span<const Span<float>>());
    EXPECT_TRUE(inferences().empty());
}

TEST_F(ReidentifierTest, TheSixteenBitPairServesOnlyTheGpuAtHalfPrecision) {
    CodedImage image(9);
    EXPECT_EQ(embeddingsOf(*createCpu(1), {image.view()})[0], embeddingOf(1.0f, 9, false));
    EXPECT_EQ(embeddingsOf(*createGpu(Precision::FP32, 1), {image.view()})[0],
              embeddingOf(1.0f, 9, false));
    EXPECT_EQ(embeddingsOf(*createGpu(Precision::FP16, 1), {image.view()})[0],
              embeddingOf(2.0f, 9, false));
}

TEST_F(ReidentifierTest, ArgumentErrorsNameTheCallAndRunNothing) {
    auto reidentifier = createCpu(2);
    CodedImage image(1);
    const ImageView good = image.view();
    std::vector<uint8_t> big(4097 * 3);
    const ImageView high(ImageFormat::BGR_8, sorva::ac::View2d<uint8_t>(1, 4097, 3, 3, big.data()));
    const ImageView mono(ImageFormat::MONO_8, sorva::ac::View2d<uint8_t>(2, 2, 1, 2, big.data()));
    std::vector<float> row(kEmbedding);
    std::vector<float> long_row(kEmbedding + 1);
    const Span<float> buffer(row.data(), row.size());
    const Span<float> long_buffer(long_row.data(), long_row.size());
    const ImageView second_high[] = {good, high};
    const Span<float> buffers[] = {buffer, buffer};
    const Span<float> second_long[] = {buffer, long_buffer};

    const auto invalid = [](auto f) { return messageOf<std::invalid_argument>(f); };
    const auto range = [](auto f) { return messageOf<std::out_of_range>(f); };
    const struct {
        std::string actual;
        const char* expected;
    } cases[] = {
        {invalid([&] { createGpu(Precision::FP16, 0); }),
         "PersonReidentifier::createGpu: batch_size (0) must be > 0"},
        {invalid([&] { createCpu(17); }),
         "PersonReidentifier::createCpu: batch_size (17) must be <= MAX_BATCH_SIZE (16)"},
        {invalid([&] { createGpu(Precision::U16, 2); }),
         "PersonReidentifier::validatePrecision: precision (U16) must be "
         "ac::Precision::FP32 or ac::Precision::FP16"},
        {invalid([&] { reidentifier->calcEmbd(good, long_buffer); }),
         "PersonReidentifier::calcEmbd: embeddings.size() (257) must be == embdSize() (256)"},
        {invalid([&] { reidentifier->calcEmbd(mono, buffer); }),
         "PersonReidentifier::calcEmbd: image.format() (1) must be RGB_8 or BGR_8"},
        {range([&] {
             reidentifier->calcEmbdBatch(Span<const ImageView>(second_high, 2),
                                         Span<const Span<float>>(buffers, 2));
         }),
         "PersonReidentifier::calcEmbdBatch: images[1].height() (4097) must be <= "
         "MAX_IMAGE_HEIGHT (4096)"},
        {invalid([&] {
             reidentifier->calcEmbdBatch(Span<const ImageView>(second_high, 1),
                                         Span<const Span<float>>(second_long, 2));
         }),
         "PersonReidentifier::calcEmbdBatch: images.size() (1) must be == embd_buffers.size() "
         "(2)"},
        {invalid([&] {
             reidentifier->calcEmbdBatch(Span<const ImageView>(second_high, 1),
                                         Span<const Span<float>>(second_long + 1, 1));
         }),
         "PersonReidentifier::calcEmbdBatch: embd_buffers[0].size() (257) must be == "
         "embdSize() (256)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(row, std::vector<float>(kEmbedding, 0.0f));
    EXPECT_TRUE(inferences().empty());
}

TEST_F(ReidentifierTest, NetworksOfOtherDimensionsAreRefused) {
    const struct {
        const char* what;
        Tensorun::SizeVector input;
        bool four_dimensional_output;
    } cases[] = {
        {"five-dimensional input", {1, 3, kProbeHeight, kProbeWidth, 1}, false},
        {"four-dimensional output", {1, 3, kProbeHeight, kProbeWidth}, true},
        {"one channel", {1, 1, kProbeHeight * 3, kProbeWidth}, false},
    };
    for (const auto& c : cases) {
        module.writeNetwork(network(probeScores(1.0f), Tensorun::Precision::FP32, c.input,
                                    c.four_dimensional_output),
                            "embedding");
        EXPECT_EQ(messageOf<std::runtime_error>([&] { createCpu(1); }),
                  "unable to create the net: corrupted assets")
            << c.what;
    }
}

TEST_F(ReidentifierTest, AMissingNetworkFailsUntilItIsInstalled) {
    module.remove("embedding.xml");
    EXPECT_THROW(createCpu(1), std::ios_base::failure);
    module.writeNetwork(network(probeScores(1.0f), Tensorun::Precision::FP32), "embedding");
    CodedImage image(4);
    EXPECT_EQ(embeddingsOf(*createCpu(1), {image.view()})[0], embeddingOf(1.0f, 4, false));
}

}  // namespace
