/*
 * Measures and shortens UTF-8 text in label units, and checks and writes hexadecimal digits.
 * Characters cuts a text into records of byte position, byte length and width, with each length
 * taken from SequenceLength. LabelWidth and Shorten both add up those records, so a label is
 * measured and cut by the same widths. No state is kept between calls.
 */
#include "StringExtensions.h"

#include <vector>

#include "MD5.h"

namespace MyExtensions {

namespace {

struct Char {
    size_t begin;
    size_t length;
    int width;
};

// Byte length of the well-formed UTF-8 sequence at text[i], 1 for a stray byte.
size_t SequenceLength(std::string_view text, size_t i)
{
    // Where plain char is signed, a byte from 0x80 up would be negative and pass as ASCII in the
    // test below.
    auto lead = static_cast<unsigned char>(text[i]);
    size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut off by the end of the text counts as a stray byte; this also keeps text[i +
    // k] inside the text.
    if (i + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

std::vector<Char> Characters(std::string_view text)
{
    std::vector<Char> chars;
    for (size_t i = 0; i < text.size();) {
        size_t n = SequenceLength(text, i);
        chars.push_back({i, n, n >= 3 ? 2 : 1});
        i += n;
    }
    return chars;
}

std::string Shorten(const std::string& text, int bound, int headLimit, int tailLimit)
{
    std::vector<Char> chars = Characters(text);
    int width = 0;
    for (const Char& c : chars) width += c.width;
    if (width <= bound) return text;

    // With thumb13, "abcdefghijkl" (12 units, over 11) gives "abcde...hijkl". Both callers keep
    // headLimit + tailLimit below bound, so head and tail cannot overlap.
    size_t headEnd = 0;  // bytes
    int used = 0;
    for (const Char& c : chars) {
        used += c.width;
        if (used > headLimit) break;
        headEnd = c.begin + c.length;
    }
    size_t tailBegin = text.size();
    used = 0;
    // The test runs before the decrement, so the body sees the last index down to 1.
    for (size_t i = chars.size(); i-- > 1;) {
        used += chars[i].width;
        if (used > tailLimit) break;
        tailBegin = chars[i].begin;
    }
    return text.substr(0, headEnd) + "..." + text.substr(tailBegin);
}

}  // namespace

// Without a NUL, find gives npos and substr takes the whole text.
std::string md5(std::string_view text) { return MD5Hex(text.substr(0, text.find('\0'))); }

int LabelWidth(std::string_view text)
{
    int width = 0;
    for (const Char& c : Characters(text)) width += c.width;
    return width;
}

std::string thumb13(const std::string& text) { return Shorten(text, 11, 5, 5); }

std::string thumb17(const std::string& text) { return Shorten(text, 15, 6, 7); }

bool IsHexDigits(std::string_view text, size_t digits, bool lowerOnly)
{
    if (text.size() != digits) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (!lowerOnly && c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

std::string HexDigits(const unsigned char* bytes, size_t count, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out(2 * count, '0');
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace MyExtensions
