#pragma once

// The common library: value types, argument checks, spans and image views.

#include "sorva/ac/checks.hpp"
#include "sorva/ac/image_view.hpp"
#include "sorva/ac/span.hpp"
#include "sorva/ac/types.hpp"
#include "sorva/ac/view2d.hpp"
