/*
 * Turns bytes into Base64 text and back, three bytes at a time as four 6-bit positions in
 * Base64Alphabet. The pointer overloads only screen out null and non-positive lengths, then pass a
 * view to the string_view overloads that do the work. Encoder and decoder share the one alphabet,
 * and IsBase64Char has to accept exactly its characters.
 */
#include "Base64.h"

std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    for (; i + 3 <= n; i += 3) {
        uint8_t b0 = p[i], b1 = p[i + 1], b2 = p[i + 2];
        out += Base64Alphabet[b0 >> 2];
        out += Base64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += Base64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
        out += Base64Alphabet[b2 & 0x3F];
    }
    // A single byte 0x4D gives positions 19 and 16, so "TQ==".
    if (size_t left = n - i) {
        uint8_t b0 = p[i], b1 = left > 1 ? p[i + 1] : 0;
        out += Base64Alphabet[b0 >> 2];
        out += Base64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += left > 1 ? Base64Alphabet[(b1 & 0x0F) << 2] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Encode(const uint8_t* data, int length)
{
    if (!data || length < 1) return "";
    return Base64Encode(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
}

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string Base64Decode(std::string_view text)
{
    std::string out;
    uint8_t c[4];
    int k = 0;
    for (char ch : text) {
        if (!IsBase64Char(ch)) break;  // "=" is no alphabet character either
        // The test above guarantees a hit, so find cannot return npos here.
        c[k++] = static_cast<uint8_t>(Base64Alphabet.find(ch));
        if (k == 4) {
            out += static_cast<char>((c[0] << 2) | ((c[1] & 0x30) >> 4));
            out += static_cast<char>(((c[1] & 0x0F) << 4) | ((c[2] & 0x3C) >> 2));
            out += static_cast<char>(((c[2] & 0x03) << 6) | c[3]);
            k = 0;
        }
    }
    // A lone leftover character holds six bits, too few for a byte, and is dropped.
    if (k >= 2) out += static_cast<char>((c[0] << 2) | ((c[1] & 0x30) >> 4));
    if (k == 3) out += static_cast<char>(((c[1] & 0x0F) << 4) | ((c[2] & 0x3C) >> 2));
    return out;
}

std::string Base64Decode(const char* text, int length)
{
    if (!text || length < 1) return "";
    // Stop at a NUL too: the text is a C string of at most length characters.
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n]) ++n;
    return Base64Decode(std::string_view(text, n));
}
