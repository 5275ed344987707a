#pragma once

// The inference runtime: tensors, networks, plugins, requests.
#include "tensorun/network.hpp"
#include "tensorun/plugin.hpp"
#include "tensorun/status.hpp"
#include "tensorun/tensor.hpp"
