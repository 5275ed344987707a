/*
 * Checks the exception raised for each listed status code, the cutting of response texts, and the
 * memory and shape rules of blobs. One template helper raises a code and catches the class
 * expected for it. The blob tests contrast memory lent by the caller, which the blob must leave
 * alone, with memory it allocates on request.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tensorun/tensorun.hpp"

using namespace Tensorun;

namespace {

// Another class lands in the catch-all and fails with the status. A class derived from Expected
// would match as well.
template <class Expected>
void expectRaised(StatusCode status) {
    try {
        throwStatus(status, "the text");
        FAIL() << "nothing raised for " << status;
    } catch (const Expected& e) {
        EXPECT_STREQ(e.what(), "the text");
    } catch (...) {
        FAIL() << "another exception for " << status;
    }
}

TEST(Status, EachCodeRaisesItsClass) {
    expectRaised<TensorunException>(GENERAL_ERROR);
    // A code outside the known ones falls back to the general exception.
    expectRaised<TensorunException>(static_cast<StatusCode>(-42));
    expectRaised<NotImplemented>(NOT_IMPLEMENTED);
    expectRaised<NetworkNotLoaded>(NETWORK_NOT_LOADED);
    expectRaised<ParameterMismatch>(PARAMETER_MISMATCH);
    expectRaised<NotFound>(NOT_FOUND);
    expectRaised<OutOfBounds>(OUT_OF_BOUNDS);
    expectRaised<Unexpected>(UNEXPECTED);
    expectRaised<RequestBusy>(REQUEST_BUSY);
    expectRaised<ResultNotReady>(RESULT_NOT_READY);
    expectRaised<NotAllocated>(NOT_ALLOCATED);
    expectRaised<InferNotStarted>(INFER_NOT_STARTED);
    expectRaised<NetworkNotRead>(NETWORK_NOT_READ);
    // A handler for std::logic_error gets NotFound but not a plain TensorunException.
    static_assert(std::is_base_of<std::logic_error, NotFound>::value, "classed codes");
    static_assert(std::is_base_of<std::exception, TensorunException>::value, "general code");
    static_assert(!std::is_base_of<std::logic_error, TensorunException>::value, "general code");
}

TEST(Status, ResponseTextsAreCutAndTerminated) {
    ResponseDesc response;
    // The fill leaves no zero byte behind, so a missing terminator would show in the length. Of
    // the 300 characters 255 fit.
    std::memset(response.msg, 'z', sizeof(response.msg));
    setResponse(&response, std::string(300, 'a'));
    EXPECT_EQ(std::strlen(response.msg), 255u);
    setResponse(&response, "short");
    EXPECT_STREQ(response.msg, "short");
    setResponse(nullptr, "ignored");
    TensorunException e("message", GENERAL_ERROR, "file.cpp", 12);
    EXPECT_STREQ(e.what(), "message");
    EXPECT_STREQ(e.file(), "file.cpp");
    EXPECT_EQ(e.line(), 12);
}

TEST(Tensor, CallerMemoryIsNeitherCopiedNorFreed) {
    std::vector<uint8_t> bytes(16, 7);
    auto blob = make_shared_blob<uint8_t>(TensorDesc(Precision::U8, {16}, Layout::C), bytes.data());
    EXPECT_EQ(blob->readOnly().get(), bytes.data());
    EXPECT_EQ(blob->size(), 16u);
    blob->allocate();  // over caller memory: stays there
    EXPECT_EQ(blob->buffer().get(), bytes.data());
    // The result is false because the blob has no memory of its own to free.
    EXPECT_FALSE(blob->deallocate());
    blob.reset();
    EXPECT_EQ(bytes[15], 7);

    // The last argument is the size of the memory given, and 8 is less than the 16 elements
    // described.
    EXPECT_THROW(
        make_shared_blob<uint8_t>(TensorDesc(Precision::U8, {16}, Layout::C), bytes.data(), 8),
        TensorunException);
    EXPECT_THROW(make_shared_blob<uint8_t>(TensorDesc(Precision::U8, {16}, Layout::C), nullptr),
                 TensorunException);
    // A tensor of dims {0} needs no memory.
    auto empty = make_shared_blob<uint8_t>(TensorDesc(Precision::U8, {0}, Layout::C), nullptr);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(empty->dims(), SizeVector{0});
}

TEST(Tensor, AllocatedFloatsWithBothDimOrders) {
    auto blob = make_shared_blob<float>(TensorDesc(Precision::FP32, {2, 3, 4, 5}, Layout::NCHW));
    // Describing a tensor reserves nothing; allocate has to come before the data is touched.
    EXPECT_FALSE(blob->is_allocated());
    blob->allocate();
    ASSERT_TRUE(blob->is_allocated());
    EXPECT_EQ(blob->size(), 120u);
    EXPECT_EQ(blob->byteSize(), 480u);
    EXPECT_EQ(blob->dims(), (SizeVector{5, 4, 3, 2}));
    EXPECT_EQ(blob->getTensorDesc().getDims(), (SizeVector{2, 3, 4, 5}));
    // Index 119 is the last of 2 x 3 x 4 x 5 = 120 elements, so the zero fill must reach the end.
    EXPECT_EQ(blob->data()[119], 0.0f);
    // Floats are never made over a 16-bit descriptor.
    EXPECT_THROW(make_shared_blob<float>(TensorDesc(Precision::FP16, {2}, Layout::C)),
                 TensorunException);
    EXPECT_EQ(getLayoutByDims({}), Layout::ANY);
    EXPECT_EQ(getLayoutByDims({4}), Layout::C);
    EXPECT_EQ(getLayoutByDims({1, 4}), Layout::NC);
    EXPECT_EQ(getLayoutByDims({1, 2, 3, 4}), Layout::NCHW);
    EXPECT_EQ(static_cast<int>(Precision::FP16), 11);
    EXPECT_EQ(static_cast<int>(Precision::U8), 40);
    // The product, 2 to the power 80, would wrap to 0 in 64 bits and pass for an empty tensor, so
    // it is refused.
    EXPECT_THROW(elementCount({size_t(1) << 40, size_t(1) << 40}), OutOfBounds);
}

}  // namespace
