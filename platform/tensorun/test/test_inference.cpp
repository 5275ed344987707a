/*
 * Runs small networks through the runtime's plugins and compares the results with cv::dnn on the
 * same layers, or with values worked out in the test. Inputs come from seeded generators, so a
 * failure repeats. The usual path is to build a network with a writer, read it back, load it on a
 * device, fill the request's input tensor, infer, and read the output tensor by name. Other tests
 * cover batch limits, tensor checks and conversions, inputs that no layer reads, and the inference
 * observer. The observer tests share a mutex-guarded list, because asynchronous runs report from
 * another thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "network_support.hpp"
#include "tensorun/testing.hpp"

using namespace Tensorun;
using tensorun_test::maxDifference;
using tensorun_test::randomValues;
using tensorun_test::SmallCnn;

namespace {

// Gives the same pixels for the same seed, in the range 0 to 1. The new 4-D matrix is continuous,
// so a single copy fills it: batch 2 takes 2 * 3 * 64 * 64 = 24576 floats.
cv::Mat images(size_t batch, unsigned seed) {
    const int shape[] = {static_cast<int>(batch), 3, 64, 64};
    cv::Mat m(4, shape, CV_32F);
    const auto values = randomValues(m.total(), seed, 0.0f, 1.0f);
    std::memcpy(m.data, values.data(), values.size() * sizeof(float));
    return m;
}

// The configuration has to be set before loadNetwork, since the batch mode is settled for the
// network being loaded. The plugin and the executable network are gone when this returns, so
// callers rely on the request alone to keep what it runs on.
InferRequest loadRequest(const char* device, const CNNNetwork& network, bool dynamic = false) {
    InferencePlugin plugin = PluginDispatcher({""}).getPluginByName(device);
    if (dynamic) {
        plugin.setConfig({{kDynBatchEnabled, kYes}});
    }
    return plugin.loadNetwork(network).createInferRequest();
}

// The input may be smaller than the tensor, in which case only the leading batch slots are filled:
// 3 images put 36864 floats into the 98304 of a batch of 8. A failed size check leaves this
// function before the copy but does not stop the calling test.
void fill(InferRequest& request, const cv::Mat& input) {
    Blob::Ptr blob = request.getBlob("data");
    ASSERT_LE(input.total(), blob->size());
    std::memcpy(blob->buffer().get(), input.data, input.total() * sizeof(float));
}

struct DeviceCase {
    const char* device;
    Precision precision;
    size_t batch;
    float tolerance;  // against cv::dnn with full-precision weights
};

// Printed in test output instead of the case's raw bytes.
void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.device << " " << precisionName(c.precision) << " batch " << c.batch;
}

class DeviceTest : public ::testing::TestWithParam<DeviceCase> {};

// The same layers through the runtime and straight through cv::dnn give the same outputs:
// to float rounding in 32 bits, to half-precision rounding for 16-bit weights and for the
// vision processing unit.
TEST_P(DeviceTest, MatchesCvDnn) {
    const DeviceCase& c = GetParam();
    // The case's precision applies to both halves of this network, the one written for the runtime
    // and the one cv::dnn runs directly. That is why it can serve as a second reference below.
    SmallCnn net(c.batch, c.precision);
    SmallCnn reference(c.batch);  // full-precision weights
    InferRequest request = loadRequest(c.device, tensorun_test::readNetwork(net.writer));
    const cv::Mat input = images(c.batch, 7);
    fill(request, input);
    request.infer();
    const Blob::Ptr out = request.getBlob("prob");
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
    ASSERT_EQ(out->getTensorDesc().getDims(), (SizeVector{c.batch, 10}));
    const size_t n = c.batch * 10;
    const cv::Mat expected = tensorun_test::runDirect(reference.direct, input);
    EXPECT_LE(maxDifference(out->cbuffer().as<const float*>(), expected.ptr<float>(), n),
              c.tolerance);
    // This tells the two sources of error apart: the case's tolerance allows for rounded weights,
    // while this bound leaves no room for further loss in the computation.
    if (c.precision == Precision::FP16) {
        // Against cv::dnn given the same half-precision weights: float rounding only.
        const cv::Mat same = tensorun_test::runDirect(net.direct, input);
        EXPECT_LE(maxDifference(out->cbuffer().as<const float*>(), same.ptr<float>(), n), 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceTest,
                         ::testing::Values(DeviceCase{"CPU", Precision::FP32, 2, 1e-6f},
                                           DeviceCase{"GPU", Precision::FP32, 2, 1e-6f},
                                           DeviceCase{"NUBRIS", Precision::FP32, 1, 1e-2f},
                                           DeviceCase{"CPU", Precision::FP16, 2, 1e-2f},
                                           DeviceCase{"GPU", Precision::FP16, 2, 1e-2f},
                                           DeviceCase{"NUBRIS", Precision::FP16, 1, 1e-2f}),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) {
                             // Test names are built from device and precision only and must be
                             // unique in the suite, so a second case that differs just in its
                             // batch would need the batch in its name too.
                             return std::string(info.param.device) + "_" +
                                    precisionName(info.param.precision);
                         });

// The network is loaded for 8 images with 10 outputs each, so a run with batch 3 may write values
// 0 to 29 and must leave 30 to 79 alone.
TEST(DynamicBatch, RunsOnlyTheRequestedSlots) {
    SmallCnn net(8);
    InferRequest request = loadRequest("CPU", tensorun_test::readNetwork(net.writer), true);
    const cv::Mat input = images(3, 11);
    fill(request, input);
    Blob::Ptr out = request.getBlob("prob");
    float* values = out->buffer().as<float*>();
    // The marker has to be in place before the run; a slot that still holds it afterwards was not
    // written.
    std::fill(values, values + out->size(), 42.0f);
    request.setBatch(3);
    request.infer();
    const cv::Mat expected = tensorun_test::runDirect(net.direct, input);
    EXPECT_LE(maxDifference(values, expected.ptr<float>(), 30), 1e-6f);
    for (size_t i = 30; i < out->size(); ++i) {
        ASSERT_EQ(values[i], 42.0f) << "slot " << i / 10 << " was written";
    }
    // Back to the full batch on the same request.
    request.setBatch(8);
    request.infer();
    // Value 79 is the last one of slot 7, so a change there shows that the run reached the end of
    // the full batch. The input slots after the third were not filled here, so only the writing is
    // checked, not the result.
    EXPECT_NE(values[79], 42.0f);
}

// Without the dynamic option only the loaded batch is accepted, and the message names the option
// that is missing. With it, the accepted range for this network is 1 to 8, so 0 and 9 are the
// nearest values outside. Calls through the arrow return a status and fill the response, which
// lets refusals be compared instead of caught.
TEST(DynamicBatch, BatchesOutsideTheLoadedOneAreRefused) {
    SmallCnn net(8);
    const CNNNetwork network = tensorun_test::readNetwork(net.writer);
    InferRequest fixed = loadRequest("CPU", network);
    ResponseDesc response;
    EXPECT_EQ(fixed->setBatch(3, &response), NOT_IMPLEMENTED);
    EXPECT_NE(std::string(response.msg).find(kDynBatchEnabled), std::string::npos);
    EXPECT_EQ(fixed->setBatch(8, &response), OK);
    InferRequest dynamic = loadRequest("CPU", network, true);
    EXPECT_EQ(dynamic->setBatch(0, &response), OUT_OF_BOUNDS);
    EXPECT_EQ(dynamic->setBatch(9, &response), OUT_OF_BOUNDS);
    EXPECT_THROW(loadRequest("NUBRIS", network), NotImplemented);  // batch 1 only
}

TEST(Requests, RunIndependentlyAndCheckTensorsByName) {
    SmallCnn net(1);
    ExecutableNetwork executable = PluginDispatcher({""})
                                       .getPluginByDevice(TargetDevice::CPU)
                                       .loadNetwork(tensorun_test::readNetwork(net.writer));
    InferRequest a = executable.createInferRequest();
    InferRequest b = executable.createInferRequest();
    const cv::Mat first = images(1, 1);
    const cv::Mat second = images(1, 2);
    // Both requests are filled before either runs. If they shared an input tensor, the first would
    // compute on the second's image and fail its comparison.
    fill(a, first);
    fill(b, second);
    a.infer();
    b.infer();
    EXPECT_LE(maxDifference(a.getBlob("prob")->cbuffer().as<const float*>(),
                            tensorun_test::runDirect(net.direct, first).ptr<float>(), 10),
              1e-6f);
    EXPECT_LE(maxDifference(b.getBlob("prob")->cbuffer().as<const float*>(),
                            tensorun_test::runDirect(net.direct, second).ptr<float>(), 10),
              1e-6f);

    ResponseDesc response;
    // One column short of the model's input: the rank, precision and layout fit, and only the size
    // is wrong.
    auto small = make_shared_blob<float>(TensorDesc(Precision::FP32, {1, 3, 64, 63}, Layout::NCHW));
    small->allocate();
    EXPECT_EQ(a->setBlob("data", small, &response), PARAMETER_MISMATCH);
    EXPECT_NE(std::string(response.msg).find("'data'"), std::string::npos) << response.msg;
    // This tensor has the wrong shape as well, yet the status is about the name, so an unknown
    // name takes precedence over a mismatch.
    EXPECT_EQ(a->setBlob("nothing", small, &response), NOT_FOUND);
    Blob::Ptr none;
    EXPECT_EQ(a->getBlob("nothing", none, &response), NOT_FOUND);

    // A caller's 16-bit input is converted, not refused.
    auto half =
        make_shared_blob<uint16_t>(TensorDesc(Precision::FP16, {1, 3, 64, 64}, Layout::NCHW));
    half->allocate();
    // A header over the tensor's own memory, with no copy. The conversion below writes through it
    // because size and type already match; with any other shape or type, convertTo would allocate
    // new memory and the tensor would stay unfilled.
    cv::Mat view(1, static_cast<int>(half->size()), CV_16F, half->buffer().get());
    first.reshape(1, 1).convertTo(view, CV_16F);
    a.setBlob("data", half);
    a.infer();
    EXPECT_LE(maxDifference(a.getBlob("prob")->cbuffer().as<const float*>(),
                            tensorun_test::runDirect(net.direct, first).ptr<float>(), 10),
              1e-2f);
}

// A trained network may keep an input that its graph no longer reads: it runs, its tensor is
// checked like any other's and not used, and the engine has nothing to say about it.
TEST(Inputs, OneThatNoLayerReadsRunsAndIsCheckedButNotUsed) {
    NetworkWriter writer("unread", 2);
    writer.addInput("aux", {2, 4});  // first, so that the engine's inputs are not the model's
    writer.addInput("data", {2, 3, 2, 2});
    writer.scaleShift("scaled", "data", {1, 2, 3}, {0, 0, 0});
    writer.addOutput("scaled");
    tensorun_test::TempDir dir;
    writer.save(dir / "unread.xml", dir / "unread.bin");

    ::testing::internal::CaptureStderr();
    // Capturing starts before the network is read, so anything printed while reading, loading or
    // running counts against the empty output expected at the end.
    CNNNetReader reader;
    reader.readNetwork(dir / "unread.xml");
    reader.readWeights(dir / "unread.bin");
    InferRequest request = loadRequest("CPU", reader.getNetwork(), true);
    const std::vector<float> data = tensorun_test::randomValues(24, 3);
    std::memcpy(request.getBlob("data")->buffer().get(), data.data(), sizeof(float) * 24);
    // The smaller batch runs second on the same request. The second image's results, compared
    // below, therefore date from the first run and must survive the later one.
    for (const int batch : {2, 1}) {
        request.setBatch(batch);
        request.infer();
    }
    const auto* scaled = request.getBlob("scaled")->cbuffer().as<const float*>();
    for (size_t i = 0; i < 24; ++i) {
        // An image has 12 values, 4 per channel, and the channels are scaled by 1, 2 and 3. For i
        // = 17, 17 % 12 = 5 and 5 / 4 = 1, so the factor is 2.
        EXPECT_EQ(scaled[i], data[i] * static_cast<float>(i % 12 / 4 + 1)) << i;
    }

    // Checked by name and size at every run, as the other input is.
    ResponseDesc response;
    auto short_aux = make_shared_blob<float>(TensorDesc(Precision::FP32, {2, 3}, Layout::NC));
    short_aux->allocate();
    EXPECT_EQ(request->setBlob("aux", short_aux, &response), PARAMETER_MISMATCH);
    EXPECT_NE(std::string(response.msg).find("'aux'"), std::string::npos) << response.msg;
    // Inference on the plugin itself takes its tensors with the call, so here an input can be left
    // out altogether. The missing one is reported even though no layer would read it.
    InferencePlugin plugin = PluginDispatcher({""}).getPluginByName("CPU");
    ASSERT_EQ(plugin->loadNetwork(reader.getNetwork(), &response), OK) << response.msg;
    BlobMap outputs{{"scaled", request.getBlob("scaled")}};
    EXPECT_EQ(plugin->infer({{"data", request.getBlob("data")}}, outputs, &response), NOT_FOUND);
    EXPECT_EQ(std::string(response.msg), "no tensor given for the input 'aux'");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The inference observer sees every inference call enter and leave on the thread that runs
// it, failed calls too, and nothing else: tests rely on it to tell a module's own work from
// the runtime's.
struct Bracket {
    std::thread::id thread;
    bool entering;
};
// Guards the list below, which a worker thread appends to during asynchronous runs.
std::mutex bracket_mutex;
std::vector<Bracket> brackets;

void observeInference(bool entering) {
    const std::lock_guard<std::mutex> lock(bracket_mutex);
    brackets.push_back({std::this_thread::get_id(), entering});
}

// Returns what the observer recorded during the call. The lock is released before the call,
// because the observer takes the same mutex, and a synchronous inference on this thread would
// deadlock on it. The call must wait for any asynchronous work it starts, or that work's last
// entry could come after the observer is removed. The result is copied while the lock is held.
std::vector<Bracket> bracketsOf(const std::function<void()>& call) {
    {
        const std::lock_guard<std::mutex> lock(bracket_mutex);
        brackets.clear();
    }
    Testing::setInferenceObserver(observeInference);
    call();
    Testing::setInferenceObserver(nullptr);
    const std::lock_guard<std::mutex> lock(bracket_mutex);
    return brackets;
}

TEST(InferenceObserver, BracketsEveryInferenceCallOnTheThreadThatRunsIt) {
    SmallCnn net(1);
    InferencePlugin plugin = PluginDispatcher({""}).getPluginByName("CPU");
    InferRequest request =
        plugin.loadNetwork(tensorun_test::readNetwork(net.writer)).createInferRequest();
    ResponseDesc response;
    // The request above has its own executable network. Inference on the plugin needs a network
    // loaded into the plugin itself, hence the second load.
    ASSERT_EQ(plugin->loadNetwork(tensorun_test::readNetwork(net.writer), &response), OK)
        << response.msg;
    const BlobMap inputs{{"data", request.getBlob("data")}};
    BlobMap outputs{{"prob", request.getBlob("prob")}};
    // Expects one entering and one leaving record, in that order and on one thread; on_caller says
    // whether that thread is the test's own. The size check returns early, so the indexing below
    // it stays in range.
    const auto once = [](const std::vector<Bracket>& seen, bool on_caller, const char* what) {
        ASSERT_EQ(seen.size(), 2u) << what;
        EXPECT_TRUE(seen[0].entering) << what;
        EXPECT_FALSE(seen[1].entering) << what;
        EXPECT_EQ(seen[0].thread, seen[1].thread) << what;
        EXPECT_EQ(seen[0].thread == std::this_thread::get_id(), on_caller) << what;
    };
    once(bracketsOf([&] { request.infer(); }), true, "synchronous");
    once(bracketsOf([&] {
             request.startAsync();
             EXPECT_EQ(request.wait(-1), OK);
         }),
         false, "asynchronous");
    once(bracketsOf([&] { plugin.infer(inputs, outputs); }), true, "plugin");
    // An injected fault hits the next matching call only, so it is set right before the run that
    // is meant to fail.
    Testing::injectFault("infer", GENERAL_ERROR, "broken");
    once(bracketsOf([&] { EXPECT_EQ(request->infer(&response), GENERAL_ERROR); }), true, "failed");
    EXPECT_TRUE(bracketsOf([&] {
                    request.setBatch(1);
                    request.getBlob("prob");
                }).empty());
}

}  // namespace

namespace {

// Every core layer type in one network, against the values worked out by hand, with
// 16-bit weights and a 16-bit output.
TEST(CoreLayers, EveryTypeComputesWhatItSays) {
    NetworkWriter w("mix", 2, Precision::FP16);
    w.addInput("a", {2, 4, 2, 2});
    w.addInput("b", {2, 4, 2, 2});
    w.eltwise("sum", {"a", "b"}, "max");
    w.concat("cat", {"sum", "a"}, 1);
    std::vector<float> scale(8), shift(8);
    for (int c = 0; c < 8; ++c) {
        // The scales 0.5 to 4.0 and shifts 0 to 1.75 are exact in half precision, so 16-bit
        // weights add no error and the tight tolerance below can hold.
        scale[c] = 0.5f * static_cast<float>(c + 1);
        shift[c] = 0.25f * static_cast<float>(c);
    }
    w.scaleShift("ss", "cat", scale, shift);
    // Moves the channels last, giving 2 x 2 x 2 x 8. The reshape then names only the sizes after
    // the batch: 2 * 2 * 8 = 32 values per image.
    w.permute("perm", "ss", {0, 2, 3, 1});
    w.reshape("resh", "perm", {32});
    w.flatten("flat", "resh");
    w.tanh("t", "flat");
    w.sigmoid("s", "t");
    w.constant("c", {1, 2}, {1, 2});
    w.addOutput("s");
    w.addOutput("c", Precision::FP16);
    InferRequest request = PluginDispatcher({""})
                               .getPluginByName("CPU")
                               .loadNetwork(tensorun_test::readNetwork(w))
                               .createInferRequest();
    const auto a = randomValues(32, 21);
    const auto b = randomValues(32, 22);
    std::copy(a.begin(), a.end(), request.getBlob("a")->buffer().as<float*>());
    std::copy(b.begin(), b.end(), request.getBlob("b")->buffer().as<float*>());
    request.infer();
    const float* s = request.getBlob("s")->cbuffer().as<const float*>();
    for (int n = 0; n < 2; ++n) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                for (int c = 0; c < 8; ++c) {
                    // Index into the inputs, which keep channels before rows; c % 4 maps the 8
                    // joined channels back to the 4 of an input. For n = 1, c = 5, y = 0, x = 1 it
                    // is ((4 + 1) * 2 + 0) * 2 + 1 = 21, and channel 5 comes from the second half
                    // of the concatenation, so it is a[21] alone. The matching output, with
                    // channels last, is 32 + 1 * 8 + 5 = 45.
                    const int at = ((n * 4 + c % 4) * 2 + y) * 2 + x;
                    const float joined = c < 4 ? std::max(a[at], b[at]) : a[at];
                    const float expected =
                        1.0f / (1.0f + std::exp(-std::tanh(joined * scale[c] + shift[c])));
                    ASSERT_NEAR(s[n * 32 + (y * 2 + x) * 8 + c], expected, 1e-5f)
                        << n << " " << y << " " << x << " " << c;
                }
            }
        }
    }
    // The request's own tensors are 32-bit float, whatever the network declares.
    const Blob::Ptr c = request.getBlob("c");
    EXPECT_EQ(c->precision(), Precision::FP32);
    EXPECT_EQ(c->cbuffer().as<const float*>()[1], 2.0f);
    // A caller's 16-bit output tensor gets the values converted.
    auto half = make_shared_blob<uint16_t>(TensorDesc(Precision::FP16, {1, 2}, Layout::NC));
    half->allocate();
    request.setBlob("c", half);
    request.infer();
    cv::Mat values;
    // Wraps the 16-bit values in place and widens them to float. The constant 2 is exact in half
    // precision, so equality can be demanded.
    cv::Mat(1, 2, CV_16F, half->buffer().get()).convertTo(values, CV_32F);
    EXPECT_EQ(values.at<float>(1), 2.0f);
}

}  // namespace
