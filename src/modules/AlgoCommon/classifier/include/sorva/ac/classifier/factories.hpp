#pragma once

// The static factories of the classifier modules: the CPU with the 32-bit network, or the
// GPU with the network that the precision selects.

#include <cstddef>
#include <memory>

#include "sorva/ac.hpp"
#include "sorva/ac/classifier/checks.hpp"
#include "sorva/ac/classifier/network.hpp"

namespace sorva {
namespace ac {
namespace classifier {

// Whether a module's factories test their arguments before anything is built.
enum class FactoryChecks {
    None,
    // The batch size on both devices, then the precision on the GPU.
    BatchAndPrecision,
};

template <class Impl, FactoryChecks checks>
std::unique_ptr<Impl> createOnCpu(const char* class_name, size_t batch_size) {
    if constexpr (checks == FactoryChecks::BatchAndPrecision) {
        checkBatchSize(class_name, "createCpu", batch_size);
    }
    return std::make_unique<Impl>(kCpuDevice, Precision::FP32, batch_size);
}

template <class Impl, FactoryChecks checks>
std::unique_ptr<Impl> createOnGpu(const char* class_name, Precision precision, size_t batch_size) {
    if constexpr (checks == FactoryChecks::BatchAndPrecision) {
        checkBatchSize(class_name, "createGpu", batch_size);
        validatePrecision(class_name, precision);
    }
    return std::make_unique<Impl>(kGpuDevice, precision, batch_size);
}

}  // namespace classifier
}  // namespace ac
}  // namespace sorva
