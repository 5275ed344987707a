// Feeds arbitrary bytes to the network reader as a description and, when they parse, as
// weights too, then sets a few batches. Every outcome must be a status: no crash, no
// sanitizer report, no exception out of the status interface.
#include <cstddef>
#include <cstdint>

#include "tensorun/network.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Tensorun::ICNNNetReader::Ptr reader = Tensorun::CreateCNNNetReader();
    Tensorun::ResponseDesc response;
    if (reader->readNetwork(data, size, &response) != Tensorun::OK) {
        return 0;
    }
    auto weights = std::make_shared<Tensorun::TBlob<uint8_t>>(
        Tensorun::TensorDesc(Tensorun::Precision::U8, {size}, Tensorun::Layout::C),
        const_cast<uint8_t*>(data));
    reader->setWeights(weights, &response);
    reader->isParseSuccess(&response);
    Tensorun::CNNNetwork network;
    if (reader->getNetwork(network, &response) == Tensorun::OK) {
        for (const size_t batch : {size_t(0), size_t(3), size_t(1) << 40}) {
            network.setBatchSize(batch, &response);
        }
        network.addOutput("data", 0, &response);
        network.getInputsInfo();
        network.getOutputsInfo();
    }
    return 0;
}
