// A stand-in for a network module: it compiles in its own copy of the asset library and
// declares one asset. The test loads two copies of it from two install trees.
#include <string>

#include "sorva/ac/assets.hpp"
#include "sorva/export.hpp"

namespace {

const sorva::ac::assets::BundledAsset probe_asset(sorva::ac::assets::assetRoot,
                                                  "share/sorva/Probe/assets/probe.txt");

}  // namespace

extern "C" SORVA_EXPORT void probeRoot(std::string& root) {
    root = *sorva::ac::assets::assetRoot();
}

extern "C" SORVA_EXPORT void probeRead(std::string& contents) {
    const auto loaded = probe_asset.load();
    contents.assign(loaded->data().begin(), loaded->data().end());
}
