#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "nrt_decoder.hpp"

void LPRDecoderImpl::loadDictionary(const std::string& path,
                                    std::map<int, std::string>& dictionary) {
    // A directory opens as a stream on some systems and then reads as an empty file.
    std::error_code ignored;
    std::ifstream file;
    if (!std::filesystem::is_directory(path, ignored)) {
        file.open(path);
    }
    if (!file.is_open()) {
        throw std::runtime_error("Can't open dictionary file");
    }
    std::string line;
    while (std::getline(file, line)) {
        // Whitespace as the classic locale sees it, whatever the host's global locale.
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string key;
        std::string value;
        fields >> key >> value;
        if (value.empty()) {
            throw std::runtime_error("Dictionary key must correspond to non-empty value");
        }
        dictionary.emplace(std::stoi(key), value);
    }
}
