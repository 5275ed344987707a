#pragma once

// Plate networks that read characters off an image, for the decoder's tests and benchmark.
//
// Each column of the image stands for one step of the sequence: a convolution over the
// column's height gives the scores of every class from the column's first (blue) channel,
// highest for the class whose level the column holds, and the extension's CTCGreedyDecoder
// turns them into class indices. A plate image is thus a row of class levels, and the
// text it decodes to is known in advance.

#include <cstddef>
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sorva/testing/classifier.hpp"
#include "tensorun/tensor.hpp"
#include "tensorun/writer.hpp"

namespace plate_testing {

namespace fs = std::filesystem;

constexpr size_t kSteps = 16;  // columns of the network input, the sequence length
constexpr size_t kRows = 4;
constexpr size_t kClasses = 11;  // the texts below and the blank

// The texts of classes 0 to kClasses - 2, some of several bytes.
const std::vector<std::string>& classTexts();

// What a test may change of the network; by default a network the decoder accepts.
struct PlateNetwork {
    std::string data = "data";
    std::string seq_ind = "seq_ind";
    Tensorun::SizeVector data_dims{1, 3, kRows, kSteps};  // N, C, H, W
    Tensorun::SizeVector seq_ind_dims{};                  // empty: W x N
    size_t classes = kClasses;
    std::string output = "decode";
    Tensorun::Precision output_precision = Tensorun::Precision::FP32;
    bool extra_output = false;
    // An input "aux" beside the two, which no layer reads.
    bool unread_input = false;
    enum class Output {
        Decoded,     // the decoder's class indices
        Scores,      // the raw scores; the decoder still reads the indicator
        ScoresOnly,  // the raw scores; nothing reads the indicator
        // The values of "data" in its planar order, or those of "seq_ind", each read as a
        // class through echoDictionary(); set classes to kEchoClasses.
        EchoData,
        EchoIndicator,
    } output_kind = Output::Decoded;
};

Tensorun::NetworkWriter plateNetwork(const PlateNetwork& shape = {});

// The blue level that selects class c of a network of the given class count.
unsigned char levelOf(size_t c, size_t classes = kClasses);

// An image of kSteps columns, each scale pixels wide and kRows * scale high, holding the
// given classes one per column; a blank column separates equal neighbours, and blanks fill
// the rest. The green and red channels hold other levels, so that a reader of the wrong
// channel decodes something else.
cv::Mat plateImage(const std::vector<size_t>& classes, int scale = 1);

// The texts of classes, joined.
std::string textOf(const std::vector<size_t>& classes);

// Every byte value and the blank: the classes of an echo network.
constexpr size_t kEchoClasses = 257;
// Each byte value v as the text "v,", so that an echoed tensor reads back value by value.
std::string echoDictionary();

// One "<key> <text>" line for each entry.
std::string dictionaryText(const std::vector<std::pair<int, std::string>>& entries);
// The dictionary of classTexts().
std::string plateDictionary();

// Writes text into the file name of dir; returns its path.
std::string writeFile(const fs::path& dir, const std::string& name, const std::string& text);

// A network and a dictionary saved in a directory of their own.
struct PlateFiles {
    explicit PlateFiles(const PlateNetwork& shape = {},
                        const std::string& dictionary = plateDictionary());

    sorva::testing::TempTree dir;
    std::string model;
    std::string weights;
    std::string dictionary;
};

}  // namespace plate_testing
