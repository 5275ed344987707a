#pragma once

// Test support for the classifier modules: a module library installed under a temporary
// root (so that it reads the test's own assets), networks whose outputs are known linear
// functions of their input, and images whose pixels tell where they were sampled.

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "sorva/ac.hpp"
#include "tensorun/testing.hpp"
#include "tensorun/writer.hpp"

namespace sorva {
namespace testing {

namespace fs = std::filesystem;

// A fresh directory below the system's temporary directory, removed afterwards.
class TempTree {
  public:
    TempTree() {
        std::random_device random;
        path_ = fs::temp_directory_path() /
                ("sorva-classifier-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempTree() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A copy of a module library below a temporary install root, loaded from there: it finds
// its assets in the root's share/sorva/<folder>/assets and starts with no name list built.
// The test executable must not link the module itself, or the copy's exported functions
// could be bound to the linked one.
class InstalledModule {
  public:
    InstalledModule(const fs::path& library, const char* folder)
        : assets_(tree_.path() / "share" / "sorva" / folder / "assets") {
        fs::create_directories(assets_);
        const fs::path copy = tree_.path() / "lib" / library.filename();
        fs::create_directories(copy.parent_path());
        fs::copy_file(library, copy);
        handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            throw std::runtime_error(dlerror());
        }
    }
    ~InstalledModule() { dlclose(handle_); }
    InstalledModule(const InstalledModule&) = delete;
    InstalledModule& operator=(const InstalledModule&) = delete;

    const fs::path& assets() const { return assets_; }

    // A function of the library by its mangled name, as the type F (a function pointer).
    template <class F>
    F function(const char* mangled) const {
        void* const address = dlsym(handle_, mangled);
        if (address == nullptr) {
            throw std::runtime_error(std::string("missing symbol ") + mangled);
        }
        return reinterpret_cast<F>(address);
    }

    // count names, "name0", "name1", ...
    void writeNames(const char* file, size_t count) const {
        std::ofstream stream(assets_ / file, std::ios_base::binary);
        for (size_t i = 0; i < count; ++i) {
            stream << "name" << i << "\r\n";
        }
    }

    void writeNetwork(const Tensorun::NetworkWriter& network, const std::string& stem) const {
        network.save(assets_ / (stem + ".xml"), assets_ / (stem + ".bin"));
    }

    void remove(const std::string& file) const { fs::remove(assets_ / file); }

  private:
    TempTree tree_;
    fs::path assets_;
    void* handle_ = nullptr;
};

// One input value of a planar input of height x width: plane, row, column.
struct Cell {
    size_t plane;
    size_t y;
    size_t x;
};

// An output that is a known function of the input: bias + sum of weight * input[cell].
struct Score {
    std::vector<std::pair<Cell, float>> terms;
    float bias = 0.0f;
};

// The scores as a weights matrix (scores x 3 * height * width, row-major over the input's
// planes, rows and columns) and a bias vector: what a fully connected layer, or a
// convolution whose kernel covers the whole input, computes.
inline std::vector<float> weightsOf(const std::vector<Score>& scores, size_t height, size_t width) {
    const size_t inputs = 3 * height * width;
    std::vector<float> weights(scores.size() * inputs, 0.0f);
    for (size_t i = 0; i < scores.size(); ++i) {
        for (const auto& term : scores[i].terms) {
            const Cell& c = term.first;
            weights[i * inputs + (c.plane * height + c.y) * width + c.x] += term.second;
        }
    }
    return weights;
}

inline std::vector<float> biasesOf(const std::vector<Score>& scores) {
    std::vector<float> biases;
    for (const Score& score : scores) {
        biases.push_back(score.bias);
    }
    return biases;
}

// The geometry of the sampling probe: a 64 x 5 input over a 128 x 90 image samples the rows
// 1, 3, ..., 127 and the columns 9, 27, 45, 62 and 81.
constexpr size_t kProbeHeight = 64;
constexpr size_t kProbeWidth = 5;
constexpr size_t kProbeImageHeight = 128;
constexpr size_t kProbeImageWidth = 90;
constexpr float kProbeColumns[kProbeWidth] = {9, 27, 45, 62, 81};

// Scores that read the sampling back, each times factor: plane 0 down column 0 (64 scores),
// plane 1 along row 0 (5 scores), plane 2 at (0, 0) (1 score).
inline std::vector<Score> probeScores(float factor) {
    std::vector<Score> scores;
    for (size_t y = 0; y < kProbeHeight; ++y) {
        scores.push_back({{{{0, y, 0}, factor}}, 0.0f});
    }
    for (size_t x = 0; x < kProbeWidth; ++x) {
        scores.push_back({{{{1, 0, x}, factor}}, 0.0f});
    }
    scores.push_back({{{{2, 0, 0}, factor}}, 0.0f});
    return scores;
}
constexpr size_t kProbeScores = kProbeHeight + kProbeWidth + 1;

// What probeScores read from a CodedImage with tag t, seen as BGR_8 or as RGB_8.
inline std::vector<float> probeExpected(float factor, uint8_t tag, bool rgb) {
    std::vector<float> expected;
    for (size_t y = 0; y < kProbeHeight; ++y) {
        expected.push_back(factor * (rgb ? tag : static_cast<float>(2 * y + 1)));
    }
    for (size_t x = 0; x < kProbeWidth; ++x) {
        expected.push_back(factor * kProbeColumns[x]);
    }
    // Plane 2 at (0, 0) comes from byte 2 (the tag) of a BGR pixel, byte 0 (its row, 1) of
    // an RGB one.
    expected.push_back(factor * (rgb ? 1.0f : tag));
    return expected;
}

// An image whose pixels are given by a function of their row and column; rows padded
// beyond width * 3. By default pixel (y, x) holds the bytes (y, x, tag) in memory order.
class CodedImage {
  public:
    template <class Pixel>
    CodedImage(size_t width, size_t height, Pixel pixel)
        : width_(width), height_(height), stride_(width * 3 + 7), bytes_(stride_ * height, 0) {
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x) {
                const std::array<uint8_t, 3> bytes = pixel(y, x);
                std::copy(bytes.begin(), bytes.end(), &bytes_[y * stride_ + 3 * x]);
            }
        }
    }

    CodedImage(size_t width, size_t height, uint8_t tag)
        : CodedImage(width, height, [tag](size_t y, size_t x) {
              return std::array<uint8_t, 3>{static_cast<uint8_t>(y), static_cast<uint8_t>(x), tag};
          }) {}

    // A probe image with the probe's geometry.
    explicit CodedImage(uint8_t tag) : CodedImage(kProbeImageWidth, kProbeImageHeight, tag) {}

    ac::ImageView view(ac::ImageFormat format = ac::ImageFormat::BGR_8) {
        return ac::ImageView(
            format, ac::View2d<uint8_t>(width_, height_, 3, static_cast<ptrdiff_t>(stride_),
                                        bytes_.data()));
    }

  private:
    size_t width_;
    size_t height_;
    size_t stride_;
    std::vector<uint8_t> bytes_;
};

// count probe images tagged first, first + 1, ...
inline std::vector<CodedImage> probeImages(size_t count, uint8_t first) {
    std::vector<CodedImage> images;
    for (size_t k = 0; k < count; ++k) {
        images.emplace_back(static_cast<uint8_t>(first + k));
    }
    return images;
}

inline std::vector<ac::ImageView> viewsOf(std::vector<CodedImage>& images,
                                          ac::ImageFormat format = ac::ImageFormat::BGR_8) {
    std::vector<ac::ImageView> views;
    for (auto& image : images) {
        views.push_back(image.view(format));
    }
    return views;
}

// The rows that call(images, buffers) writes into one buffer of row_length elements per
// image; every element starts as fill.
template <class T, class Call>
std::vector<std::vector<T>> rowsThrough(Call call, const std::vector<ac::ImageView>& images,
                                        size_t row_length, T fill = T(-1)) {
    std::vector<std::vector<T>> rows(images.size(), std::vector<T>(row_length, fill));
    std::vector<ac::Span<T>> buffers;
    for (auto& row : rows) {
        buffers.emplace_back(row.data(), row.size());
    }
    call(ac::Span<const ac::ImageView>(images.data(), images.size()),
         ac::Span<const ac::Span<T>>(buffers.data(), buffers.size()));
    return rows;
}

// The batches of the inference runs recorded since the journal was last cleared.
inline std::vector<std::string> inferences() {
    std::vector<std::string> runs;
    for (const auto& entry : Tensorun::Testing::journal()) {
        if (entry.event == "infer") {
            runs.push_back(entry.detail);
        }
    }
    return runs;
}

// The text of the exception of type E that f raises; fails the test when f raises nothing.
template <class E, class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing raised)";
}

}  // namespace testing
}  // namespace sorva
