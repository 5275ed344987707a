#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "nrt_decoder.hpp"

namespace {

const std::map<int, std::string> kDictionary = {{0, "A"}, {2, "C"}, {3, "7"}, {7, "東"}};

std::string textOf(const std::vector<float>& values) {
    return LPRDecoderImpl::indicesToText(values.data(), values.size(), kDictionary);
}

TEST(IndicesToText, JoinsTheTextsUpToTheFirstEnd) {
    const struct {
        std::vector<float> values;
        std::string text;
    } cases[] = {
        {{-1.0f, 3.0f}, ""},
        {{}, ""},
        {{3.0f, 7.0f, -1.0f, 2.0f}, "7東"},
        {{2.9f, -1.0f}, "C"},
        {{-0.5f, -1.0f}, "A"},  // truncation toward zero
        {{0.0f, 2.0f, 3.0f}, "AC7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf(c.values), c.text);
    }
}

// Values outside the int range would be undefined to convert; they match no key, as a key
// without an entry does, and a value that is not a number does not end the text.
TEST(IndicesToText, RaisesForValuesWithoutAnEntry) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float value :
         {1.0f, -2.0f, 99.0f, nan, inf, -inf, 2147483648.0f, -2147483904.0f, 3e9f}) {
        SCOPED_TRACE(value);
        try {
            textOf({0.0f, value, -1.0f});
            ADD_FAILURE() << "nothing raised";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
}

}  // namespace
