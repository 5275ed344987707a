/*
 * Tests the installed library through its exported symbols, with small linear networks written in
 * place of the real assets. The fixture writes the names and both networks before a test creates a
 * classifier, and install() swaps the 32-bit network for tests that need other scores. As the
 * library returns only flags, exact pixel values are recovered bit by bit: bitImage() spreads a
 * value over several images and decode() puts it together again. Other tests compare error
 * messages and the recorded inferences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sorva/pac.hpp"
#include "sorva/testing/classifier.hpp"

namespace {

using sorva::ac::ImageFormat;
using sorva::ac::ImageView;
using sorva::ac::Precision;
using sorva::ac::Span;
using sorva::pac::PersonAttributesClassifier;
using namespace sorva::testing;
using Tensorun::NetworkWriter;
using Flags = std::vector<int32_t>;

// The messages expected below spell this count out as 70, so they have to change with it.
constexpr size_t kAttributes = kProbeScores;

// "data" -> "sigmoid", a convolution over the whole input: one score per attribute. The
// scores are linear, so that the flags (score >= 0.5) show what entered the network.
NetworkWriter network(std::vector<Score> scores, Tensorun::Precision weights) {
    // A test may list only the scores it cares about; the rest are filled with default ones. The
    // parameter is a copy, so the caller's list keeps its length.
    scores.resize(kAttributes);
    NetworkWriter writer("attributes", 1, weights);
    writer.addInput("data", {1, 3, kProbeHeight, kProbeWidth});
    NetworkWriter::Convolution whole;
    whole.output_channels = scores.size();
    // A kernel as large as the input leaves a single position, which gives the output the height
    // and width of 1 that the library demands.
    whole.kernel = {kProbeHeight, kProbeWidth};
    writer.convolution("sigmoid", "data", whole, weightsOf(scores, kProbeHeight, kProbeWidth),
                       biasesOf(scores));
    writer.addOutput("sigmoid");
    return writer;
}

// A network of the wrong shape: "sigmoid" of attributes scores, a convolution over the whole
// of a four-dimensional input, or fully connected to one of two dimensions.
NetworkWriter misfit(const Tensorun::SizeVector& input, size_t attributes) {
    NetworkWriter writer("attributes", 1);
    writer.addInput("data", input);
    // Starts after the batch dimension: {1, 3} gives 3 inputs per attribute. The weights must
    // match that count for the network to be well formed, so that only its shape is at odds with
    // the library.
    size_t inputs = 1;
    for (size_t i = 1; i < input.size(); ++i) {
        inputs *= input[i];
    }
    const std::vector<float> zeros(attributes * inputs, 0.0f);
    if (input.size() == 4) {
        NetworkWriter::Convolution whole;
        whole.output_channels = attributes;
        whole.kernel = {input[2], input[3]};
        writer.convolution("sigmoid", "data", whole, zeros);
    } else {
        writer.fullyConnected("sigmoid", "data", attributes, zeros);
    }
    writer.addOutput("sigmoid");
    return writer;
}

// Scaled into 0 to 1, a byte of 255 crosses the threshold and one of 0 does not: so images
// of 0 and 255 carry one bit per byte. Image i of a probe holds bit i of the probe bytes.
CodedImage bitImage(size_t bit, uint8_t tag) {
    // The row goes into the first byte, the column into the second and the tag into the third. For
    // bit 2, row 5 (binary 101) gives 255, column 3 (011) gives 0 and tag 90 (1011010) gives 0.
    return CodedImage(kProbeImageWidth, kProbeImageHeight, [bit, tag](size_t y, size_t x) {
        const auto of = [bit](size_t value) {
            return static_cast<uint8_t>((value >> bit) & 1u ? 255 : 0);
        };
        return std::array<uint8_t, 3>{of(y), of(x), of(tag)};
    });
}

// Also the number of images in a probe. A coordinate or tag of 128 or more would lose its top bit;
// the tag 90 used below fits.
constexpr size_t kBits = 7;  // rows up to 127

// The probe values that the flags of kBits bit images spell, image i giving bit i.
std::vector<float> decode(const std::vector<Flags>& flags) {
    std::vector<float> values(kAttributes, 0.0f);
    for (size_t bit = 0; bit < flags.size(); ++bit) {
        for (size_t j = 0; j < kAttributes; ++j) {
            // Flags 1, 0, 1 in the first three images add up to 1 + 4 = 5. The order of the images
            // matters, since the index is the weight of the bit.
            values[j] += static_cast<float>(flags[bit][j] << bit);
        }
    }
    return values;
}

class AttributesTest : public ::testing::Test {
  protected:
    AttributesTest() {
        module.writeNames("person_attributes.txt", kAttributes);
        // The 16-bit network says yes to every attribute.
        std::vector<Score> yes = probeScores(1.0f);
        for (Score& score : yes) {
            // The bias alone is above the threshold of 0.5, before the sampled pixel adds
            // anything.
            score.bias = 1.0f;
        }
        install(probeScores(1.0f));
        module.writeNetwork(network(yes, Tensorun::Precision::FP16), "person_attributes16");
        // Some tests compare the complete list of inferences, so each has to start from an empty
        // record.
        Tensorun::Testing::clearJournal();
    }

    // Takes effect for classifiers created afterwards, so call it before createCpu() or
    // createGpu().
    void install(const std::vector<Score>& scores) {
        module.writeNetwork(network(scores, Tensorun::Precision::FP32), "person_attributes");
    }

    std::vector<Flags> classify(PersonAttributesClassifier& classifier,
                                const std::vector<ImageView>& images) {
        // Gives one row of kAttributes flags per image. The -1 is a value that classify() never
        // writes.
        return rowsThrough<int32_t>(
            [&](Span<const ImageView> all, Span<const Span<int32_t>> flags) {
                classifier.classify(all, flags);
            },
            images, kAttributes, -1);
    }

    // The flags of a probe of kBits bit images, viewed in format.
    std::vector<Flags> probe(PersonAttributesClassifier& classifier, uint8_t tag,
                             ImageFormat format = ImageFormat::BGR_8) {
        // The images own the pixels that the views refer to, so they have to live until classify()
        // returns.
        std::vector<CodedImage> images;
        for (size_t bit = 0; bit < kBits; ++bit) {
            images.push_back(bitImage(bit, tag));
        }
        return classify(classifier, viewsOf(images, format));
    }

    // Has to stay the first member: the function pointers below are looked up in it by their
    // default initializers, which run in the order of declaration.
    InstalledModule module{SORVA_MODULE_LIBRARY, "PersonAttributesClassification"};
    // The type comes from the header but the symbol is a plain string, so the compiler cannot
    // notice when the two disagree. A changed parameter list changes the mangled name: the final
    // "m" stands for unsigned long, which is size_t on 64-bit Linux. The same holds for the three
    // lookups below.
    decltype(&PersonAttributesClassifier::createCpu) createCpu =
        module.function<decltype(createCpu)>(
            "_ZN5sorva3pac26PersonAttributesClassifier9createCpuEm");
    decltype(&PersonAttributesClassifier::createGpu) createGpu =
        module.function<decltype(createGpu)>(
            "_ZN5sorva3pac26PersonAttributesClassifier9createGpuENS_2ac9PrecisionEm");
    decltype(&PersonAttributesClassifier::numAttributes) numAttributes =
        module.function<decltype(numAttributes)>(
            "_ZN5sorva3pac26PersonAttributesClassifier13numAttributesEv");
    decltype(&PersonAttributesClassifier::attributeDescription) attributeDescription =
        module.function<decltype(attributeDescription)>(
            "_ZN5sorva3pac26PersonAttributesClassifier20attributeDescriptionEm");
};

TEST_F(AttributesTest, SamplesEachImageIntoItsSlotInChunksOfTheBatch) {
    // One less than the number of images, so seven images need two runs, of 6 and 1. Results
    // written by slot instead of by image would put bit 6 in the place of bit 0.
    auto classifier = createCpu(kBits - 1);
    // Image 6, the most significant bit, runs alone in slot 0 of the second run.
    EXPECT_EQ(decode(probe(*classifier, 90)), probeExpected(1.0f, 90, false));
    EXPECT_EQ(inferences(), (std::vector<std::string>{"CPU sync batch=6", "CPU sync batch=1"}));
}

TEST_F(AttributesTest, RgbImagesFillThePlanesInBlueGreenRedOrder) {
    // The bytes are the same as in the BGR probe, but now the first byte of a pixel means red. The
    // row bits therefore have to turn up in the red plane and the tag bits in the blue one.
    EXPECT_EQ(decode(probe(*createCpu(kBits), 90, ImageFormat::RGB_8)),
              probeExpected(1.0f, 90, true));
}

TEST_F(AttributesTest, PixelsAreScaledToOneAndScoresThresholdedAtOneHalf) {
    // The first number of a cell is the plane, in the order blue, green, red.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Cell blue{0, 0, 0};
    const Cell green{1, 0, 0};
    const Cell red{2, 0, 0};
    // The first two scores together pin the blue input: 1 * v - 0.5 >= 0.5 needs v >= 1, and -1 *
    // v + 1.5 >= 0.5 needs v <= 1. Red enters as 128 / 255, about 0.502; a byte of 127 would give
    // 0.498 and a no.
    install({
        {{{blue, 1.0f}}, -0.5f},           // 255 enters as at least 1
        {{{blue, -1.0f}}, 1.5f},           // and at most 1
        {{{green, -1.0f}}, 0.5f},          // 0 as at most 0
        {{{red, 1.0f}}, 0.0f},             // 128 as above one half
        {{}, 0.5f},                        // exactly one half is a yes
        {{}, std::nextafter(0.5f, 0.0f)},  // just below is a no
        {{}, nan},                         // not a number is a no
    });
    // A uniform image keeps its values when it is resized, so the scores depend on the scaling
    // alone and not on where a cell samples.
    CodedImage image(kProbeImageWidth, kProbeImageHeight, [](size_t, size_t) {
        return std::array<uint8_t, 3>{255, 0, 128};
    });
    Flags expected = {1, 1, 1, 1, 1, 0, 0};
    expected.resize(kAttributes, 0);
    EXPECT_EQ(classify(*createCpu(1), {image.view()})[0], expected);
}

TEST_F(AttributesTest, NoImagesRunNothing) {
    // Two empty spans have equal sizes, so the call passes the argument checks and has to return
    // without a run.
    createCpu(2)->classify(Span<const ImageView>(), Span<const Span<int32_t>>());
    EXPECT_TRUE(inferences().empty());
}

TEST_F(AttributesTest, TheSixteenBitPairServesOnlyTheGpuAtHalfPrecision) {
    const Flags yes(kAttributes, 1);
    CodedImage image(0);
    // The 32-bit network answers no to at least one attribute for this image, so any row other
    // than all ones shows that the 16-bit pair was not used.
    EXPECT_NE(classify(*createCpu(1), {image.view()})[0], yes);
    EXPECT_NE(classify(*createGpu(Precision::FP32, 1), {image.view()})[0], yes);
    // A precision other than FP16 falls back to the 32-bit pair instead of being refused.
    EXPECT_NE(classify(*createGpu(static_cast<Precision>(7), 1), {image.view()})[0], yes);
    EXPECT_EQ(classify(*createGpu(Precision::FP16, 1), {image.view()})[0], yes);
}

TEST_F(AttributesTest, ArgumentErrorsNameTheCallAndWriteNothing) {
    auto classifier = createCpu(2);
    CodedImage image(1);
    const ImageView good = image.view();
    // Just enough for the image one pixel wide and 4097 high, at 3 bytes a row; the gray image
    // uses its first 4 bytes.
    std::vector<uint8_t> big(4097 * 3);
    const ImageView high(ImageFormat::BGR_8, sorva::ac::View2d<uint8_t>(1, 4097, 3, 3, big.data()));
    const ImageView gray(ImageFormat::GRAY_8, sorva::ac::View2d<uint8_t>(2, 2, 1, 2, big.data()));
    // 7 is neither of the two flags, so a write to the row would show in the comparison at the
    // end.
    Flags row(kAttributes, 7);
    Flags short_row(3, 7);
    const Span<int32_t> ok(row.data(), row.size());
    const Span<int32_t> short_flags(short_row.data(), short_row.size());
    // The bad element comes second, so that a check of the first element alone would miss it.
    const ImageView second_gray[] = {good, gray};
    const ImageView second_high[] = {good, high};
    const Span<int32_t> oks[] = {ok, ok};
    const Span<int32_t> second_short[] = {ok, short_flags};
    // Returns the call without making it; messageOf() runs it and collects the message. The
    // pointers are captured by value, as the parameters are gone by then.
    const auto call = [&](const ImageView* images, size_t n, const Span<int32_t>* flags, size_t f) {
        return [=, &classifier] {
            classifier->classify(Span<const ImageView>(images, n),
                                 Span<const Span<int32_t>>(flags, f));
        };
    };
    const auto invalid = [](auto f) { return messageOf<std::invalid_argument>(f); };
    const auto range = [](auto f) { return messageOf<std::out_of_range>(f); };
    // The calls run while this array is initialized, before the loop. The second case has both a
    // gray image and a short buffer and expects the image's message, which fixes the order of the
    // checks. The fourth starts at second_short + 1, so the short buffer is its only error.
    const struct {
        std::string actual;
        const char* expected;
    } cases[] = {
        {invalid(call(nullptr, 0, oks, 1)),
         "PersonAttributesClassifier::classify: size of input spans must be the same"},
        {invalid(call(second_gray, 2, second_short, 2)),
         "PersonAttributesClassifier::classify: image.format() (0) must be RGB_8 or BGR_8"},
        {range(call(second_high, 2, oks, 2)),
         "PersonAttributesClassifier::classify: image.height() (4097) must be <= "
         "MAX_IMAGE_HEIGHT (4096)"},
        {invalid(call(second_gray, 1, second_short + 1, 1)),
         "PersonAttributesClassifier::classify: each attr_prediction.size() (3) must be == "
         "numAttributes() (70)"},
        {range([&] { attributeDescription(70); }),
         "PersonAttributesClassifier::attributeDescription: attr_index (70) must be < "
         "numAttributes() (70)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(row, Flags(kAttributes, 7));
    // Nothing may have run either, not even for the valid image ahead of a bad one.
    EXPECT_TRUE(inferences().empty());
    EXPECT_STREQ(attributeDescription(0), "name0");
}

TEST_F(AttributesTest, TheLargestImageIsAccepted) {
    // Both sides are at the inclusive limit, which takes 4096 * 4096 * 3 = 50331648 bytes. With
    // each byte at 255, every attribute is a yes.
    std::vector<uint8_t> pixels(4096 * 4096 * 3, 255);
    const ImageView largest(ImageFormat::BGR_8,
                            sorva::ac::View2d<uint8_t>(4096, 4096, 3, 4096 * 3, pixels.data()));
    EXPECT_EQ(classify(*createCpu(1), {largest})[0], Flags(kAttributes, 1));
}

TEST_F(AttributesTest, NetworksWithoutTheRequiredTensorsAreRefused) {
    // Each network breaks one condition of the library's shape check: the attribute count, the
    // three input channels, or the four input dimensions. The last must be refused before its
    // missing third dimension is read.
    const struct {
        const char* what;
        Tensorun::SizeVector input;
        size_t attributes;
    } cases[] = {
        {"attributes", {1, 3, kProbeHeight, kProbeWidth}, kAttributes + 1},
        {"input channels", {1, 1, kProbeHeight, kProbeWidth}, kAttributes},
        {"input of two dimensions", {1, 3}, kAttributes},
    };
    for (const auto& c : cases) {
        // Overwrites the 32-bit pair on each turn, and creating the classifier is what reads it,
        // so the error is expected from createCpu() and not from a later classify().
        module.writeNetwork(misfit(c.input, c.attributes), "person_attributes");
        EXPECT_EQ(messageOf<std::runtime_error>([&] { createCpu(1); }),
                  "unable to create a classifier: corrupted assets")
            << c.what;
    }
}

TEST_F(AttributesTest, MissingAssetsFailUntilTheyAreInstalled) {
    // Only the names are removed. createCpu() fails as well, because it needs their count to check
    // the network.
    module.remove("person_attributes.txt");
    EXPECT_THROW(numAttributes(), std::ios_base::failure);
    EXPECT_THROW(createCpu(1), std::ios_base::failure);
    module.writeNames("person_attributes.txt", kAttributes);
    // The same loaded library has to succeed now, so a failed read must not be remembered as the
    // result.
    EXPECT_EQ(numAttributes(), kAttributes);
    EXPECT_NO_THROW(createCpu(1));
}

}  // namespace
