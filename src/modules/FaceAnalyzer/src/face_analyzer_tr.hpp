#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data_processor.hpp"
#include "sorva/agr.hpp"
#include "tensorun/plugin.hpp"

namespace fa {

// The analyzer on the runtime: one plugin, one loaded network, one request whose tensors
// are bound once at construction and then written and read in place.
class FaceAnalyzerTR : public sorva::agr::FaceAnalyzer, public DataProcessor {
  public:
    explicit FaceAnalyzerTR(const Parameters& params);

    void analyze(const std::vector<cv::Mat>& faces, std::vector<Result>& results) override;
    size_t maxBatchSize() const override;
    ~FaceAnalyzerTR() override;
    virtual std::string backendName() const;

  private:
    Tensorun::InferencePlugin plugin;
    Tensorun::ExecutableNetwork::Ptr executableNetwork;
    Tensorun::InferRequest::Ptr request;
    std::map<std::string, Tensorun::Blob::Ptr> inputBlobs;
    std::map<std::string, Tensorun::Blob::Ptr> outputBlobs;
    int32_t backend;
};

}  // namespace fa
