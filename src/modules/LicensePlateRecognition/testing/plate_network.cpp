/*
 * Builds small networks whose decoding is known in advance, with the images, texts and dictionary
 * files that go with them. plateNetwork() and plateImage() share one scale, levelOf(): the image
 * paints a class as a blue level and the weights are tuned to that same level, so the two must
 * change together. The last class is the blank, which has neither a text nor a dictionary line.
 * PlateFiles ties the pieces together by saving a network and a dictionary into one directory.
 */
#include "plate_network.hpp"

#include <fstream>

namespace plate_testing {

const std::vector<std::string>& classTexts() {
    static const std::vector<std::string> texts = {"A",  "B", "C", "7", "Ж",
                                                   "東", "X", "9", "€", "Z"};
    return texts;
}

// Integer division keeps the levels evenly spaced: 11 classes give a step of 240 / 10 = 24, so
// class 3 is 72 and class 10 is 240. Above 241 classes the step is 0 and the levels no longer
// differ. A single class takes 0, which avoids dividing by zero.
unsigned char levelOf(size_t c, size_t classes) {
    return static_cast<unsigned char>(classes > 1 ? c * (240 / (classes - 1)) : 0);
}

// Class c scores 2 m v - m^2 for a column of level v, m its own level: the largest score is
// that of the level nearest to v, and a convolution computes it.
Tensorun::NetworkWriter plateNetwork(const PlateNetwork& shape) {
    // The first dimension must be given; those left out count as 1, so a test can declare an input
    // of fewer dimensions.
    const size_t batch = shape.data_dims[0];
    const size_t channels = shape.data_dims.size() > 1 ? shape.data_dims[1] : 1;
    const size_t rows = shape.data_dims.size() > 2 ? shape.data_dims[2] : 1;
    const size_t steps = shape.data_dims.size() > 3 ? shape.data_dims[3] : 1;
    Tensorun::NetworkWriter writer("plate", batch);
    writer.addInput(shape.data, shape.data_dims);
    writer.addInput(shape.seq_ind, shape.seq_ind_dims.empty() ? Tensorun::SizeVector{steps, batch}
                                                              : shape.seq_ind_dims);
    if (shape.unread_input) {
        writer.addInput("aux", {batch, 4});
    }
    using Output = PlateNetwork::Output;
    if (shape.output_kind == Output::EchoData || shape.output_kind == Output::EchoIndicator) {
        // A decoder over constant scores, first by name among the readers of the indicator,
        // only gives the class count; its result is not an output. The echo is the input
        // itself: its values are never negative.
        writer.constant("class_scores", {batch, steps, shape.classes},
                        std::vector<float>(batch * steps * shape.classes, 0.0f));
        writer.addLayer("CTCGreedyDecoder", "classes", {"class_scores", shape.seq_ind},
                        {{"scores_layout", "NTC"}});
        const bool data = shape.output_kind == Output::EchoData;
        writer.relu(shape.output, data ? shape.data : shape.seq_ind);
        if (!data) {
            writer.relu("data_read", shape.data);  // every input is read by some layer
        }
        writer.addOutput(shape.output, shape.output_precision);
        return writer;
    }
    std::vector<float> weights(shape.classes * channels * rows, 0.0f);
    std::vector<float> biases(shape.classes);
    for (size_t c = 0; c < shape.classes; ++c) {
        const float level = levelOf(c, shape.classes);
        for (size_t y = 0; y < rows; ++y) {
            // Only channel 0 gets weights. Dividing by rows makes the sum over a column of equal
            // pixels 2 m v: for v = 48, class 2 scores 2 * 48 * 48 - 48 * 48 = 2304, while classes
            // 1 and 3 score 1728.
            weights[(c * channels) * rows + y] = 2.0f * level / static_cast<float>(rows);
        }
        biases[c] = -level * level;
    }
    Tensorun::NetworkWriter::Convolution column;
    column.output_channels = shape.classes;
    column.kernel = {{rows, 1}};
    writer.convolution("scores", shape.data, column, weights, biases);
    if (shape.output_kind != Output::ScoresOnly) {
        // The convolution puts the classes before the steps; they must be innermost for the
        // decoder to find the scores of one step side by side.
        writer.permute("steps_last", "scores", {0, 2, 3, 1});
        writer.reshape("step_scores", "steps_last", {steps, shape.classes});
        // For Scores the decoder steps aside to the name "greedy", since the flattened scores take
        // the output's name.
        writer.addLayer("CTCGreedyDecoder",
                        shape.output_kind == Output::Decoded ? shape.output : "greedy",
                        {"step_scores", shape.seq_ind}, {{"scores_layout", "NTC"}});
    }
    if (shape.output_kind != Output::Decoded) {
        writer.flatten(shape.output, "scores");
    }
    writer.addOutput(shape.output, shape.output_precision);
    if (shape.extra_output) {
        writer.addOutput("scores");
    }
    return writer;
}

cv::Mat plateImage(const std::vector<size_t>& classes, int scale) {
    std::vector<size_t> columns;
    for (size_t c : classes) {
        // {3, 3, 5} becomes 3, 10, 3, 5: without the blank, greedy decoding would merge the two 3s
        // into one.
        if (!columns.empty() && columns.back() == c) {
            columns.push_back(kClasses - 1);
        }
        columns.push_back(c);
    }
    // Besides padding, this cuts off what exceeds 16 columns, separators counted: nine equal
    // classes need 17 and lose the last.
    columns.resize(kSteps, kClasses - 1);
    cv::Mat image(static_cast<int>(kRows) * scale, static_cast<int>(kSteps) * scale, CV_8UC3);
    for (int x = 0; x < image.cols; ++x) {
        const unsigned char blue = levelOf(columns[static_cast<size_t>(x / scale)]);
        // The pixel order is blue, green, red. 120 is the level of class 5, so a reader of red
        // sees that class in each column.
        const cv::Vec3b pixel(blue, static_cast<unsigned char>(255 - blue), 120);
        for (int y = 0; y < image.rows; ++y) {
            image.at<cv::Vec3b>(y, x) = pixel;
        }
    }
    return image;
}

std::string textOf(const std::vector<size_t>& classes) {
    std::string text;
    for (size_t c : classes) {
        // The blank, index 10, has no text: at() throws std::out_of_range for it.
        text += classTexts().at(c);
    }
    return text;
}

std::string dictionaryText(const std::vector<std::pair<int, std::string>>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += std::to_string(entry.first) + " " + entry.second + "\n";
    }
    return text;
}

std::string echoDictionary() {
    std::vector<std::pair<int, std::string>> entries;
    // Ends at 255, since class 256 is the blank.
    for (int v = 0; v + 1 < static_cast<int>(kEchoClasses); ++v) {
        entries.emplace_back(v, std::to_string(v) + ",");
    }
    return dictionaryText(entries);
}

std::string plateDictionary() {
    std::vector<std::pair<int, std::string>> entries;
    for (size_t c = 0; c < classTexts().size(); ++c) {
        entries.emplace_back(static_cast<int>(c), classTexts()[c]);
    }
    return dictionaryText(entries);
}

std::string writeFile(const fs::path& dir, const std::string& name, const std::string& text) {
    const fs::path file = dir / name;
    std::ofstream out(file, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so a write that fails only then is still caught by the check
    // below.
    out.close();
    if (!out) {
        throw std::ios_base::failure("cannot write " + file.string());
    }
    return file.string();
}

// Members are initialized in the order of their declaration, so dir must stay declared before the
// paths formed from it.
PlateFiles::PlateFiles(const PlateNetwork& shape, const std::string& dictionary_text)
    : model((dir.path() / "plate.xml").string()),
      weights((dir.path() / "plate.bin").string()),
      dictionary(writeFile(dir.path(), "dictionary.txt", dictionary_text)) {
    plateNetwork(shape).save(model, weights);
}

}  // namespace plate_testing
