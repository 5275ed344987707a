// The object detectors' placeholder networks: untrained single-shot detectors with the
// tensors that both detectors require ("data" 1 x 3 x 300 x 300 in, "detection_out"
// 1 x 1 x 100 x 7 out), a 32-bit and a 16-bit variant each. The background outscores the
// one object class everywhere, so they find nothing; a trained network goes in their place
// (docs/detectors.md).

#include "detector_assets.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "tensorun/writer.hpp"

namespace {

namespace fs = std::filesystem;
using Tensorun::NetworkWriter;

constexpr size_t kSide = 300;
// One prior per cell of a 10 x 10 grid.
constexpr size_t kCell = 30;
constexpr size_t kPriors = (kSide / kCell) * (kSide / kCell);

// A 1 x 1 convolution to count channels.
NetworkWriter::Convolution pointwise(size_t count) {
    NetworkWriter::Convolution p;
    p.output_channels = count;
    return p;
}

// Channels last, then one row per batch slot: the layout the records layer reads.
void flattenChannelsLast(NetworkWriter& writer, const std::string& name, const std::string& input) {
    writer.permute(name + "_last", input, {0, 2, 3, 1});
    writer.flatten(name, name + "_last");
}

NetworkWriter ssd(const char* name, Tensorun::Precision precision) {
    NetworkWriter writer(name, 1, precision);
    writer.addInput("data", {1, 3, kSide, kSide});
    NetworkWriter::Pooling cells;
    cells.method = "average";
    cells.kernel = {kCell, kCell};
    cells.stride = {kCell, kCell};
    writer.pooling("cells", "data", cells);

    writer.convolution("box_offsets", "cells", pointwise(4), std::vector<float>(4 * 3, 0.0f));
    flattenChannelsLast(writer, "loc", "box_offsets");

    // Background and one object class; the background's bias keeps every object score far
    // below the detector's threshold.
    const float weight = 1.0f / (3.0f * 255.0f);
    writer.convolution("class_scores", "cells", pointwise(2),
                       {0.0f, 0.0f, 0.0f, weight, weight, weight}, {6.0f, 0.0f});
    writer.permute("class_scores_last", "class_scores", {0, 2, 3, 1});
    writer.reshape("class_rows", "class_scores_last", {kPriors, 2});
    writer.softMax("class_probabilities", "class_rows", 2);
    writer.flatten("conf", "class_probabilities");

    writer.addLayer("PriorBox", "priors", {"cells", "data"},
                    {{"min_size", std::to_string(kCell)},
                     {"flip", "false"},
                     {"clip", "true"},
                     {"variance", "0.1 0.1 0.2 0.2"}});
    writer.addLayer("DetectionOutput", "detection_out", {"loc", "conf", "priors"},
                    {{"num_classes", "2"},
                     {"keep_top_k", std::to_string(kPriors)},
                     {"confidence_threshold", "0.001"},
                     {"code_type", "CENTER_SIZE"}});
    writer.addOutput("detection_out");
    return writer;
}

void saveNetwork(const fs::path& folder, const NetworkWriter& writer, const std::string& stem) {
    fs::create_directories(folder);
    writer.save(folder / (stem + ".xml"), folder / (stem + ".bin"));
}

}  // namespace

void writeDetectorAssets(const fs::path& root) {
    const auto fp32 = Tensorun::Precision::FP32;
    const auto fp16 = Tensorun::Precision::FP16;
    const fs::path assets = root / "share" / "sorva";

    const fs::path crd = assets / "CrossroadDetector" / "assets";
    saveNetwork(crd, ssd("SSD_DETECTOR", fp32), "SSD_DETECTOR");
    saveNetwork(crd, ssd("SSD_DETECTOR16", fp16), "SSD_DETECTOR16");

    const fs::path barrier = assets / "BarrierDetector" / "assets";
    saveNetwork(barrier, ssd("VPD32", fp32), "VPD32");
    saveNetwork(barrier, ssd("VPD16", fp16), "VPD16");
}
