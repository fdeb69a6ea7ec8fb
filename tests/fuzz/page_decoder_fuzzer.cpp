// libFuzzer target over the page decoders (built with clang; see tests/fuzz/CMakeLists.txt).
#include "PageDecoderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzpage::RunPageDecoders(data, size);
}
