#pragma once

// Status-returning calls run their work through guarded(): whatever it raises becomes a
// status and a response text, so no exception crosses the status interface.

#include <opencv2/core.hpp>
#include <string>

#include "tensorun/layer_builder.hpp"
#include "tensorun/status.hpp"

namespace Tensorun {
namespace detail {

// A failure with its status, raised inside the runtime.
struct Failure {
    StatusCode status;
    std::string text;
};

[[noreturn]] inline void fail(StatusCode status, std::string text) {
    throw Failure{status, std::move(text)};
}

StatusCode statusOf(const std::logic_error& error) noexcept;

template <class Work>
StatusCode guarded(ResponseDesc* response, Work&& work) noexcept {
    try {
        work();
        return OK;
    } catch (const Failure& f) {
        setResponse(response, f.text);
        return f.status;
    } catch (const TensorunException& e) {
        setResponse(response, e.what());
        return e.status();
    } catch (const cv::Exception& e) {
        setResponse(response, "cv::dnn: " + e.err);
        return GENERAL_ERROR;
    } catch (const std::logic_error& e) {
        setResponse(response, e.what());
        return statusOf(e);
    } catch (const std::exception& e) {
        setResponse(response, e.what());
        return GENERAL_ERROR;
    } catch (...) {
        setResponse(response, "unknown failure");
        return UNEXPECTED;
    }
}

}  // namespace detail
}  // namespace Tensorun
