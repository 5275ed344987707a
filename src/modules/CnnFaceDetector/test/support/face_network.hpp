#pragma once

// A real detection network for the face detector's tests and benchmark. It sees a 300 x 300
// frame as a grid of 10 x 10 cells of 30 pixels, each with two prior boxes about its centre:
// the cell itself and a square of sqrt(30 x 48) pixels. For a white cell it reports both
// (through PriorBox and DetectionOutput of the extension, which suppresses nothing), the
// cell with a confidence of 1 and the larger box with 1 / (1 + e^-1), about 0.731, so that
// the detector's suppression and voting have work to do. Dark cells give nothing.

#include <filesystem>
#include <opencv2/core.hpp>
#include <vector>

#include "tensorun/writer.hpp"

namespace fd_test {

constexpr int kGrid = 10;
constexpr int kInputSize = 300;
constexpr int kCell = kInputSize / kGrid;
constexpr int kKeepTopK = 16;
constexpr int kPriorsPerCell = 2;
constexpr int kLargePriorSize = 48;  // the max_size of the second prior

enum class Variant {
    Detector,
    NoDetectionOut,  // the DetectionOutput layer is named otherwise
    WideRecords,     // "detection_out" holds rows of 100 values
};

Tensorun::NetworkWriter faceNetwork(Variant variant = Variant::Detector);

struct NetworkFiles {
    std::filesystem::path model;
    std::filesystem::path weights;
};

// Saves faceNetwork(variant) as dir/<stem>.xml and dir/<stem>.bin.
NetworkFiles saveFaceNetwork(const std::filesystem::path& dir, Variant variant = Variant::Detector);

struct Cell {
    int row;
    int col;
};

// A dark BGR frame of size with white squares on the given cells of the grid, each cell
// a tenth of the frame's width and height.
cv::Mat faceFrame(const cv::Size& size, const std::vector<Cell>& cells);

}  // namespace fd_test
