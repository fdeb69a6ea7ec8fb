/*
 * Checks the MD5 code against known digests through its three ways in: MD5Hex for a whole string,
 * MD5String for a caller's buffer, and an MD5_CTX fed by Update and closed by Final. The known
 * digests establish that MD5Hex is right, and the piecewise test then uses it as its reference.
 * The last test covers how MD5String fills buffers of different sizes.
 */
#include "MD5.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Vector {
    std::string input;
    const char* hex;
};

// RFC 1321's test suite, then lengths around the 56- and 64-byte limits of the completion.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(127, 'a'), "020406e1d05cdc2aa287641f7ae2cc39"},
    {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
    {std::string(129, 'a'), "b325dc1c6f5e7a2b7cf465b9feab7948"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    {"\xe5\xbc\xa0\xe4\xb8\x89", "615db57aa314529aaa0fbe95b3e95bd3"},  // a user name in UTF-8: hashed as bytes
};

std::string Hex(const uint8_t d[16])
{
    // Room for 32 digits and the terminator. Each snprintf writes two digits and a zero that the
    // next one overwrites; the last zero ends the string.
    char out[33];
    for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

}  // namespace

TEST(MD5, GivesTheStandardDigests)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE("length " + std::to_string(v.input.size()));
        EXPECT_EQ(MD5Hex(v.input), v.hex);
        char out[64];
        // MD5String takes a C string, so an input added to the table must not contain a zero byte.
        MD5String(v.input.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), v.hex);
    }
}

TEST(MD5, PiecewiseUpdatesAndReuseGiveTheSameDigest)
{
    // Every split point of a message longer than two blocks, on one reused context.
    std::string text;
    // 150 bytes span two full 64-byte blocks and a remainder, so the cuts fall inside blocks and
    // on their edges.
    for (int i = 0; i < 150; ++i) text += static_cast<char>(i * 7 + 3);
    const std::string whole = MD5Hex(text);
    MD5_CTX ctx;
    uint8_t d[16];
    // Runs from 0 to the full length, so the first or last piece is empty at the ends. The empty
    // Update in between must change nothing.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        ctx.Update(text.data(), cut);
        ctx.Update(text.data() + cut, 0);
        ctx.Update(text.data() + cut, text.size() - cut);
        // Final must also reset the context, since the next round starts on it without any other
        // preparation.
        ctx.Final(d);
        ASSERT_EQ(Hex(d), whole) << "cut at " << cut;
    }
    ctx.Update("a", 1);
    ctx.Update("bc", 2);
    ctx.Final(d);
    EXPECT_EQ(Hex(d), "900150983cd24fb0d6963f7d28e17f72");
    ctx.Final(d);  // the empty message right after
    EXPECT_EQ(Hex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, StringFillsTheBufferItIsGiven)
{
    const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
    // The size counts the terminator: 33 holds the full digest, 32 only 31 digits, 1 just the
    // empty string.
    struct Case {
        int size;
        std::string expected;
    } cases[] = {{64, abc}, {34, abc}, {33, abc}, {32, abc.substr(0, 31)}, {2, abc.substr(0, 1)}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char out[70];
        std::memset(out, 'X', sizeof out);
        MD5String("abc", out, c.size);
        EXPECT_EQ(std::string(out), c.expected);
        // The rest of the buffer must be zeroed, not only terminated: with size 64, bytes 32 to
        // 63.
        for (int i = static_cast<int>(c.expected.size()); i < c.size; ++i) EXPECT_EQ(out[i], 0) << i;
        EXPECT_EQ(out[c.size], 'X');  // nothing written past the buffer
    }
    MD5String("abc", nullptr, 64);  // computes, writes nothing
    char out[4] = {'X', 'X', 'X', 'X'};
    MD5String("abc", out, 0);
    EXPECT_EQ(out[0], 'X');
}
