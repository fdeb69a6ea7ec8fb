#pragma once
// The string helpers shared by the reading side and the desktop side, on UTF-8 std::string:
// a text's MD5 name and its shortened forms for narrow labels, and the check of a hexadecimal name.
//
// Label width: a character whose UTF-8 form has 3 bytes (Chinese, Japanese, Korean ...) counts 2
// units, a 4-byte character (emoji and the rest outside the 16-bit range) also counts 2 (it is two
// UTF-16 units), every other character 1. A byte that does not start a well-formed UTF-8 sequence
// counts 1 and is kept as it is. Shortening never splits a character.

#include <string>
#include <string_view>

namespace MyExtensions {

// 32 lower-case hexadecimal digits of the MD5 of the text's bytes up to the first NUL.
std::string md5(std::string_view text);

// The text itself when its width is at most 11 units; otherwise a head of at most 5 units, "..."
// and a tail of at most 5 units. Head and tail each stop at the first character that does not fit;
// the first character never goes into the tail.
std::string thumb13(const std::string& text);

// The same with width 15, head 6 and tail 7 units.
std::string thumb17(const std::string& text);

// The width of a text in label units.
int LabelWidth(std::string_view text);

// Whether the text is exactly `digits` hexadecimal digits, of either case or, with lowerOnly, lower
// case only (a stored file's name or a "fileID" has 40, an MD5 name 32).
bool IsHexDigits(std::string_view text, size_t digits, bool lowerOnly = false);

// The bytes as hexadecimal digits, two a byte, most significant first (upper or lower case).
std::string HexDigits(const unsigned char* bytes, size_t count, bool upper);

}  // namespace MyExtensions
