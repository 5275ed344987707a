/*
 * Keeps a ring of eight requests full while 2000 plates pass through it, and checks that each text
 * belongs to the oldest plate not yet fetched. The queue of submitted numbers mirrors the ring, so
 * submits and fetches must stay paired with its pushes and pops.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plate_network.hpp"
#include "sorva/lpr.hpp"

namespace {

using plate_testing::plateImage;
using plate_testing::textOf;

// As many decodings in flight as the ring allows, over varied plates.
TEST(RingLoad, EightSlotsDecodeTwoThousandPlatesInOrder) {
    constexpr size_t kPlates = 2000;
    constexpr size_t kSlots = 8;
    // The fixed seed gives the same plates on every run.
    std::mt19937 random(12);
    std::vector<cv::Mat> images;
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) {
        std::vector<size_t> classes(1 + random() % 8);
        for (size_t& c : classes) {
            // Leaves out the highest class, the blank, which has no text.
            c = random() % (plate_testing::kClasses - 1);
        }
        images.push_back(plateImage(classes, 1 + static_cast<int>(random() % 3)));
        texts.push_back(textOf(classes));
    }
    const plate_testing::PlateFiles files;
    const auto decoder = sorva::lpr::LicensePlateDecoder::create(
        files.model, files.weights, files.dictionary, sorva::lpr::BackendType::CPU);
    decoder->setRequestCount(kSlots);

    const auto start = std::chrono::steady_clock::now();
    std::deque<size_t> pending;
    size_t fetched = 0;
    size_t wrong = 0;
    auto fetch = [&] {
        // Plates repeat after 40, so submission 43 must give text 3.
        wrong += decoder->fetchResult() != texts[pending.front() % texts.size()];
        pending.pop_front();
        ++fetched;
    };
    for (size_t i = 0; i < kPlates; ++i) {
        // A ninth submit would be refused, so the oldest is fetched first.
        if (pending.size() == kSlots) {
            fetch();
        }
        decoder->submit(images[i % images.size()]);
        pending.push_back(i);
    }
    while (!pending.empty()) {
        fetch();
    }
    EXPECT_EQ(fetched, kPlates);
    EXPECT_EQ(wrong, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
