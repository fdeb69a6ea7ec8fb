#pragma once
// The one entry point of the typedstream fuzzer and of its corpus replay.
//
// Input: the bytes of a message's "attributedBody". The attributed-string reader runs over them
// whole and over every shorter start of them in a few steps; the answers must hold together:
// no text without an answer, a whole text is well-formed UTF-8 that stands in the input, a cut
// text is the start of what a longer input gives. Returns 1 when they do not.

#include <cstdint>
#include <string>
#include <string_view>

#include "ColumnRules.h"
#include "TypedStream.h"

namespace fuzztypedstream {

inline int RunTypedStream(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string whole;
    const ETypedText answer = AttributedStringText(input, whole);
    if (answer == ETypedText::None && !whole.empty()) return 1;
    if (!IsValidUtf8(whole) || whole.find('\0') != std::string::npos) return 1;
    if (answer == ETypedText::Whole && input.find(whole) == std::string_view::npos) return 1;
    // Shorter starts of the same bytes: never more text than the whole input gives.
    const size_t step = size / 16 + 1;
    for (size_t n = 0; n < size; n += step) {
        std::string text;
        const ETypedText cut = AttributedStringText(input.substr(0, n), text);
        if (cut == ETypedText::None && !text.empty()) return 1;
        if (answer != ETypedText::None && whole.compare(0, text.size(), text) != 0) return 1;
    }
    return 0;
}

}  // namespace fuzztypedstream
