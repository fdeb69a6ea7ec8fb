// libFuzzer target over the WeChat contacts and chats parsers through the scan engine, one account
// whose databases are the input (built with clang; see tests/fuzz/CMakeLists.txt).
#include "WxDbTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzwx::RunWxDatabases(data, size); }
