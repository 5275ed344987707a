#include "layers.hpp"

namespace Tensorun {
namespace layers {

BuilderPtr makeReLU() {
    return std::make_shared<ElementwiseBuilder>("ReLU", "ReLU");
}

}  // namespace layers
}  // namespace Tensorun
