#include "sorva/ac/assets.hpp"

#include <dlfcn.h>

#include <fstream>
#include <ios>
#include <system_error>
#include <vector>

namespace sorva {
namespace ac {
namespace assets {

namespace {

// An address inside this library. With hidden visibility every module that compiles in
// the asset library has its own, so each finds its own file.
const char self_marker = 0;

PathString libraryPathOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        throw std::runtime_error(
            "unable to locate library assets: the library holding the address is unknown");
    }
    // The loader reports the path it was given, which may be relative to the working
    // directory at load time; make it absolute before the working directory moves on.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(info.dli_fname, error);
    if (error) {
        throw std::system_error(error, "unable to locate library assets");
    }
    return absolute.lexically_normal().native();
}

// The root is found while the library is being loaded, so that a broken install shows
// early; but no exception may leave static initialisation (it would end the host), so a
// failure here only leaves the root unset for the next call to report.
struct EagerRoot {
    EagerRoot() noexcept {
        try {
            (void)assetRoot();
        } catch (...) {
        }
    }
};
const EagerRoot eager_root;

}  // namespace

std::unique_ptr<PathString> locateAssetRoot(const void* address) {
    const PathString library_path = libraryPathOf(address);
    auto root = installRootOf(library_path, kPathSeparator);
    if (!root) {
        throw std::runtime_error(
            "unable to locate library assets: no lib, lib64 or bin folder in the library path " +
            std::filesystem::path(library_path).string());
    }
    return std::make_unique<PathString>(std::move(*root));
}

const std::unique_ptr<PathString>& assetRoot() {
    // If locateAssetRoot raises, the static stays uninitialised and the next call retries.
    static const std::unique_ptr<PathString> root = locateAssetRoot(&self_marker);
    return root;
}

PathString assetFilePath(const PathString& root, const char* relative_path) {
    return joinAssetPath(root, relative_path, kPathSeparator);
}

std::unique_ptr<LoadedAsset> BundledAsset::load() const {
    std::ifstream stream;
    stream.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    const std::filesystem::path path = assetFilePath(*root_(), relative_path_);
    stream.open(path, std::ios_base::in | std::ios_base::binary);
    // A directory opens as a stream on some systems and then reports a meaningless size.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw std::ios_base::failure("asset is not a regular file: " + path.string());
    }
    stream.seekg(0, std::ios_base::end);
    const std::streamoff size = stream.tellg();
    std::vector<char> bytes(static_cast<size_t>(size));
    stream.seekg(0, std::ios_base::beg);
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return std::make_unique<GenericLoadedAsset<std::vector<char>>>(std::move(bytes));
}

}  // namespace assets
}  // namespace ac
}  // namespace sorva
