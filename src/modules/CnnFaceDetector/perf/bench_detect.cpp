// detect() on a 1920 x 1080 frame with the test detection network, split into its parts,
// against the usual OpenCV path: cv::dnn::blobFromImage and a cv::dnn forward of the same
// network. Each benchmark also reports the heap allocations of one iteration ("allocs").

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "cnn_mods/nrt_mod/src/cnn_detector.hpp"
#include "cnn_pipeline.hpp"
#include "face_network.hpp"
#include "network_support.hpp"
#include "tensorun/tensorun.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<size_t> allocations{0};

}  // namespace

// Every allocation of the process, OpenCV's included (it allocates through malloc, not
// operator new). The sanitizers bring their own allocator, so they build without this.
#if !defined(__SANITIZE_ADDRESS__)
namespace {
void countAllocation() {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    countAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, size_t alignment, size_t size) {
    countAllocation();
    *pointer = __libc_memalign(alignment, size);
    return *pointer != nullptr || size == 0 ? 0 : 12;  // ENOMEM
}
void free(void* pointer) {
    __libc_free(pointer);
}
}
#endif

namespace {

using cnn_face_detector::CnnDetector;
using cnn_face_detector::CnnDetectorNrtConfig;
using cnn_face_detector::DetectedObject;

// Counts the allocations of the timed loop, per iteration.
class AllocationCount {
  public:
    AllocationCount() {
        allocations = 0;
        counting = true;
    }
    void report(benchmark::State& state) {
        counting = false;
        state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                      benchmark::Counter::kAvgIterations);
    }
};

struct Fixture {
    Fixture()
        : files(fd_test::saveFaceNetwork(dir / "")),
          frame(fd_test::faceFrame({1920, 1080}, {{1, 1}, {4, 6}, {7, 2}})),
          config(files.model.string(), files.weights.string(), "") {}

    tensorun_test::TempDir dir;
    fd_test::NetworkFiles files;
    cv::Mat frame;
    CnnDetectorNrtConfig config;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

int addDirect(cv::dnn::Net& net, const std::string& name, const std::string& type,
              cv::dnn::LayerParams params, const std::vector<int>& inputs) {
    params.name = name;
    params.type = type;
    const int id = net.addLayer(name, type, params);
    for (size_t i = 0; i < inputs.size(); ++i) {
        net.connect(inputs[i], 0, id, static_cast<int>(i));
    }
    return id;
}

cv::Mat weights(const std::vector<int>& shape, const std::vector<float>& values) {
    cv::Mat m(static_cast<int>(shape.size()), shape.data(), CV_32F);
    std::copy(values.begin(), values.end(), m.ptr<float>());
    return m;
}

cv::dnn::LayerParams convolution(int outputs, const std::vector<float>& w,
                                 const std::vector<float>& b) {
    cv::dnn::LayerParams p;
    p.set("num_output", outputs);
    p.set("kernel_size", 1);
    p.set("bias_term", true);
    p.blobs = {weights({outputs, static_cast<int>(w.size()) / outputs, 1, 1}, w),
               weights({outputs}, b)};
    return p;
}

cv::dnn::DictValue ints(const std::vector<int>& values) {
    return cv::dnn::DictValue::arrayInt(values.data(), static_cast<int>(values.size()));
}

// The test network layer by layer on cv::dnn, as the runtime builds it.
cv::dnn::Net directNetwork() {
    cv::dnn::Net net;
    net.setInputsNames({"data"});
    const float third = 1.0f / (3.0f * 255.0f);
    const int brightness = addDirect(net, "brightness", "Convolution",
                                     convolution(1, {third, third, third}, {-0.5f}), {0});
    cv::dnn::LayerParams pool;
    pool.set("pool", "ave");
    pool.set("kernel_size", fd_test::kCell);
    pool.set("stride", fd_test::kCell);
    const int cells = addDirect(net, "cells", "Pooling", pool, {brightness});
    cv::dnn::LayerParams permute;
    permute.set("order", ints({0, 2, 3, 1}));
    cv::dnn::LayerParams flatten;
    flatten.set("axis", 1);
    flatten.set("end_axis", -1);

    const int priors_per_cell = fd_test::kPriorsPerCell;
    const int scores = addDirect(net, "scores", "Convolution",
                                 convolution(2 * priors_per_cell, {-20.0f, 20.0f, -1.0f, 1.0f},
                                             std::vector<float>(2 * priors_per_cell, 0.0f)),
                                 {cells});
    int conf = addDirect(net, "scores_perm", "Permute", permute, {scores});
    conf = addDirect(net, "scores_flat", "Flatten", flatten, {conf});
    cv::dnn::LayerParams pairs;
    pairs.set("dim", ints({0, fd_test::kGrid * fd_test::kGrid * priors_per_cell, 2}));
    conf = addDirect(net, "scores_pairs", "Reshape", pairs, {conf});
    cv::dnn::LayerParams softmax;
    softmax.set("axis", 2);
    conf = addDirect(net, "conf_pairs", "Softmax", softmax, {conf});
    conf = addDirect(net, "conf", "Flatten", flatten, {conf});

    const int offsets =
        addDirect(net, "offsets", "Convolution",
                  convolution(4 * priors_per_cell, std::vector<float>(4 * priors_per_cell, 0.0f),
                              std::vector<float>(4 * priors_per_cell, 0.0f)),
                  {cells});
    int loc = addDirect(net, "loc_perm", "Permute", permute, {offsets});
    loc = addDirect(net, "loc", "Flatten", flatten, {loc});

    cv::dnn::LayerParams prior;
    const double min_size = fd_test::kCell;
    const double variance[] = {0.1, 0.1, 0.2, 0.2};
    const double max_size = fd_test::kLargePriorSize;
    prior.set("min_size", cv::dnn::DictValue::arrayReal(&min_size, 1));
    prior.set("max_size", cv::dnn::DictValue::arrayReal(&max_size, 1));
    prior.set("flip", false);
    prior.set("clip", false);
    prior.set("variance", cv::dnn::DictValue::arrayReal(variance, 4));
    prior.set("step", static_cast<float>(fd_test::kCell));
    prior.set("offset", 0.5f);
    const int priors = addDirect(net, "priors", "PriorBox", prior, {cells, 0});

    cv::dnn::LayerParams detection;
    detection.set("num_classes", 2);
    detection.set("share_location", true);
    detection.set("background_label_id", 0);
    detection.set("nms_threshold", 1.0f);
    detection.set("top_k", -1);
    detection.set("keep_top_k", fd_test::kKeepTopK);
    detection.set("confidence_threshold", 0.5f);
    detection.set("code_type", "CENTER_SIZE");
    detection.set("variance_encoded_in_target", false);
    detection.set("normalized", true);
    addDirect(net, "detection_out", "DetectionOutput", detection, {loc, conf, priors});
    return net;
}

// The usual OpenCV preprocessing into the network input, unscaled, no mean, no swap.
void opencvBlob(const cv::Mat& frame, cv::Mat& blob) {
    cv::dnn::blobFromImage(frame, blob, 1.0, {fd_test::kInputSize, fd_test::kInputSize},
                           cv::Scalar(), false, false, CV_32F);
}

cv::Mat opencvBlob(const cv::Mat& frame) {
    cv::Mat blob;
    opencvBlob(frame, blob);
    return blob;
}

// The network loaded into a CPU plugin, as the network stage loads it.
Tensorun::InferencePlugin loadedPlugin() {
    Tensorun::CNNNetReader reader;
    reader.readNetwork(fixture().files.model);
    reader.readWeights(fixture().files.weights);
    Tensorun::CNNNetwork network = reader.getNetwork();
    network.addOutput("detection_out");
    Tensorun::InferencePlugin plugin =
        Tensorun::PluginDispatcher({""}).getPluginByDevice(Tensorun::TargetDevice::CPU);
    plugin.addExtension(Tensorun::loadExtension("layerpack.dll"));
    Tensorun::ResponseDesc response;
    Tensorun::checkStatus(plugin->loadNetwork(network, &response), response);
    return plugin;
}

struct Tensors {
    Tensorun::TBlob<float>::Ptr input;
    Tensorun::TBlob<float>::Ptr output;
    Tensorun::BlobMap inputs;
    Tensorun::BlobMap outputs;
};

Tensors tensors() {
    Tensors t;
    const auto fp32 = Tensorun::Precision::FP32;
    t.input = Tensorun::make_shared_blob<float>(
        Tensorun::TensorDesc(fp32, {1, 3, 300, 300}, Tensorun::Layout::NCHW));
    t.input->allocate();
    t.output = Tensorun::make_shared_blob<float>(Tensorun::TensorDesc(
        fp32, {1, 1, static_cast<size_t>(fd_test::kKeepTopK), 7}, Tensorun::Layout::NCHW));
    t.output->allocate();
    t.inputs = {{"data", t.input}};
    t.outputs = {{"detection_out", t.output}};
    return t;
}

void BM_PreprocessIntoPlanes(benchmark::State& state) {
    const Tensors t = tensors();
    std::vector<cv::Mat> planes;
    cnn_face_detector::PreprocessBuffers buffers;
    cnn_face_detector::wrapInputChannels(t.input, planes);
    cnn_face_detector::preprocess(fixture().frame, fixture().config, planes, buffers);
    AllocationCount count;
    for (auto _ : state) {
        cnn_face_detector::wrapInputChannels(t.input, planes);
        cnn_face_detector::preprocess(fixture().frame, fixture().config, planes, buffers);
        benchmark::DoNotOptimize(t.input->data().get());
    }
    count.report(state);
}

void BM_OpenCvBlobFromImage(benchmark::State& state) {
    cv::Mat blob;
    AllocationCount count;
    for (auto _ : state) {
        opencvBlob(fixture().frame, blob);
        benchmark::DoNotOptimize(blob.data);
    }
    count.report(state);
}

void BM_PluginInference(benchmark::State& state) {
    Tensorun::InferencePlugin plugin = loadedPlugin();
    Tensors t = tensors();
    const cv::Mat blob = opencvBlob(fixture().frame);
    std::copy(blob.ptr<float>(), blob.ptr<float>() + blob.total(), t.input->data().get());
    plugin.infer(t.inputs, t.outputs);
    AllocationCount count;
    for (auto _ : state) {
        plugin.infer(t.inputs, t.outputs);
    }
    count.report(state);
}

void BM_OpenCvForward(benchmark::State& state) {
    cv::dnn::Net net = directNetwork();
    const cv::Mat blob = opencvBlob(fixture().frame);
    net.setInput(blob, "data");
    const cv::Mat direct = net.forward("detection_out");
    // Both paths must compute the same records, or the comparison means nothing. The
    // runtime ends its records with an image id of -1, where cv::dnn leaves zeros.
    Tensorun::InferencePlugin plugin = loadedPlugin();
    Tensors t = tensors();
    std::copy(blob.ptr<float>(), blob.ptr<float>() + blob.total(), t.input->data().get());
    plugin.infer(t.inputs, t.outputs);
    const float* records = t.output->readOnly();
    size_t kept = 0;
    while (kept < t.output->size() / 7 && records[kept * 7] != -1.0f) {
        ++kept;
    }
    if (kept == 0 || direct.total() < kept * 7 ||
        tensorun_test::maxDifference(direct.ptr<float>(), records, kept * 7) > 1e-5f) {
        state.SkipWithError("the cv::dnn network differs from the runtime's");
        return;
    }
    AllocationCount count;
    for (auto _ : state) {
        net.setInput(blob, "data");
        benchmark::DoNotOptimize(net.forward("detection_out").data);
    }
    count.report(state);
}

void BM_Postprocess(benchmark::State& state) {
    cv::dnn::Net net = directNetwork();
    net.setInput(opencvBlob(fixture().frame), "data");
    const cv::Mat out = net.forward("detection_out");
    const cv::Mat det_out(out.size[2], out.size[3], CV_32F, const_cast<float*>(out.ptr<float>()));
    const cnn_face_detector::PostprocessSettings settings(fixture().config);
    cnn_face_detector::PostprocessBuffers buffers;
    std::vector<DetectedObject> objects;
    const cv::Size size = fixture().frame.size();
    cnn_face_detector::decodeDetections(det_out, size, 0.25f, objects);
    cnn_face_detector::postprocess(objects, size, settings, buffers);
    AllocationCount count;
    for (auto _ : state) {
        cnn_face_detector::decodeDetections(det_out, size, 0.25f, objects);
        cnn_face_detector::postprocess(objects, size, settings, buffers);
        benchmark::DoNotOptimize(objects.data());
    }
    count.report(state);
    state.counters["faces"] = static_cast<double>(objects.size());
}

void BM_Detect(benchmark::State& state) {
    CnnDetector detector(fixture().config);
    std::vector<DetectedObject> objects;
    detector.detect(fixture().frame, objects);
    AllocationCount count;
    for (auto _ : state) {
        detector.detect(fixture().frame, objects);
        benchmark::DoNotOptimize(objects.data());
    }
    count.report(state);
    state.counters["faces"] = static_cast<double>(objects.size());
}

void BM_OpenCvPath(benchmark::State& state) {
    cv::dnn::Net net = directNetwork();
    cv::Mat blob;
    AllocationCount count;
    for (auto _ : state) {
        opencvBlob(fixture().frame, blob);
        net.setInput(blob, "data");
        benchmark::DoNotOptimize(net.forward("detection_out").data);
    }
    count.report(state);
}

BENCHMARK(BM_PreprocessIntoPlanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvBlobFromImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginInference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvForward)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Postprocess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Detect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvPath)->Unit(benchmark::kMicrosecond);

}  // namespace
