// libFuzzer target over the note-body decoders and the text helpers of the parsers (built with
// clang; see tests/fuzz/CMakeLists.txt).
#include "NoteBodyTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzznote::RunNoteBody(data, size) != 0) __builtin_trap();  // a text check gave another length
    return 0;
}
