/*
 * Drives addCpuExtension on a CPU plugin with faults injected into the runtime, to pin the status
 * it returns and the text it leaves in the response.
 */
#include <gtest/gtest.h>

#include <string>

#include "sorva/ac/detector/network.hpp"
#include "tensorun/testing.hpp"

namespace {

using sorva::ac::detector::addCpuExtension;

class Extension : public ::testing::Test {
  protected:
    // Faults are not tied to the plugin object, so they are cleared on both sides of a test.
    Extension() { Tensorun::Testing::clearFaults(); }
    ~Extension() override { Tensorun::Testing::clearFaults(); }

    Tensorun::InferencePlugin plugin = Tensorun::PluginDispatcher({""}).getPluginByName("CPU");
};

TEST_F(Extension, IsAddedToThePlugin) {
    Tensorun::ResponseDesc response;
    EXPECT_EQ(addCpuExtension(plugin, &response), Tensorun::OK);
    EXPECT_STREQ(response.msg, "");
}

TEST_F(Extension, AFailureBecomesAGeneralErrorWithItsCauseCutTo255Characters) {
    // The prefix is 27 characters long, so the third message keeps 228 of its cause's 300
    // characters.
    const struct {
        const char* operation;
        std::string cause;
        std::string message;
    } cases[] = {
        {"loadExtension", "cannot load layerpack.dll: no such file",
         "Couldn't create extension: cannot load layerpack.dll: no such file"},
        {"addExtension", "refused", "Couldn't create extension: refused"},
        {"loadExtension", std::string(300, 'c'),
         "Couldn't create extension: " + std::string(255 - 27, 'c')},
    };
    for (const auto& c : cases) {
        // The second case reaches addExtension only because the first case's loadExtension fault
        // is spent by one call.
        Tensorun::Testing::injectFault(c.operation, Tensorun::NOT_FOUND, c.cause);
        Tensorun::ResponseDesc response;
        EXPECT_EQ(addCpuExtension(plugin, &response), Tensorun::GENERAL_ERROR) << c.operation;
        EXPECT_EQ(std::string(response.msg), c.message);
    }
    // Without a response, the status alone.
    Tensorun::Testing::injectFault("loadExtension", Tensorun::GENERAL_ERROR, "gone");
    EXPECT_EQ(addCpuExtension(plugin, nullptr), Tensorun::GENERAL_ERROR);
}

}  // namespace
