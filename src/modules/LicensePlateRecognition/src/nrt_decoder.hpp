/*
 * Declares a plate decoder that runs one network through the Tensorun runtime, either at once or
 * over a ring of requests whose texts come back in the order of submission. Both paths turn the
 * network's output values into text with the same dictionary.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "sorva/lpr.hpp"
#include "tensorun/tensorun.hpp"

class LPRDecoderImpl final : public sorva::lpr::LicensePlateDecoder {
  public:
    LPRDecoderImpl(const std::string& model_path, const std::string& weights_path,
                   const std::string& dictionary_path, sorva::lpr::BackendType backend);
    ~LPRDecoderImpl() override;

    std::string decodeSync(const cv::Mat& image) override;
    void setRequestCount(size_t count) override;
    void submit(const cv::Mat& image) override;
    bool isPending(int64_t timeout_ms) override;
    std::string fetchResult() override;

    // Static, so that they can be exercised without a network.
    static void loadDictionary(const std::string& path, std::map<int, std::string>& dictionary);
    // A value that truncates to -1 ends the text, so 3, 7, -1, 2 joins the texts of 3 and 7 only;
    // count bounds the reading when there is no -1.
    static std::string indicesToText(const float* values, size_t count,
                                     const std::map<int, std::string>& dictionary);

  private:
    void fillInputs(const cv::Mat& image, Tensorun::Blob& data, Tensorun::Blob& seq_ind) const;
    Tensorun::Blob::Ptr blobOf(Tensorun::IInferRequest& request, const std::string& name) const;
    bool slotPending(size_t slot) const;
    bool slotBusy(size_t slot) const;

    // Members are destroyed in reverse order, so the requests go before the network and the
    // network before the plugin.
    Tensorun::InferencePlugin plugin;
    Tensorun::IExecutableNetwork::Ptr executableNetwork;
    int32_t tail = -1;
    int32_t head = -1;
    size_t requestCount = 1;
    std::vector<Tensorun::IInferRequest::Ptr> requests;
    std::map<int, std::string> dictionary;
    size_t sequenceLength = 0;
};
