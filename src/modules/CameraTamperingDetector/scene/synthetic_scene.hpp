#pragma once

// Synthetic camera streams for the tampering detector's tests, benchmark and example: a
// large textured scene seen through a window that a script moves, covers or blurs, so that
// every run sees the same frames without any video file.

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ctd_scene {

// A colour texture full of sharp-cornered shapes, so that the corner detector finds far more
// points than it keeps anywhere in it, and the optical flow has structure to lock onto.
inline cv::Mat makeTexture(cv::Size size, uint64_t seed = 1) {
    cv::RNG rng(seed);
    cv::Mat texture(size, CV_8UC3);
    cv::Mat noise(size / 8 + cv::Size(1, 1), CV_8UC3);
    rng.fill(noise, cv::RNG::UNIFORM, 60, 190);
    cv::resize(noise, texture, size, 0, 0, cv::INTER_LINEAR);
    const int area = size.area();
    const int shapes = area / 900;
    for (int i = 0; i < shapes; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point origin(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const int w = rng.uniform(6, 40);
        const int h = rng.uniform(6, 40);
        if (i % 3 == 0) {
            cv::circle(texture, origin, w / 2, colour, cv::FILLED, cv::LINE_AA);
        } else {
            cv::rectangle(texture, cv::Rect(origin, cv::Size(w, h)), colour, cv::FILLED);
        }
    }
    cv::GaussianBlur(texture, texture, cv::Size(3, 3), 0.8);
    return texture;
}

// A window of `view` pixels at `offset` (top-left) in the texture; the caller keeps the
// window inside the texture. The result shares the texture's pixels.
inline cv::Mat viewAt(const cv::Mat& texture, cv::Size view, cv::Point offset) {
    return texture(cv::Rect(offset, view));
}

// A flat grey frame: a scene without a single corner.
inline cv::Mat flatFrame(cv::Size view, int level = 128) {
    return cv::Mat(view, CV_8UC3, cv::Scalar::all(level));
}

}  // namespace ctd_scene
