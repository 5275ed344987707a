#pragma once

// A real detection network for the face detector's tests and benchmark. It sees a 300 x 300
// frame as a grid of 10 x 10 cells of 30 pixels and reports a face, with the cell as its box,
// for every cell whose mean brightness is above half (through PriorBox and
// DetectionOutput of the extension).

#include <filesystem>
#include <opencv2/core.hpp>
#include <vector>

#include "tensorun/writer.hpp"

namespace fd_test {

constexpr int kGrid = 10;
constexpr int kInputSize = 300;
constexpr int kCell = kInputSize / kGrid;
constexpr int kKeepTopK = 16;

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

// The box of a cell in a frame of size, before enlargement.
cv::Rect cellRect(const cv::Size& size, const Cell& cell);

}  // namespace fd_test
