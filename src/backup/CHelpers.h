#pragma once
// Small helpers the whole reading side shares: C strings, file positions, phone-database times,
// phone numbers and a few plausibility tests for carved texts. None of them keeps state, throws or
// writes anywhere; failures come back as results.
//
// Strings are UTF-8 bytes. Bytes are tested as signed characters, so a byte of 0x80 or above is
// never a digit or a letter here. Phone databases count seconds from 2001-01-01 00:00:00 UTC.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
constexpr int64_t kAppleEpochOffset = 978307200;

// Moves the position of an open file to a 64-bit offset (origin 0 start, 1 current, 2 end).
// 0 on success, -1 on failure.
int FileSeek(FILE* file, int64_t offset, int origin);

// The length of the file in bytes; the position is left at 0 whatever it was. -1 when the stream
// cannot be positioned.
int64_t GetFileSize(FILE* file);

// Phone-database seconds to Unix seconds: seconds + 978307200, no time-zone shift (INT64_MAX for
// values so large that the sum would not fit). The text argument is neither read nor written.
// Callers convert only values above 0.
int64_t AppleTimeToUnix(int64_t seconds, char* text = nullptr);

// The Unix time broken into local time and formatted with the strftime pattern ("%Y-%m-%d" gives
// the day keys of the media lists). "" when the time cannot be converted or the text would be
// longer than 259 bytes.
std::string FormatTime(int64_t unixTime, const char* pattern);

// Appends to pieces (not cleared) the parts of text between delimiter characters. Adjacent
// delimiters give empty pieces; the rest after the last delimiter is always appended, so an empty
// text gives one empty piece. With no delimiters the whole text is the one piece.
void SplitString(const std::string& text, const char* delimiters, std::vector<std::string>& pieces);

// Not empty and every byte "0".."9".
bool IsDigitString(std::string_view s);
// A letter of the ASCII alphabet, either case.
bool IsAsciiLetter(char c);

// Every byte a digit or one of "+", " ", "-", "?", and at least 3 digits.
bool IsPhoneNumber(std::string_view s);

// The form in which phone numbers are compared: everything up to and including the first "+86" is
// dropped, then everything up to and including the first "+85" of what is left, then every byte
// that is not a digit. Works in place; the result is never longer than the input.
void NormalizePhoneNumber(char* s);
void NormalizePhoneNumber(std::string& s);
// The normalized copy of s.
std::string NormalizedPhoneNumber(std::string_view s);

// An e-mail address as messengers and call logs name a partner: one "@" with at least one byte
// before it and a domain after it that holds a "." between other bytes, no spaces, control
// characters, double quotes, brackets, commas, semicolons, colons or backslashes. Phone numbers never hold an "@".
bool IsEmailAddress(std::string_view s);

// The form in which the partner of a message or call (a handle's "id", an address) is kept,
// shown, compared and looked up: an e-mail address stays the address (spaces around it dropped,
// ASCII letters in lower case, as the phone keeps its handles), anything else becomes the digits
// of NormalizePhoneNumber. Two partners that differ keep different forms; "" when nothing is left.
std::string NormalizedHandleId(std::string_view id);

// 6 to 20 bytes, each A-Z, a-z, 0-9, "-", "_" or "@": a plausible messenger user name.
bool IsWxUserName(std::string_view s);

// Loose text match (n >= 1): true when a equals b; otherwise false for an empty a, else true when
// the first k bytes of a and b agree, k = len(a) / n when len(a) > n and 1 otherwise.
bool IsSimilarString(std::string_view a, std::string_view b, int n);

// Diagnostic hook in printf style; it writes nothing.
void WriteLog(const char* format, ...);

// The messenger's red-packet title "微信红包", exactly. False for null.
bool IsRedPacketTitle(const char* s);
bool IsRedPacketTitle(std::string_view s);
// A text that begins with the red-packet announcement. False for null.
bool IsRedPacketText(const char* s);
bool IsRedPacketText(std::string_view s);

// n < 1: returns -1 and leaves out alone. Otherwise allocates n + 1 bytes with new[], copies at
// most n bytes of src (stopping at its NUL, the rest zero-filled), stores the buffer in out and
// returns n. The caller frees the buffer with delete[].
int AllocStringN(char** out, const char* src, int n);
// Allocates strlen(src) + 1 bytes with new[], copies src, stores the buffer in out and returns
// strlen(src) + 1. The caller frees the buffer with delete[].
int AllocString(char** out, const char* src);

// Exchanges the two bytes of v (big-endian page fields to host order).
uint16_t SwapUInt16(uint16_t v);
// The four low bytes of v in reverse order; the upper 32 bits of v are ignored and those of the
// result are 0.
uint64_t SwapUInt32(uint64_t v);

// Replaces every occurrence of from by to, left to right; the search resumes behind the inserted
// text, so inserted text is never searched again. An empty from changes nothing.
void ReplaceString(std::string& text, const char* from, const char* to);

// "A".."Z" become "a".."z"; all other bytes stay. In place; returns s.
char* StringToLower(char* s);
std::string& StringToLower(std::string& s);
