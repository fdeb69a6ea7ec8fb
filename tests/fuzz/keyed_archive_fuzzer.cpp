// libFuzzer target over the property-list and keyed-archive reader (built with clang; see
// tests/fuzz/CMakeLists.txt).
#include "KeyedArchiveTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzzarchive::RunKeyedArchive(data, size) != 0) __builtin_trap();  // fast path and tree disagree
    return 0;
}
