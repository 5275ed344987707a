#pragma once

// The runtime is built with hidden visibility like every library of the suite; this marks
// its public API. Classes with virtual functions are marked too, so that their type
// information is shared and exceptions thrown inside the runtime are caught by type in
// the modules.
#if defined(__GNUC__) || defined(__clang__)
#define TENSORUN_API __attribute__((visibility("default")))
#else
#define TENSORUN_API
#endif
