#include "layers.hpp"

namespace Tensorun {
namespace layers {

BuilderPtr makeSigmoid() {
    return std::make_shared<ElementwiseBuilder>("Sigmoid", "Sigmoid");
}

}  // namespace layers
}  // namespace Tensorun
