#include "StringExtensions.h"

#include <gtest/gtest.h>

using MyExtensions::LabelWidth;
using MyExtensions::thumb13;
using MyExtensions::thumb17;

namespace {

struct Case {
    std::string text;
    std::string expected;
};

// Characters: "一" and the like have 3 UTF-8 bytes (2 units), "😀" 4 bytes (2 units), "é" 2 bytes (1 unit).
const std::string cjk6 = "一二三四五六";
const std::string e = "😀";

}  // namespace

TEST(StringExtensions, Thumb13)
{
    const Case cases[] = {
        {"", ""},
        {"ABCDEFGHIJK", "ABCDEFGHIJK"},  // 11 units: unchanged
        {"ABCDEFGHIJKL", "ABCDE...HIJKL"},
        {cjk6, "一二...五六"},            // 12 units: 2 characters each side
        {"一二三四五a", "一二三四五a"},   // 11 units
        {"ab一二三四五", "ab一...四五"},  // the next character would make 6
        {"ab一二三四五六七", "ab一...六七"},
        {e + e + e + e + e + "a", e + e + e + e + e + "a"},  // 11 units
        {e + e + e + e + e + e, e + e + "..." + e + e},
        {"abcd" + e + "efghij", "abcd...fghij"},  // the emoji would make 6: never half of it
        {"abcde" + e + "fghij", "abcde...fghij"},
        {"a" + e + "bcdefghij", "a" + e + "bc...fghij"},
        {"abcdefg" + e + "hij", "abcde..." + e + "hij"},
        {"abcdef" + e + "ghij", "abcde...ghij"},  // tail: j i h g make 4, the emoji 6
        {"éééééééééééé", "ééééé...ééééé"},        // 2-byte characters count 1
        {"ab\xff"
         "cdefghijk",
         "ab\xff"
         "cd...ghijk"},                                  // a stray byte counts 1 and stays
        {"abcdefghijk\xe4\xb8", "abcde...ijk\xe4\xb8"},  // a cut-off sequence: two stray bytes
    };
    for (const Case& c : cases) EXPECT_EQ(thumb13(c.text), c.expected) << c.text;
}

TEST(StringExtensions, Thumb17)
{
    const Case cases[] = {
        {"", ""},
        {"abcdefghijklmno", "abcdefghijklmno"},
        {"abcdefghijklmnop", "abcdef...jklmnop"},
        {"一二三四五六七", "一二三四五六七"},     // 14 units: unchanged
        {"一二三四五六七八", "一二三...六七八"},  // head 6 units, tail 6 (a fourth makes 8)
        {"abcdefghijk" + e + "lmnop", "abcdef..." + e + "lmnop"},
        {"照片" + e + "_20230101_截图.jpg", "照片" + e + "...图.jpg"},
        {"abcdefghijk" + e + "lmnopq", "abcdef...lmnopq"},  // the emoji would make 8 in the tail
        {"ab" + e + "cdefghijklmnop", "ab" + e + "cd...jklmnop"},
        {"abcde" + e + "fghijklmnop", "abcde...jklmnop"},  // the emoji would make 7 in the head
    };
    for (const Case& c : cases) EXPECT_EQ(thumb17(c.text), c.expected) << c.text;
}

TEST(StringExtensions, Width)
{
    EXPECT_EQ(LabelWidth(""), 0);
    EXPECT_EQ(LabelWidth("abc"), 3);
    EXPECT_EQ(LabelWidth(cjk6), 12);
    EXPECT_EQ(LabelWidth(e), 2);
    EXPECT_EQ(LabelWidth("é"), 1);
    EXPECT_EQ(LabelWidth("\x80\x80"), 2);
}

TEST(StringExtensions, Md5NamesTheTextUpToItsNul)
{
    EXPECT_EQ(MyExtensions::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MyExtensions::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MyExtensions::md5(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MyExtensions::md5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(StringExtensions, HexDigits)
{
    struct Case {
        const char* text;
        size_t digits;
        bool lowerOnly;
        bool hex;
    };
    const Case cases[] = {
        {"0123456789abcdefABCDEF0123456789abcdef01", 40, false, true},
        {"0123456789abcdefABCDEF0123456789abcdef01", 40, true, false},  // capitals
        {"0123456789abcdef0123456789abcdef", 32, true, true},
        {"0123456789abcdef0123456789abcdef", 40, false, false},  // too short
        {"0123456789abcdef0123456789abcdeg", 32, false, false},  // a letter past f
        {"0123456789abcdef0123456789abcde ", 32, false, false},
        {"", 0, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyExtensions::IsHexDigits(c.text, c.digits, c.lowerOnly), c.hex) << c.text << " " << c.digits;
    // A NUL inside the text is no digit.
    EXPECT_FALSE(MyExtensions::IsHexDigits(std::string_view("ab\0d", 4), 4));
}
