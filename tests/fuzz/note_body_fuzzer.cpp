// libFuzzer target over the note-body decoders and the text helpers of the parsers (built with
// clang; see tests/fuzz/CMakeLists.txt).
#include "NoteBodyTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzznote::RunNoteBody(data, size); }
