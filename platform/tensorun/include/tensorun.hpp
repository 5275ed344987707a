#pragma once

// The same as tensorun/tensorun.hpp.
#include "tensorun/tensorun.hpp"
