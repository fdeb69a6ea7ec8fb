/*
 * Judges values carved from database records and builds the per-column rules they are judged by.
 * The Rule* builders fill an SColumnRule with accepted kinds, test bits and sometimes an argument
 * or a custom function. ApplyColumnRule then runs kinds and tests through JudgeColumnValue in the
 * header, which calls back here for digits, dates and longer UTF-8 checks. Value and text are
 * passed by reference and may be rewritten on the way, so the order of the tests decides what a
 * later one sees.
 */
#include "ColumnRules.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backup/CHelpers.h"

namespace {

// Both ends are inclusive. Zero needs its own check because a window with a negative earliest
// would otherwise admit it. Testing the lower bound first also keeps v - future from underflowing
// on hugely negative carved values.
bool InDateWindow(int64_t v, int64_t future = 0, int64_t earliest = kEarliestCarvedDate)
{
    return v != 0 && v >= earliest && v - future <= static_cast<int64_t>(std::time(nullptr));
}

SColumnRule Make(std::string column, uint32_t kinds, uint32_t tests, int64_t arg = 0)
{
    SColumnRule r;
    r.Column = std::move(column);
    r.Kinds = kinds;
    r.Tests = tests;
    r.Arg = arg;
    return r;
}

}  // namespace

size_t ValidUtf8Length(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
#if defined(__SSE2__)
    // The ASCII beginning sixteen bytes at a time (the loop below takes it from the first block
    // that holds another byte).
    while (n - i >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))) == 0) i += 16;
#endif
    // At the top of each pass i lies on a character boundary, so the returned offset never splits
    // a character.
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;       // overlong
            else if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;       // overlong
            else if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            break;  // a continuation byte, C0, C1 or F5..FF
        }
        // The length check comes first because it keeps s[i + 1] inside the text. A sequence cut
        // off by the end stops at its lead byte: for 61 E2 82 the result is 1.
        if (n - i < len || s[i + 1] < lo || s[i + 1] > hi) break;
        bool tail = true;
        for (size_t k = 2; k < len; ++k) tail = tail && (s[i + k] & 0xC0) == 0x80;
        if (!tail) break;
        i += len;
    }
    return i;
}

size_t SoundTextLength(std::string_view text)
{
    size_t i = 0;
#if defined(__SSE2__)
    // The beginning of printable ASCII (0x20 to 0x7E) sixteen bytes at a time: valid UTF-8 with no
    // control byte. The rest is read below from the first block that holds another byte (a
    // character boundary).
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    while (text.size() - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // (Signed: bytes from 0x80 on are below 0x20.)
        const __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
        if (_mm_movemask_epi8(printable) != 0xFFFF) break;
        i += 16;
    }
#endif
    // The block loop stops on a character boundary, so validation can start at i; adding i makes
    // the result an offset into the whole text.
    const size_t valid = i + ValidUtf8Length(text.substr(i));
    // Eight bytes at a time where none is below 0x20 or 0x7F (the bytes are valid UTF-8 here).
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    for (; valid - i >= 8; i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const uint64_t del = word ^ (kOnes * 0x7F);
        // Subtracting 0x20 sets the high bit of a byte below it (0x09 gives 0xE9, 0x41 gives
        // 0x21), and ~word drops bytes from 0x80 up. The second half does the same for bytes that
        // are 0x7F, which the XOR turned into 0. A borrow may also flag a harmless neighbour, and
        // tabs and line breaks are flagged too; that only hands the rest to the exact loop below.
        const uint64_t suspect = ((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del);
        if (suspect & kHigh) break;
    }
    for (; i < valid; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return i;
    }
    return valid;
}

bool ConvertCarvedAppleDate(int64_t& value, int64_t future, int64_t earliest)
{
    // Values this large would overflow the conversion; they are far outside any window.
    if (value > INT64_MAX - kAppleEpochOffset) return false;
    const int64_t unix = AppleTimeToUnix(value);
    // With the default window, -28800 becomes 978278400 and is just accepted, while -28801 is
    // refused.
    if (!InDateWindow(unix, future, earliest)) return false;
    value = unix;
    return true;
}

bool JudgeDigitsAndDates(const SColumnRule& rule, uint32_t tests, EValueKind kind, int64_t& value,
                         std::string_view text)
{
    const uint32_t t = tests;
    const bool isText = IsTextKind(kind);
    if ((t & TEST_DIGITS) && (kind != KIND_TEXT || !IsDigitString(text))) return false;
    // The conversion stays in value even if a later test refuses the column, so a caller must not
    // judge the same value again after a failure.
    if ((t & TEST_APPLE_DATE) && (isText || !ConvertCarvedAppleDate(value, rule.Arg, rule.Earliest))) return false;
    // This window is fixed: the rule's Arg and Earliest play no part in it.
    if ((t & TEST_UNIX_DATE) && (isText || !InDateWindow(value))) return false;
    return true;
}

bool ApplyColumnRule(const SColumnRule& rule, EValueKind kind, int64_t& value, std::string& text)
{
    const uint32_t t = rule.Tests;
    if (!(t & TEST_PHONE)) {
        if (!JudgeColumnValue(rule, t, kind, value, text)) return false;
    } else {
        // The tests before the phone number's see the text as stored, those after it its digits.
        constexpr uint32_t kBefore = TEST_NOT_EMPTY | TEST_LENGTH | TEST_NOT_ZERO | TEST_FLAG;
        if (!JudgeColumnValue(rule, t & kBefore, kind, value, text)) return false;
        if (kind != KIND_TEXT || text.empty()) return false;
        NormalizePhoneNumber(text);
        if (text.empty() || !IsPhoneNumber(text)) return false;
        // The second pass judges the normalized text, so TEST_DIGITS and TEST_UTF8 apply to what
        // the row will keep.
        if (!JudgeColumnValue(rule, t & ~(kBefore | TEST_PHONE), kind, value, text)) return false;
    }
    // The custom test sees dates already converted and phone numbers already normalized, and runs
    // only for values that passed everything else.
    return !rule.Custom || rule.Custom(kind, value, text);
}

SColumnRule RuleText(std::string column, uint32_t kinds)
{
    return Make(std::move(column), kinds, TEST_NOT_EMPTY | TEST_UTF8);
}
SColumnRule RuleTextOrNull(std::string column)
{
    return Make(std::move(column), KindBit(KIND_TEXT) | KindBit(KIND_NULL), TEST_UTF8);
}
SColumnRule RuleUuid(std::string column, uint32_t kinds)
{
    // The 36 is compared with text.size(), so it counts bytes: 32 hex digits and 4 hyphens in a
    // UUID's usual form.
    return Make(std::move(column), kinds, TEST_LENGTH | TEST_UTF8, 36);
}
SColumnRule RuleKinds(std::string column, uint32_t kinds) { return Make(std::move(column), kinds, TEST_NONE); }
SColumnRule RuleNumber(std::string column, uint32_t kinds) { return Make(std::move(column), kinds, TEST_NONE); }
SColumnRule RuleRowIdAlias(std::string column)
{
    return Make(std::move(column), KindBit(KIND_NONE) | KindBit(KIND_NULL), TEST_NONE);
}
// Call this after the specific rules are in place, since a column that already has one keeps it.
// The scan includes rules added by this call, so a name listed twice gets one rule. Names are
// compared case-sensitively.
void AddNumberRules(std::vector<SColumnRule>& rules, std::initializer_list<const char*> columns)
{
    for (const char* column : columns) {
        bool ruled = false;
        for (const SColumnRule& r : rules) ruled = ruled || r.Column == column;
        if (!ruled) rules.push_back(RuleNumber(column));
    }
}
bool IsCoreDataNumberType(std::string_view declared)
{
    // Only the declared side is upper-cased, so entries in this list must be in capitals. The
    // whole name has to match: "integer" passes, "INT" and "INTEGER(8)" do not.
    for (std::string_view type : {"INTEGER", "FLOAT", "TIMESTAMP", "DECIMAL"})
        if (declared.size() == type.size() &&
            std::equal(declared.begin(), declared.end(), type.begin(),
                       [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 32 : a) == b; }))
            return true;
    return false;
}
SColumnRule RuleNonZero(std::string column, uint32_t kinds) { return Make(std::move(column), kinds, TEST_NOT_ZERO); }
SColumnRule RuleFlag(std::string column, uint32_t kinds) { return Make(std::move(column), kinds, TEST_FLAG); }
SColumnRule RulePhone(std::string column) { return Make(std::move(column), KINDS_TEXT, TEST_PHONE); }
SColumnRule RuleAppleDate(std::string column, uint32_t kinds, int64_t future, int64_t earliest)
{
    // The future allowance travels in Arg; kFutureDateWindow, for instance, puts 1577880000
    // seconds there.
    SColumnRule r = Make(std::move(column), kinds, TEST_APPLE_DATE, future);
    r.Earliest = earliest;
    return r;
}
SColumnRule RuleUnixDate(std::string column, uint32_t kinds) { return Make(std::move(column), kinds, TEST_UNIX_DATE); }

SColumnRule RuleCustom(std::string column, std::function<bool(EValueKind, int64_t&, std::string&)> test)
{
    return RuleCustom(std::move(column), KINDS_ANY, std::move(test));
}
// The kinds are checked before the function is called, so it never has to handle one outside them.
// An empty function leaves a plain kinds rule.
SColumnRule RuleCustom(std::string column, uint32_t kinds, std::function<bool(EValueKind, int64_t&, std::string&)> test)
{
    SColumnRule r = Make(std::move(column), kinds, TEST_NONE);
    r.Custom = std::move(test);
    return r;
}
