/*
 * Checks how an asset becomes a tensor blob: who owns the loaded bytes, what an empty asset looks
 * like, and how a failing load surfaces. An in-memory asset hands out loaded bytes that set a flag
 * in the test when they are destroyed, so a test can see the moment of release. The flag is held
 * by reference and must outlive the asset and the blobs made from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorva/ac/asset_blob.hpp"

using namespace sorva::ac::assets;

namespace {

// Bytes that report when they are freed.
class TrackedBytes final : public LoadedAsset {
  public:
    TrackedBytes(std::vector<char> bytes, bool& freed) : bytes_(std::move(bytes)), freed_(freed) {}
    ~TrackedBytes() override { freed_ = true; }
    sorva::ac::Span<const char> data() const override {
        // An empty vector may return a null or a non-null pointer from data(), so the default span
        // is used to make the null pointer certain.
        return bytes_.empty() ? sorva::ac::Span<const char>()
                              : sorva::ac::Span<const char>(bytes_.data(), bytes_.size());
    }

  private:
    std::vector<char> bytes_;
    bool& freed_;
};

class MemoryAsset final : public Asset {
  public:
    MemoryAsset(std::string bytes, bool& freed) : bytes_(std::move(bytes)), freed_(freed) {}
    std::unique_ptr<LoadedAsset> load() const override {
        return std::make_unique<TrackedBytes>(std::vector<char>(bytes_.begin(), bytes_.end()),
                                              freed_);
    }

  private:
    std::string bytes_;
    bool& freed_;
};

TEST(AssetBlob, TheBytesLiveAsLongAsAnyCopyOfTheTensor) {
    bool freed = false;
    const MemoryAsset asset("weights!", freed);
    auto blob = loadAssetAsBlob(asset);
    EXPECT_EQ(blob->precision(), Tensorun::Precision::U8);
    EXPECT_EQ(blob->getTensorDesc().getDims(), Tensorun::SizeVector{8});
    EXPECT_EQ(blob->getTensorDesc().getLayout(), Tensorun::Layout::ANY);
    EXPECT_EQ(blob->readOnly()[0], 'w');
    // A count of 1 shows that loading leaves no second owner behind; with one, the release check
    // at the end could not pass.
    EXPECT_EQ(blob.use_count(), 1);

    auto kept = blob;  // as the runtime might keep one
    blob.reset();
    EXPECT_FALSE(freed);
    EXPECT_EQ(kept->readOnly()[7], '!');  // still the loaded bytes: ASan would see otherwise
    kept.reset();
    EXPECT_TRUE(freed);
}

TEST(AssetBlob, AnEmptyAssetGivesDimsZeroOverNoMemory) {
    bool freed = false;
    const MemoryAsset asset("", freed);
    auto blob = loadAssetAsBlob(asset);
    EXPECT_EQ(blob->getTensorDesc().getDims(), Tensorun::SizeVector{0});
    EXPECT_EQ(blob->size(), 0u);
    EXPECT_EQ(blob->readOnly().get(), nullptr);
}

TEST(AssetBlob, AMissingAssetRaisesTheStreamFailure) {
    // Static, because the lambda captures nothing and returns a reference that must stay valid
    // after the call.
    static const std::unique_ptr<PathString> root =
        std::make_unique<PathString>("/nonexistent-root");
    const BundledAsset missing([]() -> const std::unique_ptr<PathString>& { return root; },
                               "share/sorva/None/assets/none.bin");
    EXPECT_THROW(loadAssetAsBlob(missing), std::ios_base::failure);
}

}  // namespace
