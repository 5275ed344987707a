#pragma once

// Asset bytes handed to the runtime as a byte tensor without a copy. Header-only: each
// module that uses it compiles in its own copy, as it does the asset library.

#include <cstdint>
#include <memory>

#include "sorva/ac/assets.hpp"
#include "tensorun/tensor.hpp"

namespace sorva {
namespace ac {
namespace assets {

// The asset's bytes, read whole, and a tensor over them. One object, so one shared pointer
// owns both; the bytes are declared first so that they exist before the tensor is built
// and outlive it.
struct AssetBlob {
    std::unique_ptr<LoadedAsset> loaded;
    Tensorun::TBlob<uint8_t> blob;

    explicit AssetBlob(std::unique_ptr<LoadedAsset> bytes)
        : loaded(std::move(bytes)), blob(describe(*loaded), first(*loaded)) {}

  private:
    static Tensorun::TensorDesc describe(const LoadedAsset& bytes) {
        return Tensorun::TensorDesc(Tensorun::Precision::U8, {bytes.data().size()},
                                    Tensorun::Layout::ANY);
    }
    // begin() of the span, never element 0: an empty asset has no element 0, and its
    // tensor is one of dims {0} over no memory.
    static uint8_t* first(const LoadedAsset& bytes) {
        return reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data().begin()));
    }
};

// The weights tensor of asset. The returned pointer shares ownership of the whole
// AssetBlob, so the bytes live exactly as long as some copy of it does. A missing or
// unreadable asset raises std::ios_base::failure from load().
inline std::shared_ptr<Tensorun::TBlob<uint8_t>> loadAssetAsBlob(const Asset& asset) {
    auto owner = std::make_shared<AssetBlob>(asset.load());
    return std::shared_ptr<Tensorun::TBlob<uint8_t>>(owner, &owner->blob);
}

}  // namespace assets
}  // namespace ac
}  // namespace sorva
