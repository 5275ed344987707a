// own_networks [folder]
//
// Writes a small network for each of the three modules that take their network files by
// path (the face detector, the face analyzer and the plate decoder), and the plate
// decoder's dictionary, into a folder; then creates each module from those files and runs
// it on a generated image. Each network is laid out as a trained one must be: the input the
// module feeds, a ScaleShift layer that brings that input to the range the model was
// trained on, and the outputs the module reads. Their weights are set by hand, so that
// what each module reports can be told from the image.

#include <sorva/agr.hpp>
#include <sorva/fd.hpp>
#include <sorva/lpr.hpp>
#include <tensorun/writer.hpp>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* USAGE = "usage: own_networks [folder]\n       own_networks -h | --help\n";

constexpr const char* HELP =
    "\n"
    "Writes a network for the face detector, one for the face analyzer and one for the\n"
    "plate decoder, with the plate decoder's dictionary, into the folder (default:\n"
    "own-networks in the current folder, created when missing; files of the same names are\n"
    "replaced). Then it runs each module on the CPU from those files, on a generated image,\n"
    "prints what each one found, and ends with a summary.\n"
    "\n"
    "Exit status: 0 when every module ran, 1 when the files cannot be written or a module\n"
    "fails, 2 for a wrong command line.\n";

std::vector<float> repeated(size_t count, float value) {
    return std::vector<float>(count, value);
}

// The face detector feeds "data" 1 x 3 x 300 x 300: the frame resized, channel k of the
// frame into plane k (blue, green, red for a BGR frame), values 0..255. This network scores
// each of 3 x 3 cells of the input by its brightness; its priors are the cells themselves.
void writeFaceDetector(const fs::path& xml, const fs::path& bin) {
    Tensorun::NetworkWriter net("faces", 1);
    net.addInput("data", {1, 3, 300, 300});
    // A model trained on (pixel - 127.5) / 127.5 gets that as its first layer.
    net.scaleShift("normalized", "data", repeated(3, 1.0f / 127.5f), repeated(3, -1.0f));

    Tensorun::NetworkWriter::Pooling cells;  // a 3 x 3 feature map
    cells.method = "average";
    cells.kernel = {{100, 100}};
    cells.stride = {{100, 100}};
    net.pooling("cells", "normalized", cells);
    // One prior box of 100 x 100 input pixels per cell, with the four variances of the
    // usual box coding (centre x, centre y, width, height).
    net.addLayer("PriorBox", "priors", {"cells", "data"},
                 {{"min_size", "100"}, {"variance", "0.1 0.1 0.2 0.2"}});

    // Box offsets, four per prior, prior by prior: all 0, so each box is its prior.
    Tensorun::NetworkWriter::Convolution offsets;
    offsets.output_channels = 4;
    net.convolution("loc_map", "cells", offsets, repeated(4 * 3, 0.0f));
    net.permute("loc_cells", "loc_map", {0, 2, 3, 1});  // 1 x 3 x 3 x 4
    net.flatten("loc", "loc_cells");                    // 1 x 36

    // Scores of background and face, prior by prior: N x P x classes, then flattened.
    Tensorun::NetworkWriter::Convolution scores;
    scores.output_channels = 2;
    net.convolution("conf_map", "cells", scores, {0, 0, 0, 8.0f / 3, 8.0f / 3, 8.0f / 3});
    net.permute("conf_cells", "conf_map", {0, 2, 3, 1});  // 1 x 3 x 3 x 2
    net.reshape("conf_pairs", "conf_cells", {9, 2});      // 1 x 9 x 2
    net.softMax("conf_prob", "conf_pairs", 2);
    net.flatten("conf", "conf_prob");  // 1 x 18

    net.addLayer("DetectionOutput", "detection_out", {"loc", "conf", "priors"},
                 {{"num_classes", "2"}, {"keep_top_k", "10"}, {"confidence_threshold", "0.5"}});
    net.addOutput("detection_out");
    net.save(xml, bin);
}

// The face analyzer feeds "input" N x 3 x H x W: each face resized to W x H, values 0..1,
// channel c from byte c of each pixel. It reads "age_conv3" (age / 100), "prob" (scores
// of gender 0 and 1) and, when the network has it, "headpose_prob" (its second value a
// validity score; below 0.6 the face gets age -1 and gender -1). Written at batch 8: the
// analyzer sets the batch it is created with, whatever the file says.
void writeFaceAnalyzer(const fs::path& xml, const fs::path& bin) {
    Tensorun::NetworkWriter net("age_gender", 8);
    net.addInput("input", {8, 3, 32, 32});
    // A model trained on bytes 0..255 less a mean of 127.5 per channel.
    net.scaleShift("normalized", "input", repeated(3, 255.0f), repeated(3, -127.5f));

    Tensorun::NetworkWriter::Pooling whole;
    whole.method = "average";
    whole.global = true;
    net.pooling("means", "normalized", whole);  // N x 3 x 1 x 1

    // Age 20 for a black face, 40 for a white one.
    net.fullyConnected("age_conv3", "means", 1, repeated(3, 0.1f / (3 * 127.5f)), {0.3f});
    // Gender 0 for a blue face, 1 for a red one.
    net.fullyConnected("gender", "means", 2, {0.05f, 0, 0, 0, 0, 0.05f});
    net.softMax("prob", "gender");
    // Valid when the face holds green, as a model says that a face looks at the camera.
    net.fullyConnected("pose", "means", 2, {0, 0, 0, 0, 0.05f, 0});
    net.softMax("headpose_prob", "pose");

    net.addOutput("age_conv3");
    net.addOutput("prob");
    net.addOutput("headpose_prob");
    net.save(xml, bin);
}

// The plate decoder feeds "data" 1 x 3 x H x W (the plate resized, its own channel order,
// values 0..255) and "seq_ind" T x 1 (0, then T - 1 ones); it reads "decode", class indices
// ended by -1, which the network's CTCGreedyDecoder writes. Classes 0 to C - 2 are the
// dictionary's; the last class, C - 1, is the blank.
void writePlateDecoder(const fs::path& xml, const fs::path& bin) {
    constexpr size_t kSteps = 8;
    Tensorun::NetworkWriter net("plate", 1);
    net.addInput("data", {1, 3, 8, 64});
    net.addInput("seq_ind", {kSteps, 1});
    // A model trained on 0..1.
    net.scaleShift("normalized", "data", repeated(3, 1.0f / 255), repeated(3, 0.0f));

    Tensorun::NetworkWriter::Pooling columns;  // one step per 8 columns: 1 x 3 x 1 x 8
    columns.method = "average";
    columns.kernel = {{8, 8}};
    columns.stride = {{8, 8}};
    net.pooling("steps", "normalized", columns);
    // Classes A (blue), B (green), C (red) and the blank (dark), from each step's colour.
    Tensorun::NetworkWriter::Convolution classes;
    classes.output_channels = 4;
    net.convolution("class_map", "steps", classes, {10, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0},
                    {0, 0, 0, 5});
    // Scores N x T x C: rank 3, the classes innermost.
    net.permute("step_classes", "class_map", {0, 2, 3, 1});  // 1 x 1 x 8 x 4
    net.reshape("scores", "step_classes", {kSteps, 4});      // 1 x 8 x 4
    net.addLayer("CTCGreedyDecoder", "decode", {"scores", "seq_ind"}, {{"scores_layout", "NTC"}});
    net.addOutput("decode");
    net.save(xml, bin);
}

// One line per class but the blank, in the decoder's order: class, blank, text.
void writeDictionary(const fs::path& path) {
    std::ofstream file(path);
    file << "0 A\n1 B\n2 C\n";
    if (!file.flush()) {
        throw std::ios_base::failure("cannot write " + path.string());
    }
}

struct Files {
    fs::path faces_xml, faces_bin, agr_xml, agr_bin, plate_xml, plate_bin, dictionary;
};

Files writeFiles(const fs::path& folder) {
    const Files files{folder / "faces.xml",           folder / "faces.bin",
                      folder / "age-gender.xml",      folder / "age-gender.bin",
                      folder / "plate.xml",           folder / "plate.bin",
                      folder / "plate-dictionary.txt"};
    writeFaceDetector(files.faces_xml, files.faces_bin);
    writeFaceAnalyzer(files.agr_xml, files.agr_bin);
    writePlateDecoder(files.plate_xml, files.plate_bin);
    writeDictionary(files.dictionary);
    for (const fs::path& path : {files.faces_xml, files.faces_bin, files.agr_xml, files.agr_bin,
                                 files.plate_xml, files.plate_bin, files.dictionary}) {
        std::printf("  %-22s %ju bytes\n", path.filename().string().c_str(),
                    static_cast<uintmax_t>(fs::file_size(path)));
    }
    return files;
}

// A dark 640 x 480 frame with one bright square over the cell of column 2, row 1 of the
// network's 3 x 3 grid.
size_t runFaceDetector(const Files& files) {
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(30, 30, 30));
    frame(cv::Rect(427, 160, 213, 160)).setTo(cv::Scalar(220, 220, 220));
    std::printf(
        "\nface detector, CPU, on a dark 640 x 480 frame with a bright square at x "
        "427..639, y 160..319:\n");
    const auto detector = sorva::fd::FaceDetector::create(
        files.faces_xml.string(), files.faces_bin.string(), sorva::fd::BackendType::CPU, "");
    const auto faces = detector->detect(frame);
    for (size_t i = 0; i < faces.size(); ++i) {
        const cv::Rect box = faces[i]->rect();
        std::printf("  face %zu: left %d, top %d, %d x %d, confidence %.3f\n", i + 1, box.x, box.y,
                    box.width, box.height, static_cast<double>(faces[i]->confidence()));
    }
    return faces.size();
}

struct Analysed {
    size_t faces = 0;
    size_t unreliable = 0;
};

// Three 48 x 48 faces, two at a time.
Analysed runFaceAnalyzer(const Files& files) {
    const struct {
        const char* what;
        cv::Scalar bgr;
    } faces[] = {
        {"blue, bright", cv::Scalar(250, 200, 120)},
        {"orange", cv::Scalar(40, 150, 210)},
        {"magenta, no green", cv::Scalar(128, 0, 128)},
    };
    std::vector<cv::Mat> crops;
    for (const auto& face : faces) {
        crops.emplace_back(48, 48, CV_8UC3, face.bgr);
    }
    sorva::agr::FaceAnalyzer::Parameters params;
    params.modelPath = files.agr_xml.string();
    params.weightsPath = files.agr_bin.string();
    params.backend = 0;  // CPU
    params.batchSize = 2;
    const auto analyzer = sorva::agr::FaceAnalyzer::create(params);
    std::printf(
        "\nface analyzer, CPU, network written at batch 8, run at batch %zu, on %zu "
        "faces of 48 x 48:\n",
        analyzer->maxBatchSize(), crops.size());
    std::vector<sorva::agr::FaceAnalyzer::Result> results;
    analyzer->analyze(crops, results);
    Analysed analysed;
    for (size_t i = 0; i < results.size(); ++i) {
        const bool reliable = results[i].gender != -1;
        std::printf("  face %zu (%s): age %.1f, gender %d%s\n", i + 1, faces[i].what,
                    static_cast<double>(results[i].age), results[i].gender,
                    reliable ? "" : " (head pose unreliable)");
        analysed.unreliable += reliable ? 0 : 1;
    }
    analysed.faces = results.size();
    return analysed;
}

// A 192 x 24 plate of eight bars: blue, blue, dark, green, red, red, dark, blue.
std::string runPlateDecoder(const Files& files) {
    const cv::Scalar blue(200, 30, 30), green(30, 200, 30), red(30, 30, 200), dark(20, 20, 20);
    const cv::Scalar bars[] = {blue, blue, dark, green, red, red, dark, blue};
    cv::Mat plate(24, 192, CV_8UC3);
    for (int i = 0; i < 8; ++i) {
        plate(cv::Rect(24 * i, 0, 24, 24)).setTo(bars[i]);
    }
    std::printf(
        "\nplate decoder, CPU, on a 192 x 24 plate of bars blue, blue, dark, green, red, "
        "red, dark, blue:\n");
    const auto decoder = sorva::lpr::LicensePlateDecoder::create(
        files.plate_xml.string(), files.plate_bin.string(), files.dictionary.string(),
        sorva::lpr::BackendType::CPU);
    const std::string text = decoder->decodeSync(plate);
    std::printf("  text \"%s\" (repeats merged, blanks dropped)\n", text.c_str());
    return text;
}

// Why the folder cannot take the files, or nothing once it exists as a folder.
std::optional<std::string> unusable(const fs::path& folder) {
    std::error_code error;
    if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
        return "it is not a folder";
    }
    fs::create_directories(folder, error);
    if (error) {
        return error.message();
    }
    return std::nullopt;
}

// Runs one stage; a failure names the stage and the first line of its text (the face
// detector's own texts add a line that says where they were raised).
template <class Stage>
auto stage(const char* name, Stage&& work) {
    try {
        return work();
    } catch (const std::exception& e) {
        const std::string text = e.what();
        throw std::runtime_error(std::string(name) + ": " + text.substr(0, text.find('\n')));
    }
}

int run(const fs::path& folder) {
    if (const auto reason = unusable(folder)) {
        std::fprintf(stderr, "own_networks: cannot write into %s: %s\n", folder.string().c_str(),
                     reason->c_str());
        return 1;
    }
    std::printf("networks written into %s:\n", folder.string().c_str());
    const Files files = stage("writing the networks", [&] { return writeFiles(folder); });
    const size_t faces = stage("face detector", [&] { return runFaceDetector(files); });
    const Analysed analysed = stage("face analyzer", [&] { return runFaceAnalyzer(files); });
    const std::string text = stage("plate decoder", [&] { return runPlateDecoder(files); });

    std::printf("\nSummary\n");
    std::printf("  files          7 in %s\n", folder.string().c_str());
    std::printf("  face detector  %zu face%s\n", faces, faces == 1 ? "" : "s");
    std::printf("  face analyzer  %zu faces, %zu of them with an unreliable head pose\n",
                analysed.faces, analysed.unreliable);
    std::printf("  plate decoder  \"%s\"\n", text.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> folder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::printf("%s%s", USAGE, HELP);
            return 0;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "own_networks: unknown option %s (see own_networks --help)\n",
                         argument.c_str());
            return 2;
        }
        if (folder) {
            std::fprintf(stderr, "own_networks: one folder at most (see own_networks --help)\n");
            return 2;
        }
        folder = argument;
    }
    try {
        return run(folder.value_or("own-networks"));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "own_networks: %s\n", e.what());
        return 1;
    }
}
