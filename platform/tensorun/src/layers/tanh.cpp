#include "layers.hpp"

namespace Tensorun {
namespace layers {

BuilderPtr makeTanH() {
    return std::make_shared<ElementwiseBuilder>("TanH", "TanH");
}

}  // namespace layers
}  // namespace Tensorun
