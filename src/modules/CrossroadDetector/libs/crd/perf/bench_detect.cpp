// One detection on a full-HD camera frame, whole and in its three parts: sampling into the
// network input, inference on the plugin, decoding the records. Sampling, and the whole
// detection, are compared with the usual OpenCV path into the same input size,
// cv::dnn::blobFromImage. The network is
// the build tree's placeholder (300 x 300 input, 100 records); both detectors share this
// code, so one of them is measured.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <memory>
#include <vector>

#include "sorva/ac/classifier/sampling.hpp"
#include "sorva/ac/detector/records.hpp"
#include "sorva/ac/ocv.hpp"
#include "sorva/crd.hpp"
#include "tensorun.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSide = 300;

cv::Mat frame() {
    cv::Mat image(kHeight, kWidth, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

// The placeholder network loaded into a CPU plugin, with its two tensors.
struct Network {
    Tensorun::InferencePlugin plugin = Tensorun::PluginDispatcher({""}).getPluginByName("CPU");
    Tensorun::TBlob<float>::Ptr input;
    Tensorun::TBlob<float>::Ptr output;
    Tensorun::BlobMap inputs;
    Tensorun::BlobMap outputs;

    Network() {
        plugin.addExtension(Tensorun::loadExtension("layerpack.dll"));
        Tensorun::CNNNetReader reader;
        reader.readNetwork(SORVA_CRD_ASSETS "/SSD_DETECTOR.xml");
        reader.readWeights(SORVA_CRD_ASSETS "/SSD_DETECTOR.bin");
        const Tensorun::CNNNetwork network = reader.getNetwork();
        Tensorun::ResponseDesc response;
        Tensorun::checkStatus(plugin->loadNetwork(network, &response), response);
        input = tensor(network.getInputsInfo().at("data")->getTensorDesc());
        output = tensor(network.getOutputsInfo().at("detection_out")->getTensorDesc());
        inputs["data"] = input;
        outputs["detection_out"] = output;
    }

    static Tensorun::TBlob<float>::Ptr tensor(const Tensorun::TensorDesc& desc) {
        auto blob = Tensorun::make_shared_blob<float>(desc);
        blob->allocate();
        return blob;
    }
};

void Detect(benchmark::State& state) {
    const cv::Mat image = frame();
    const auto view = sorva::ac::ocv::toImageView(sorva::ac::ImageFormat::BGR_8, image);
    auto detector = sorva::crd::CrossroadDetector::createCpu();
    for (auto _ : state) {
        benchmark::DoNotOptimize(detector->detect(view));
    }
}

// The same detection with the input made the usual OpenCV way: blobFromImage into a matrix
// that the input tensor wraps.
void DetectThroughBlobFromImage(benchmark::State& state) {
    const cv::Mat image = frame();
    Network network;
    cv::Mat blob;
    cv::dnn::blobFromImage(image, blob, 1.0, cv::Size(kSide, kSide), cv::Scalar(), false, false,
                           CV_32F);
    network.inputs["data"] = Tensorun::make_shared_blob<float>(network.input->getTensorDesc(),
                                                               reinterpret_cast<float*>(blob.data));
    const auto& dims = network.output->getTensorDesc().getDims();
    std::vector<std::unique_ptr<sorva::crd::DetectedObject>> result;
    for (auto _ : state) {
        cv::dnn::blobFromImage(image, blob, 1.0, cv::Size(kSide, kSide), cv::Scalar(), false, false,
                               CV_32F);
        network.plugin.infer(network.inputs, network.outputs);
        const cv::Mat records(static_cast<int>(dims[2]), 7, CV_32F,
                              network.output->data().as<float*>());
        sorva::ac::detector::decodeDetections<sorva::crd::DetectedObject, sorva::crd::Rectangle>(
            records, kWidth, kHeight, sorva::ac::detector::kConfidenceThreshold, result);
        benchmark::DoNotOptimize(result.data());
    }
}

void Sampling(benchmark::State& state) {
    const cv::Mat image = frame();
    const auto view = sorva::ac::ocv::toImageView(sorva::ac::ImageFormat::BGR_8, image);
    std::vector<float> input(3 * kSide * kSide);
    for (auto _ : state) {
        sorva::ac::classifier::samplePlanar(view, sorva::ac::classifier::PixelScale::Byte,
                                            input.data(), kSide, kSide);
        benchmark::DoNotOptimize(input.data());
        benchmark::ClobberMemory();
    }
}

void BlobFromImage(benchmark::State& state) {
    const cv::Mat image = frame();
    cv::Mat blob;
    for (auto _ : state) {
        cv::dnn::blobFromImage(image, blob, 1.0, cv::Size(kSide, kSide), cv::Scalar(), false, false,
                               CV_32F);
        benchmark::DoNotOptimize(blob.data);
        benchmark::ClobberMemory();
    }
}

void Inference(benchmark::State& state) {
    Network network;
    for (auto _ : state) {
        network.plugin.infer(network.inputs, network.outputs);
        benchmark::ClobberMemory();
    }
}

// The placeholder's own records (none kept), or every record kept.
void Decoding(benchmark::State& state) {
    Network network;
    network.plugin.infer(network.inputs, network.outputs);
    const auto& dims = network.output->getTensorDesc().getDims();
    float* const values = network.output->data().as<float*>();
    cv::Mat records(static_cast<int>(dims[2]), 7, CV_32F, values);
    if (state.range(0) != 0) {
        for (int i = 0; i < records.rows; ++i) {
            float* r = records.ptr<float>(i);
            r[1] = 1;
            r[2] = 0.5f;
            r[3] = r[4] = 0.25f;
            r[5] = r[6] = 0.75f;
        }
    }
    std::vector<std::unique_ptr<sorva::crd::DetectedObject>> result;
    for (auto _ : state) {
        sorva::ac::detector::decodeDetections<sorva::crd::DetectedObject, sorva::crd::Rectangle>(
            records, kWidth, kHeight, sorva::ac::detector::kConfidenceThreshold, result);
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["kept"] = static_cast<double>(result.size());
}

BENCHMARK(Detect)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(DetectThroughBlobFromImage)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Sampling)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BlobFromImage)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Inference)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Decoding)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
