// libFuzzer target over the manifest readers (built with clang; see tests/fuzz/CMakeLists.txt).
#include "ManifestTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzmanifest::RunManifest(data, size);
}
