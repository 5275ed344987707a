/*
 * Tests the path from a library's location to the bytes of an asset: finding the install root in
 * the library path, joining root and relative path, and reading the file. The first tests feed
 * plain strings to the search and the join, so Windows rules are tested on Linux too. The file
 * tests write into a temporary tree and set a global root before they load. The last tests copy
 * real probe libraries into such trees and open them with dlopen, so that each one derives its
 * root from where it lies.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sorva/ac/assets.hpp"

namespace {

namespace fs = std::filesystem;
using sorva::ac::assets::BundledAsset;
using sorva::ac::assets::installRootOf;
using sorva::ac::assets::joinAssetPath;
using sorva::ac::assets::PathString;

// A fresh directory below the system's temporary directory, removed afterwards.
class TempTree {
  public:
    // The random number keeps runs that share the system's temporary directory apart.
    TempTree() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("sorva-assets-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempTree() {
        // With an error_code, remove_all reports a failed removal without throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

    void write(const fs::path& relative, const std::string& contents) const {
        fs::create_directories((path_ / relative).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a test loads it. Binary mode keeps line endings as given.
        std::ofstream(path_ / relative, std::ios::binary) << contents;
    }

  private:
    fs::path path_;
};

// The root is what stands before the last bin folder. For \bin\m.dll that is an empty string,
// which is a found root and differs from std::nullopt.
TEST(InstallRoot, WindowsPathsWithBackslashes) {
    const struct {
        const char* library;
        const char* root;
    } cases[] = {
        {R"(C:\apps\bin\sorva_er.dll)", R"(C:\apps)"},
        {R"(D:\x\bin\y\bin\lib\m.dll)", R"(D:\x\bin\y)"},  // the last bin wins
        {R"(\bin\m.dll)", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installRootOf<char>(c.library, '\\'), std::string(c.root)) << c.library;
        // The same search over wide characters, as the platform's paths are there.
        const std::string narrow = c.library;
        // Widening character by character is enough because the sample paths are plain ASCII.
        const std::wstring wide(narrow.begin(), narrow.end());
        const std::string narrow_root = c.root;
        EXPECT_EQ(installRootOf<wchar_t>(wide, L'\\'),
                  std::wstring(narrow_root.begin(), narrow_root.end()));
    }
}

TEST(InstallRoot, WindowsRuleIgnoresLibFolders) {
    for (const char* library : {R"(C:\apps\lib\sorva_er.dll)", R"(C:\apps\lib64\sorva_er.dll)",
                                R"(C:\apps\Bin\sorva_er.dll)", ""}) {
        EXPECT_EQ(installRootOf<char>(library, '\\'), std::nullopt) << library;
    }
    // With '\\' as separator the later lib folder does not count, so the search goes back to bin
    // and yields C:\x.
    EXPECT_EQ(installRootOf<char>(R"(C:\x\bin\y\lib\m.dll)", '\\'), std::string(R"(C:\x)"));
}

// A lib or lib64 folder beats bin wherever each stands: /opt/bin/x/lib/ gives /opt/bin/x. Whole
// folder names are compared, so library does not count as lib, and /bin fails because nothing
// follows the folder name.
TEST(InstallRoot, LinuxPathsTakeTheLastLibFolderThenBin) {
    const struct {
        const char* library;
        std::optional<std::string> root;
    } cases[] = {
        {"/opt/sorva/lib/libsorva_er.so", "/opt/sorva"},
        {"/opt/sorva/lib64/libsorva_er.so", "/opt/sorva"},
        {"/usr/lib/x86_64-linux-gnu/libsorva_er.so", "/usr"},  // multiarch below lib
        {"/home/me/bin/sorva/lib/libsorva_er.so", "/home/me/bin/sorva"},
        {"/opt/bin/x/lib/libsorva_er.so", "/opt/bin/x"},
        {"/opt/lib/x/lib64/libsorva_er.so", "/opt/lib/x"},  // the last of lib and lib64
        {"/opt/lib64/x/lib/libsorva_er.so", "/opt/lib64/x"},
        {"/opt/sorva/bin/libsorva_er.so", "/opt/sorva"},  // bin only without lib
        {"/opt/bin/sorva/bin/libsorva_er.so", "/opt/bin/sorva"},
        {"/lib/libsorva_er.so", ""},
        {"/opt/sorva/Lib/libsorva_er.so", std::nullopt},  // case-sensitive
        {"/opt/sorva/library/libsorva_er.so", std::nullopt},
        {"/opt/sorva/libsorva_er.so", std::nullopt},
        {"/bin", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(installRootOf<char>(c.library, '/'), c.root) << c.library;
    }
}

TEST(InstallRoot, OverlongPathIsAnInternalError) {
    const std::string at_limit = "C:\\bin\\" + std::string(32768 - 7, 'x');
    ASSERT_EQ(at_limit.size(), 32768u);
    try {
        installRootOf<char>(at_limit, '\\');
        FAIL() << "a path of 32768 characters was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unable to locate library assets: internal error");
    }
    // Dropping the first character leaves 32767, which is accepted. The bin folder is still in the
    // path, so a root is found.
    EXPECT_TRUE(installRootOf<char>(at_limit.substr(1), '\\').has_value());
}

TEST(AssetFilePath, JoinsWithTheSeparator) {
    EXPECT_EQ(
        joinAssetPath<char>(R"(C:\apps)", "share/sorva/EmotionsRecognition/assets/x.txt", '\\'),
        R"(C:\apps\share\sorva\EmotionsRecognition\assets\x.txt)");
    // An empty root, as found for \bin\m.dll, still gets a separator after it, so the result
    // starts at the top of the drive.
    EXPECT_EQ(joinAssetPath<char>("", "share/sorva/a.txt", '\\'), R"(\share\sorva\a.txt)");
    EXPECT_EQ(joinAssetPath<wchar_t>(L"C:\\r", "a/b", L'\\'), L"C:\\r\\a\\b");
    EXPECT_EQ(sorva::ac::assets::assetFilePath("/opt/sorva", "share/sorva/X/assets/y.bin"),
              "/opt/sorva/share/sorva/X/assets/y.bin");
}

// The asset tests below read from a root that the test chooses.
PathString test_root;
// Rebuilds the pointer from test_root on each call, so a test can switch roots by assigning
// test_root first. The returned reference names a static object and stays valid, but the string it
// points to is replaced by the next call.
const std::unique_ptr<PathString>& testRoot() {
    static std::unique_ptr<PathString> root;
    root = std::make_unique<PathString>(test_root);
    return root;
}

TEST(BundledAsset, LoadsTheWholeFileEveryTime) {
    TempTree tree;
    test_root = tree.path().native();
    const BundledAsset asset(testRoot, "share/sorva/T/assets/data.bin");
    // The explicit length of 6 keeps the part after the embedded null character. Together with
    // \r\n it shows that the bytes are read neither as a C string nor in text mode.
    const std::string contents("a\0b\r\nc", 6);
    tree.write("share/sorva/T/assets/data.bin", contents);
    const auto first = asset.load();
    EXPECT_EQ(std::string(first->data().begin(), first->data().end()), contents);

    tree.write("share/sorva/T/assets/data.bin", "changed");
    const auto second = asset.load();
    EXPECT_EQ(std::string(second->data().begin(), second->data().end()), "changed");
    // The first result must keep its old bytes after the file has changed, so each load owns what
    // it read and nothing is cached between loads.
    EXPECT_EQ(std::string(first->data().begin(), first->data().end()), contents);
}

TEST(BundledAsset, EmptyFileGivesAnEmptySpan) {
    TempTree tree;
    test_root = tree.path().native();
    tree.write("share/sorva/T/assets/empty.txt", "");
    // The asset is a temporary that is gone after this statement, so the loaded bytes must not
    // depend on it.
    const auto loaded = BundledAsset(testRoot, "share/sorva/T/assets/empty.txt").load();
    EXPECT_EQ(loaded->data().size(), 0u);
    EXPECT_EQ(loaded->data().begin(), nullptr);
}

TEST(BundledAsset, MissingOrIrregularFilesRaiseStreamFailures) {
    TempTree tree;
    test_root = tree.path().native();
    fs::create_directories(tree.path() / "share/sorva/T/assets/folder.bin");
    // On Linux a folder can often be opened like a file and fails only when it is read, so the
    // folders test a different failure from the missing file.
    for (const char* relative : {"share/sorva/T/assets/missing.bin",
                                 "share/sorva/T/assets/folder.bin", "share/sorva/T/assets"}) {
        EXPECT_THROW(BundledAsset(testRoot, relative).load(), std::ios_base::failure) << relative;
    }
}

// Two copies of a module, installed under two prefixes and loaded into one process, each
// find their own root and read their own asset.
class ProbeLibrary {
  public:
    // The library is copied to the target first because it looks for its root from the path it was
    // loaded from; opening the source directly would test the build folder instead.
    ProbeLibrary(const fs::path& source, const fs::path& target) {
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        // RTLD_LOCAL keeps the equally named symbols of two loaded probes apart, and RTLD_NOW
        // makes unresolved symbols fail here rather than at a later call.
        handle_ = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            throw std::runtime_error(dlerror());
        }
        // The cast is unchecked: probeRoot and probeRead must really have the signature in Call,
        // and must share this program's std::string layout.
        root_ = reinterpret_cast<Call>(dlsym(handle_, "probeRoot"));
        read_ = reinterpret_cast<Call>(dlsym(handle_, "probeRead"));
        if (root_ == nullptr || read_ == nullptr) {
            throw std::runtime_error("probe symbols missing");
        }
    }
    ~ProbeLibrary() { dlclose(handle_); }

    std::string root() const { return call(root_); }
    std::string read() const { return call(read_); }

  private:
    using Call = void (*)(std::string&);
    static std::string call(Call f) {
        std::string out;
        f(out);
        return out;
    }
    void* handle_ = nullptr;
    Call root_ = nullptr;
    Call read_ = nullptr;
};

TEST(ModuleRoot, EachLibraryFindsItsOwnInstall) {
    TempTree tree;
    // A prefix below a folder named bin, and a library kept beside programs.
    const fs::path a = tree.path() / "me" / "bin" / "a";
    // No lib folder follows here, so the bin rule applies and the root is b itself, two levels
    // above the library. That is why the asset is written below b/share.
    const fs::path b = tree.path() / "b" / "bin" / "deeper";
    tree.write("me/bin/a/share/sorva/Probe/assets/probe.txt", "from a");
    tree.write("b/share/sorva/Probe/assets/probe.txt", "from b");

    // Both libraries are declared after the tree, so they are unloaded before the tree is removed.
    const ProbeLibrary first(SORVA_PROBE_A, a / "lib" / "libprobe.so");
    const ProbeLibrary second(SORVA_PROBE_B, b / "libprobe.so");
    EXPECT_EQ(first.root(), a.native());
    EXPECT_EQ(second.root(), (tree.path() / "b").native());
    EXPECT_EQ(first.read(), "from a");
    EXPECT_EQ(second.read(), "from b");
}

TEST(ModuleRoot, LibraryWithoutARootLoadsAndFailsAtFirstUse) {
    TempTree tree;
    // Constructing the probe must succeed although no lib or bin folder precedes it: a missing
    // root may not stop the library from loading.
    const ProbeLibrary lost(SORVA_PROBE_A, tree.path() / "nowhere" / "libprobe.so");
    // The second attempt shows that the failure repeats, and that the first one leaves no
    // half-made root behind for later calls.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            lost.read();
            FAIL() << "an asset was read without an install root";
        } catch (const std::runtime_error& e) {
            // A failure to open the file can also arrive as a std::runtime_error, so the prefix is
            // compared to tell the two apart. rfind with position 0 matches only at the start of
            // the text.
            EXPECT_EQ(std::string(e.what()).rfind("unable to locate library assets: ", 0), 0u)
                << e.what();
        }
    }
}

}  // namespace
