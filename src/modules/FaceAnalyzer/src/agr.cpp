/*
 * Creates the runtime-backed analyzer behind the abstract interface, so that callers of the public
 * header include no runtime headers.
 */
#include "sorva/agr.hpp"

#include "face_analyzer_tr.hpp"

namespace sorva {
namespace agr {

FaceAnalyzer::~FaceAnalyzer() = default;

std::unique_ptr<FaceAnalyzer> FaceAnalyzer::create(const Parameters& params) {
    return std::make_unique<fa::FaceAnalyzerTR>(params);
}

Version version() {
    return Version(4, 0, 2);
}

}  // namespace agr
}  // namespace sorva
