#pragma once

#include <filesystem>

// Writes the object detectors' placeholder networks below an install root.
void writeDetectorAssets(const std::filesystem::path& root);
