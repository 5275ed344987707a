#include <algorithm>
#include <cstring>

#include "extension_layers.hpp"

namespace Tensorun {
namespace extension_layers {
namespace {

constexpr size_t kRecord = 7;  // image id, label, confidence, xmin, ymin, xmax, ymax

struct DetectionParams {
    cv::dnn::LayerParams dnn;
    size_t keep_top_k;
};

DetectionParams readParams(AttributeReader& reader) {
    DetectionParams p;
    cv::dnn::LayerParams& params = p.dnn;
    params.set("num_classes", static_cast<int>(reader.integer("num_classes", 1, 1 << 20)));
    params.set("share_location", reader.flag("share_location", true));
    params.set("background_label_id",
               static_cast<int>(reader.integer("background_label_id", -1, 1 << 20, 0)));
    params.set("nms_threshold", static_cast<float>(reader.real("nms_threshold", 0, 1, 0.45)));
    params.set("top_k", static_cast<int>(reader.integer("top_k", -1, 1 << 20, -1)));
    p.keep_top_k = static_cast<size_t>(reader.integer("keep_top_k", 1, 1 << 20, 200));
    params.set("keep_top_k", static_cast<int>(p.keep_top_k));
    params.set("confidence_threshold",
               static_cast<float>(reader.real("confidence_threshold", 0, 1, 0.01)));
    params.set("code_type", reader.choice("code_type", {"CENTER_SIZE", "CORNER"}, "CENTER_SIZE"));
    params.set("variance_encoded_in_target", reader.flag("variance_encoded_in_target", false));
    params.set("normalized", reader.flag("normalized", true));
    params.name = "detection_output";
    params.type = "DetectionOutput";
    return p;
}

// SSD decoding and non-maximum suppression of box offsets (input 0), class confidences
// (input 1) and prior boxes (input 2) into records of seven values, at most keep_top_k per
// image, the list ended by a record of image id -1 when it leaves room.
class DetectionOutputBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "DetectionOutput"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        DetectionParams p = readParams(reader);
        reader.finish();
        if (inputs.size() != 3 || inputs[2].size() != 3) {
            reader.fail("takes box offsets, confidences and prior boxes of 3 dimensions");
        }
        dnnShapes(reader, "DetectionOutput", p.dnn, inputs);
        return {{1, 1, inputs[0][0] * p.keep_top_k, kRecord}, {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        DetectionParams p = readParams(reader);
        context.addLayer(spec.name, "DetectionOutput", p.dnn, spec.inputs);
    }

    // cv::dnn leaves its rows past the kept records, and all of them when it kept none,
    // with confidence 0, which no kept record has: records are kept only above a
    // confidence threshold of at least 0.
    void writeOutput(const cv::Mat& computed, size_t, float* destination,
                     size_t capacity) const override {
        const size_t rows = computed.total() / kRecord;
        const float* records = computed.ptr<float>();
        size_t kept = 0;
        while (kept < rows && records[kept * kRecord + 2] != 0.0f) {
            ++kept;
        }
        const size_t room = capacity / kRecord;
        kept = std::min(kept, room);
        std::memcpy(destination, records, kept * kRecord * sizeof(float));
        std::fill(destination + kept * kRecord, destination + capacity, 0.0f);
        if (kept < room) {
            destination[kept * kRecord] = -1.0f;
        }
    }
};

}  // namespace

std::shared_ptr<const LayerBuilder> makeDetectionOutput() {
    return std::make_shared<DetectionOutputBuilder>();
}

}  // namespace extension_layers
}  // namespace Tensorun
