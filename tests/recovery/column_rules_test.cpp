// Text rules refuse carved TEXT that is not well-formed UTF-8 (bytes of a partly overwritten cell);
// BLOBs are not judged as text.

#include <gtest/gtest.h>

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

TEST(ColumnRules, TextRulesRefuseMalformedTextOnly)
{
    int64_t value = 0;
    std::string bad = "ab\xFF" "cd";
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

}  // namespace
