#pragma once
// The one entry point of the note-body fuzzer and of its corpus replay.
//
// Input: byte 0 chooses the output cap of the inflater (small caps reach the cutting paths), the
// rest is a stored note body. It is inflated and walked as a NoteStore body, walked as already
// inflated bytes, and read as an old-style HTML body; the text helpers the parsers run over
// carved texts (phone numbers, the contacts' phone text, the text checks, a contact blob's
// fields) run over it as well. The text checks, which read blocks of bytes at a time, must give
// the lengths a reading of one character at a time gives: 1 when they do not.

#include <cstdint>
#include <string>
#include <vector>

#include "Base64.h"
#include "CAddressBook.h"
#include "CHelpers.h"
#include "CWxAddressBook.h"
#include "ColumnRules.h"
#include "NoteBody.h"
#include "StringExtensions.h"

namespace fuzznote {

// The length of the well-formed UTF-8 beginning of text, one character at a time: each decoded
// and refused when overlong, a surrogate or above U+10FFFF.
inline size_t Utf8LengthByCharacters(std::string_view text)
{
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // by length
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || text.size() - i < len) break;
        uint32_t cp = len == 1 ? c : c & (0x7Fu >> len);
        bool tail = true;
        for (size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            tail = tail && (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3Fu);
        }
        if (!tail || cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) break;
        i += len;
    }
    return i;
}

// That beginning up to its first control byte (tab, line feed and carriage return allowed).
inline size_t SoundLengthByCharacters(std::string_view text)
{
    const size_t valid = Utf8LengthByCharacters(text);
    for (size_t i = 0; i < valid; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return i;
    }
    return valid;
}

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
    CAddressBook::HoldsCjk(raw);
    CWxAddressBook::IsWholeMessage(raw);
    // Every start of the text, so that the blocks fall at every place.
    for (size_t from = 0; from < 16 && from <= n; ++from) {
        const std::string_view t = std::string_view(raw).substr(from);
        if (ValidUtf8Length(t) != Utf8LengthByCharacters(t) || SoundTextLength(t) != SoundLengthByCharacters(t))
            return 1;
    }
    return 0;
}

}  // namespace fuzznote
