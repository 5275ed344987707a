#include "sorva/reid.hpp"

#include "sorva/ac/assets.hpp"
#include "sorva/ac/classifier/batch.hpp"
#include "sorva/ac/classifier/checks.hpp"
#include "sorva/ac/classifier/factories.hpp"
#include "sorva/ac/classifier/network.hpp"

namespace sorva {
namespace reid {

namespace {

using ac::ImageView;
using ac::Precision;
using ac::Span;
using ac::assets::assetRoot;
using ac::assets::BundledAsset;
namespace frame = ac::classifier;

static_assert(MAX_BATCH_SIZE == frame::kMaxBatchSize && MAX_IMAGE_WIDTH == frame::kMaxImageWidth &&
              MAX_IMAGE_HEIGHT == frame::kMaxImageHeight);

constexpr const char* kClass = "PersonReidentifier";
constexpr auto kChecks = frame::FactoryChecks::BatchAndPrecision;
constexpr size_t kEmbeddingSize = 256;

const BundledAsset description32(assetRoot,
                                 "share/sorva/PersonReidentification/assets/embedding.xml");
const BundledAsset weights32(assetRoot, "share/sorva/PersonReidentification/assets/embedding.bin");
const BundledAsset description16(assetRoot,
                                 "share/sorva/PersonReidentification/assets/embedding16.xml");
const BundledAsset weights16(assetRoot,
                             "share/sorva/PersonReidentification/assets/embedding16.bin");

// Input exactly N x 3 x H x W, output exactly N x 256.
bool tensorsFit(const frame::NetworkTensors& tensors) {
    const auto fp32 = Tensorun::Precision::FP32;
    const Tensorun::InputInfo& input = tensors.input;
    const Tensorun::Data& output = *tensors.outputs[0];
    return input.getPrecision() == fp32 && input.getDims().size() == 4 &&
           input.getDims()[0] == tensors.max_batch && input.getDims()[1] == 3 &&
           output.getPrecision() == fp32 && output.getDims().size() == 2 &&
           output.getDims()[0] == tensors.max_batch && output.getDims()[1] == kEmbeddingSize;
}

const frame::ClassifierRows kRows = {
    {&description32, &weights32},
    {&description16, &weights16},
    "input",
    {"ip_reid", nullptr},
    1,
    frame::WeightsHandOver::AfterChecks,
    frame::TensorOwner::Module,
    tensorsFit,
    "unable to create the net: corrupted assets",
};

class PersonReidentifierImpl final : public PersonReidentifier {
  public:
    PersonReidentifierImpl(uint8_t device, Precision precision, size_t max_batch)
        : network_(kRows, device, precision, max_batch) {}

    void calcEmbd(const ImageView& image, Span<float> embeddings) override {
        frame::checkImage(kClass, "calcEmbd", image, "image");
        frame::checkBufferSize(kClass, "calcEmbd", embeddings.size(), kEmbeddingSize,
                               "must be == embdSize() (", "embeddings");
        inferBatch(Span<const ImageView>(&image, 1), Span<const Span<float>>(&embeddings, 1));
    }

    void calcEmbdBatch(Span<const ImageView> images,
                       Span<const Span<float>> embd_buffers) override {
        frame::checkImagesAndBuffers(kClass, "calcEmbdBatch", images, embd_buffers, "embd_buffers",
                                     kEmbeddingSize, "must be == embdSize() (");
        inferBatch(images, embd_buffers);
    }

  private:
    void inferBatch(Span<const ImageView> images, Span<const Span<float>> buffers) {
        frame::copyOutputRows(network_, images, buffers);
    }

    frame::ClassifierNetwork network_;
};

}  // namespace

PersonReidentifier::~PersonReidentifier() = default;

std::unique_ptr<PersonReidentifier> PersonReidentifier::createCpu(size_t batch_size) {
    return frame::createOnCpu<PersonReidentifierImpl, kChecks>(kClass, batch_size);
}

std::unique_ptr<PersonReidentifier> PersonReidentifier::createGpu(Precision precision,
                                                                  size_t batch_size) {
    return frame::createOnGpu<PersonReidentifierImpl, kChecks>(kClass, precision, batch_size);
}

size_t PersonReidentifier::embdSize() {
    return kEmbeddingSize;
}

ac::Version version() {
    return ac::Version(4, 0, 2);
}

}  // namespace reid
}  // namespace sorva
