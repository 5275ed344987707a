/*
 * Turns the scores of a bundled network into 0/1 flags, one per attribute and image. The kRows
 * table tells the shared classifier frame which assets, tensor names and shape check to use; the
 * factories build an implementation around it, and classify() checks its arguments, runs the
 * network and thresholds the scores. The attribute names file sets the count used throughout: the
 * network's output, the callers' buffers and numAttributes() are all measured against
 * attributeList().
 */
#include "sorva/pac.hpp"

#include <string>
#include <vector>

#include "sorva/ac/assets.hpp"
#include "sorva/ac/classifier/batch.hpp"
#include "sorva/ac/classifier/checks.hpp"
#include "sorva/ac/classifier/factories.hpp"
#include "sorva/ac/classifier/names.hpp"
#include "sorva/ac/classifier/network.hpp"

namespace sorva {
namespace pac {

namespace {

using ac::ImageView;
using ac::Precision;
using ac::Span;
using ac::assets::assetRoot;
using ac::assets::BundledAsset;
namespace frame = ac::classifier;

// Callers see the limits of the public header while the frame has its own; the build stops if they
// drift apart.
static_assert(MAX_IMAGE_WIDTH == frame::kMaxImageWidth &&
              MAX_IMAGE_HEIGHT == frame::kMaxImageHeight);

constexpr const char* kClass = "PersonAttributesClassifier";
constexpr auto kChecks = frame::FactoryChecks::None;

// attributeList() passes this object as a template argument, which requires static storage
// duration, so it cannot become a local variable.
const BundledAsset attributes(
    assetRoot, "share/sorva/PersonAttributesClassification/assets/person_attributes.txt");
const BundledAsset description32(
    assetRoot, "share/sorva/PersonAttributesClassification/assets/person_attributes.xml");
const BundledAsset weights32(
    assetRoot, "share/sorva/PersonAttributesClassification/assets/person_attributes.bin");
const BundledAsset description16(
    assetRoot, "share/sorva/PersonAttributesClassification/assets/person_attributes16.xml");
const BundledAsset weights16(
    assetRoot, "share/sorva/PersonAttributesClassification/assets/person_attributes16.bin");

const std::vector<std::string>& attributeList() {
    return frame::nameList<attributes>();
}

// Dimensions innermost first: input [W, H, 3, N], output [1, 1, attributes, N].
bool tensorsFit(const frame::NetworkTensors& tensors) {
    // The sizes are compared before any element is read, so a tensor of fewer dimensions is
    // refused rather than indexed past its end. Width, height and batch size are left open.
    const auto fp32 = Tensorun::Precision::FP32;
    const Tensorun::SizeVector input = tensors.input.dims();
    const Tensorun::Data& output = *tensors.outputs[0];
    const Tensorun::SizeVector scores = output.dims();
    return tensors.input.getPrecision() == fp32 && input.size() == 4 && input[2] == 3 &&
           output.getPrecision() == fp32 && scores.size() == 4 &&
           scores[2] == attributeList().size() && scores[1] == 1 && scores[0] == 1;
}

// The 32-bit pair comes first and the 16-bit pair second. "sigmoid" is the only output, hence
// index 0 in tensorsFit() and classify(). The table holds pointers to the assets above, which
// therefore have to outlive it.
const frame::ClassifierRows kRows = {
    {&description32, &weights32},
    {&description16, &weights16},
    "data",
    {"sigmoid", nullptr},
    1,
    frame::WeightsHandOver::WithDescription,
    frame::TensorOwner::Request,
    tensorsFit,
    "unable to create a classifier: corrupted assets",
};

// Calls inside the library use the list, not the exported queries, so that they cannot be
// bound to another copy of the library loaded into the same process.
class PersonAttributesClassifierImpl final : public PersonAttributesClassifier {
  public:
    PersonAttributesClassifierImpl(uint8_t device, Precision precision, size_t max_batch)
        : network_(kRows, device, precision, max_batch) {}

    void classify(Span<const ImageView> images,
                  Span<const Span<int32_t>> attr_prediction) override {
        // This comes first because images and buffers are later indexed by the same k. The checks
        // all precede the run, so a bad argument leaves the callers' buffers untouched.
        ac::requireArgument(images.size() == attr_prediction.size(), kClass, "classify",
                            "size of input spans must be the same");
        frame::checkEachImage(kClass, "classify", images);
        const size_t count = attributeList().size();
        frame::checkEachBufferSize(kClass, "classify", attr_prediction, count,
                                   "must be == numAttributes() (", "each attr_prediction");
        // k is the image's index in the whole call, slot its place in the current run: with a
        // batch of 6, image 6 has slot 0. Scores are read by slot and flags written by k; swapping
        // them would mix up images after the first run.
        network_.infer(images, frame::PixelScale::Unit, [&](size_t k, size_t slot) {
            const float* const scores = network_.outputSlot(0, slot);
            int32_t* const flags = attr_prediction[k].begin();
            for (size_t j = 0; j < count; ++j) {
                // A score that is not a number fails the comparison: 0.
                flags[j] = scores[j] >= 0.5f ? 1 : 0;
            }
        });
    }

  private:
    frame::ClassifierNetwork network_;
};

}  // namespace

// A pure virtual destructor still needs a body, because the destructor of the derived class calls
// it.
PersonAttributesClassifier::~PersonAttributesClassifier() = default;

std::unique_ptr<PersonAttributesClassifier> PersonAttributesClassifier::createCpu(
    size_t batch_size) {
    return frame::createOnCpu<PersonAttributesClassifierImpl, kChecks>(kClass, batch_size);
}

std::unique_ptr<PersonAttributesClassifier> PersonAttributesClassifier::createGpu(
    Precision precision, size_t batch_size) {
    return frame::createOnGpu<PersonAttributesClassifierImpl, kChecks>(kClass, precision,
                                                                       batch_size);
}

// Reads the list, so it throws std::ios_base::failure while the names file is missing.
size_t PersonAttributesClassifier::numAttributes() {
    return attributeList().size();
}

// Valid indices end at numAttributes() - 1; a larger one throws std::out_of_range.
const char* PersonAttributesClassifier::attributeDescription(size_t attr_index) {
    return frame::describeEntry(attributeList(), attr_index, kClass, "attributeDescription",
                                "attr_index", "numAttributes");
}

ac::Version version() {
    return ac::Version(4, 0, 2);
}

}  // namespace pac
}  // namespace sorva
