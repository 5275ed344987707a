#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "network_support.hpp"
#include "tensorun/testing.hpp"

using namespace Tensorun;

namespace {

// Polls until done() holds, for as long as that takes.
template <typename Done>
void waitUntil(Done done) {
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Testing::clearJournal();
        Testing::clearFaults();
    }
    void TearDown() override {
        Testing::releaseAllAsync();
        Testing::clearFaults();
    }

    static bool journalHas(const std::string& event, const std::string& detail) {
        const auto entries = Testing::journal();
        return std::any_of(entries.begin(), entries.end(), [&](const Testing::JournalEntry& e) {
            return e.event == event && e.detail == detail;
        });
    }

    // A network whose output is twice its input: 1 x 4.
    static CNNNetwork doubling() {
        NetworkWriter writer("double", 1);
        writer.addInput("data", {1, 4});
        writer.scaleShift("out", "data", std::vector<float>(4, 2.0f), std::vector<float>(4, 0.0f));
        return tensorun_test::readNetwork(writer);
    }
};

TEST_F(PluginTest, DispatcherFindsTheBuiltInPlugins) {
    PluginDispatcher dispatcher({""});
    EXPECT_STREQ(dispatcher.getSuitablePlugin(2)->name(), "CPU");
    EXPECT_STREQ(dispatcher.getSuitablePlugin(3)->name(), "GPU");
    EXPECT_EQ(dispatcher.getSuitablePlugin(5)->device(), TargetDevice::NUBRIS);
    EXPECT_STREQ(dispatcher.getPluginByName("NUBRIS")->name(), "NUBRIS");
    EXPECT_THROW(dispatcher.getSuitablePlugin(4), TensorunException);
    EXPECT_THROW(dispatcher.getPluginByName("TPU"), TensorunException);
    EXPECT_THROW(PluginDispatcher({"/opt/plugins"}).getSuitablePlugin(2), TensorunException);
    EXPECT_TRUE(journalHas("plugin", "CPU"));
}

TEST_F(PluginTest, ConfigurationAppliesKnownKeysAndNamesTheOthers) {
    PluginDispatcher dispatcher({""});
    InferencePlugin cpu = dispatcher.getPluginByName("CPU");
    ResponseDesc response;
    EXPECT_EQ(cpu->setConfig({{kCpuBindThread, kNo}, {kDynBatchEnabled, kYes}}, &response), OK);
    EXPECT_TRUE(journalHas("config", "CPU CPU_BIND_THREAD=NO"));
    EXPECT_EQ(cpu->setConfig({{kConfigFile, ""}}, &response), NOT_FOUND);
    EXPECT_NE(std::string(response.msg).find("CONFIG_FILE"), std::string::npos);
    EXPECT_EQ(cpu->setConfig({{kDynBatchEnabled, "maybe"}}, &response), PARAMETER_MISMATCH);

    InferencePlugin gpu = dispatcher.getPluginByName("GPU");
    // The known key is applied even though the other is reported.
    EXPECT_EQ(gpu->setConfig({{kCpuBindThread, kNo}, {kConfigFile, ""}}, &response), NOT_FOUND);
    EXPECT_TRUE(journalHas("config", "GPU CONFIG_FILE="));
    EXPECT_EQ(gpu->setConfig({{kConfigFile, "/nonexistent/gpu.cfg"}}, &response), NOT_FOUND);
    tensorun_test::TempDir dir;
    std::ofstream(dir / "gpu.cfg") << "x";
    EXPECT_EQ(gpu->setConfig({{kConfigFile, (dir / "gpu.cfg").string()}}, &response), OK);

    InferencePlugin nubris = dispatcher.getPluginByName("NUBRIS");
    EXPECT_EQ(nubris->setConfig({{kDynBatchEnabled, kYes}}, &response), NOT_FOUND);
    EXPECT_EQ(nubris->setConfig({}, &response), OK);
}

TEST_F(PluginTest, PluginLevelInferenceWritesTheCallersTensors) {
    InferencePlugin plugin = PluginDispatcher({""}).getPluginByName("CPU");
    ResponseDesc response;
    BlobMap inputs;
    BlobMap outputs;
    EXPECT_EQ(plugin->infer(inputs, outputs, &response), NETWORK_NOT_LOADED);
    ASSERT_EQ(plugin->loadNetwork(doubling(), &response), OK) << response.msg;
    auto in = make_shared_blob<float>(TensorDesc(Precision::FP32, {1, 4}, Layout::NC));
    auto out = make_shared_blob<float>(TensorDesc(Precision::FP32, {1, 4}, Layout::NC));
    in->allocate();
    out->allocate();
    for (int i = 0; i < 4; ++i) {
        in->data()[i] = static_cast<float>(i + 1);
    }
    inputs["data"] = in;
    EXPECT_EQ(plugin->infer(inputs, outputs, &response), NOT_FOUND);
    EXPECT_NE(std::string(response.msg).find("'out'"), std::string::npos) << response.msg;
    outputs["out"] = out;
    ASSERT_EQ(plugin->infer(inputs, outputs, &response), OK) << response.msg;
    EXPECT_EQ(out->data()[3], 8.0f);
    EXPECT_TRUE(journalHas("infer", "CPU plugin batch=1"));
}

TEST_F(PluginTest, AsynchronousRequestsCompleteInAnyOrder) {
    ExecutableNetwork executable =
        PluginDispatcher({""}).getPluginByName("CPU").loadNetwork(doubling());
    std::vector<InferRequest> requests;
    for (int i = 0; i < 3; ++i) {
        requests.push_back(executable.createInferRequest());
        requests.back().getBlob("data")->buffer().as<float*>()[0] = static_cast<float>(i);
    }
    EXPECT_EQ(requests[0].wait(0), INFER_NOT_STARTED);
    Testing::holdAsyncCompletions();
    for (InferRequest& r : requests) {
        r.startAsync();
    }
    ASSERT_EQ(Testing::asyncTicketCount(), 3u);
    ResponseDesc response;
    EXPECT_EQ(requests[1]->setBatch(1, &response), REQUEST_BUSY);
    for (InferRequest& r : requests) {
        EXPECT_EQ(r.wait(0), RESULT_NOT_READY);
    }
    // Complete the last first: the others stay not ready.
    Testing::releaseAsync(2);
    EXPECT_EQ(requests[2].wait(-1), OK);
    EXPECT_EQ(requests[0].wait(5), RESULT_NOT_READY);
    Testing::releaseAsync(0);
    EXPECT_EQ(requests[0].wait(-1), OK);
    EXPECT_EQ(requests[1].wait(0), RESULT_NOT_READY);
    Testing::releaseAllAsync();
    EXPECT_EQ(requests[1].wait(-1), OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].getBlob("out")->buffer().as<float*>()[0], 2.0f * i);
    }

    // A failed inference is what its wait reports.
    Testing::injectFault("infer", UNEXPECTED, "device lost");
    requests[0].startAsync();
    EXPECT_EQ(requests[0].wait(-1, &response), UNEXPECTED);
    EXPECT_STREQ(response.msg, "device lost");
    // A request dropped while held completes all the same, and lets go of itself then.
    Testing::holdAsyncCompletions();
    std::weak_ptr<IInferRequest> dropped;
    {
        InferRequest request = executable.createInferRequest();
        request.startAsync();
        dropped = request.get();
    }
    Testing::releaseAllAsync();
    // Its worker lets go of it a moment after the release, later on a loaded machine; a
    // request that is never let go of keeps the test from ending within the suite's time
    // limit.
    waitUntil([&] { return dropped.expired(); });
}

// A start that the worker threads never receive has nothing to complete it: the request
// must stay as it was, so that waits, later starts and destruction do not hang on it.
TEST_F(PluginTest, AStartWhoseHandOverFailsLeavesTheRequestAsItWas) {
    ExecutableNetwork executable =
        PluginDispatcher({""}).getPluginByName("CPU").loadNetwork(doubling());
    InferRequest request = executable.createInferRequest();
    float* in = request.getBlob("data")->buffer().as<float*>();
    const float* out = request.getBlob("out")->buffer().as<float*>();
    const std::string unavailable = "Resource temporarily unavailable";
    ResponseDesc response;

    Testing::injectFault("handOver", GENERAL_ERROR, unavailable);
    EXPECT_EQ(request->startAsync(&response), GENERAL_ERROR);
    EXPECT_EQ(response.msg, unavailable);
    EXPECT_EQ(request->wait(0, &response), INFER_NOT_STARTED);
    EXPECT_EQ(request->setBatch(1, &response), OK) << response.msg;
    in[0] = 1.0f;
    request.infer();
    EXPECT_EQ(out[0], 2.0f);

    // Once it has completed a run, a failed start keeps that run's result and takes no
    // ticket of the gate.
    Testing::holdAsyncCompletions();
    in[0] = 3.0f;
    request.startAsync();
    Testing::releaseAsync(0);
    ASSERT_EQ(request.wait(-1), OK);
    Testing::injectFault("handOver", GENERAL_ERROR, unavailable);
    try {
        request.startAsync();
        ADD_FAILURE() << "no exception";
    } catch (const TensorunException& e) {
        EXPECT_EQ(e.what(), unavailable);
    }
    EXPECT_EQ(Testing::asyncTicketCount(), 1u);
    EXPECT_EQ(request.wait(0), OK);
    in[0] = 4.0f;
    request.startAsync();
    EXPECT_EQ(request.wait(10), RESULT_NOT_READY);
    Testing::releaseAsync(1);
    EXPECT_EQ(request.wait(-1), OK);
    EXPECT_EQ(out[0], 8.0f);
}

size_t threadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// The number of threads once those that have ended are gone: a joined thread leaves the
// list a moment after its join returns, how long after depends on the machine's load. A
// thread that never ends is left to the caller's alarm.
size_t settledThreadCount(size_t expected) {
    waitUntil([&] { return threadCount() <= expected; });
    return threadCount();
}

// The workers are built at a process's first asynchronous start, so a fresh process shows
// it: thread k failing to start fails the start and leaves no thread of that attempt
// running, for each k in turn, until a build that starts every thread lets it succeed.
TEST_F(PluginTest, TheWorkersStartAllTheirThreadsOrNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A thread of a failed attempt left running keeps the count from settling, and
            // freeing a pool that threads still wait on may also hang in its condition
            // variable's destruction: the alarm makes either a failure.
            alarm(60);
            ExecutableNetwork executable =
                PluginDispatcher({""}).getPluginByName("CPU").loadNetwork(doubling());
            InferRequest request = executable.createInferRequest();
            ResponseDesc response;
            const size_t before = threadCount();
            size_t k = 0;
            for (;; ++k) {
                Testing::injectFault("startThread", GENERAL_ERROR, "no thread", k);
                const StatusCode status = request->startAsync(&response);
                Testing::clearFaults();
                if (status == OK) {
                    break;
                }
                const size_t after = settledThreadCount(before);
                if (after != before || request->wait(0, &response) != INFER_NOT_STARTED) {
                    std::fprintf(stderr, "thread %zu failed: %zu threads left running\n", k,
                                 after - before);
                    std::exit(1);
                }
            }
            // The pool has at least two threads.
            std::exit(k >= 2 && request.wait(-1) == OK ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// A host that exits while an inference still runs must not have that inference use the
// runtime's statics as they are destroyed (the sanitizer build reports it if it does).
TEST_F(PluginTest, ExitWaitsForRunningInferences) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ExecutableNetwork executable =
                PluginDispatcher({""}).getPluginByName("CPU").loadNetwork(doubling());
            std::vector<InferRequest> requests;
            for (int i = 0; i < 8; ++i) {
                requests.push_back(executable.createInferRequest());
                requests.back().startAsync();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PluginTest, CpuRunsExtensionTypesOnlyWithTheExtension) {
    NetworkWriter writer("ctc", 1);
    writer.addInput("scores", {4, 1, 3});
    writer.addInput("seq_ind", {4, 1});
    writer.addLayer("CTCGreedyDecoder", "decode", {"scores", "seq_ind"});
    const CNNNetwork network = tensorun_test::readNetwork(writer);

    InferencePlugin cpu = PluginDispatcher({""}).getPluginByName("CPU");
    ResponseDesc response;
    IExecutableNetwork::Ptr executable;
    EXPECT_EQ(cpu->loadNetwork(executable, network, {}, &response), NOT_IMPLEMENTED);
    EXPECT_NE(std::string(response.msg).find("CTCGreedyDecoder"), std::string::npos);

    IExtensionPtr extension = loadExtension("layerpack.dll");
    EXPECT_STREQ(extension->name(), "layerpack");
    EXPECT_TRUE(journalHas("library", extensionLibraryPath("layerpack.dll")));
    cpu.addExtension(extension);
    extension.reset();  // the plugin keeps it, and with it the library
    EXPECT_EQ(cpu->loadNetwork(executable, network, {}, &response), OK) << response.msg;
    cpu = InferencePlugin();  // the executable network keeps what it runs
    InferRequest request = ExecutableNetwork(executable).createInferRequest();
    request.infer();

    // The GPU and NUBRIS plugins have the type built in.
    EXPECT_NO_THROW(PluginDispatcher({""}).getPluginByName("GPU").loadNetwork(network));
    EXPECT_NO_THROW(PluginDispatcher({""}).getPluginByName("NUBRIS").loadNetwork(network));
    EXPECT_THROW(loadExtension("missing.dll"), TensorunException);
    EXPECT_THROW(loadExtension("layerpack.dll", "NoSuchSymbol"), TensorunException);
}

TEST_F(PluginTest, InjectedFaultsReachTheirCallers) {
    Testing::injectFault("getPlugin", GENERAL_ERROR, "no device");
    try {
        PluginDispatcher({""}).getPluginByName("GPU");
        FAIL();
    } catch (const TensorunException& e) {
        EXPECT_STREQ(e.what(), "no device");
    }
    InferencePlugin plugin = PluginDispatcher({""}).getPluginByName("CPU");
    Testing::injectFault("loadNetwork", NOT_IMPLEMENTED, "refused");
    ResponseDesc response;
    EXPECT_EQ(plugin->loadNetwork(doubling(), &response), NOT_IMPLEMENTED);
    EXPECT_STREQ(response.msg, "refused");
    EXPECT_EQ(plugin->loadNetwork(doubling(), &response), OK);  // one call only
    NetworkWriter writer("plain", 1);
    writer.addInput("data", {1, 4});
    writer.relu("out", "data");
    const std::string xml = writer.description();
    CNNNetReader reader;
    reader.readNetwork(xml.data(), xml.size());
    EXPECT_TRUE(reader.isParseSuccess());
    Testing::injectFault("isParseSuccess", GENERAL_ERROR, "");
    EXPECT_FALSE(reader.isParseSuccess());
    Testing::injectFault("loadExtension", GENERAL_ERROR, "gone");
    EXPECT_THROW(loadExtension("layerpack.dll"), TensorunException);
    EXPECT_TRUE(journalHas("load", "CPU batch=1 precision=FP32 dynamic_batch=NO"));
}

// A caller that waits "as long as it takes" with the largest time limit gets the result,
// not an early "not ready" from an overflowing deadline.
TEST_F(PluginTest, LongTimeLimitsWaitForTheResult) {
    ExecutableNetwork executable =
        PluginDispatcher({""}).getPluginByName("CPU").loadNetwork(doubling());
    InferRequest request = executable.createInferRequest();
    request.getBlob("data")->buffer().as<float*>()[0] = 3.0f;
    for (const int64_t limit : {std::numeric_limits<int64_t>::max(),
                                std::numeric_limits<int64_t>::max() / 1000, int64_t{1} << 40}) {
        Testing::holdAsyncCompletions();
        request.startAsync();
        // Completes while the caller waits.
        std::thread releaser([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Testing::releaseAllAsync();
        });
        EXPECT_EQ(request.wait(limit), OK) << limit;
        releaser.join();
        EXPECT_EQ(request.getBlob("out")->buffer().as<float*>()[0], 6.0f);
    }
}

// The caller's tensors serve one run: a host that builds them for every frame gets their
// memory back when it drops them, also after a failed run.
TEST_F(PluginTest, PluginLevelInferenceKeepsNoneOfTheCallersTensors) {
    InferencePlugin plugin = PluginDispatcher({""}).getPluginByName("CPU");
    plugin->loadNetwork(doubling(), nullptr);
    for (const bool fails : {false, true}) {
        auto in = make_shared_blob<float>(TensorDesc(Precision::FP32, {1, 4}, Layout::NC));
        auto out =
            make_shared_blob<float>(TensorDesc(Precision::FP32, {1, fails ? 3u : 4u}, Layout::NC));
        in->allocate();
        out->allocate();
        BlobMap inputs{{"data", in}};
        BlobMap outputs{{"out", out}};
        ResponseDesc response;
        EXPECT_EQ(plugin->infer(inputs, outputs, &response), fails ? PARAMETER_MISMATCH : OK)
            << response.msg;
        const std::weak_ptr<Blob> input = in;
        const std::weak_ptr<Blob> output = out;
        inputs.clear();
        outputs.clear();
        in.reset();
        out.reset();
        EXPECT_TRUE(input.expired()) << fails;
        EXPECT_TRUE(output.expired()) << fails;
    }
}

// Holding again starts the tickets afresh; what the earlier hold still held completes
// then, instead of being lost under a ticket number that is handed out again.
TEST_F(PluginTest, HoldingAgainReleasesWhatTheEarlierHoldHeld) {
    ExecutableNetwork executable =
        PluginDispatcher({""}).getPluginByName("CPU").loadNetwork(doubling());
    InferRequest first = executable.createInferRequest();
    InferRequest second = executable.createInferRequest();
    Testing::holdAsyncCompletions();
    first.startAsync();
    EXPECT_EQ(first.wait(10), RESULT_NOT_READY);
    Testing::holdAsyncCompletions();
    second.startAsync();
    EXPECT_EQ(Testing::asyncTicketCount(), 1u);
    // A released request completes once computed, which no time limit can foresee on a
    // loaded machine; a lost one keeps the test from ending within the suite's time limit.
    EXPECT_EQ(first.wait(-1), OK);
    EXPECT_EQ(second.wait(10), RESULT_NOT_READY);
    Testing::releaseAsync(0);
    EXPECT_EQ(second.wait(-1), OK);
}

}  // namespace
