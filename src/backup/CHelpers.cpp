/*
 * Implements the shared helpers as free functions that keep no state between calls. The phone
 * number, e-mail and handle functions build on each other: NormalizedHandleId asks IsEmailAddress
 * which form applies and leaves everything else to NormalizePhoneNumber. Overloads for C strings
 * hand over to the std::string or string_view version where one exists, except StringToLower,
 * which has its own loop for each type.
 */
#include "CHelpers.h"

#include <sys/types.h>

#include <cstring>
#include <ctime>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kRedPacketTitle = "\xE5\xBE\xAE\xE4\xBF\xA1\xE7\xBA\xA2\xE5\x8C\x85";  // 微信红包
// 微信红包 我给你发了一个红包,赶紧去拆!
constexpr std::string_view kRedPacketText =
    "\xE5\xBE\xAE\xE4\xBF\xA1\xE7\xBA\xA2\xE5\x8C\x85 "
    "\xE6\x88\x91\xE7\xBB\x99\xE4\xBD\xA0\xE5\x8F\x91\xE4\xBA\x86\xE4\xB8\x80\xE4\xB8\xAA\xE7\xBA\xA2\xE5\x8C\x85,"
    "\xE8\xB5\xB6\xE7\xB4\xA7\xE5\x8E\xBB\xE6\x8B\x86!";
// The sizes are checked at compile time because a mistyped escape in these byte strings would
// otherwise just stop matching.
static_assert(kRedPacketTitle.size() == 12);
static_assert(kRedPacketText.size() == 54);

// Drops everything up to and including the first occurrence of cut.
void CutThrough(std::string& s, std::string_view cut)
{
    size_t at = s.find(cut);
    if (at != std::string::npos) s.erase(0, at + cut.size());
}

}  // namespace

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int FileSeek(FILE* file, int64_t offset, int origin)
{
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    // An origin out of range was mapped to SEEK_SET above, so this return must come before the
    // seek.
    if (origin < 0 || origin > 2) return -1;
    return fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int64_t GetFileSize(FILE* file)
{
    if (fseeko(file, 0, SEEK_SET) != 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
    // A failing ftello gives -1, which passes through as the failure result.
    off_t size = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
    return static_cast<int64_t>(size);
}

int64_t AppleTimeToUnix(int64_t seconds, char* /*text*/)
{
    // A damaged value near the top of the range stays the largest time instead of wrapping.
    if (seconds > INT64_MAX - kAppleEpochOffset) return INT64_MAX;
    return seconds + kAppleEpochOffset;
}

std::string FormatTime(int64_t unixTime, const char* pattern)
{
    time_t t = static_cast<time_t>(unixTime);
    struct tm parts {};
    if (!localtime_r(&t, &parts)) return {};
    char out[260];
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so only the
    // n bytes it reports are used.
    size_t n = strftime(out, sizeof out, pattern, &parts);
    return std::string(out, n);
}

void SplitString(const std::string& text, const char* delimiters, std::vector<std::string>& pieces)
{
    std::string_view delims = delimiters ? delimiters : "";
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (delims.find(text[i]) != std::string_view::npos) {
            pieces.emplace_back(text, start, i - start);
            start = i + 1;
        }
    }
    // When the text ends in a delimiter, start equals the size and this adds an empty piece:
    // "a,,b," split at "," gives "a", "", "b" and "".
    pieces.emplace_back(text, start);
}

bool IsDigitString(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!IsDigit(c)) return false;
    return true;
}

bool IsPhoneNumber(std::string_view s)
{
    int digits = 0;
    for (char c : s) {
        if (IsDigit(c)) ++digits;
        else if (c != '+' && c != ' ' && c != '-' && c != '?') return false;
    }
    return digits >= 3;
}

void NormalizePhoneNumber(std::string& s)
{
    // The plus sign is part of the match: "+86 12-34" becomes "1234", while "8612" keeps its
    // leading digits.
    CutThrough(s, "+86");
    CutThrough(s, "+85");
    size_t w = 0;
    // w never runs ahead of the byte being read, so writing into the same string overwrites no
    // unread byte.
    for (char c : s)
        if (IsDigit(c)) s[w++] = c;
    s.resize(w);
}

void NormalizePhoneNumber(char* s)
{
    std::string v(s);
    NormalizePhoneNumber(v);
    // Normalizing only removes bytes, so the result and its NUL fit into the caller's buffer.
    std::memcpy(s, v.c_str(), v.size() + 1);
}

std::string NormalizedPhoneNumber(std::string_view s)
{
    std::string v(s);
    NormalizePhoneNumber(v);
    return v;
}

bool IsEmailAddress(std::string_view s)
{
    const size_t at = s.find('@');
    if (at == std::string_view::npos || at == 0 || s.find('@', at + 1) != std::string_view::npos) return false;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || std::string_view("\"<>()[],;:\\").find(c) != std::string_view::npos) return false;
    }
    const std::string_view domain = s.substr(at + 1);
    const size_t dot = domain.find('.');
    // An empty domain has no dot, so the first test fails before back() could be called on an
    // empty view.
    return dot != std::string_view::npos && dot > 0 && domain.back() != '.';
}

std::string NormalizedHandleId(std::string_view id)
{
    const size_t first = id.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = id.find_last_not_of(" \t\r\n");
    const std::string_view trimmed = id.substr(first, last - first + 1);
    // The untrimmed id will do here, as the phone form drops every non-digit anyway.
    if (!IsEmailAddress(trimmed)) return NormalizedPhoneNumber(id);
    std::string address(trimmed);
    for (char& c : address)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return address;
}

bool IsWxUserName(std::string_view s)
{
    if (s.size() < 6 || s.size() > 20) return false;
    for (char c : s)
        if (!IsDigit(c) && !IsAsciiLetter(c) && c != '-' && c != '_' && c != '@') return false;
    return true;
}

bool IsSimilarString(std::string_view a, std::string_view b, int n)
{
    if (a == b) return true;
    if (a.empty()) return false;
    if (n < 1) n = 1;
    // With n = 3, "abcdef" gives k = 2, so "abxyz" counts as similar; integer division makes k = 1
    // for "abcde".
    size_t k = a.size() > static_cast<size_t>(n) ? a.size() / static_cast<size_t>(n) : 1;
    // As strncmp: b shorter than k differs at its end, since a has no NUL within its length.
    return b.size() >= k && a.substr(0, k) == b.substr(0, k);
}

void WriteLog(const char* /*format*/, ...) {}

bool IsRedPacketTitle(std::string_view s) { return s == kRedPacketTitle; }
bool IsRedPacketTitle(const char* s) { return s && IsRedPacketTitle(std::string_view(s)); }

// substr shortens its count to what is there, so a text shorter than the announcement compares
// unequal.
bool IsRedPacketText(std::string_view s) { return s.substr(0, kRedPacketText.size()) == kRedPacketText; }
bool IsRedPacketText(const char* s) { return s && IsRedPacketText(std::string_view(s)); }

int AllocStringN(char** out, const char* src, int n)
{
    if (n < 1) return -1;
    // The trailing () zero-fills all n + 1 bytes, which terminates the copy even when src has n or
    // more characters.
    char* buf = new char[static_cast<size_t>(n) + 1]();
    size_t len = strnlen(src, static_cast<size_t>(n));
    std::memcpy(buf, src, len);
    *out = buf;
    return n;
}

int AllocString(char** out, const char* src)
{
    size_t len = std::strlen(src) + 1;
    char* buf = new char[len];
    std::memcpy(buf, src, len);
    *out = buf;
    return static_cast<int>(len);
}

uint16_t SwapUInt16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint64_t SwapUInt32(uint64_t v)
{
    uint32_t x = static_cast<uint32_t>(v);
    // 0x11223344 becomes 0x44332211.
    return static_cast<uint64_t>(((x & 0xFFu) << 24) | ((x & 0xFF00u) << 8) | ((x >> 8) & 0xFF00u) | (x >> 24));
}

void ReplaceString(std::string& text, const char* from, const char* to)
{
    std::string_view f = from ? from : "";
    std::string_view t = to ? to : "";
    // Besides saving a copy when nothing matches, this keeps an empty from out of the loop, where
    // pos would never advance.
    if (f.empty() || text.find(f) == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t hit; (hit = text.find(f, pos)) != std::string::npos; pos = hit + f.size()) {
        out.append(text, pos, hit - pos);
        out.append(t);
    }
    out.append(text, pos);
    text.swap(out);
}

char* StringToLower(char* s)
{
    for (char* p = s; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    return s;
}

std::string& StringToLower(std::string& s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}
