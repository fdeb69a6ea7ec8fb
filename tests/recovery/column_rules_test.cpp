// Text rules refuse carved TEXT that is not well-formed UTF-8 (bytes of a partly overwritten cell);
// BLOBs are not judged as text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ColumnRules.h"

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

TEST(ColumnRules, Utf8Validity)
{
    const Utf8Case cases[] = {
        {"ascii", "hello", true},
        {"empty", "", true},
        {"two-byte", "caf\xC3\xA9", true},
        {"three-byte", "\xE4\xBD\xA0\xE5\xA5\xBD", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"highest", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation", "a\x80z", false},
        {"cut at end", "ab\xE4\xBD", false},
        {"overlong two-byte", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"bad third byte", "\xE4\xBD\x41", false},
    };
    for (const Utf8Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
}

// Texts are read a word or a block of sixteen bytes at a time: a byte above 0x7F anywhere in one, at
// every length, must still reach the full test (a stray continuation byte refuses it, a whole
// two-byte letter not).
TEST(ColumnRules, Utf8ValidityAtEveryPlace)
{
    for (size_t n = 1; n <= 40; ++n) {
        const std::string ascii(n, 'w');
        EXPECT_TRUE(IsValidUtf8(ascii)) << n;
        for (size_t at = 0; at < n; ++at) {
            std::string stray = ascii;
            stray[at] = '\x80';
            EXPECT_FALSE(IsValidUtf8(stray)) << n << " stray at " << at;
            std::string cut = ascii;
            cut[at] = '\xC3';  // a lead byte whose continuation is missing
            EXPECT_FALSE(IsValidUtf8(cut)) << n << " lead at " << at;
            if (at + 1 < n) {
                std::string letter = ascii;
                letter[at] = '\xC3';
                letter[at + 1] = '\xA9';
                EXPECT_TRUE(IsValidUtf8(letter)) << n << " letter at " << at;
            }
        }
    }
}

TEST(ColumnRules, TextRulesRefuseMalformedTextOnly)
{
    int64_t value = 0;
    std::string bad = "ab\xFF"
                      "cd";
    std::string good = "caf\xC3\xA9";
    EXPECT_FALSE(ApplyColumnRule(RuleText("t"), KIND_TEXT, value, bad));
    EXPECT_TRUE(ApplyColumnRule(RuleText("t"), KIND_TEXT, value, good));
    // A BLOB allowed by the rule's kinds is not text: its bytes are not judged.
    EXPECT_TRUE(ApplyColumnRule(RuleText("t", KINDS_TEXT_OR_BLOB), KIND_BLOB, value, bad));
    std::string uuid(36, 'A');
    EXPECT_TRUE(ApplyColumnRule(RuleUuid("u"), KIND_TEXT, value, uuid));
    uuid[5] = '\xFF';
    EXPECT_FALSE(ApplyColumnRule(RuleUuid("u"), KIND_TEXT, value, uuid));
    // Rules without the test keep accepting any bytes.
    EXPECT_TRUE(ApplyColumnRule(RuleKinds("k", KINDS_TEXT), KIND_TEXT, value, bad));
}

TEST(ColumnRules, CustomRuleWithKindsRefusesOtherKindsBeforeItsTest)
{
    int calls = 0;
    const SColumnRule rule = RuleCustom("c", KindBit(KIND_INT8) | KindBit(KIND_TEXT),
                                        [&calls](EValueKind, int64_t&, std::string&) { return ++calls, true; });
    EXPECT_EQ(rule.Kinds, KindBit(KIND_INT8) | KindBit(KIND_TEXT));
    for (int kind = KIND_NULL; kind <= KIND_TEXT; ++kind) {
        int64_t value = 3;
        std::string text = "555";
        const bool declared = kind == KIND_INT8 || kind == KIND_TEXT;
        const int before = calls;
        EXPECT_EQ(ApplyColumnRule(rule, static_cast<EValueKind>(kind), value, text), declared) << kind;
        EXPECT_EQ(calls - before, declared ? 1 : 0) << kind;
    }
    // Without kinds, the test alone decides.
    EXPECT_EQ(RuleCustom("c", [](EValueKind, int64_t&, std::string&) { return true; }).Kinds, KINDS_ANY);
}

// A rule that leaves the text as it is judges a value alike on the text where it lies (as the
// carving judges every column) and on a copy: the same answer, the same converted value.
TEST(ColumnRules, JudgingWhereTheTextLiesAgreesWithTheRule)
{
    const SColumnRule rules[] = {
        RuleText("t"),
        RuleText("tb", KINDS_TEXT_OR_BLOB),
        RuleUuid("u"),
        RuleKinds("k", KindBit(KIND_ZERO)),
        RuleNumber("n"),
        RuleNonZero("z"),
        RuleFlag("f"),
        RuleAppleDate("a"),
        RuleAppleDate("af", KINDS_NUMBER, kFutureDateWindow, kEarliestEventDate),
        RuleUnixDate("x"),
        [] {
            SColumnRule r = RuleKinds("d", KINDS_TEXT);
            r.Tests = TEST_DIGITS | TEST_NOT_EMPTY;
            return r;
        }(),
    };
    struct Value {
        EValueKind kind;
        int64_t value;
        std::string text;
    };
    const Value values[] = {
        {KIND_NULL, 0, ""},
        {KIND_ZERO, 0, ""},
        {KIND_ONE, 1, ""},
        {KIND_INT8, 2, ""},
        {KIND_INT32, 600000000, ""},      // a 2020 date in seconds since 2001
        {KIND_INT32, 1600000000, ""},     // a 2020 date in Unix seconds
        {KIND_INT64, -3000000000LL, ""},  // 1905 in seconds since 2001
        {KIND_INT64, INT64_MAX, ""},
        {KIND_REAL, -1, ""},
        {KIND_TEXT, 0, ""},
        {KIND_TEXT, 0, "plain"},
        {KIND_TEXT, 0, "12345"},
        {KIND_TEXT, 0, std::string(36, 'A')},
        {KIND_TEXT, 0,
         "ab\xFF"
         "cd"},
        {KIND_BLOB, 0,
         "ab\xFF"
         "cd"},
        {KIND_BLOB, 0, ""},
        {KIND_BLOB, 0, std::string("\0x", 2)},
    };
    for (const SColumnRule& rule : rules) {
        ASSERT_FALSE(RuleRewritesText(rule)) << rule.Column;
        for (const Value& v : values) {
            int64_t applied = v.value, judged = v.value;
            std::string copy = v.text;
            const bool a = ApplyColumnRule(rule, v.kind, applied, copy);
            const bool j = JudgeColumnValue(rule, rule.Tests, v.kind, judged, v.text);
            EXPECT_EQ(a, j) << rule.Column << " kind " << v.kind << " value " << v.value << " text " << v.text;
            if (a && j) {
                EXPECT_EQ(applied, judged) << rule.Column << " kind " << v.kind << " value " << v.value;
            }
            EXPECT_EQ(copy, v.text) << rule.Column;
        }
    }
}

// A phone number rule judges the stored text by the tests before it (its length here) and the
// digits it leaves by those after it; phone and custom rules may rewrite, the others never do.
TEST(ColumnRules, PhoneRuleJudgesTheStoredTextBeforeItsDigits)
{
    SColumnRule rule = RulePhone("p");
    rule.Tests |= TEST_LENGTH | TEST_DIGITS;
    rule.Arg = 14;
    int64_t value = 0;
    std::string text = "(555) 123-4567";
    EXPECT_TRUE(ApplyColumnRule(rule, KIND_TEXT, value, text));
    EXPECT_EQ(text, "5551234567");
    text = "5551234567";  // ten characters as stored
    EXPECT_FALSE(ApplyColumnRule(rule, KIND_TEXT, value, text));
    EXPECT_TRUE(RuleRewritesText(RulePhone("p")));
    EXPECT_TRUE(RuleRewritesText(RuleCustom("c", [](EValueKind, int64_t&, std::string&) { return true; })));
    EXPECT_FALSE(RuleRewritesText(RuleText("t")));
}

}  // namespace
