/*
 * Tests the dictionary loader alone, without a network or decoder. Each case goes through
 * outcomeOf, which turns the result of loading into a string, so that successes and the kinds of
 * failure fit into one table.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "nrt_decoder.hpp"
#include "plate_network.hpp"

namespace {

using Dictionary = std::map<int, std::string>;

// What loading gives: the entries, or the kind of exception and its text.
std::string outcomeOf(const std::string& path, Dictionary& entries) {
    // The first two types derive from logic_error and not from runtime_error, so the handlers do
    // not overlap. An exception of another type leaves the function and fails the test.
    try {
        LPRDecoderImpl::loadDictionary(path, entries);
        return "ok";
    } catch (const std::invalid_argument&) {
        return "invalid_argument";
    } catch (const std::out_of_range&) {
        return "out_of_range";
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
}

const std::string kNoValue = "runtime_error: Dictionary key must correspond to non-empty value";

// The entries count only when the outcome is "ok"; for refused content they stay empty and are not
// compared.
struct FileCase {
    const char* name;
    std::string content;
    std::string outcome;
    Dictionary entries;
};

TEST(Dictionary, ReadsLinesOfKeyAndValue) {
    const FileCase cases[] = {
        {"last line without line feed", "0 A\n1 B", "ok", {{0, "A"}, {1, "B"}}},
        {"empty file", "", "ok", {}},
        {"leading blanks, tab, further words",
         "0 A\n1 B\n  2\tC more\n",
         "ok",
         {{0, "A"}, {1, "B"}, {2, "C"}}},
        {"words after the value", "4 D more words here\n", "ok", {{4, "D"}}},
        {"duplicate keys keep the first", "1 X\n1 Y\n", "ok", {{1, "X"}}},
        {"keys read as stoi does",
         "+2 a\n007 b\n3abc c\n-3 d\n",
         "ok",
         {{2, "a"}, {7, "b"}, {3, "c"}, {-3, "d"}}},
        {"carriage returns", "0 A\r\n1 B\r\n", "ok", {{0, "A"}, {1, "B"}}},
        {"values are bytes", "0 東\n1 Ж\n", "ok", {{0, "東"}, {1, "Ж"}}},
        {"blank line inside", "0 A\n\n1 B\n", kNoValue, {}},
        {"empty line at the end", "0 A\n1 B\n\n", kNoValue, {}},
        {"line of blanks", "0 A\n \t \n", kNoValue, {}},
        {"key alone", "5\n", kNoValue, {}},
        {"key alone before a carriage return", "5\r\n", kNoValue, {}},
        {"key that is not a number", "x Y\n", "invalid_argument", {}},
        {"key outside 32 bits", "2147483648 A\n", "out_of_range", {}},
    };
    sorva::testing::TempTree dir;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new map for each case, as entries left from the one before would spoil the comparison.
        Dictionary entries;
        EXPECT_EQ(
            outcomeOf(plate_testing::writeFile(dir.path(), "dictionary.txt", c.content), entries),
            c.outcome);
        // What a failed load leaves in the map is left open: lines before the bad one may already
        // be stored.
        if (c.outcome == "ok") {
            EXPECT_EQ(entries, c.entries);
        }
    }
}

TEST(Dictionary, RefusesWhatCannotBeOpenedAsAFile) {
    sorva::testing::TempTree dir;
    // The second path is a directory. Some platforms let a stream open one and fail only on
    // reading, which would look like an empty file and load as "ok".
    for (const std::string& path : {(dir.path() / "missing.txt").string(), dir.path().string()}) {
        SCOPED_TRACE(path);
        Dictionary entries;
        EXPECT_EQ(outcomeOf(path, entries), "runtime_error: Can't open dictionary file");
    }
}

}  // namespace
