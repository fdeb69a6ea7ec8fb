// libFuzzer target over the app-database parsers through the scan engine (built with clang; see
// tests/fuzz/CMakeLists.txt).
#include "AppDbTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzapp::RunAppDatabase(data, size); }
