// The GPU plugin on OpenCL. The suite runs these tests twice: as they are, and with an
// OpenCL device that OpenCV accepts (TENSORUN_TEST_OPENCL=required in that run's
// environment, see CMakeLists.txt), where a missing device is a failure, not a fallback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <opencv2/core/ocl.hpp>
#include <string>

#include "network_support.hpp"
#include "tensorun/testing.hpp"

using namespace Tensorun;
using tensorun_test::SmallCnn;

namespace {

bool openClRequired() {
    const char* value = std::getenv("TENSORUN_TEST_OPENCL");
    return value != nullptr && std::string(value) == "required";
}

bool openClUsable() {
    return cv::ocl::haveOpenCL() && cv::ocl::useOpenCL() &&
           cv::ocl::Device::getDefault().available();
}

std::string targetsRun() {
    std::string found;
    for (const Testing::JournalEntry& entry : Testing::journal()) {
        if (entry.event == "target") {
            found += (found.empty() ? "" : "; ") + entry.detail;
        }
    }
    return found;
}

// The outputs of the small CNN on fixed images, through one plugin.
std::vector<float> smallCnnOutputs(const char* device, Precision precision) {
    SmallCnn net(2, precision);
    InferRequest request = PluginDispatcher({""})
                               .getPluginByName(device)
                               .loadNetwork(tensorun_test::readNetwork(net.writer))
                               .createInferRequest();
    Blob::Ptr data = request.getBlob("data");
    const auto values = tensorun_test::randomValues(data->size(), 5, 0.0f, 1.0f);
    std::memcpy(data->buffer().get(), values.data(), values.size() * sizeof(float));
    request.infer();
    const Blob::Ptr prob = request.getBlob("prob");
    const float* out = prob->cbuffer().as<const float*>();
    return std::vector<float>(out, out + prob->size());
}

struct TargetCase {
    Precision precision;
    float tolerance;  // against the CPU plugin on the same network
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << precisionName(c.precision);
}

class OpenClTarget : public ::testing::TestWithParam<TargetCase> {
  protected:
    void SetUp() override { Testing::clearJournal(); }
};

// On an OpenCL device the GPU plugin computes there, and gives the CPU plugin's results to
// float rounding (half-precision rounding where the device computes in half precision).
TEST_P(OpenClTarget, GpuPluginComputesOnTheDeviceItFound) {
    const TargetCase& c = GetParam();
    if (openClRequired()) {
        ASSERT_TRUE(openClUsable()) << "no OpenCL device that OpenCV accepts; this run needs one "
                                       "(Debian: pocl-opencl-icd)";
    }
    const std::vector<float> gpu = smallCnnOutputs("GPU", c.precision);
    std::string expected = "CPU";
    if (openClUsable()) {
        const bool half = cv::ocl::Device::getDefault().isExtensionSupported("cl_khr_fp16");
        expected = c.precision == Precision::FP16 && half ? "OPENCL_FP16" : "OPENCL";
    }
    EXPECT_EQ(targetsRun(), "GPU " + expected) << cv::ocl::Device::getDefault().name();

    const std::vector<float> cpu = smallCnnOutputs("CPU", c.precision);
    ASSERT_EQ(gpu.size(), cpu.size());
    EXPECT_LE(tensorun_test::maxDifference(gpu.data(), cpu.data(), cpu.size()), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Precisions, OpenClTarget,
                         ::testing::Values(TargetCase{Precision::FP32, 1e-5f},
                                           TargetCase{Precision::FP16, 1e-2f}),
                         [](const ::testing::TestParamInfo<TargetCase>& info) {
                             return precisionName(info.param.precision);
                         });

// With OpenCL switched off the GPU plugin runs on the CPU, as on a machine without a device,
// and gives exactly the CPU plugin's results.
TEST(OpenClFallback, GpuPluginRunsOnTheCpuWithoutOpenCl) {
    const bool was = cv::ocl::useOpenCL();
    cv::ocl::setUseOpenCL(false);
    Testing::clearJournal();
    const std::vector<float> gpu = smallCnnOutputs("GPU", Precision::FP32);
    const std::string targets = targetsRun();
    cv::ocl::setUseOpenCL(was);
    EXPECT_EQ(targets, "GPU CPU");
    const std::vector<float> cpu = smallCnnOutputs("CPU", Precision::FP32);
    EXPECT_EQ(gpu, cpu);
}

}  // namespace
