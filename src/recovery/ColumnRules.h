#pragma once
// Plausibility rules for carved columns, declared per table and column name.
//
// A parser hands the carving engine a table of rules (CCommonInterFace::SetColumnRules); every
// decoded column of a candidate row is then judged by the rule of its column name. A table without
// rules accepts every value, and so does a column without a rule.
//
//     SetColumnRules("<table>", {
//         RuleText("title"),
//         RuleKinds("num_children", KindBit(KIND_ZERO)),
//         RuleUuid("external_uuid"),
//         RuleNumber("parent"),
//     });
//
// Rules may rewrite the value (dates become Unix seconds) or the text (phone numbers become their
// digits); the row keeps what the rule leaves.

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "CarvedRow.h"

constexpr uint32_t KindBit(int kind) { return 1u << kind; }
// Every kind but TEXT and BLOB.
constexpr uint32_t KINDS_NUMBER = 0x1FFFu & ~(KindBit(KIND_TEXT) | KindBit(KIND_BLOB));
constexpr uint32_t KINDS_TEXT = KindBit(KIND_TEXT);
constexpr uint32_t KINDS_TEXT_OR_BLOB = KindBit(KIND_TEXT) | KindBit(KIND_BLOB);
constexpr uint32_t KINDS_ANY = 0x1FFFu;

// Tests a rule adds to its kinds. They run in this order.
enum EColumnTest : uint32_t {
    TEST_NONE = 0,
    TEST_NOT_EMPTY = 1u << 0,   // a TEXT/BLOB value with at least one character
    TEST_LENGTH = 1u << 1,      // a TEXT/BLOB value of exactly Arg characters
    TEST_NOT_ZERO = 1u << 2,    // a number whose value is not 0
    TEST_FLAG = 1u << 3,        // a number whose value is 0 or 1
    TEST_PHONE = 1u << 4,       // text normalized to its digits in place, then not empty and a phone number
    TEST_DIGITS = 1u << 5,      // a TEXT value made only of digits (not empty)
    TEST_APPLE_DATE = 1u << 6,  // seconds since 2001 converted to Unix seconds, in the date window
                                // (which starts at Earliest and ends Arg seconds after now)
    TEST_UNIX_DATE = 1u << 7,   // Unix seconds, in the date window
    TEST_UTF8 = 1u << 8,        // a TEXT value (BLOBs pass) that is well-formed UTF-8: a carved
                                // text that is not was read from a partly overwritten cell
};

// The earliest carved date accepted: 2001-01-01 00:00 at UTC+8.
constexpr int64_t kEarliestCarvedDate = 978278400;
// The earliest date of a calendar event (birthdays and anniversaries are entered with their real
// year): 1900-01-01 00:00 at UTC+14, in Unix seconds.
constexpr int64_t kEarliestEventDate = -2209039200;

struct SColumnRule {
    std::string Column;
    uint32_t Kinds = KINDS_ANY;              // accepted kinds (KindBit of each)
    uint32_t Tests = TEST_NONE;              // EColumnTest bits
    int64_t Arg = 0;                         // TEST_LENGTH: the length; TEST_APPLE_DATE: how far past now dates may lie
    int64_t Earliest = kEarliestCarvedDate;  // TEST_APPLE_DATE: the first Unix second of the window
    // Runs last when set; may rewrite value and text.
    std::function<bool(EValueKind kind, int64_t& value, std::string& text)> Custom;
};

// Dates of items that lie ahead (calendar events, reminders) may run this far past now: 50 years.
constexpr int64_t kFutureDateWindow = int64_t(50) * 36525 * 864;

// Seconds since 2001 to Unix seconds when the result is not 0 and lies from `earliest` (by
// default 978278400) to `future` seconds after now; value is replaced then. False (value
// unchanged) otherwise.
bool ConvertCarvedAppleDate(int64_t& value, int64_t future = 0, int64_t earliest = kEarliestCarvedDate);

// The length of the longest start of text that is well-formed UTF-8.
size_t ValidUtf8Length(std::string_view text);
// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence).
// A short text of ASCII alone (most carved words and names) is told in line, its bytes read as
// two words that may overlap; any other goes through ValidUtf8Length.
inline bool IsValidUtf8(std::string_view text)
{
    const size_t n = text.size();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    uint64_t high;
    if (n >= 8 && n <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(&tail, s + n - 8, 8);
        high = (head | tail) & 0x8080808080808080ULL;
    } else if (n >= 4 && n < 8) {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + n - 4, 4);
        high = (head | tail) & 0x80808080u;
    } else if (n > 0 && n < 4) {
        high = (s[0] | s[n / 2] | s[n - 1]) & 0x80u;
    } else {
        return n == 0 || ValidUtf8Length(text) == n;
    }
    return high == 0 || ValidUtf8Length(text) == n;
}
// The length of the longest start of text that is well-formed UTF-8 without control characters
// (tab, line feed and carriage return allowed; DEL is one): all of a sound text, less of a carved
// text whose end was written over.
size_t SoundTextLength(std::string_view text);

// Applies one rule. The date window's end is the current time, read at each call.
bool ApplyColumnRule(const SColumnRule& rule, EValueKind kind, int64_t& value, std::string& text);
// TEST_DIGITS, TEST_APPLE_DATE and TEST_UNIX_DATE of `tests` (JudgeColumnValue's).
bool JudgeDigitsAndDates(const SColumnRule& rule, uint32_t tests, EValueKind kind, int64_t& value,
                         std::string_view text);
// The rule's kinds and those of `tests` (EColumnTest bits) that leave the text as it is: every one
// but TEST_PHONE, which it passes over, and the rule's Custom test, which it does not run. Dates
// are converted in value as ApplyColumnRule converts them. A rule without TEST_PHONE and Custom
// judges a value alike either way, on its text as stored. (In line: the carving judges every
// column of every candidate row by it.)
inline bool JudgeColumnValue(const SColumnRule& rule, uint32_t tests, EValueKind kind, int64_t& value,
                             std::string_view text)
{
    if (static_cast<uint32_t>(kind) > KIND_TEXT || !(rule.Kinds & KindBit(kind))) return false;
    const uint32_t t = tests;
    const bool isText = IsTextKind(kind);
    if ((t & TEST_NOT_EMPTY) && (!isText || text.empty() || text[0] == '\0')) return false;
    if ((t & TEST_LENGTH) && (!isText || static_cast<int64_t>(text.size()) != rule.Arg)) return false;
    if ((t & TEST_NOT_ZERO) && (isText || value == 0)) return false;
    if ((t & TEST_FLAG) && (isText || (value != 0 && value != 1))) return false;
    if ((t & (TEST_DIGITS | TEST_APPLE_DATE | TEST_UNIX_DATE)) && !JudgeDigitsAndDates(rule, t, kind, value, text))
        return false;
    if ((t & TEST_UTF8) && kind == KIND_TEXT && !IsValidUtf8(text)) return false;
    return true;
}
// Whether ApplyColumnRule may rewrite a text (a phone number's digits, a Custom test).
inline bool RuleRewritesText(const SColumnRule& rule) { return (rule.Tests & TEST_PHONE) || rule.Custom; }

// The rules of the family, by name.
// TEXT, not empty, well-formed UTF-8 when TEXT (kinds may widen to TEXT or BLOB).
SColumnRule RuleText(std::string column, uint32_t kinds = KINDS_TEXT);
// NULL, or TEXT (empty too) of well-formed UTF-8: a text the app may leave out or empty, whose
// carved copy ending in a cut sequence was read askew or from bytes written over.
SColumnRule RuleTextOrNull(std::string column);
// TEXT of exactly 36 characters, well-formed UTF-8 (UUID and GUID columns).
SColumnRule RuleUuid(std::string column, uint32_t kinds = KINDS_TEXT);
// Any kind in kinds, no further test (RuleKinds(c, KindBit(KIND_ZERO)) is "the constant 0 only").
SColumnRule RuleKinds(std::string column, uint32_t kinds);
// A number (NULL included unless kinds says otherwise).
SColumnRule RuleNumber(std::string column, uint32_t kinds = KINDS_NUMBER);
// The rowid's alias (a column declared INTEGER PRIMARY KEY): SQLite stores NULL there in every
// record, so any other kind comes from serial types read askew.
SColumnRule RuleRowIdAlias(std::string column);
// A number rule (RuleNumber) for each of `columns` that has no rule in `rules` yet: integer ids,
// flags, counts and dates the app writes as numbers or NULL, never as a text or blob. A text or
// blob there comes from serial types read askew (two header bytes taken as one long type, which
// puts the columns behind it on another row's bytes).
void AddNumberRules(std::vector<SColumnRule>& rules, std::initializer_list<const char*> columns);
// Whether a Core Data store's declared type holds numbers alone (INTEGER, FLOAT, TIMESTAMP, and
// DECIMAL): the store writes its integers, booleans, relationships, doubles and dates there as
// numbers or NULL.
bool IsCoreDataNumberType(std::string_view declared);
// A number that is not 0 (row ids, foreign keys).
SColumnRule RuleNonZero(std::string column, uint32_t kinds = KINDS_NUMBER);
// A number that is 0 or 1.
SColumnRule RuleFlag(std::string column, uint32_t kinds = KINDS_NUMBER);
// TEXT reduced to its digits, then a phone number.
SColumnRule RulePhone(std::string column);
// Seconds since 2001-01-01 UTC: converted to Unix seconds, not 0, from 978278400 (from earliest
// when given) to now (to now + future with a future window).
SColumnRule RuleAppleDate(std::string column, uint32_t kinds = KINDS_NUMBER, int64_t future = 0,
                          int64_t earliest = kEarliestCarvedDate);
// Unix seconds: not 0, from 978278400 to now.
SColumnRule RuleUnixDate(std::string column, uint32_t kinds = KINDS_NUMBER);
// A rule of one's own.
SColumnRule RuleCustom(std::string column, std::function<bool(EValueKind, int64_t&, std::string&)> test);
// A rule of one's own that never accepts a kind outside kinds: the carving drivers refuse such a
// candidate by its serial types alone, before any value is decoded.
SColumnRule RuleCustom(std::string column, uint32_t kinds,
                       std::function<bool(EValueKind, int64_t&, std::string&)> test);
