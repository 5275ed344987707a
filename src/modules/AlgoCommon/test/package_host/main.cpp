// A host outside the suite's tree, built against an install: every public header, and one
// short check per library, each a function in the table at the end.
#include <sorva/ac.hpp>
#include <sorva/ac/ocv.hpp>
#include <sorva/agr.hpp>
#include <sorva/barrier.hpp>
#include <sorva/crd.hpp>
#include <sorva/ctd.hpp>
#include <sorva/er.hpp>
#include <sorva/fd.hpp>
#include <sorva/lpr.hpp>
#include <sorva/pac.hpp>
#include <sorva/reid.hpp>
#include <sorva/vc.hpp>
#include <tensorun.hpp>
#include <tensorun/layer_builder.hpp>
#include <tensorun/testing.hpp>
#include <tensorun/writer.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const cv::Mat& image() {
    static const cv::Mat pixels(4, 6, CV_8UC3, cv::Scalar(10, 20, 30));
    return pixels;
}

sorva::ac::ImageView view() {
    return sorva::ac::ocv::toImageView(sorva::ac::ImageFormat::BGR_8, image());
}

bool commonLibrary() {
    const auto v = sorva::ac::version();
    std::ostringstream precision;
    precision << sorva::ac::Precision::FP16;
    return v.major == 4 && v.minor == 0 && v.patch == 2 && precision.str() == "FP16" &&
           view().width() == 6 && view().height() == 4;
}

bool runtime() {
    return Tensorun::PluginDispatcher({""}).getPluginByName("CPU")->device() ==
           Tensorun::TargetDevice::CPU;
}

bool tamperingDetector() {
    const auto v = sorva::ctd::version();
    auto detector = sorva::ctd::CameraTamperingDetector::create();
    const cv::Mat frame(120, 160, CV_8UC3, cv::Scalar(90, 120, 150));
    return v.major == 4 && detector->process(frame) >= 0;
}

bool emotions() {
    const int emotion = sorva::er::EmotionsRecognizer::createCpu(2)->recognize(view());
    return emotion >= 0 &&
           static_cast<size_t>(emotion) < sorva::er::EmotionsRecognizer::numClasses();
}

bool reidentification() {
    std::vector<float> embedding(sorva::reid::PersonReidentifier::embdSize());
    sorva::reid::PersonReidentifier::createCpu(1)->calcEmbd(
        view(), sorva::ac::Span<float>(embedding.data(), embedding.size()));
    return !embedding.empty();
}

bool vehicles() {
    using sorva::ac::Span;
    const sorva::ac::ImageView one = view();
    std::vector<float> colors(sorva::vc::VehicleClassifier::numColors());
    std::vector<float> types(sorva::vc::VehicleClassifier::numTypes());
    const Span<float> color(colors.data(), colors.size());
    const Span<float> type(types.data(), types.size());
    sorva::vc::VehicleClassifier::createCpu(1)->classify(Span<const sorva::ac::ImageView>(&one, 1),
                                                         Span<const Span<float>>(&color, 1),
                                                         Span<const Span<float>>(&type, 1));
    return !colors.empty() && !types.empty();
}

bool personAttributes() {
    using sorva::ac::Span;
    const sorva::ac::ImageView one = view();
    std::vector<int32_t> flags(sorva::pac::PersonAttributesClassifier::numAttributes(), -1);
    const Span<int32_t> flag(flags.data(), flags.size());
    sorva::pac::PersonAttributesClassifier::createCpu(1)->classify(
        Span<const sorva::ac::ImageView>(&one, 1), Span<const Span<int32_t>>(&flag, 1));
    return flags.empty() || flags[0] == 0 || flags[0] == 1;
}

// Both detectors can be created from the install's own assets, on both pairs, and run on an
// image; their results lie within it.
template <class Detector>
bool detectorRuns(const sorva::ac::ImageView& image) {
    const std::unique_ptr<Detector> detectors[] = {Detector::createCpu(),
                                                   Detector::createGpu(sorva::ac::Precision::FP16)};
    for (const auto& detector : detectors) {
        for (const auto& object : detector->detect(image)) {
            const auto box = object->rectangle();
            if (!(object->confidence() > 0.05f) || box.start.x < 0 ||
                box.end.x > static_cast<float>(image.width())) {
                return false;
            }
        }
    }
    return true;
}

bool objectDetectors() {
    const sorva::crd::Rectangle crossing(1, 2, 3, 4);
    const sorva::barrier::Rectangle barrier(1, 2, 3, 4);
    return detectorRuns<sorva::crd::CrossroadDetector>(view()) &&
           detectorRuns<sorva::barrier::BarrierDetector>(view()) &&
           crossing.end.y == barrier.end.y && sorva::crd::version().patch == 2 &&
           sorva::barrier::version().patch == 2;
}

// The face analyzer runs a network that the host writes: age from channel 0, equal gender
// scores, no head-pose output.
bool faceAnalyzerRuns() {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("sorva-package-host-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Tensorun::NetworkWriter writer("faces");
    writer.addInput("input", {1, 3, 2, 2});
    Tensorun::NetworkWriter::Convolution conv;
    conv.kernel = {{2, 2}};
    writer.convolution("age_conv3", "input", conv,
                       {0.25f, 0.25f, 0.25f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0});
    writer.constant("prob", {1, 2}, {0.5f, 0.5f});
    writer.addOutput("age_conv3");
    writer.addOutput("prob");
    writer.save(dir / "faces.xml", dir / "faces.bin");

    std::vector<sorva::agr::FaceAnalyzer::Result> results;
    sorva::agr::FaceAnalyzer::create(
        {(dir / "faces.bin").string(), (dir / "faces.xml").string(), 0, 1})
        ->analyze({cv::Mat(4, 6, CV_8UC3, cv::Scalar(51, 0, 0))}, results);
    fs::remove_all(dir);
    const auto v = sorva::agr::version();
    return results.size() == 1 && results[0].age > 19.9f && results[0].age < 20.1f &&
           results[0].gender == 0 && v.major == 4 && v.minor == 0 && v.patch == 2;
}

// A face detector of the install runs on the CPU (with the installed extension library) a
// network whose one prior box is the whole frame, scored 0.9.
bool faceDetectorRuns() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sorva-fd-host-" + std::to_string(::getpid()));
    Tensorun::NetworkWriter writer("whole_frame", 1);
    writer.addInput("data", {1, 3, 300, 300});
    Tensorun::NetworkWriter::Pooling global;
    global.global = true;
    writer.pooling("cells", "data", global);
    writer.addLayer("PriorBox", "priors", {"cells", "data"}, {{"min_size", "300"}});
    writer.constant("loc", {1, 4}, {0, 0, 0, 0});
    writer.constant("conf", {1, 2}, {0.1f, 0.9f});
    writer.addLayer("DetectionOutput", "detection_out", {"loc", "conf", "priors"},
                    {{"num_classes", "2"}, {"keep_top_k", "4"}});
    std::filesystem::create_directories(dir);
    writer.save(dir / "faces.xml", dir / "faces.bin");

    const auto detector =
        sorva::fd::FaceDetector::create((dir / "faces.xml").string(), (dir / "faces.bin").string(),
                                        sorva::fd::BackendType::CPU, "");
    const auto faces = detector->detect(cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)));
    std::filesystem::remove_all(dir);
    const auto v = sorva::fd::version();
    return faces.size() == 1 && faces[0]->rect() == cv::Rect(0, 0, 64, 48) &&
           std::fabs(faces[0]->confidence() - 0.9f) < 1e-6f && v.major == 4 && v.minor == 0 &&
           v.patch == 2;
}

// The plate decoder takes its network and dictionary by path: a network written with the
// runtime's writer that reads class 0 at both steps, and a dictionary for it.
bool plateDecoderRuns() {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("sorva-package-host-lpr-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string model = (dir / "plate.xml").string();
    const std::string weights = (dir / "plate.bin").string();
    const std::string dictionary = (dir / "plate.txt").string();
    Tensorun::NetworkWriter writer("plate");
    writer.addInput("data", {1, 3, 1, 2});
    writer.addInput("seq_ind", {2, 1});
    Tensorun::NetworkWriter::Convolution classes;
    classes.output_channels = 2;
    writer.convolution("scores", "data", classes, std::vector<float>(6, 0.0f), {1.0f, 0.0f});
    writer.permute("steps", "scores", {0, 2, 3, 1});
    writer.reshape("step_scores", "steps", {2, 2});
    writer.addLayer("CTCGreedyDecoder", "decode", {"step_scores", "seq_ind"},
                    {{"scores_layout", "NTC"}});
    writer.addOutput("decode");
    writer.save(model, weights);
    std::ofstream(dictionary) << "0 \xd0\x96\n";

    const cv::Mat plate(3, 5, CV_8UC3, cv::Scalar(1, 2, 3));
    auto decoder = sorva::lpr::LicensePlateDecoder::create(model, weights, dictionary,
                                                           sorva::lpr::BackendType::CPU);
    const std::string text = decoder->decodeSync(plate);
    decoder->submit(plate);
    const std::string fetched = decoder->fetchResult();
    decoder.reset();
    fs::remove_all(dir);
    const auto v = sorva::lpr::version();
    return text == "\xd0\x96" && fetched == text && v.major == 4 && v.minor == 0 && v.patch == 2;
}

// One line per library, so that adding one is a one-line change.
// clang-format off
const struct {
    const char* library;
    bool (*works)();
} kChecks[] = {
    {"sorva_ac, sorva_ac_ocv", commonLibrary},
    {"tensorun", runtime},
    {"sorva_ctd", tamperingDetector},
    {"sorva_er", emotions},
    {"sorva_reid", reidentification},
    {"sorva_vc", vehicles},
    {"sorva_pac", personAttributes},
    {"sorva_agr", faceAnalyzerRuns},
    {"sorva_crd, sorva_barrier", objectDetectors},
    {"sorva_fd", faceDetectorRuns},
    {"sorva_lpr", plateDecoderRuns},
};
// clang-format on

}  // namespace

int main() {
    int failures = 0;
    for (const auto& check : kChecks) {
        try {
            if (!check.works()) {
                std::cerr << check.library << ": unexpected results\n";
                ++failures;
            }
        } catch (const std::exception& e) {
            std::cerr << check.library << ": " << e.what() << '\n';
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
