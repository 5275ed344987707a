/*
 * Builds a small detection network with hand-set weights, and frames to match, so that tests know
 * in advance which boxes come out. Each grid cell is scored by its mean brightness alone: white
 * cells yield faces and dark ones none. Two variants produce networks that the detector's
 * loadModel must refuse.
 */
#include "face_network.hpp"

#include <opencv2/imgproc.hpp>
#include <string>

namespace fd_test {

namespace {

// NCHW to NHWC and one row per image, so that values follow the priors cell by cell.
void cellMajor(Tensorun::NetworkWriter& writer, const std::string& name, const std::string& input) {
    // Without the permute, flattening would list all cells of one channel before the next, and the
    // values of one prior would not be adjacent.
    writer.permute(name + "_perm", input, {0, 2, 3, 1});
    writer.flatten(name, name + "_perm");
}

cv::Rect cellRect(const cv::Size& size, const Cell& cell) {
    // Integer division drops the remainder, so leftover pixels at the right and bottom belong to
    // no cell.
    const int width = size.width / kGrid;
    const int height = size.height / kGrid;
    return cv::Rect(cell.col * width, cell.row * height, width, height);
}

}  // namespace

Tensorun::NetworkWriter faceNetwork(Variant variant) {
    Tensorun::NetworkWriter writer("face_grid", 1);
    writer.addInput("data", {1, 3, kInputSize, kInputSize});
    // Mean brightness of the three channels minus a half, then its mean over each cell.
    Tensorun::NetworkWriter::Convolution brightness;
    // A white pixel gives 3 * 255 * third - 0.5 = 0.5, and the grey value 20 of faceFrame gives
    // 60/765 - 0.5 = -0.42.
    const float third = 1.0f / (3.0f * 255.0f);
    writer.convolution("brightness", "data", brightness, {third, third, third}, {-0.5f});
    Tensorun::NetworkWriter::Pooling cells;
    cells.method = "average";
    cells.kernel = {{kCell, kCell}};
    cells.stride = {{kCell, kCell}};
    writer.pooling("cells", "brightness", cells);
    // One row with a value per cell: the cell count is a square and so cannot be the record width
    // of 7 that loadModel demands.
    if (variant == Variant::WideRecords) {
        writer.flatten("detection_out", "cells");
        writer.addOutput("detection_out");
        return writer;
    }

    // Background and face scores of both priors, softmax per prior.
    Tensorun::NetworkWriter::Convolution scores;
    scores.output_channels = 2 * kPriorsPerCell;
    // A white cell (0.5) scores -10 and 10 for the first prior, a face confidence near 1, and -0.5
    // and 0.5 for the second, about 0.73. A grey cell (-0.42) gives about 0 and 0.30, both below
    // the confidence threshold of 0.5.
    writer.convolution("scores", "cells", scores, {-20.0f, 20.0f, -1.0f, 1.0f},
                       std::vector<float>(2 * kPriorsPerCell, 0.0f));
    cellMajor(writer, "scores_flat", "scores");
    writer.reshape("scores_pairs", "scores_flat", {kGrid * kGrid * kPriorsPerCell, 2});
    writer.softMax("conf_pairs", "scores_pairs", 2);
    writer.flatten("conf", "conf_pairs");
    // Zero box offsets: every box is its cell's prior.
    Tensorun::NetworkWriter::Convolution offsets;
    offsets.output_channels = 4 * kPriorsPerCell;
    writer.convolution("offsets", "cells", offsets, std::vector<float>(4 * kPriorsPerCell, 0.0f),
                       std::vector<float>(4 * kPriorsPerCell, 0.0f));
    cellMajor(writer, "loc", "offsets");
    writer.addLayer("PriorBox", "priors", {"cells", "data"},
                    {{"min_size", std::to_string(kCell)},
                     {"max_size", std::to_string(kLargePriorSize)},
                     {"flip", "false"},
                     {"step", std::to_string(kCell)},
                     {"variance", "0.1 0.1 0.2 0.2"}});
    // Only the name differs, so loading fails on the lookup of the output layer and not on the
    // network's shape.
    const std::string name = variant == Variant::NoDetectionOut ? "detections" : "detection_out";
    writer.addLayer("DetectionOutput", name, {"loc", "conf", "priors"},
                    {{"num_classes", "2"},
                     {"keep_top_k", std::to_string(kKeepTopK)},
                     {"nms_threshold", "1"},  // both boxes of a cell reach the detector
                     {"confidence_threshold", "0.5"},
                     {"code_type", "CENTER_SIZE"}});
    writer.addOutput(name);
    return writer;
}

NetworkFiles saveFaceNetwork(const std::filesystem::path& dir, Variant variant) {
    // Each variant has its own file name, so several can be saved in one directory.
    const std::string stem = variant == Variant::Detector         ? "faces"
                             : variant == Variant::NoDetectionOut ? "no_detection_out"
                                                                  : "wide_records";
    NetworkFiles files{dir / (stem + ".xml"), dir / (stem + ".bin")};
    faceNetwork(variant).save(files.model, files.weights);
    return files;
}

cv::Mat faceFrame(const cv::Size& size, const std::vector<Cell>& cells) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar(20, 20, 20));
    for (const Cell& cell : cells) {
        // The sub-matrix shares its pixels with frame, so setTo paints the frame itself.
        frame(cellRect(size, cell)).setTo(cv::Scalar(255, 255, 255));
    }
    return frame;
}

}  // namespace fd_test
