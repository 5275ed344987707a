#include <string>

#include "extension_layers.hpp"

namespace Tensorun {
namespace extension_layers {
namespace {

// Greedy CTC decoding. Input 0: class scores T x N x C, or N x T x C when batch_first;
// input 1: the sequence indicator T x N, 0 at t = 0 and 1 while the sequence goes on. The
// last class is the blank. Output N x T x 1 x 1: the decoded class indices of each slot,
// then -1 for the rest.
class CtcGreedyLayer final : public cv::dnn::Layer {
  public:
    explicit CtcGreedyLayer(const cv::dnn::LayerParams& params)
        : merge_repeated_(params.get<bool>("merge_repeated", true)),
          batch_first_(params.get<bool>("batch_first", false)) {
        setParamsFrom(params);
    }

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        return cv::makePtr<CtcGreedyLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override {
        CV_Assert(inputs.size() == 2 && inputs[0].size() == 3);
        const int steps = inputs[0][batch_first_ ? 1 : 0];
        const int slots = inputs[0][batch_first_ ? 0 : 1];
        outputs.assign(1, cv::dnn::MatShape{slots, steps, 1, 1});
        return false;
    }

    void forward(cv::InputArrayOfArrays inputs_arr, cv::OutputArrayOfArrays outputs_arr,
                 cv::OutputArrayOfArrays internals_arr) override {
        if (inputs_arr.depth() == CV_16S) {
            forward_fallback(inputs_arr, outputs_arr, internals_arr);
            return;
        }
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        inputs_arr.getMatVector(inputs);
        outputs_arr.getMatVector(outputs);
        const cv::Mat& scores = inputs[0];
        const cv::Mat& indicator = inputs[1];
        const int steps = scores.size[batch_first_ ? 1 : 0];
        const int slots = scores.size[batch_first_ ? 0 : 1];
        const int classes = scores.size[2];
        const float* s = scores.ptr<float>();
        const float* ind = indicator.ptr<float>();
        float* out = outputs[0].ptr<float>();
        const int blank = classes - 1;
        for (int n = 0; n < slots; ++n) {
            float* decoded = out + static_cast<size_t>(n) * steps;
            int written = 0;
            int previous = -1;
            for (int t = 0; t < steps; ++t) {
                if (t > 0 && ind[t * slots + n] == 0.0f) {
                    break;
                }
                const size_t at = batch_first_ ? static_cast<size_t>(n) * steps + t
                                               : static_cast<size_t>(t) * slots + n;
                const float* row = s + at * classes;
                int best = 0;
                for (int c = 1; c < classes; ++c) {
                    if (row[c] > row[best]) {
                        best = c;
                    }
                }
                if (best != blank && !(merge_repeated_ && best == previous)) {
                    decoded[written++] = static_cast<float>(best);
                }
                previous = best;
            }
            for (int t = written; t < steps; ++t) {
                decoded[t] = -1.0f;
            }
        }
    }

  private:
    bool merge_repeated_;
    bool batch_first_;
};

// The cv::dnn type name of this copy of the layer, registered while the library is loaded
// and removed before its code goes away.
const char* dnnTypeName() {
    static const std::string name =
        std::string("TensorunCTCGreedyDecoder.") + TENSORUN_LAYER_ORIGIN;
    struct Registration {
        Registration() { cv::dnn::LayerFactory::registerLayer(name, CtcGreedyLayer::create); }
        ~Registration() { cv::dnn::LayerFactory::unregisterLayer(name); }
    };
    static const Registration registration;
    return name.c_str();
}

class CtcGreedyDecoderBuilder final : public LayerBuilder {
  public:
    const char* type() const noexcept override { return "CTCGreedyDecoder"; }

    LayerShapes shapes(const LayerSpec& spec,
                       const std::vector<SizeVector>& inputs) const override {
        AttributeReader reader(spec);
        reader.flag("merge_repeated", true);
        const bool batch_first = batchFirst(reader);
        reader.finish();
        if (inputs.size() != 2 || inputs[0].size() != 3 || inputs[1].size() != 2) {
            reader.fail("takes scores and a sequence indicator T x N");
        }
        const size_t steps = inputs[0][batch_first ? 1 : 0];
        const size_t slots = inputs[0][batch_first ? 0 : 1];
        if (inputs[1][0] != steps || inputs[1][1] != slots) {
            reader.fail(batch_first ? "takes scores N x T x C and a sequence indicator T x N"
                                    : "takes scores T x N x C and a sequence indicator T x N");
        }
        if (inputs[0][2] < 1) {
            reader.fail("needs at least one class");
        }
        return {{slots, steps, 1, 1}, {}, {}};
    }

    void build(const LayerSpec& spec, BuildContext& context) const override {
        AttributeReader reader(spec);
        cv::dnn::LayerParams params;
        params.set("merge_repeated", reader.flag("merge_repeated", true));
        params.set("batch_first", batchFirst(reader));
        context.addLayer(spec.name, dnnTypeName(), params, spec.inputs);
    }

  private:
    // Networks compute scores from an image with the batch kept first; the time-major
    // order is the one decoders traditionally take.
    static bool batchFirst(AttributeReader& reader) {
        return reader.choice("scores_layout", {"TNC", "NTC"}, "TNC") == "NTC";
    }
};

}  // namespace

std::shared_ptr<const LayerBuilder> makeCTCGreedyDecoder() {
    return std::make_shared<CtcGreedyDecoderBuilder>();
}

}  // namespace extension_layers
}  // namespace Tensorun
