/*
 * Feeds network descriptions and weights to the reader and checks what is accepted, what is
 * refused and with which text. Malformed cases mostly start from one small valid network and edit
 * it in one place, so a change to that network can affect many of them. Other tests carry a
 * generated network through reading, weights, batch change, added outputs and inference. The
 * writer tests give the same bytes to the reader and to save, then compare the two refusals. The
 * locale test changes process-wide state and must put the numeric locale back before it can leave.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <fstream>

#include "network_support.hpp"

using namespace Tensorun;

namespace {

// A small valid network of every shape rule the malformed cases break.
const char* kValid = R"(<?xml version="1.0"?>
<network name="tiny" batch="2" precision="FP32">
  <layer name="data" type="Input"><attributes dims="2 3 8 8"/></layer>
  <layer name="conv" type="Convolution">
    <input tensor="data"/>
    <attributes output_channels="4" kernel="3 3" pad="1 1"/>
    <blob role="weights" offset="0" size="432"/>
    <blob role="biases" offset="432" size="16"/>
  </layer>
  <layer name="flat" type="Flatten"><input tensor="conv"/></layer>
  <output tensor="flat"/>
</network>)";

// Conv needs 4 x 3 x 3 x 3 = 108 weights, 432 bytes as FP32, and 4 biases, 16 bytes, so its blobs
// end at byte 448. It has to change together with the dims, channels or kernel above.
constexpr size_t kValidWeights = 448;

// A network of a constant, with or without an input beside it.
const char* kConstHead = R"(<network name="constant" batch="1">)";
// The tail does not read aux: with this layer the network has an input without a consumer, without
// it no input at all.
const char* kAuxInput = R"(<layer name="aux" type="Input"><attributes dims="1 4"/></layer>)";
const char* kConstTail = R"(<layer name="c" type="Const"><attributes dims="1 4"/>
  <blob role="values" offset="0" size="16"/></layer><output tensor="c"/></network>)";

// Uses the interface that returns a status instead of throwing, so one call yields both code and
// text. The text comes from a fixed-size array, so a long message arrives cut. A new reader for
// each call keeps cases independent.
StatusCode readDescription(const std::string& xml, std::string& text) {
    ICNNNetReader::Ptr reader = CreateCNNNetReader();
    ResponseDesc response;
    const StatusCode status = reader->readNetwork(xml.data(), xml.size(), &response);
    text = response.msg;
    return status;
}

// Works on a copy and changes the first occurrence alone. If the pattern is missing, the check
// reports it and replace then throws std::out_of_range for npos, so a case that no longer matches
// the base network fails instead of testing unbroken text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

struct Malformed {
    const char* what;
    std::string xml;
    const char* expected;  // a piece of the response text
};

TEST(Reader, RefusesEveryMalformedDescriptionWithAClearText) {
    const std::string v = kValid;
    // Cutting 5 characters ends the document at '</net'. A 9 x 9 kernel without pad exceeds the 8
    // x 8 input, and 2 groups do not divide 3 input channels. Dims of 2 3 65536 65536 multiply to
    // 25,769,803,776 elements. The pattern '<output' cannot hit output_channels, which has no
    // angle bracket before it.
    const std::vector<Malformed> cases = {
        {"bad XML", v.substr(0, v.size() - 5), "bad XML"},
        {"not XML", "\x01\x02garbage", "bad XML"},
        {"empty", "", "bad XML"},
        {"another root", "<net name='a' batch='1'/>", "<network>"},
        {"unknown layer type", replaced(v, "\"Flatten\"", "\"Flattener\""),
         "unknown type 'Flattener'"},
        {"unknown attribute", replaced(v, "pad=\"1 1\"", "padding=\"1 1\""),
         "unknown attribute 'padding'"},
        {"attribute not a number", replaced(v, "kernel=\"3 3\"", "kernel=\"3 x\""),
         "'x' is not an integer"},
        {"attribute count", replaced(v, "kernel=\"3 3\"", "kernel=\"3\""), "must hold 2 integers"},
        {"attribute range", replaced(v, "output_channels=\"4\"", "output_channels=\"0\""),
         "outside"},
        {"huge attribute",
         replaced(v, "output_channels=\"4\"", "output_channels=\"99999999999999999999999\""),
         "not an integer"},
        {"missing attribute", replaced(v, "output_channels=\"4\" ", ""),
         "'output_channels' is missing"},
        {"input dims", replaced(v, "dims=\"2 3 8 8\"", "dims=\"2 3 8 -8\""), "outside"},
        {"batch 0", replaced(v, "batch=\"2\"", "batch=\"0\""), "batch is 0"},
        {"bad batch", replaced(v, "batch=\"2\"", "batch=\"two\""), "not a valid count"},
        {"bad precision", replaced(v, "precision=\"FP32\"", "precision=\"FP64\""), "FP64"},
        {"blob size", replaced(v, "size=\"432\"", "size=\"430\""), "its dims need 432"},
        {"blob role", replaced(v, "role=\"biases\"", "role=\"bias\""), "no blob of role 'bias'"},
        {"blob missing", replaced(v, "<blob role=\"weights\" offset=\"0\" size=\"432\"/>", ""),
         "lacks its 'weights' blob"},
        {"blob offset", replaced(v, "offset=\"432\"", "offset=\"-4\""), "not a valid count"},
        {"shape does not fit", replaced(v, "dims=\"2 3 8 8\"", "dims=\"2 3 8\""), "4 dimensions"},
        {"kernel does not fit", replaced(v, "kernel=\"3 3\" pad=\"1 1\"", "kernel=\"9 9\""),
         "does not fit"},
        {"channels do not fit", replaced(v, "pad=\"1 1\"", "pad=\"1 1\" groups=\"2\""),
         "groups do not divide"},
        {"unknown tensor", replaced(v, "<input tensor=\"conv\"/>", "<input tensor=\"nope\"/>"),
         "no earlier layer"},
        {"duplicate layer", replaced(v, "name=\"flat\"", "name=\"conv\""),
         "two layers are named 'conv'"},
        {"unknown output", replaced(v, "<output tensor=\"flat\"/>", "<output tensor=\"x\"/>"),
         "not a tensor"},
        {"unknown element", replaced(v, "<output", "<extra/><output"), "unknown element <extra>"},
        {"stray text", replaced(v, "<output", "text<output"), "unexpected text"},
        {"too large", replaced(v, "dims=\"2 3 8 8\"", "dims=\"2 3 65536 65536\""), "too large"},
        {"no input read", std::string(kConstHead) + kAuxInput + kConstTail,
         "no layer reads an input of the network ('aux')"},
        {"no input", std::string(kConstHead) + kConstTail, "the network has no inputs"},
    };
    // These checks do not stop the loop, so one run shows all failing cases by their labels.
    for (const Malformed& c : cases) {
        std::string text;
        EXPECT_EQ(readDescription(c.xml, text), GENERAL_ERROR) << c.what;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << ": " << text;
    }
}

TEST(Reader, RefusesWeightsThatDoNotHoldTheBlobs) {
    CNNNetReader reader;
    reader.readNetwork(kValid, std::strlen(kValid));
    std::vector<uint8_t> weights(kValidWeights - 1);  // truncated by one byte
    // The blob wraps the vector's memory without copying it. The weights at 0 to 432 still fit in
    // 447 bytes; the biases end at 432 + 16 = 448, one byte past them.
    auto blob = make_shared_blob<uint8_t>(TensorDesc(Precision::U8, {weights.size()}, Layout::C),
                                          weights.data());
    try {
        reader.setWeights(blob);
        FAIL() << "truncated weights were accepted";
    } catch (const TensorunException& e) {
        EXPECT_NE(std::string(e.what()).find("outside the weights of 447 bytes"), std::string::npos)
            << e.what();
    }
    // Refused weights leave the network unready, but the description stays read: the next
    // setWeights succeeds without another readNetwork.
    EXPECT_FALSE(reader.isParseSuccess());
    weights.resize(kValidWeights);
    // Growing the vector may move its buffer, and the old blob holds the old address and size, so
    // a new one is needed.
    blob = make_shared_blob<uint8_t>(TensorDesc(Precision::U8, {weights.size()}, Layout::C),
                                     weights.data());
    reader.setWeights(blob);
    EXPECT_TRUE(reader.isParseSuccess());

    // Weights before any description, and weights files that cannot be read.
    CNNNetReader fresh;
    // The other reader has just accepted this blob, so the lack of a description is the reason
    // left to refuse it.
    EXPECT_THROW(fresh.setWeights(blob), NetworkNotRead);
    EXPECT_THROW(reader.readWeights("/nonexistent/file.bin"), TensorunException);
    // The explicit path selects the overload that opens a file, not the one taking bytes and a
    // length.
    EXPECT_THROW(reader.readNetwork(std::filesystem::path("/nonexistent/file.xml")),
                 TensorunException);
}

TEST(Reader, DescriptionBytesMayGoRightAfterReading) {
    tensorun_test::SmallCnn net(1);
    std::string xml = net.writer.description();
    CNNNetReader reader;
    reader.readNetwork(xml.data(), xml.size());
    // Overwriting comes before the release because freed memory may keep its old bytes and hide a
    // pointer still in use. clear alone keeps the capacity; shrink_to_fit asks for it to be given
    // back.
    std::fill(xml.begin(), xml.end(), 'x');
    xml.clear();
    xml.shrink_to_fit();
    std::vector<uint8_t> weights = net.writer.weights();
    reader.setWeights(make_shared_blob<uint8_t>(
        TensorDesc(Precision::U8, {weights.size()}, Layout::C), weights.data()));
    std::fill(weights.begin(), weights.end(), 0);  // copied at once, never read again
    weights.clear();
    weights.shrink_to_fit();
    CNNNetwork network = reader.getNetwork();
    // The dispatcher and the objects returned along this chain are not kept, so the request itself
    // has to hold on to what infer needs.
    InferRequest request =
        PluginDispatcher({""}).getPluginByName("CPU").loadNetwork(network).createInferRequest();
    request.infer();
    const float* prob = request.getBlob("prob")->cbuffer().as<const float*>();
    float sum = 0;
    // Batch 1 gives one row of 10 values; the tolerance below absorbs the rounding of float
    // additions.
    for (int i = 0; i < 10; ++i) {
        sum += prob[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST(Network, DescribesItsTensorsAndFollowsTheBatch) {
    tensorun_test::TempDir dir;
    tensorun_test::SmallCnn net(4);
    net.writer.save(dir / "net.xml", dir / "net.bin");
    CNNNetReader reader;
    reader.readNetwork(dir / "net.xml");
    reader.readWeights(dir / "net.bin");
    ASSERT_TRUE(reader.isParseSuccess());
    CNNNetwork network = reader.getNetwork();
    EXPECT_EQ(network.getName(), "small_cnn");
    EXPECT_EQ(network.getBatchSize(), 4u);

    // Both maps are taken before setBatchSize and read again after it, which shows that their
    // entries follow the network and are no snapshots.
    InputsDataMap inputs = network.getInputsInfo();
    OutputsDataMap outputs = network.getOutputsInfo();
    ASSERT_EQ(inputs.count("data"), 1u);
    ASSERT_EQ(outputs.count("prob"), 1u);
    const InputInfo::Ptr data = inputs.at("data");
    EXPECT_EQ(data->getPrecision(), Precision::FP32);
    // Pins the number behind the enumerator, so renumbering the enumeration shows up here.
    EXPECT_EQ(static_cast<int>(data->getPrecision()), 10);
    EXPECT_EQ(data->getDims(), (SizeVector{4, 3, 64, 64}));
    // dims() gives the same shape innermost first, so the batch is its last entry.
    EXPECT_EQ(data->dims(), (SizeVector{64, 64, 3, 4}));
    EXPECT_EQ(data->getTensorDesc().getLayout(), Layout::NCHW);
    EXPECT_EQ(outputs.at("prob")->getDims(), (SizeVector{4, 10}));

    // Consumers of a tensor, each with its input data.
    const auto& consumers = data->getInputData()->getInputTo();
    ASSERT_EQ(consumers.size(), 1u);
    // Consumers are keyed by layer name. conv1 has one input, so index 1 below is past the end.
    EXPECT_EQ(consumers.begin()->first, "conv1");
    EXPECT_EQ(consumers.begin()->second->type(), "Convolution");
    EXPECT_EQ(consumers.begin()->second->input(0)->getDims(), (SizeVector{4, 3, 64, 64}));
    EXPECT_THROW(consumers.begin()->second->input(1), OutOfBounds);

    // The batch changes dim 0 of every tensor, kept maps included; 0 is refused.
    network.setBatchSize(2);
    EXPECT_EQ(data->getDims(), (SizeVector{2, 3, 64, 64}));
    EXPECT_EQ(outputs.at("prob")->getDims(), (SizeVector{2, 10}));
    // An inner tensor, neither input nor output of the network, must take the new batch too.
    EXPECT_EQ(network.getLayerByName("pool2")->input(0)->getDims(), (SizeVector{2, 16, 32, 32}));
    EXPECT_THROW(network.setBatchSize(0), ParameterMismatch);
    // The refused 0 must leave the earlier batch in place.
    EXPECT_EQ(network.getBatchSize(), 2u);

    // Outputs by layer name and port.
    network.addOutput("pool1");
    EXPECT_EQ(network.getOutputsInfo().count("pool1"), 1u);
    ResponseDesc response;
    // With a response passed, the call returns a status instead of throwing. An unknown layer and
    // a port past the layer's outputs get different codes.
    EXPECT_EQ(network.addOutput("absent", 0, &response), NOT_FOUND);
    EXPECT_EQ(network.addOutput("pool1", 1, &response), OUT_OF_BOUNDS);

    InferRequest request =
        PluginDispatcher({""}).getPluginByName("CPU").loadNetwork(network).createInferRequest();
    // The added output is available by its layer name, with the batch of 2 set above and not the 4
    // the file was written with.
    EXPECT_EQ(request.getBlob("pool1")->getTensorDesc().getDims(), (SizeVector{2, 8, 32, 32}));
    network.setTargetDevice(TargetDevice::GPU);
    EXPECT_EQ(network.getTargetDevice(), TargetDevice::GPU);
}

// Names and values from the file reach the text only as printable characters: control
// bytes (C0 and C1), and bytes that are not UTF-8, are escaped; UTF-8 text stays.
TEST(Reader, QuotesBytesOfTheFileOnlyAsPrintableText) {
    const std::string v = kValid;
    // The whole text is compared, so a raw byte beside an escape cannot slip through. Literals are
    // split after \x18 and \x9b because a hex escape swallows following hex digits, and the next
    // letters, a and b, are such digits. The pair c2 9b is well-formed UTF-8 but encodes a
    // control, so it is escaped all the same.
    const struct {
        const char* what;
        std::string xml;
        std::string expected;
    } cases[] = {
        {"control byte in a type",
         replaced(v, "\"Flatten\"",
                  "\"Fl\x18"
                  "at\x1b[2J\""),
         "network description: layer 'flat' has the unknown type 'Fl\\x18at\\x1b[2J'"},
        {"C1 control and stray bytes",
         replaced(v, "\"Flatten\"",
                  "\"a\xc2\x9b"
                  "b\xff\xc3\""),
         "network description: layer 'flat' has the unknown type 'a\\xc2\\x9bb\\xff\\xc3'"},
        {"overlong and surrogate forms", replaced(v, "\"Flatten\"", "\"\xc0\xaf\xed\xa0\x80\""),
         "network description: layer 'flat' has the unknown type "
         "'\\xc0\\xaf\\xed\\xa0\\x80'"},
        {"UTF-8 kept", replaced(v, "\"Flatten\"", "\"\xd0\x96\xe2\x82\xac\xf0\x9f\x98\x80\""),
         "network description: layer 'flat' has the unknown type "
         "'\xd0\x96\xe2\x82\xac\xf0\x9f\x98\x80'"},
        {"attribute value", replaced(v, "kernel=\"3 3\"", "kernel=\"3 \x7f\""),
         "layer 'conv' (Convolution): attribute 'kernel': '\\x7f' is not an integer"},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(readDescription(c.xml, text), GENERAL_ERROR) << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
    }

    // A text longer than the response holds is cut before a character, not inside one.
    std::string name;
    for (int i = 0; i < 200; ++i) {
        name += "\xd0\x96";
    }
    std::string text;
    // The unknown type forces a refusal that names the layer, which brings the 400-byte name into
    // the text.
    readDescription(
        replaced(v, "name=\"flat\" type=\"Flatten\"", "name=\"" + name + "\" type=\"Flattener\""),
        text);
    const std::string prefix = "network description: layer '";
    // The response holds 255 bytes and a terminator. The prefix takes 28 and leaves 227; at two
    // bytes each, 113 characters fill 226 and the last byte would be half a character. The text
    // ends at 28 + 226 = 254.
    ASSERT_EQ(text.size(), 254u) << text;
    EXPECT_EQ(text, prefix + name.substr(0, 254 - prefix.size()));
}

// The writer refuses, with the reader's own text and without writing a file, what the
// reader would refuse when a module reads the files.
TEST(Writer, SavesOnlyWhatTheReaderAccepts) {
    const struct {
        const char* what;
        Precision precision;
        void (*write)(NetworkWriter&);
    } cases[] = {
        {"5 convolution weights where 12 are needed", Precision::FP32,
         [](NetworkWriter& w) { w.convolution("conv", "data", {}, std::vector<float>(5, 0.5f)); }},
        {"the same in 16-bit weights", Precision::FP16,
         [](NetworkWriter& w) { w.convolution("conv", "data", {}, std::vector<float>(5, 0.5f)); }},
        {"a fully connected layer with a bias too many", Precision::FP32,
         [](NetworkWriter& w) {
             // The 24 weights match 2 outputs over 3 x 2 x 2 = 12 inputs, which leaves the third
             // bias as the sole fault.
             w.fullyConnected("fc", "data", 2, std::vector<float>(2 * 3 * 2 * 2, 0.0f), {0, 0, 0});
         }},
        {"an input no layer computes", Precision::FP32,
         [](NetworkWriter& w) { w.relu("relu", "dta"); }},
        {"an attribute the layer does not know", Precision::FP32,
         [](NetworkWriter& w) {
             w.addLayer("ReLU", "relu", {"data"}, {{"slope", "0.1"}});
         }},
    };
    for (const auto& c : cases) {
        NetworkWriter writer("bad", 1, c.precision);
        writer.addInput("data", {1, 3, 2, 2});
        c.write(writer);

        CNNNetReader reader;
        std::string reader_text;
        try {
            // Description and weights share one try block, so the first refusal supplies the text
            // and a refused description skips the weights.
            reader.readNetwork(writer.description().data(), writer.description().size());
            const SizeVector dims{writer.weights().size()};
            // The blob factory takes a mutable pointer, hence the const_cast. The dims count raw
            // bytes, whatever the precision of the values.
            reader.setWeights(
                make_shared_blob<uint8_t>(TensorDesc(Precision::U8, dims, Layout::C),
                                          const_cast<uint8_t*>(writer.weights().data())));
        } catch (const TensorunException& e) {
            reader_text = e.what();
        }
        // Without a refusal from the reader there is nothing to compare save with, so the test
        // stops here.
        ASSERT_NE(reader_text, "") << c.what << ": the reader accepts it";

        tensorun_test::TempDir dir;
        try {
            writer.save(dir / "bad.xml", dir / "bad.bin");
            // ADD_FAILURE does not leave the test, so the file checks below still run.
            ADD_FAILURE() << c.what << ": saved";
        } catch (const TensorunException& e) {
            EXPECT_EQ(e.what(), reader_text) << c.what;
        }
        // Both paths are checked because a refusal after the first file was written would leave
        // that one behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.xml")) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.bin")) << c.what;
    }

    // Twelve weights for one 2 x 2 kernel over three channels, and five given.
    NetworkWriter five("conv", 1);
    five.addInput("data", {1, 3, 2, 2});
    NetworkWriter::Convolution p;
    p.kernel = {{2, 2}};
    five.convolution("conv", "data", p, std::vector<float>(5, 0.5f));
    tensorun_test::TempDir dir;
    try {
        five.save(dir / "conv.xml", dir / "conv.bin");
        ADD_FAILURE() << "saved";
    } catch (const TensorunException& e) {
        // The loop compares two texts with each other; this pins the wording itself. At 4 bytes a
        // weight, 5 weights are 20 bytes and 12 are 48.
        EXPECT_STREQ(e.what(),
                     "layer 'conv' (Convolution): its 'weights' blob has 20 bytes, its dims "
                     "need 48");
    }
}

// A host that sets a numeric locale of its own (decimal comma) still reads the networks
// written with decimal points.
TEST(Reader, ReadsRealAttributesWhateverTheHostsNumericLocale) {
    tensorun_test::TempDir dir;
    const std::filesystem::path locales = (dir / "x").parent_path();
    // The slash in the output name makes localedef write into the temporary directory instead of
    // the system's locales. The quotes keep a path with spaces in one piece.
    const std::string build =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) {
        GTEST_SKIP() << "no locale sources to build a decimal-comma locale from";
    }
    // glibc looks for locales in LOCPATH, so it must be set before setlocale asks for the new one.
    setenv("LOCPATH", locales.c_str(), 1);
    // setlocale runs before strtod, as && guarantees. With a decimal comma strtod stops at the
    // point of 0.5 and returns 0, which proves the locale is in force.
    const bool comma =
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr && std::strtod("0.5", nullptr) == 0.0;
    NetworkWriter writer("priors", 1);
    writer.addInput("features", {1, 1, 2, 2});
    writer.addInput("image", {1, 3, 20, 20});
    // A parser that follows the locale would stop at the point and take 10.5 as 10.
    writer.addLayer("PriorBox", "priors", {"features", "image"},
                    {{"min_size", "10.5"}, {"offset", "0.25"}, {"variance", "0.1 0.1 0.2 0.2"}});
    std::string text;
    const StatusCode status = readDescription(writer.description(), text);
    // The locale belongs to the whole process, so it is put back before a skip or a failed check
    // can leave the test.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    // A read under the plain locale proves nothing here, so it counts as skipped and not as
    // passed.
    if (!comma) {
        GTEST_SKIP() << "the decimal-comma locale could not be set";
    }
    EXPECT_EQ(status, OK) << text;
}

}  // namespace
