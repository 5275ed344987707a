#include "sorva/ac/classifier/names.hpp"

#include <algorithm>

namespace sorva {
namespace ac {
namespace classifier {

namespace {

bool isBreak(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

std::vector<std::string> readClassList(const assets::Asset& asset) {
    const auto loaded = asset.load();
    const Span<const char> bytes = loaded->data();
    std::vector<std::string> names;
    const char* p = bytes.begin();
    const char* const end = bytes.end();
    while (p != end) {
        const char* const q = std::find_if(p, end, isBreak);
        names.emplace_back(p, q);
        p = std::find_if_not(q, end, isBreak);
    }
    return names;
}

const char* describeEntry(const std::vector<std::string>& list, size_t index,
                          const char* class_name, const char* function_name, const char* index_name,
                          const char* count_name) {
    if (index >= list.size()) {
        throwOutOfRange(class_name, function_name, index_name, " (", index, ") ", "must be < ",
                        count_name, "() (", list.size(), ")");
    }
    return list[index].c_str();
}

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
