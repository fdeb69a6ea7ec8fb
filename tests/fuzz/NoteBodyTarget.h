#pragma once
// The one entry point of the note-body fuzzer and of its corpus replay.
//
// Input: byte 0 chooses the output cap of the inflater (small caps reach the cutting paths), the
// rest is a stored note body. It is inflated and walked as a NoteStore body, walked as already
// inflated bytes, and read as an old-style HTML body; the text helpers the parsers run over
// carved texts (phone numbers, the contacts' phone text) run over it as well.

#include <cstdint>
#include <string>
#include <vector>

#include "Base64.h"
#include "CAddressBook.h"
#include "CHelpers.h"
#include "NoteBody.h"
#include "StringExtensions.h"

namespace fuzznote {

inline int RunNoteBody(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const size_t kCaps[] = {1, 7, 64, 4096, 1 << 20};
    const size_t cap = kCaps[data[0] % 5];
    const uint8_t* body = data + 1;
    const size_t n = size - 1;

    std::string out;
    GzipDecompress(body, n, out, cap);
    std::string text;
    FindNoteText(reinterpret_cast<const uint8_t*>(out.data()), out.size(), text);
    DecodeNoteData(body, n, text);
    FindNoteText(body, n, text);

    const std::string raw(reinterpret_cast<const char*>(body), n);
    HtmlToText(raw);
    std::vector<std::string> pieces;
    CAddressBook::SplitPhoneText(raw.c_str(), pieces);
    std::string phone = raw;
    NormalizePhoneNumber(phone);
    IsPhoneNumber(raw);
    IsWxUserName(raw);
    Base64Decode(raw);
    Base64Decode(raw.c_str(), static_cast<int>(n < 0x7FFFFFFF ? n : 0x7FFFFFFF));
    MyExtensions::thumb13(raw);
    MyExtensions::LabelWidth(raw);
    return 0;
}

}  // namespace fuzznote
