#pragma once
// Base64 with the standard alphabet, "=" filling the last group and no line breaks.

#include <cstdint>
#include <string>
#include <string_view>

// The 64 characters; a character's value is its position.
inline constexpr std::string_view Base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes length bytes of data (a length below 1 or null data gives "").
std::string Base64Encode(const uint8_t* data, int length);
std::string Base64Encode(std::string_view bytes);

// Decodes at most length characters of text. Decoding stops quietly at the first "=" or other
// character outside the alphabet (line breaks and spaces included); an unfinished group of k
// characters gives k - 1 bytes. The result holds raw bytes, NULs included.
std::string Base64Decode(const char* text, int length);
std::string Base64Decode(std::string_view text);

// An ASCII letter or digit, "+" or "/" ("=" is not).
bool IsBase64Char(char c);
