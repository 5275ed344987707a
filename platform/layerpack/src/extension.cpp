#include "tensorun/plugin.hpp"

extern "C" TENSORUN_API Tensorun::StatusCode CreateExtension(Tensorun::IExtension** extension,
                                                             Tensorun::ResponseDesc* response) {
    if (extension != nullptr) {
        *extension = nullptr;
    }
    Tensorun::setResponse(response, "not implemented yet");
    return Tensorun::NOT_IMPLEMENTED;
}
