#include "sorva/er.hpp"

#include <string>
#include <vector>

#include "sorva/ac/assets.hpp"
#include "sorva/ac/classifier/batch.hpp"
#include "sorva/ac/classifier/checks.hpp"
#include "sorva/ac/classifier/factories.hpp"
#include "sorva/ac/classifier/names.hpp"
#include "sorva/ac/classifier/network.hpp"

namespace sorva {
namespace er {

namespace {

using ac::ImageView;
using ac::Precision;
using ac::Span;
using ac::assets::assetRoot;
using ac::assets::BundledAsset;
namespace frame = ac::classifier;

static_assert(MAX_BATCH_SIZE == frame::kMaxBatchSize && MAX_IMAGE_WIDTH == frame::kMaxImageWidth &&
              MAX_IMAGE_HEIGHT == frame::kMaxImageHeight);

constexpr const char* kClass = "EmotionsRecognizer";
constexpr auto kChecks = frame::FactoryChecks::BatchAndPrecision;

const BundledAsset description32(assetRoot, "share/sorva/EmotionsRecognition/assets/moodnet-a.xml");
const BundledAsset weights32(assetRoot, "share/sorva/EmotionsRecognition/assets/moodnet-a.bin");
const BundledAsset description16(assetRoot,
                                 "share/sorva/EmotionsRecognition/assets/moodnet-a-FP16.xml");
const BundledAsset weights16(assetRoot,
                             "share/sorva/EmotionsRecognition/assets/moodnet-a-FP16.bin");
const BundledAsset classes(assetRoot, "share/sorva/EmotionsRecognition/assets/moodnet-classes.txt");

const std::vector<std::string>& classList() {
    return frame::nameList<classes>();
}

// Input N x 3 x H x W, output N x classes. The dimension counts are tested before any
// dimension is read; the sampling reads H and W.
bool tensorsFit(const frame::NetworkTensors& tensors) {
    const auto fp32 = Tensorun::Precision::FP32;
    const Tensorun::InputInfo& input = tensors.input;
    const Tensorun::Data& output = *tensors.outputs[0];
    return input.getPrecision() == fp32 && input.getDims().size() >= 4 &&
           input.getDims()[0] == tensors.max_batch && input.getDims()[1] == 3 &&
           output.getPrecision() == fp32 && output.getDims().size() >= 2 &&
           output.getDims()[0] == tensors.max_batch && output.getDims()[1] == classList().size();
}

const frame::ClassifierRows kRows = {
    {&description32, &weights32},
    {&description16, &weights16},
    "data",
    {"prob_emotion", nullptr},
    1,
    frame::WeightsHandOver::AfterChecks,
    frame::TensorOwner::Module,
    tensorsFit,
    "unable to create a recognizer: corrupted assets",
};

// The first index of the largest value; 0 for an empty row.
int indexOfLargest(Span<const float> values) {
    size_t best = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        if (values[i] > values[best]) {
            best = i;
        }
    }
    return static_cast<int>(best);
}

// Calls inside the library use classList(), not the exported queries, so that they cannot
// be bound to another copy of the library loaded into the same process.
class EmotionsRecognizerImpl final : public EmotionsRecognizer {
  public:
    EmotionsRecognizerImpl(uint8_t device, Precision precision, size_t max_batch)
        : network_(kRows, device, precision, max_batch) {}

    int recognize(const ImageView& image) override {
        // Kept between calls, so that recognizing one image after another allocates nothing.
        scores_.resize(classList().size());
        const Span<float> row(scores_.data(), scores_.size());
        recognize(image, row);
        return indexOfLargest(row);
    }

    void recognize(const ImageView& image, Span<float> probabilities) override {
        frame::checkImage(kClass, "recognize", image, "image");
        frame::checkBufferSize(kClass, "recognize", probabilities.size(), classList().size(),
                               "must be == numClasses() (", "probabilities");
        inferBatch(Span<const ImageView>(&image, 1), Span<const Span<float>>(&probabilities, 1));
    }

    std::vector<int> recognizeBatch(Span<const ImageView> images) override {
        const size_t n = classList().size();
        std::vector<int> indices(images.size(), 0);
        std::vector<float> store(n * images.size(), 0.0f);
        const Span<float> all(store.data(), store.size());
        std::vector<Span<float>> buffers;
        buffers.reserve(images.size());
        for (size_t i = 0; i < images.size(); ++i) {
            buffers.push_back(all.subspan(i * n, (i + 1) * n));
        }
        recognizeBatch(images, Span<const Span<float>>(buffers.data(), buffers.size()));
        for (size_t i = 0; i < images.size(); ++i) {
            indices[i] = indexOfLargest(buffers[i]);
        }
        return indices;
    }

    void recognizeBatch(Span<const ImageView> images,
                        Span<const Span<float>> probability_buffers) override {
        frame::checkImagesAndBuffers(kClass, "recognizeBatch", images, probability_buffers,
                                     "probability_buffers", classList().size(),
                                     "must be == numClasses() (");
        inferBatch(images, probability_buffers);
    }

  private:
    void inferBatch(Span<const ImageView> images, Span<const Span<float>> buffers) {
        frame::copyOutputRows(network_, images, buffers);
    }

    frame::ClassifierNetwork network_;
    std::vector<float> scores_;
};

}  // namespace

EmotionsRecognizer::~EmotionsRecognizer() = default;

std::unique_ptr<EmotionsRecognizer> EmotionsRecognizer::createCpu(size_t batch_size) {
    return frame::createOnCpu<EmotionsRecognizerImpl, kChecks>(kClass, batch_size);
}

std::unique_ptr<EmotionsRecognizer> EmotionsRecognizer::createGpu(Precision precision,
                                                                  size_t batch_size) {
    return frame::createOnGpu<EmotionsRecognizerImpl, kChecks>(kClass, precision, batch_size);
}

size_t EmotionsRecognizer::numClasses() {
    return classList().size();
}

const char* EmotionsRecognizer::classDescription(size_t class_index) {
    return frame::describeEntry(classList(), class_index, kClass, "classDescription", "class_index",
                                "numClasses");
}

ac::Version version() {
    return ac::Version(4, 0, 2);
}

}  // namespace er
}  // namespace sorva
