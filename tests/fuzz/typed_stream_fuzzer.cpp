// libFuzzer target over the reader of archived attributed strings (a message's "attributedBody";
// built with clang; see tests/fuzz/CMakeLists.txt).
#include "TypedStreamTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzztypedstream::RunTypedStream(data, size) != 0) __builtin_trap();  // the answers contradict each other
    return 0;
}
