#include <gtest/gtest.h>

#include "network_support.hpp"

using namespace Tensorun;

namespace {

// The CPU plugin with layerpack, and the GPU plugin that has the types built in.
std::vector<InferRequest> requestsOn(const CNNNetwork& network) {
    PluginDispatcher dispatcher({""});
    InferencePlugin cpu = dispatcher.getPluginByName("CPU");
    cpu.addExtension(loadExtension("layerpack.dll"));
    return {cpu.loadNetwork(network).createInferRequest(),
            dispatcher.getPluginByName("GPU").loadNetwork(network).createInferRequest()};
}

void set(InferRequest& request, const std::string& name, const std::vector<float>& values) {
    Blob::Ptr blob = request.getBlob(name);
    ASSERT_EQ(blob->size(), values.size()) << name;
    std::copy(values.begin(), values.end(), blob->buffer().as<float*>());
}

std::vector<float> get(InferRequest& request, const std::string& name) {
    Blob::Ptr blob = request.getBlob(name);
    const float* values = blob->cbuffer().as<const float*>();
    return std::vector<float>(values, values + blob->size());
}

TEST(ExtensionLayers, DetectionOutputWritesRecordsEndedByMinusOne) {
    NetworkWriter writer("ssd", 1);
    writer.addInput("loc", {1, 8});
    writer.addInput("conf", {1, 4});
    // Two prior boxes and their variances.
    writer.constant("priors", {1, 2, 8},
                    {0.1f, 0.1f, 0.4f, 0.4f, 0.5f, 0.5f, 0.9f, 0.9f,  //
                     0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f});
    writer.addLayer("DetectionOutput", "detection_out", {"loc", "conf", "priors"},
                    {{"num_classes", "2"},
                     {"keep_top_k", "4"},
                     {"confidence_threshold", "0.5"},
                     {"code_type", "CENTER_SIZE"}});
    const CNNNetwork network = tensorun_test::readNetwork(writer);
    EXPECT_EQ(network.getOutputsInfo().at("detection_out")->dims(), (SizeVector{7, 4, 1, 1}));
    for (InferRequest& request : requestsOn(network)) {
        set(request, "loc", std::vector<float>(8, 0.0f));  // boxes are the priors
        set(request, "conf", {0.1f, 0.9f, 0.8f, 0.2f});
        request.infer();
        const std::vector<float> out = get(request, "detection_out");
        const std::vector<float> first(out.begin(), out.begin() + 7);
        const std::vector<float> expected{0, 1, 0.9f, 0.1f, 0.1f, 0.4f, 0.4f};
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_NEAR(first[i], expected[i], 1e-6f) << i;
        }
        EXPECT_EQ(out[7], -1.0f);

        set(request, "conf", {0.9f, 0.1f, 0.8f, 0.2f});  // nothing above the threshold
        request.infer();
        EXPECT_EQ(get(request, "detection_out")[0], -1.0f);
    }
}

TEST(ExtensionLayers, PriorBoxCoversEveryCell) {
    NetworkWriter writer("priors", 1);
    writer.addInput("features", {1, 1, 2, 2});
    writer.addInput("image", {1, 3, 20, 20});
    writer.addLayer("PriorBox", "priors", {"features", "image"},
                    {{"min_size", "10"}, {"flip", "false"}, {"variance", "0.1 0.1 0.2 0.2"}});
    const CNNNetwork network = tensorun_test::readNetwork(writer);
    EXPECT_EQ(network.getOutputsInfo().at("priors")->getDims(), (SizeVector{1, 2, 16}));
    for (InferRequest& request : requestsOn(network)) {
        request.infer();
        const std::vector<float> out = get(request, "priors");
        EXPECT_NEAR(out[0], 0.0f, 1e-6f);
        EXPECT_NEAR(out[3], 0.5f, 1e-6f);
        EXPECT_NEAR(out[12], 0.5f, 1e-6f);  // the last cell
        EXPECT_NEAR(out[15], 1.0f, 1e-6f);
        EXPECT_NEAR(out[16 + 3], 0.2f, 1e-6f);  // variances
    }
}

TEST(ExtensionLayers, CtcGreedyDecoderMergesRepeatsAndDropsBlanks) {
    NetworkWriter writer("ctc", 1);
    writer.addInput("scores", {4, 1, 3});
    writer.addInput("seq_ind", {4, 1});
    writer.addLayer("CTCGreedyDecoder", "decode", {"scores", "seq_ind"});
    const CNNNetwork network = tensorun_test::readNetwork(writer);
    // The consumers of the indicator give the class count, as a decoder's user reads it.
    const auto& consumers = network.getInputsInfo().at("seq_ind")->getInputData()->getInputTo();
    EXPECT_EQ(consumers.begin()->second->input(0)->dims()[0], 3u);
    const std::vector<float> scores{0.9f, 0.0f, 0.1f,   // 0
                                    0.8f, 0.1f, 0.1f,   // 0 again: merged
                                    0.1f, 0.1f, 0.8f,   // blank
                                    0.1f, 0.7f, 0.2f};  // 1
    for (InferRequest& request : requestsOn(network)) {
        set(request, "scores", scores);
        set(request, "seq_ind", {0, 1, 1, 1});
        request.infer();
        EXPECT_EQ(get(request, "decode"), (std::vector<float>{0, 1, -1, -1}));
        set(request, "seq_ind", {0, 1, 1, 0});  // the sequence ends before the last step
        request.infer();
        EXPECT_EQ(get(request, "decode"), (std::vector<float>{0, -1, -1, -1}));
    }
}

// A plate network's scores come out of its image with the batch first (N x T x C): the
// core layers keep the batch as dim 0, so they cannot produce T x N x C from an image.
TEST(ExtensionLayers, CtcGreedyDecoderReadsBatchFirstScoresOfAnImage) {
    NetworkWriter writer("plate", 1);
    writer.addInput("data", {1, 3, 1, 4});  // classes along the channels, steps along x
    writer.addInput("seq_ind", {4, 1});
    writer.permute("steps", "data", {0, 3, 1, 2});  // 1 x 4 x 3 x 1
    writer.reshape("scores", "steps", {4, 3});      // 1 x 4 x 3
    writer.addLayer("CTCGreedyDecoder", "decode", {"scores", "seq_ind"},
                    {{"scores_layout", "NTC"}});
    const CNNNetwork network = tensorun_test::readNetwork(writer);
    EXPECT_EQ(network.getOutputsInfo().at("decode")->getDims(), (SizeVector{1, 4, 1, 1}));
    const auto& consumers = network.getInputsInfo().at("seq_ind")->getInputData()->getInputTo();
    EXPECT_EQ(consumers.begin()->second->input(0)->dims()[0], 3u);
    // Channel c, step t at c * 4 + t: steps pick classes 1, 0, blank, 0.
    const std::vector<float> data{0.1f, 0.9f, 0.0f, 0.8f,   // class 0
                                  0.9f, 0.0f, 0.1f, 0.1f,   // class 1
                                  0.0f, 0.1f, 0.9f, 0.1f};  // blank
    for (InferRequest& request : requestsOn(network)) {
        set(request, "data", data);
        set(request, "seq_ind", {0, 1, 1, 1});
        request.infer();
        EXPECT_EQ(get(request, "decode"), (std::vector<float>{1, 0, 0, -1}));
    }
    // The indicator must fit the layout's steps and slots.
    NetworkWriter bad("plate", 1);
    bad.addInput("scores", {1, 4, 3});
    bad.addInput("seq_ind", {1, 4});
    bad.addLayer("CTCGreedyDecoder", "decode", {"scores", "seq_ind"}, {{"scores_layout", "NTC"}});
    const std::string xml = bad.description();
    ResponseDesc response;
    EXPECT_EQ(CreateCNNNetReader()->readNetwork(xml.data(), xml.size(), &response), GENERAL_ERROR);
}

}  // namespace
