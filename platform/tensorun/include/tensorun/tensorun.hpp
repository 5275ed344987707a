#pragma once

// The inference runtime: tensors, networks, plugins, requests. One include for all of it.
#include "tensorun/network.hpp"
#include "tensorun/plugin.hpp"
#include "tensorun/status.hpp"
#include "tensorun/tensor.hpp"
