/*
 * Checks Base64 in both directions with fixed pairs, a round trip over growing prefixes of all 256
 * byte values, and damaged input. The encoder's string form and pointer form must agree. Decoding
 * reports no error: it returns the bytes completed before the first character it can't use.
 */
#include "Base64.h"

#include <gtest/gtest.h>

TEST(Base64, EncodesTheStandardVectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string("\0\0\0", 3), "AAAA"},
        {std::string("\0", 1), "AA=="},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64Encode(plain), encoded) << encoded;
        EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), static_cast<int>(plain.size())),
                  encoded);
        EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
    }
    // Null data gives an empty text even when the length claims five bytes.
    EXPECT_EQ(Base64Encode(nullptr, 5), "");
    EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>("abc"), -1), "");
}

TEST(Base64, RoundTripsEveryByteAndLengthWithoutLineBreaks)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (size_t n = 0; n <= all.size(); ++n) {
        std::string encoded = Base64Encode(std::string_view(all).substr(0, n));
        // Each started group of three bytes takes four characters, padding included: n = 4 gives
        // (4 + 2) / 3 * 4 = 8.
        ASSERT_EQ(encoded.size(), (n + 2) / 3 * 4);
        ASSERT_EQ(encoded.find_first_of("\r\n "), std::string::npos);
        ASSERT_EQ(Base64Decode(encoded), all.substr(0, n)) << n;
    }
}

TEST(Base64, DecodingStopsQuietlyAtTheFirstForeignCharacter)
{
    // A character carries six bits, so two left over hold one whole byte and three hold two:
    // "Zm9vYm" gives "foob", "Zm9vYmF" gives "fooba".
    const std::pair<std::string, std::string> cases[] = {
        {"Zg==", "f"},
        {"Zm9v=Zm9v", "foo"},
        {"Zm9v\nYmFy", "foo"},  // a line break ends it
        {"Zm9vY", "foo"},       // one left-over character gives nothing
        {"Zm9vYm", "foob"},
        {"Zm9vYmF", "fooba"},
        {"Zm9v*Ym", "foo"},
        {"\xc3\xa9Zm9v", ""},  // bytes above 0x7F are foreign
        {"", ""},
    };
    for (const auto& [text, plain] : cases) EXPECT_EQ(Base64Decode(text), plain) << text;
    EXPECT_EQ(Base64Decode("Zm9vYmFy", 4), "foo");  // at most length characters
    EXPECT_EQ(Base64Decode(nullptr, 4), "");
    EXPECT_EQ(Base64Decode("Zm9v", -2), "");
    EXPECT_TRUE(IsBase64Char('+'));
    EXPECT_TRUE(IsBase64Char('z'));
    EXPECT_FALSE(IsBase64Char('='));
    EXPECT_FALSE(IsBase64Char('-'));
}
