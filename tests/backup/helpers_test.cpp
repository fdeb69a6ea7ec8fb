/*
 * Calls the small helpers for times, phone numbers, handle IDs, strings, byte order and files with
 * fixed inputs and compares the exact results, edge cases included. Tests share no data, and the
 * one that changes the process-wide time zone puts it back. The phone number forms that edit in
 * place and the one that returns its result run through one table, so they have to agree.
 */
#include "CHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

TEST(Helpers, AppleTimeAddsTheEpochOffsetOnly)
{
    EXPECT_EQ(AppleTimeToUnix(0, nullptr), 978307200);
    EXPECT_EQ(AppleTimeToUnix(600000000), 1578307200);
    // The largest input that still fits: adding the offset gives exactly INT64_MAX, and one second
    // more has to stay there.
    EXPECT_EQ(AppleTimeToUnix(INT64_MAX - 978307200), INT64_MAX);
    EXPECT_EQ(AppleTimeToUnix(INT64_MAX), INT64_MAX);  // a damaged value never wraps
}

TEST(Helpers, NormalizePhoneNumber)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A "+86" or "+85" goes together with whatever stands before it, so "12+8634" leaves "34" and
    // "+852 5555 1234" keeps its 2. Other digits stay, leading zeros too.
    const Case cases[] = {
        {"+86 100-0012-3456", "10000123456"},
        {"(010) 5550 0123", "01055500123"},
        {"abc", ""},
        {"12+8634", "34"},
        {"+852 5555 1234", "255551234"},
        {"+86+85 12", "12"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        NormalizePhoneNumber(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
        std::string s = c.in;
        NormalizePhoneNumber(s);
        EXPECT_EQ(s, c.out) << c.in;
        EXPECT_EQ(NormalizedPhoneNumber(c.in), c.out) << c.in;
    }
}

TEST(Helpers, HandleIdsKeepAddressesAndReduceNumbers)
{
    const struct {
        const char* In;
        const char* Out;
        bool Email;
    } cases[] = {
        {"betty.fernandez100@icloud.com", "betty.fernandez100@icloud.com", true},
        {"  Anna@Example.COM\t", "anna@example.com", false},  // spaces around: not an address as it stands
        {"o'brien+news@mail.example.ie", "o'brien+news@mail.example.ie", true},
        {"名字@例子.中国", "名字@例子.中国", true},
        {"+86 138-0000-1111", "13800001111", false},
        {"+1 (555) 010-0001", "15550100001", false},
        {"100", "100", false},
        // Not addresses: their digits, as any other id.
        {"@example.com", "", false},
        {"bob@", "", false},
        {"bob@localhost", "", false},
        {"bob@.com", "", false},
        {"bob@example.", "", false},
        {"a@b@c.com", "", false},
        {"bob smith@example.com", "", false},
        {"<bob@example.com>", "", false},
        {"tel:555@x", "555", false},
        {"chat123456789", "123456789", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        // NormalizedHandleId trims and lowercases an address, while IsEmailAddress judges the text
        // as given. An address keeps its digits in place: reduced to them, the first case would
        // become "100", the same ID as the plain handle "100".
        EXPECT_EQ(NormalizedHandleId(c.In), c.Out) << c.In;
        EXPECT_EQ(IsEmailAddress(c.In), c.Email) << c.In;
    }
}

TEST(Helpers, PhoneNumberAndUserNameTests)
{
    // Three digits are the least accepted. "+1 (555)" has four and is still refused, while '-',
    // '+', space and '?' may stand among the digits.
    EXPECT_FALSE(IsPhoneNumber("12"));
    EXPECT_TRUE(IsPhoneNumber("1-2-3"));
    EXPECT_FALSE(IsPhoneNumber("+1 (555)"));
    EXPECT_FALSE(IsPhoneNumber("???"));
    EXPECT_FALSE(IsPhoneNumber(""));
    EXPECT_TRUE(IsPhoneNumber("+1 555?123"));

    EXPECT_FALSE(IsWxUserName("abcde"));
    EXPECT_TRUE(IsWxUserName("abc_def"));
    EXPECT_TRUE(IsWxUserName("wxid_a-b@c"));
    EXPECT_FALSE(IsWxUserName(std::string(21, 'a')));
    EXPECT_TRUE(IsWxUserName(std::string(20, 'a')));
    EXPECT_FALSE(IsWxUserName("a b cdef"));
    // The literal is split because a hex escape takes every hex digit that follows: "\xA9def"
    // would be read as one oversized escape.
    EXPECT_FALSE(IsWxUserName("abc\xC3\xA9"
                              "def"));

    EXPECT_TRUE(IsDigitString("0123"));
    EXPECT_FALSE(IsDigitString(""));
    EXPECT_FALSE(IsDigitString("12a"));
    // 0xB1 without its top bit is 0x31, the character '1', so a test that ignored that bit would
    // accept it.
    EXPECT_FALSE(IsDigitString("\xB1"));
}

TEST(Helpers, IsSimilarString)
{
    // The first length divided by the third argument gives k, the number of leading characters
    // that must agree: 11 / 3 = 3 here, and 3 / 3 = 1 for "abc", where 'a' is enough.
    EXPECT_TRUE(IsSimilarString("hello world", "hel", 3));
    EXPECT_TRUE(IsSimilarString("abc", "axe", 3));
    EXPECT_FALSE(IsSimilarString("", "x", 3));
    EXPECT_TRUE(IsSimilarString("", "", 3));
    EXPECT_FALSE(IsSimilarString("abcdefghi", "ab", 3));  // k = 3, b ends first
    EXPECT_TRUE(IsSimilarString(std::string(30, 'q'), std::string(10, 'q') + "zzz", 3));
    EXPECT_FALSE(IsSimilarString(std::string(30, 'q'), std::string(9, 'q') + "zzz", 3));
}

TEST(Helpers, SplitString)
{
    // The vector starts with an entry to show that pieces are appended, not assigned. Empty pieces
    // between and after delimiters are kept.
    std::vector<std::string> pieces{"kept"};
    SplitString("a  b ", " ", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "a", "", "b", ""}));
    pieces.clear();
    SplitString("", " ", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{""}));
    pieces.clear();
    SplitString("a,b;c", ",;", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "c"}));
    pieces.clear();
    SplitString("a b", "", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a b"}));
}

TEST(Helpers, RedPacketTexts)
{
    const char* title = "微信红包";
    const std::string text = "微信红包 我给你发了一个红包,赶紧去拆!";
    // In UTF-8 the 17 Chinese characters take 51 bytes and the three ASCII ones 3. The last check
    // cuts at 53, which drops just the final "!".
    ASSERT_EQ(text.size(), 54u);
    EXPECT_TRUE(IsRedPacketTitle(title));
    EXPECT_FALSE(IsRedPacketTitle(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(IsRedPacketTitle("微信红包 "));
    EXPECT_FALSE(IsRedPacketText(title));
    EXPECT_TRUE(IsRedPacketText(text));
    EXPECT_TRUE(IsRedPacketText((text + " and more").c_str()));
    EXPECT_FALSE(IsRedPacketText(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(IsRedPacketText(text.substr(0, 53)));
}

TEST(Helpers, AllocString)
{
    char* out = nullptr;
    // The return value is the requested count, not the text length, and the rest of the buffer is
    // zero up to and including index 5.
    EXPECT_EQ(AllocStringN(&out, "abc", 5), 5);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[4], '\0');
    EXPECT_EQ(out[5], '\0');
    delete[] out;

    out = nullptr;
    EXPECT_EQ(AllocStringN(&out, "abcdef", 2), 2);
    EXPECT_STREQ(out, "ab");
    delete[] out;

    // A marker address that is never dereferenced: it shows that a count of 0 leaves the output
    // pointer alone.
    char* untouched = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(AllocStringN(&untouched, "abc", 0), -1);
    EXPECT_EQ(untouched, reinterpret_cast<char*>(0x1));

    // Here the result counts the terminator, 5 + 1 = 6, unlike AllocStringN. The caller frees both
    // kinds with delete[].
    EXPECT_EQ(AllocString(&out, "hello"), 6);
    EXPECT_STREQ(out, "hello");
    delete[] out;
}

TEST(Helpers, ByteSwaps)
{
    EXPECT_EQ(SwapUInt16(0x1000), 0x0010);
    EXPECT_EQ(SwapUInt16(0xABCD), 0xCDAB);
    EXPECT_EQ(SwapUInt32(0x11223344ull), 0x44332211ull);
    // Only the low 32 bits are swapped; the high half must not leak into the result.
    EXPECT_EQ(SwapUInt32(0xFFFFFFFF00000001ull), 0x01000000ull);
}

TEST(Helpers, ReplaceAndLower)
{
    std::string s = "a<br><br>b";
    ReplaceString(s, "<br>", "\n");
    EXPECT_EQ(s, "a\n\nb");
    s = "aaa";
    // Inserted text is not searched again, or this replacement would never end.
    ReplaceString(s, "a", "aa");
    EXPECT_EQ(s, "aaaaaa");
    s = "abc";
    ReplaceString(s, "", "x");
    EXPECT_EQ(s, "abc");

    char ext[] = "JPG.Mov";
    EXPECT_STREQ(StringToLower(ext), "jpg.mov");
    std::string e = "HeIC\xC3\x89";
    EXPECT_EQ(StringToLower(e), "heic\xC3\x89");
}

TEST(Helpers, FileSizeAndSeek)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string block(4096, 'x');
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    // Moves off the start first, so that the position 0 after GetFileSize shows that it rewinds.
    ASSERT_EQ(FileSeek(f, 100, 0), 0);
    EXPECT_EQ(ftello(f), 100);
    EXPECT_EQ(GetFileSize(f), 4096);
    EXPECT_EQ(ftello(f), 0);
    EXPECT_EQ(FileSeek(f, -1, 0), -1);
    EXPECT_EQ(FileSeek(f, 0, 7), -1);
    EXPECT_EQ(FileSeek(f, (int64_t{1} << 33), 0), 0);  // 64-bit offsets
    std::fclose(f);
}

TEST(Helpers, FormatTimeUsesLocalTime)
{
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatTime(978307200, "%Y-%m-%d %H:%M:%S"), "2001-01-01 00:00:00");
    // POSIX offsets count westward, so "CST-8" is eight hours ahead of UTC: 23:00 on 31 December
    // becomes 07:00 on 1 January.
    setenv("TZ", "CST-8", 1);  // POSIX form: needs no zone files
    tzset();
    EXPECT_EQ(FormatTime(978307200 - 3600, "%Y-%m-%d"), "2001-01-01");
    EXPECT_EQ(FormatTime(0, std::string(300, 'x').c_str()), "");
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}
