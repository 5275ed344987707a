#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plate_network.hpp"
#include "sorva/lpr.hpp"
#include "tensorun/status.hpp"
#include "tensorun/testing.hpp"

namespace {

using plate_testing::PlateFiles;
using plate_testing::plateImage;
using sorva::lpr::BackendType;
using sorva::lpr::LicensePlateDecoder;
using sorva::testing::messageOf;
namespace gate = Tensorun::Testing;

const std::string kFull = "No idle asynchronous requests available";
const std::string kNothing = "No requests currently pending";
const std::string kSyncRefused = "Synchronous decoding is refused while request 0 is pending";
const std::string kCountRefused = "Request count cannot change while requests are pending";

// Repeats call while it is refused with refusal. A released decoding finishes in its own
// time, later on a loaded machine, so no bound fits; one that never finishes keeps the test
// from ending within the suite's time limit.
void retryWhileRefused(const std::string& refusal, const std::function<void()>& call) {
    while (messageOf<std::runtime_error>(call) == refusal) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Completions wait for the test's release.
class RingTest : public ::testing::Test {
  protected:
    RingTest() {
        gate::clearFaults();
        gate::holdAsyncCompletions();
    }
    ~RingTest() override {
        gate::releaseAllAsync();
        gate::clearFaults();
    }

    // Plate "A" reads as class 0 then 1, "B" as 1 then 0, "C" as 2 then 0: a text of its own
    // each.
    static std::vector<size_t> classesOf(char letter) {
        const size_t at = std::string("ABCD").find(letter);
        return {at, at == 0 ? 1u : 0u};
    }
    static cv::Mat plate(char letter) { return plateImage(classesOf(letter)); }
    static std::string text(char letter) { return plate_testing::textOf(classesOf(letter)); }

    const PlateFiles files;
    const std::unique_ptr<LicensePlateDecoder> decoder =
        LicensePlateDecoder::create(files.model, files.weights, files.dictionary, BackendType::CPU);
};

TEST_F(RingTest, OneSlotRefusesASecondSubmitUntilFetched) {
    decoder->submit(plate('A'));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->submit(plate('B')); }), kFull);
    gate::releaseAllAsync();
    EXPECT_EQ(decoder->fetchResult(), text('A'));
    decoder->submit(plate('B'));
    EXPECT_EQ(decoder->fetchResult(), text('B'));
    // Finished but not fetched, a decoding still holds its slot.
    decoder->submit(plate('C'));
    EXPECT_FALSE(decoder->isPending(-1));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->submit(plate('D')); }), kFull);
    EXPECT_EQ(decoder->fetchResult(), text('C'));
}

// D goes to slot 0 once A was fetched: the ring is full again and the synchronous path,
// which shares slot 0, is refused until D was fetched.
TEST_F(RingTest, ThreeSlotsReturnTextsInSubmissionOrder) {
    decoder->setRequestCount(3);
    for (const char letter : {'A', 'B', 'C'}) {
        decoder->submit(plate(letter));
    }
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->submit(plate('D')); }), kFull);
    gate::releaseAsync(0);
    EXPECT_EQ(decoder->fetchResult(), text('A'));
    decoder->submit(plate('D'));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->submit(plate('A')); }), kFull);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->decodeSync(plate('A')); }),
              kSyncRefused);
    gate::releaseAllAsync();
    for (const char letter : {'B', 'C', 'D'}) {
        EXPECT_EQ(decoder->fetchResult(), text(letter));
    }
    EXPECT_EQ(decoder->decodeSync(plate('A')), text('A'));
}

TEST_F(RingTest, ReverseCompletionKeepsSubmissionOrder) {
    decoder->setRequestCount(3);
    for (const char letter : {'A', 'B', 'C'}) {
        decoder->submit(plate(letter));
    }
    gate::releaseAsync(2);
    gate::releaseAsync(1);
    EXPECT_TRUE(decoder->isPending(20));
    gate::releaseAsync(0);
    for (const char letter : {'A', 'B', 'C'}) {
        EXPECT_EQ(decoder->fetchResult(), text(letter));
    }
}

TEST_F(RingTest, ReportsNothingPendingBeforeAnySubmitAndAfterADrain) {
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->isPending(0); }), kNothing);
        EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->fetchResult(); }), kNothing);
        decoder->submit(plate('C'));
        gate::releaseAllAsync();
        EXPECT_EQ(decoder->fetchResult(), text('C'));
    }
}

TEST_F(RingTest, ShortLimitReportsPendingUntilTheDecodingFinishes) {
    decoder->submit(plate('B'));
    EXPECT_TRUE(decoder->isPending(1));
    gate::releaseAsync(0);
    // Released, it finishes once computed, which no limit is sure to see on a loaded
    // machine; once it has finished, a short limit no longer reports it pending.
    EXPECT_FALSE(decoder->isPending(-1));
    EXPECT_FALSE(decoder->isPending(1));
    EXPECT_EQ(decoder->fetchResult(), text('B'));
}

// After a drain that ended in slot 1 the next decoding takes slot 2, so slot 0 stays free
// for the synchronous path.
TEST_F(RingTest, ContinuesAfterTheLastSlotUsed) {
    gate::releaseAllAsync();
    decoder->setRequestCount(3);
    for (const char letter : {'A', 'B', 'C', 'D', 'A'}) {
        decoder->submit(plate(letter));
        EXPECT_EQ(decoder->fetchResult(), text(letter));
    }
    decoder->submit(plate('B'));
    EXPECT_EQ(decoder->decodeSync(plate('C')), text('C'));
    decoder->submit(plate('D'));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->decodeSync(plate('C')); }),
              kSyncRefused);
    EXPECT_EQ(decoder->fetchResult(), text('B'));
    EXPECT_EQ(decoder->fetchResult(), text('D'));
}

TEST_F(RingTest, RefusedImagesLeaveTheOrderAlone) {
    decoder->setRequestCount(3);
    decoder->submit(plate('A'));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->submit(cv::Mat()); }),
              "Image should not be empty");
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->submit(cv::Mat(4, 16, CV_8UC1)); }),
              "Image is expected to be 8-bit with three channels");
    decoder->submit(plate('B'));
    gate::releaseAllAsync();
    EXPECT_EQ(decoder->fetchResult(), text('A'));
    EXPECT_EQ(decoder->fetchResult(), text('B'));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->fetchResult(); }), kNothing);
}

// A failed wait in isPending leaves the decoding pending; fetchResult uses it up and raises,
// and the next fetch gives the next text.
TEST_F(RingTest, FailedWaitsKeepTheRingUsable) {
    decoder->setRequestCount(2);
    decoder->submit(plate('A'));
    decoder->submit(plate('B'));
    gate::injectFault("wait", Tensorun::GENERAL_ERROR, "wait broke");
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { decoder->isPending(0); }), "wait broke");
    gate::releaseAllAsync();
    EXPECT_EQ(decoder->fetchResult(), text('A'));
    gate::injectFault("wait", Tensorun::UNEXPECTED, "wait broke again");
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { decoder->fetchResult(); }),
              "wait broke again");
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->fetchResult(); }), kNothing);
    decoder->submit(plate('C'));
    EXPECT_EQ(decoder->fetchResult(), text('C'));
}

// A used-up decoding that is still running keeps its slot until it has finished.
TEST_F(RingTest, WaitsOutAUsedUpDecodingBeforeReusingItsSlot) {
    decoder->setRequestCount(2);
    decoder->submit(plate('A'));
    decoder->submit(plate('B'));
    gate::injectFault("wait", Tensorun::GENERAL_ERROR, "wait broke");
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { decoder->fetchResult(); }),
              "wait broke");
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->submit(plate('C')); }), kFull);
    gate::releaseAllAsync();
    EXPECT_EQ(decoder->fetchResult(), text('B'));
    // Once released, A finishes in its own time; then its slot takes C.
    retryWhileRefused(kFull, [&] { decoder->submit(plate('C')); });
    EXPECT_EQ(decoder->fetchResult(), text('C'));
}

// The same with one slot, where nothing is pending any more: the synchronous path, which
// shares slot 0, and a change of the count are refused until the decoding has finished.
TEST_F(RingTest, RefusesTheSyncPathAndCountChangesWhileAUsedUpDecodingRuns) {
    decoder->submit(plate('A'));
    gate::injectFault("wait", Tensorun::GENERAL_ERROR, "wait broke");
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { decoder->fetchResult(); }),
              "wait broke");
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->isPending(0); }), kNothing);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->decodeSync(plate('B')); }),
              kSyncRefused);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->setRequestCount(2); }), kCountRefused);
    gate::releaseAllAsync();
    retryWhileRefused(kSyncRefused, [&] { EXPECT_EQ(decoder->decodeSync(plate('B')), text('B')); });
    decoder->setRequestCount(2);
    decoder->submit(plate('C'));
    EXPECT_EQ(decoder->fetchResult(), text('C'));
}

// A start that the runtime cannot hand to its threads fails the submit and leaves the ring
// as it was: the next submit takes the same slot, and the synchronous path, the fetches and
// destruction find no decoding that never ran. (A request left running would block the
// destruction for ever, so the calls after a failed start report without raising.)
TEST_F(RingTest, AStartThatFailsLeavesTheRingAsItWas) {
    const std::string unavailable = "Resource temporarily unavailable";
    auto ring =
        LicensePlateDecoder::create(files.model, files.weights, files.dictionary, BackendType::CPU);
    gate::injectFault("handOver", Tensorun::GENERAL_ERROR, unavailable);
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { ring->submit(plate('A')); }),
              unavailable);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { ring->isPending(0); }), kNothing);
    EXPECT_NO_THROW(EXPECT_EQ(ring->decodeSync(plate('A')), text('A')));

    ring->setRequestCount(2);
    ring->submit(plate('A'));
    gate::injectFault("handOver", Tensorun::GENERAL_ERROR, unavailable);
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { ring->submit(plate('B')); }),
              unavailable);
    EXPECT_NO_THROW(ring->submit(plate('C')));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { ring->submit(plate('D')); }), kFull);
    gate::releaseAllAsync();
    EXPECT_EQ(ring->fetchResult(), text('A'));
    EXPECT_EQ(ring->fetchResult(), text('C'));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { ring->fetchResult(); }), kNothing);
    ring.reset();
}

TEST_F(RingTest, FailedDecodingsAreUsedUp) {
    gate::releaseAllAsync();
    decoder->setRequestCount(2);
    // B starts once A's run has failed, so that the fault is A's.
    gate::injectFault("infer", Tensorun::GENERAL_ERROR, "run failed");
    decoder->submit(plate('A'));
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { decoder->isPending(-1); }),
              "run failed");
    decoder->submit(plate('B'));
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { decoder->fetchResult(); }),
              "run failed");
    EXPECT_EQ(decoder->fetchResult(), text('B'));
    gate::injectFault("getBlob", Tensorun::GENERAL_ERROR, "no such tensor");
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { decoder->submit(plate('C')); }),
              "no such tensor");
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->fetchResult(); }), kNothing);
    decoder->submit(plate('C'));
    gate::injectFault("getBlob", Tensorun::GENERAL_ERROR, "no such tensor");
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { decoder->fetchResult(); }),
              "no such tensor");
    decoder->submit(plate('D'));
    EXPECT_EQ(decoder->fetchResult(), text('D'));
}

TEST_F(RingTest, UndecodableTextsAreUsedUp) {
    gate::releaseAllAsync();
    plate_testing::PlateNetwork raw;
    raw.output_kind = plate_testing::PlateNetwork::Output::Scores;
    const PlateFiles raw_files(raw);
    const auto scores = LicensePlateDecoder::create(raw_files.model, raw_files.weights,
                                                    raw_files.dictionary, BackendType::CPU);
    scores->submit(plate('A'));
    EXPECT_THROW(scores->fetchResult(), std::out_of_range);
    EXPECT_EQ(messageOf<std::runtime_error>([&] { scores->fetchResult(); }), kNothing);
}

TEST_F(RingTest, RefusesCountChangesThatWouldBreakTheRing) {
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->setRequestCount(0); }),
              "Request count must be at least 1");
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->setRequestCount(size_t{1} << 31); }),
              "Request count must be at most 2147483647");
    decoder->setRequestCount(3);
    decoder->submit(plate('A'));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->setRequestCount(1); }),
              "Request count cannot change while requests are pending");
    decoder->submit(plate('B'));
    gate::releaseAllAsync();
    EXPECT_EQ(decoder->fetchResult(), text('A'));
    EXPECT_EQ(decoder->fetchResult(), text('B'));

    // The same count creates no request; a failed creation keeps the old count.
    gate::injectFault("createInferRequest", Tensorun::GENERAL_ERROR, "no more requests");
    decoder->setRequestCount(3);
    EXPECT_EQ(messageOf<Tensorun::TensorunException>([&] { decoder->setRequestCount(4); }),
              "no more requests");
    decoder->setRequestCount(1);
    decoder->submit(plate('C'));
    EXPECT_EQ(messageOf<std::runtime_error>([&] { decoder->submit(plate('D')); }), kFull);
    EXPECT_EQ(decoder->fetchResult(), text('C'));
}

// Destruction waits for the decodings still running, here until they are released.
TEST_F(RingTest, DestroyingTheDecoderWaitsForRunningDecodings) {
    auto pending =
        LicensePlateDecoder::create(files.model, files.weights, files.dictionary, BackendType::CPU);
    pending->setRequestCount(3);
    for (const char letter : {'A', 'B', 'C'}) {
        pending->submit(plate(letter));
    }
    std::atomic<bool> releasing{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        releasing = true;
        gate::releaseAllAsync();
    });
    pending.reset();
    EXPECT_TRUE(releasing);
    releaser.join();
    EXPECT_EQ(decoder->decodeSync(plate('D')), text('D'));
}

}  // namespace
