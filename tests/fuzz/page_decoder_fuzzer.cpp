// libFuzzer target over the page decoders (built with clang; see tests/fuzz/CMakeLists.txt).
#include "PageDecoderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzzpage::RunPageDecoders(data, size) != 0) __builtin_trap();  // the two decoders disagree
    return 0;
}
