#pragma once

// Name lists: text assets with one name per line that name the entries of a network output
// (classes, colours, types, attributes).

#include <cstddef>
#include <string>
#include <vector>

#include "sorva/ac/assets.hpp"

namespace sorva {
namespace ac {
namespace classifier {

// Splits the asset at every run of '\n' and '\r' bytes. Nothing else is interpreted:
// spaces and tabs belong to the names. A missing or unreadable file raises
// std::ios_base::failure.
std::vector<std::string> readClassList(const assets::Asset& asset);

// The list read from asset, built on first use and shared by every instance and thread of
// the library. A failed read leaves it unbuilt, and the next call tries again.
template <const auto& asset>
const std::vector<std::string>& nameList() {
    static const std::vector<std::string> list = readClassList(asset);
    return list;
}

// Entry index of list; an index at or beyond the count raises std::out_of_range
// "<class>::<function>: <index_name> (<index>) must be < <count_name>() (<count>)".
const char* describeEntry(const std::vector<std::string>& list, size_t index,
                          const char* class_name, const char* function_name, const char* index_name,
                          const char* count_name);

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
