#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sorva/ac/classifier/names.hpp"

namespace {

namespace fs = std::filesystem;
using sorva::ac::assets::Asset;
using sorva::ac::assets::BundledAsset;
using sorva::ac::assets::PathString;
using sorva::ac::classifier::describeEntry;
using sorva::ac::classifier::nameList;
using sorva::ac::classifier::readClassList;
using Names = std::vector<std::string>;

// A temporary install root for the assets below, removed afterwards.
fs::path root_path;
const std::unique_ptr<PathString>& testRoot() {
    static std::unique_ptr<PathString> root;
    root = std::make_unique<PathString>(root_path.native());
    return root;
}

class NamesTest : public ::testing::Test {
  protected:
    NamesTest() {
        std::random_device random;
        root_path = fs::temp_directory_path() / ("sorva-names-" + std::to_string(random()));
        fs::create_directories(root_path / "share/sorva/T/assets");
    }
    ~NamesTest() override {
        std::error_code ignored;
        fs::remove_all(root_path, ignored);
    }
    static void write(const char* file, const std::string& contents) {
        std::ofstream(root_path / "share/sorva/T/assets" / file, std::ios::binary) << contents;
    }
};

const BundledAsset list_asset(testRoot, "share/sorva/T/assets/list.txt");

TEST_F(NamesTest, SplitsAtEveryRunOfLineBreaks) {
    const struct {
        std::string bytes;
        Names names;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"\n\nx", {"", "x"}},
        {"\r\n\r\n\nx", {"", "x"}},
        {"x\n\n\ry", {"x", "y"}},
        {"x", {"x"}},
        {"", {}},
        {" x \t\n", {" x \t"}},
        {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto& c : cases) {
        write("list.txt", c.bytes);
        EXPECT_EQ(readClassList(list_asset), c.names) << c.bytes;
    }
}

TEST_F(NamesTest, DescriptionsAreCheckedAgainstTheCount) {
    const Names names = {"first", "second"};
    EXPECT_STREQ(describeEntry(names, 1, "C", "f", "idx", "count"), "second");
    try {
        describeEntry(names, 2, "EmotionsRecognizer", "classDescription", "class_index",
                      "numClasses");
        FAIL() << "index 2 of 2 names was accepted";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(),
                     "EmotionsRecognizer::classDescription: class_index (2) must be < "
                     "numClasses() (2)");
    }
    EXPECT_THROW(describeEntry({}, 0, "C", "f", "i", "n"), std::out_of_range);
}

const BundledAsset late_asset(testRoot, "share/sorva/T/assets/late.txt");

TEST_F(NamesTest, AMissingListIsReadOnceItIsInstalled) {
    EXPECT_THROW(nameList<late_asset>(), std::ios_base::failure);
    EXPECT_THROW(nameList<late_asset>(), std::ios_base::failure);
    write("late.txt", "one\ntwo\n");
    const Names& names = nameList<late_asset>();
    EXPECT_EQ(names, (Names{"one", "two"}));
    // Built once: a changed file no longer matters.
    write("late.txt", "three\n");
    EXPECT_EQ(&nameList<late_asset>(), &names);
    EXPECT_EQ(nameList<late_asset>(), (Names{"one", "two"}));
}

}  // namespace
