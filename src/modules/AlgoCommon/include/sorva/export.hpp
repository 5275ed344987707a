#pragma once

// Every library of the suite is built with hidden visibility; this marks what a host may
// call. Types with virtual functions that cross a library boundary are marked too, so
// that their type information is shared and exceptions and dynamic casts work.
#if defined(__GNUC__) || defined(__clang__)
#define SORVA_EXPORT __attribute__((visibility("default")))
#else
#define SORVA_EXPORT
#endif
