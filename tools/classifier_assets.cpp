// Writes the assets of the four classifier modules below an install root: untrained
// networks with exactly the tensors each module requires, in a 32-bit and a 16-bit
// variant, and the name lists; and the object detectors' networks (detector_assets.cpp). They let
// every module be created and run; their outputs mean nothing. Trained networks are not part of the
// suite (see README).
//
//   sorva_classifier_assets <root>
//
// writes <root>/share/sorva/<Module>/assets/...

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "detector_assets.hpp"
#include "tensorun/writer.hpp"

namespace {

namespace fs = std::filesystem;
using Tensorun::NetworkWriter;
using Names = std::vector<std::string>;

// Placeholder names: a user who installs a trained network installs its lists with it.
const Names kEmotions = {"neutral", "happy", "sad", "surprised", "angry"};
const Names kVehicleTypes = {"car", "van", "truck", "bus"};
const Names kVehicleColors = {"white", "grey", "black", "red", "green", "blue", "yellow"};
const Names kPersonAttributes = {"male", "hat",          "glasses",       "backpack",
                                 "bag",  "long_sleeves", "long_trousers", "long_hair"};

// Small, fixed weights: the same files on every build.
std::vector<float> weights(size_t count, uint32_t seed) {
    std::vector<float> values(count);
    uint32_t state = seed;
    for (float& value : values) {
        state = state * 1664525u + 1013904223u;
        value = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 0.02f - 0.01f;
    }
    return values;
}

class AssetFolder {
  public:
    AssetFolder(const fs::path& root, const char* module)
        : path_(root / "share" / "sorva" / module / "assets") {
        fs::create_directories(path_);
    }

    void names(const char* file, const Names& names) const {
        std::ofstream stream;
        stream.exceptions(std::ios_base::failbit | std::ios_base::badbit);
        stream.open(path_ / file, std::ios_base::binary);
        for (const std::string& name : names) {
            stream << name << '\n';
        }
    }

    void network(const NetworkWriter& writer, const std::string& stem) const {
        writer.save(path_ / (stem + ".xml"), path_ / (stem + ".bin"));
    }

  private:
    fs::path path_;
};

// The network batch is set by each module; 1 here. Every network averages the image's
// three planes and maps the three means to its outputs.
NetworkWriter averagingNetwork(const char* name, const char* input, size_t height, size_t width,
                               Tensorun::Precision precision) {
    NetworkWriter writer(name, 1, precision);
    writer.addInput(input, {1, 3, height, width});
    NetworkWriter::Pooling mean;
    mean.method = "average";
    mean.global = true;
    writer.pooling("mean", input, mean);
    return writer;
}

NetworkWriter::Convolution pointwise(size_t outputs) {
    NetworkWriter::Convolution p;
    p.output_channels = outputs;
    return p;
}

NetworkWriter emotions(Tensorun::Precision precision) {
    NetworkWriter writer = averagingNetwork("moodnet-a", "data", 64, 64, precision);
    const size_t n = kEmotions.size();
    writer.fullyConnected("scores", "mean", n, weights(n * 3, 1), weights(n, 2));
    writer.softMax("prob_emotion", "scores");
    writer.addOutput("prob_emotion");
    return writer;
}

NetworkWriter reidentification(Tensorun::Precision precision) {
    NetworkWriter writer = averagingNetwork("embedding", "input", 160, 64, precision);
    writer.fullyConnected("ip_reid", "mean", 256, weights(256 * 3, 3), weights(256, 4));
    writer.addOutput("ip_reid");
    return writer;
}

NetworkWriter vehicles(Tensorun::Precision precision) {
    NetworkWriter writer = averagingNetwork("vehicle_recognition", "input", 72, 72, precision);
    const size_t types = kVehicleTypes.size();
    const size_t colors = kVehicleColors.size();
    writer.convolution("type_scores", "mean", pointwise(types), weights(types * 3, 5));
    writer.softMax("type", "type_scores");
    writer.convolution("color_scores", "mean", pointwise(colors), weights(colors * 3, 6));
    writer.softMax("color", "color_scores");
    writer.addOutput("type");
    writer.addOutput("color");
    return writer;
}

NetworkWriter personAttributes(Tensorun::Precision precision) {
    NetworkWriter writer = averagingNetwork("person_attributes", "data", 160, 80, precision);
    const size_t n = kPersonAttributes.size();
    writer.convolution("scores", "mean", pointwise(n), weights(n * 3, 7), weights(n, 8));
    writer.sigmoid("sigmoid", "scores");
    writer.addOutput("sigmoid");
    return writer;
}

void writeAll(const fs::path& root) {
    const auto fp32 = Tensorun::Precision::FP32;
    const auto fp16 = Tensorun::Precision::FP16;

    const AssetFolder er(root, "EmotionsRecognition");
    er.names("moodnet-classes.txt", kEmotions);
    er.network(emotions(fp32), "moodnet-a");
    er.network(emotions(fp16), "moodnet-a-FP16");

    const AssetFolder reid(root, "PersonReidentification");
    reid.network(reidentification(fp32), "embedding");
    reid.network(reidentification(fp16), "embedding16");

    const AssetFolder vc(root, "VehicleAttributesClassification");
    vc.names("vehicle_types.txt", kVehicleTypes);
    vc.names("vehicle_colors.txt", kVehicleColors);
    vc.network(vehicles(fp32), "vehicle_recognition");
    vc.network(vehicles(fp16), "vehicle_recognition16");

    const AssetFolder pac(root, "PersonAttributesClassification");
    pac.names("person_attributes.txt", kPersonAttributes);
    pac.network(personAttributes(fp32), "person_attributes");
    pac.network(personAttributes(fp16), "person_attributes16");

    writeDetectorAssets(root);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sorva_classifier_assets <install root>\n";
        return 2;
    }
    try {
        writeAll(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "sorva_classifier_assets: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
