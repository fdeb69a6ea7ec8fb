/*
 * Checks a streaming SHA-1 by its start, append and finish calls. A helper hashes a text in one
 * append or in pieces and returns the digest as 40 upper-case hex digits, to be compared with
 * known ones. The last test drives the context directly, since it looks at the state left after
 * the finish.
 */
#include "Sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Digest(const std::string& text, size_t chunk = 0)
{
    SSha1Context c;
    Sha1Start(&c);
    if (chunk == 0) {
        Sha1Append(&c, text.data(), text.size());
    } else {
        // The last piece is cut to what is left: 65 bytes in chunks of 32 go in as 32, 32 and 1.
        for (size_t i = 0; i < text.size(); i += chunk)
            Sha1Append(&c, text.data() + i, std::min(chunk, text.size() - i));
    }
    unsigned char d[20];
    Sha1Finish(&c, d);
    char hex[41];
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands in
    // hex[40], hence 41 characters.
    for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02X", d[i]);
    return hex;
}

TEST(Sha1, KnownAnswers)
{
    EXPECT_EQ(Digest(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(Digest("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(Digest(std::string(1000000, 'a'), 1000), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

// Lengths around the block and padding boundaries, fed in one piece and in chunks of every size
// that splits a block differently.
TEST(Sha1, BlockBoundariesAndSplitAppends)
{
    // Padding takes at least 9 bytes, so 55 bytes still fit one 64-byte block and 56 need a
    // second; 119 and 120 are the same edge one block later.
    const std::pair<size_t, const char*> cases[] = {
        {55, "C1C8BBDC22796E28C0E15163D20899B65621D65A"},  {56, "C2DB330F6083854C99D4B5BFB6E8F29F201BE699"},
        {63, "03F09F5B158A7A8CDAD920BDDC29B81C18A551F5"},  {64, "0098BA824B5C16427BD7A1122A5A442A25EC644D"},
        {65, "11655326C708D70319BE2610E8A57D9A5B959D3B"},  {119, "EE971065AAA017E0632A8CA6C77BB3BF8B1DFC56"},
        {120, "F34C1488385346A55709BA056DDD08280DD4C6D6"},
    };
    for (const auto& [length, expected] : cases) {
        const std::string text(length, 'a');
        for (size_t chunk : {0, 1, 7, 32, 63, 64, 65})
            EXPECT_EQ(Digest(text, chunk), expected) << "length " << length << " chunk " << chunk;
    }
}

TEST(Sha1, EmptyAppendsAndContextClearedAfterFinish)
{
    SSha1Context c;
    Sha1Start(&c);
    Sha1Append(&c, "", 0);
    Sha1Append(&c, nullptr, 0);
    unsigned char d[20];
    Sha1Finish(&c, d);
    EXPECT_EQ(d[0], 0xDA);
    EXPECT_EQ(d[19], 0x09);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&c);
    for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
}

}  // namespace
