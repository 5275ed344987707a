#include "sorva/vc.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "sorva/ac/assets.hpp"
#include "sorva/ac/classifier/batch.hpp"
#include "sorva/ac/classifier/checks.hpp"
#include "sorva/ac/classifier/factories.hpp"
#include "sorva/ac/classifier/names.hpp"
#include "sorva/ac/classifier/network.hpp"

namespace sorva {
namespace vc {

namespace {

using ac::ImageView;
using ac::Precision;
using ac::Span;
using ac::assets::assetRoot;
using ac::assets::BundledAsset;
namespace frame = ac::classifier;

static_assert(MAX_IMAGE_WIDTH == frame::kMaxImageWidth &&
              MAX_IMAGE_HEIGHT == frame::kMaxImageHeight);

constexpr const char* kClass = "VehicleClassifier";
constexpr auto kChecks = frame::FactoryChecks::None;

const BundledAsset types(assetRoot,
                         "share/sorva/VehicleAttributesClassification/assets/vehicle_types.txt");
const BundledAsset colors(assetRoot,
                          "share/sorva/VehicleAttributesClassification/assets/vehicle_colors.txt");
const BundledAsset description32(
    assetRoot, "share/sorva/VehicleAttributesClassification/assets/vehicle_recognition.xml");
const BundledAsset weights32(
    assetRoot, "share/sorva/VehicleAttributesClassification/assets/vehicle_recognition.bin");
const BundledAsset description16(
    assetRoot, "share/sorva/VehicleAttributesClassification/assets/vehicle_recognition16.xml");
const BundledAsset weights16(
    assetRoot, "share/sorva/VehicleAttributesClassification/assets/vehicle_recognition16.bin");

const std::vector<std::string>& typeList() {
    return frame::nameList<types>();
}

const std::vector<std::string>& colorList() {
    return frame::nameList<colors>();
}

// Outputs in the order the network's outputs are looked up.
constexpr size_t kColor = 0;
constexpr size_t kType = 1;

// Dimensions innermost first: input [W, H, 3, N]; each output [1, 1, names, N]. The list is
// read only once precision and dimension count pass, so that an unfit network is reported
// as such even while a list is missing.
bool scoresFit(const Tensorun::Data& output, const std::vector<std::string>& (*names)()) {
    const Tensorun::SizeVector dims = output.dims();
    return output.getPrecision() == Tensorun::Precision::FP32 && dims.size() == 4 &&
           dims[2] == names().size() && dims[1] == 1 && dims[0] == 1;
}

bool tensorsFit(const frame::NetworkTensors& tensors) {
    const Tensorun::SizeVector input = tensors.input.dims();
    return tensors.input.getPrecision() == Tensorun::Precision::FP32 && input.size() == 4 &&
           input[2] == 3 && scoresFit(*tensors.outputs[kColor], colorList) &&
           scoresFit(*tensors.outputs[kType], typeList);
}

const frame::ClassifierRows kRows = {
    {&description32, &weights32},
    {&description16, &weights16},
    "input",
    {"color", "type"},
    2,
    frame::WeightsHandOver::WithDescription,
    frame::TensorOwner::Request,
    tensorsFit,
    "unable to create a classifier: corrupted assets",
};

// Calls inside the library use the lists, not the exported queries, so that they cannot
// be bound to another copy of the library loaded into the same process.
class VehicleClassifierImpl final : public VehicleClassifier {
  public:
    VehicleClassifierImpl(uint8_t device, Precision precision, size_t max_batch)
        : network_(kRows, device, precision, max_batch) {}

    void classify(Span<const ImageView> images, Span<const Span<float>> color_probabilities,
                  Span<const Span<float>> type_probabilities) override {
        ac::requireArgument(images.size() == color_probabilities.size() &&
                                images.size() == type_probabilities.size(),
                            kClass, "classify", "size of input spans must be the same");
        frame::checkEachImage(kClass, "classify", images);
        const size_t num_colors = colorList().size();
        const size_t num_types = typeList().size();
        frame::checkEachBufferSize(kClass, "classify", color_probabilities, num_colors,
                                   "must be == numColors() (", "each color_probabilities");
        frame::checkEachBufferSize(kClass, "classify", type_probabilities, num_types,
                                   "must be == numTypes() (", "each type_probabilities");
        network_.infer(images, frame::PixelScale::Byte, [&](size_t k, size_t slot) {
            std::copy_n(network_.outputSlot(kType, slot), num_types, type_probabilities[k].begin());
            std::copy_n(network_.outputSlot(kColor, slot), num_colors,
                        color_probabilities[k].begin());
        });
    }

  private:
    frame::ClassifierNetwork network_;
};

}  // namespace

VehicleClassifier::~VehicleClassifier() = default;

std::unique_ptr<VehicleClassifier> VehicleClassifier::createCpu(size_t batch_size) {
    return frame::createOnCpu<VehicleClassifierImpl, kChecks>(kClass, batch_size);
}

std::unique_ptr<VehicleClassifier> VehicleClassifier::createGpu(Precision precision,
                                                                size_t batch_size) {
    return frame::createOnGpu<VehicleClassifierImpl, kChecks>(kClass, precision, batch_size);
}

size_t VehicleClassifier::numTypes() {
    return typeList().size();
}

size_t VehicleClassifier::numColors() {
    return colorList().size();
}

const char* VehicleClassifier::typeDescription(size_t type_index) {
    return frame::describeEntry(typeList(), type_index, kClass, "typeDescription", "type_index",
                                "numTypes");
}

const char* VehicleClassifier::colorDescription(size_t color_index) {
    return frame::describeEntry(colorList(), color_index, kClass, "colorDescription", "color_index",
                                "numColors");
}

ac::Version version() {
    return ac::Version(4, 0, 2);
}

}  // namespace vc
}  // namespace sorva
