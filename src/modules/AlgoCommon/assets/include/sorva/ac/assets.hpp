#pragma once

// The asset library: each network module compiles in its own copy, so each finds its own
// install root and holds its own asset table. Never part of a shared library of its own.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "sorva/ac/span.hpp"

namespace sorva {
namespace ac {
namespace assets {

// Paths are the platform's native strings: wide on Windows, UTF-8 bytes elsewhere.
using PathString = std::filesystem::path::string_type;
using PathChar = std::filesystem::path::value_type;
constexpr PathChar kPathSeparator = std::filesystem::path::preferred_separator;

// A library whose own path is this long or longer cannot be trusted to have been read
// whole by the platform's module-path query.
constexpr size_t kMaxModulePathLength = 32768;

class LoadedAsset {
  public:
    virtual ~LoadedAsset() = default;
    // The bytes; valid as long as this object lives.
    virtual Span<const char> data() const = 0;
};

template <class Container>
class GenericLoadedAsset final : public LoadedAsset {
  public:
    explicit GenericLoadedAsset(Container container) : container_(std::move(container)) {}

    Span<const char> data() const override {
        return Span<const char>(container_.data(), container_.size());
    }

  private:
    Container container_;
};

// Assets are objects of static storage that live as long as their library and are never
// deleted through this base.
class Asset {
  public:
    virtual std::unique_ptr<LoadedAsset> load() const = 0;

  protected:
    Asset() = default;
    ~Asset() = default;
};

// A file below the module's install root, named by a relative path with forward slashes
// ("share/sorva/<Folder>/assets/<file>"). Building one touches no file.
class BundledAsset final : public Asset {
  public:
    using RootFunction = const std::unique_ptr<PathString>& (*)();

    constexpr BundledAsset(RootFunction root, const char* relative_path)
        : root_(root), relative_path_(relative_path) {}

    // Reads the whole file anew on every call. A file that is missing, unreadable, not a
    // regular file or shorter than its size raises std::ios_base::failure.
    std::unique_ptr<LoadedAsset> load() const override;

    const char* relativePath() const { return relative_path_; }

  private:
    RootFunction root_;
    const char* relative_path_;
};

// The module's install root, found on first use from the module's own file path and kept
// until the module is unloaded. A failed search raises and is retried on the next call.
const std::unique_ptr<PathString>& assetRoot();

// The install root of the library whose image contains address.
std::unique_ptr<PathString> locateAssetRoot(const void* address);

// The full path of an asset: root, a separator, and the relative path with each "/" turned
// into the platform's separator.
PathString assetFilePath(const PathString& root, const char* relative_path);

namespace detail {

// The position of the last "<sep>folder<sep>" in path, or npos.
template <class Char>
size_t lastFolder(const std::basic_string<Char>& path, const char* folder, Char separator) {
    std::basic_string<Char> needle(1, separator);
    for (const char* c = folder; *c != '\0'; ++c) {
        needle.push_back(static_cast<Char>(*c));
    }
    needle.push_back(separator);
    return path.rfind(needle);
}

}  // namespace detail

// The install root of a library at library_path. Matching is exact and case-sensitive;
// nothing when no folder matches.
//
// With the backslash (Windows) the root is everything before the last "\bin\", where
// libraries sit beside programs. Elsewhere libraries live in lib (or lib64, or a
// multiarch folder below lib) while the prefix itself may lie below a folder named bin
// (a user's ~/bin/sorva), so the last lib or lib64 folder decides, and bin is only the
// fallback for installs that keep libraries beside programs.
template <class Char>
std::optional<std::basic_string<Char>> installRootOf(const std::basic_string<Char>& library_path,
                                                     Char separator) {
    if (library_path.size() >= kMaxModulePathLength) {
        throw std::runtime_error("unable to locate library assets: internal error");
    }
    constexpr auto npos = std::basic_string<Char>::npos;
    size_t hit = npos;
    if (separator != static_cast<Char>('\\')) {
        for (const char* folder : {"lib", "lib64"}) {
            const size_t at = detail::lastFolder(library_path, folder, separator);
            if (at != npos && (hit == npos || at > hit)) {
                hit = at;
            }
        }
    }
    if (hit == npos) {
        hit = detail::lastFolder(library_path, "bin", separator);
    }
    if (hit == npos) {
        return std::nullopt;
    }
    return library_path.substr(0, hit);
}

template <class Char>
std::basic_string<Char> joinAssetPath(const std::basic_string<Char>& root,
                                      const char* relative_path, Char separator) {
    std::basic_string<Char> path;
    path.reserve(root.size() + 1 + std::char_traits<char>::length(relative_path));
    path.append(root);
    path.push_back(separator);
    for (const char* c = relative_path; *c != '\0'; ++c) {
        // Relative paths are ASCII: each byte is widened alone.
        path.push_back(*c == '/' ? separator : static_cast<Char>(static_cast<unsigned char>(*c)));
    }
    return path;
}

}  // namespace assets
}  // namespace ac
}  // namespace sorva
