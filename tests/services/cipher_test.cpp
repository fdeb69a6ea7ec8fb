// The AES block cipher and its modes: FIPS-197 vectors, key lengths, the four modes fed whole and
// in pieces, padding and every result code, and the one-shot routines' lengths.

#include "AesCipher.h"
#include "CipherContext.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the AES block functions, the chunked CipherContext modes and the one-shot buffer routines
// against published vectors and against OpenSSL. Most context tests go through one helper, which
// sets up a fresh context, feeds it a message in chosen piece sizes, finishes it and hands back
// the collected output with a result code. A second helper enciphers the same message with
// OpenSSL, so an expected ciphertext does not come from the code under test. Within a context the
// order is init, key schedule, reset, updates, final; one test drives these calls by hand to look
// at the bytes held between updates.
std::vector<uint8_t> Hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Byte i is start + 7i modulo 256. As 7 is odd, no value repeats within 256 bytes, so a swapped,
// lost or repeated block shows up in a comparison. With start 0, byte 37 is 259, which wraps to 3.
std::vector<uint8_t> Counting(size_t n, uint8_t start = 0)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i * 7);
    return out;
}

const uint8_t kKey[16] = {'t', 'e', 's', 't', '-', 'k', 'e', 'y', '-', '0', '1', '2', '3', '4', '5', '6'};

// Runs a whole message through a context in the given piece sizes (cycled); returns the output or
// the first non-zero result code.
struct CipherRun {
    int32_t code = 0;
    std::vector<uint8_t> out;
};
// The pieces list must not be empty and needs a size above zero, or the modulo fails or the loop
// never advances. An empty message skips the loop, so its code comes from the final call alone.
CipherRun Through(int32_t mode, int32_t padding, bool encrypt, const std::vector<uint8_t>& in,
                  const std::vector<size_t>& pieces, const uint8_t* iv = nullptr)
{
    CipherContext ctx;
    CipherInit(mode, padding, iv, &ctx);
    // OFB and CFB make their keystream with the forward cipher in both directions, so deciphering
    // in them still needs the encrypt schedule. Only ECB and CBC run the inverse cipher.
    const bool decryptSchedule = !encrypt && (mode == kCipherModeEcb || mode == kCipherModeCbc);
    EXPECT_EQ(decryptSchedule ? AesSetDecryptKey(kKey, 16, &ctx.Key) : AesSetEncryptKey(kKey, 16, &ctx.Key), 0);
    encrypt ? CipherEncryptReset(&ctx) : CipherDecryptReset(&ctx);
    CipherRun run;
    size_t at = 0;
    size_t p = 0;
    while (at < in.size()) {
        // The last piece is cut to what remains: 32 bytes with sizes 7, 16, 3 go in as 7, 16, 3,
        // 6.
        const size_t n = std::min(pieces[p++ % pieces.size()], in.size() - at);
        // An update can write more than it is given, because it also releases bytes held from
        // earlier pieces: with 15 pending, a one-byte piece completes a 16-byte block. The extra
        // 32 bytes leave room for that.
        std::vector<uint8_t> buf(n + 32);
        uint32_t got = 0;
        run.code = encrypt ? CipherEncryptUpdate(&ctx, in.data() + at, n, buf.data(), &got)
                           : CipherDecryptUpdate(&ctx, in.data() + at, n, buf.data(), &got);
        // Output of the earlier pieces stays in the run, and the final call is not made.
        if (run.code != 0) return run;
        run.out.insert(run.out.end(), buf.begin(), buf.begin() + got);
        at += n;
    }
    uint8_t last[16];
    uint32_t got = 0;
    run.code = encrypt ? CipherEncryptFinal(&ctx, last, &got) : CipherDecryptFinal(&ctx, last, &got);
    // A failed final adds nothing, so the output then holds exactly what the updates wrote.
    if (run.code == 0) run.out.insert(run.out.end(), last, last + got);
    return run;
}

// The same message enciphered by OpenSSL's own mode implementation, as an independent reference.
std::vector<uint8_t> Reference(int32_t mode, bool pad, const std::vector<uint8_t>& in, const uint8_t* iv)
{
    const EVP_CIPHER* cipher = mode == kCipherModeEcb   ? EVP_aes_128_ecb()
                               : mode == kCipherModeCbc ? EVP_aes_128_cbc()
                               : mode == kCipherModeOfb ? EVP_aes_128_ofb()
                                                        : EVP_aes_128_cfb128();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, iv);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    // Padding can add up to a whole block, so the buffer is larger than the input and is trimmed
    // to the two reported lengths at the end.
    std::vector<uint8_t> out(in.size() + 32);
    int a = 0;
    int b = 0;
    EVP_EncryptUpdate(ctx, out.data(), &a, in.data(), static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(a + b);
    return out;
}

}  // namespace

TEST(AesCipher, FipsVectorsOfEveryKeySize)
{
    const auto plain = Hex("00112233445566778899aabbccddeeff");
    const struct {
        int length;
        const char* cipher;
    } cases[] = {
        {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {32, "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> k(c.length);
        for (int i = 0; i < c.length; ++i) k[i] = static_cast<uint8_t>(i);
        AesKeySchedule enc;
        AesKeySchedule dec;
        ASSERT_EQ(AesSetEncryptKey(k.data(), c.length, &enc), 0);
        ASSERT_EQ(AesSetDecryptKey(k.data(), c.length, &dec), 0);
        EXPECT_EQ(enc.KeyWords, c.length / 4);
        uint8_t block[16];
        std::memcpy(block, plain.data(), 16);
        AesEncryptBlock(enc, block);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 16), Hex(c.cipher)) << c.length;
        // Works in place on the ciphertext just made, so the plaintext must come back from the
        // separate decrypt schedule.
        AesDecryptBlock(dec, block);
        EXPECT_EQ(std::vector<uint8_t>(block, block + 16), plain) << c.length;
    }
}

TEST(AesCipher, WrongKeyLengthsAreRefusedAndLeaveTheScheduleAsItWas)
{
    // Forty bytes, so that even the refused length 33 stays inside the buffer.
    const auto key = Counting(40);
    AesKeySchedule schedule;
    ASSERT_EQ(AesSetEncryptKey(key.data(), 16, &schedule), 0);
    // Becomes the ciphertext under the good schedule; enciphering the same block after each
    // refusal must reproduce it.
    uint8_t before[16] = {1, 2, 3};
    AesEncryptBlock(schedule, before);
    for (int length : {0, 15, 17, 20, 33, -16}) {
        EXPECT_EQ(AesSetEncryptKey(key.data(), length, &schedule), kAesErrorKeyLength) << length;
        EXPECT_EQ(AesSetDecryptKey(key.data(), length, &schedule), kAesErrorKeyLength) << length;
        EXPECT_EQ(schedule.KeyWords, 4);
        uint8_t block[16] = {1, 2, 3};
        AesEncryptBlock(schedule, block);
        EXPECT_EQ(0, std::memcmp(block, before, 16)) << length;
    }
}

TEST(CipherContext, EveryModeMatchesTheReferenceWholeAndInPieces)
{
    const uint8_t iv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const std::vector<std::vector<size_t>> pieceSizes = {{1000}, {1}, {7, 16, 3}, {15}, {16}, {17, 31}};
    for (int32_t mode : {kCipherModeEcb, kCipherModeCbc, kCipherModeOfb, kCipherModeCfb}) {
        // Sizes sit on both sides of the block boundary. In ECB and CBC, 16 bytes become 32, since
        // padding adds a full block, while OFB and CFB keep the length.
        for (size_t n : {0u, 1u, 15u, 16u, 17u, 20u, 32u, 100u, 150u}) {
            const auto plain = Counting(n, static_cast<uint8_t>(n));
            const bool blockMode = mode == kCipherModeEcb || mode == kCipherModeCbc;
            const auto expected = Reference(mode, blockMode, plain, iv);
            for (const auto& pieces : pieceSizes) {
                const CipherRun enc = Through(mode, kCipherPaddingPkcs7, true, plain, pieces, iv);
                ASSERT_EQ(enc.code, 0) << mode << " " << n;
                EXPECT_EQ(enc.out, expected) << "mode " << mode << " n " << n;
                const CipherRun dec = Through(mode, kCipherPaddingPkcs7, false, enc.out, pieces, iv);
                ASSERT_EQ(dec.code, 0) << mode << " " << n;
                EXPECT_EQ(dec.out, plain) << "mode " << mode << " n " << n;
            }
        }
    }
}

TEST(CipherContext, ChangingTheIvChangesCbc)
{
    const auto plain = Counting(48);
    const uint8_t a[16] = {1};
    const uint8_t b[16] = {2};
    EXPECT_NE(Through(kCipherModeCbc, kCipherPaddingPkcs7, true, plain, {48}, a).out,
              Through(kCipherModeCbc, kCipherPaddingPkcs7, true, plain, {48}, b).out);
}

TEST(CipherContext, ResultCodes)
{
    const auto twenty = Counting(20);
    // Padding none over 20 bytes: the update writes 16, the final refuses the 4 left.
    const CipherRun none = Through(kCipherModeEcb, kCipherPaddingNone, true, twenty, {20});
    EXPECT_EQ(none.code, kCipherErrorPartial);
    EXPECT_EQ(none.out.size(), 16u);
    // Padding none over whole blocks works both ways.
    const auto whole = Counting(32);
    const CipherRun wholeEnc = Through(kCipherModeCbc, kCipherPaddingNone, true, whole, {32});
    ASSERT_EQ(wholeEnc.code, 0);
    EXPECT_EQ(wholeEnc.out.size(), 32u);
    // Pieces of 5 never line up with the blocks: 32 bytes go in as six fives and a 2.
    EXPECT_EQ(Through(kCipherModeCbc, kCipherPaddingNone, false, wholeEnc.out, {5}).out, whole);
    // A bad mode refuses every update and final; a bad padding the block-mode finals.
    EXPECT_EQ(Through(5, kCipherPaddingPkcs7, true, twenty, {20}).code, kCipherErrorArgument);
    // With no input no update runs, so this code comes from the final.
    EXPECT_EQ(Through(5, kCipherPaddingPkcs7, true, {}, {1}).code, kCipherErrorArgument);
    EXPECT_EQ(Through(kCipherModeEcb, 3, true, twenty, {20}).code, kCipherErrorArgument);
    EXPECT_EQ(Through(kCipherModeOfb, 3, true, twenty, {20}).code, 0);
    // A ciphertext that is not whole blocks.
    EXPECT_EQ(Through(kCipherModeEcb, kCipherPaddingPkcs7, false, twenty, {20}).code, kCipherErrorLength);

    // An update whose output is its input: refused once a block would be processed.
    CipherContext ctx;
    CipherInit(kCipherModeEcb, kCipherPaddingPkcs7, nullptr, &ctx);
    AesSetEncryptKey(kKey, 16, &ctx.Key);
    CipherEncryptReset(&ctx);
    uint8_t buf[32] = {};
    // A value the update would not report, so the zero checked below must have been written by it.
    uint32_t got = 99;
    EXPECT_EQ(CipherEncryptUpdate(&ctx, buf, 10, buf, &got), 0);
    EXPECT_EQ(got, 0u);
    // Ten pending and ten new bytes reach 16, so a block would be processed; the refusal leaves
    // the ten pending.
    EXPECT_EQ(CipherEncryptUpdate(&ctx, buf, 10, buf, &got), kCipherErrorArgument);
    EXPECT_EQ(ctx.PendingLength, 10u);
}

TEST(CipherContext, InvalidPaddingIsRefused)
{
    // Blocks whose deciphered last bytes are bad padding: last byte 0, 17, or not all equal.
    const std::vector<std::vector<uint8_t>> lastBlocks = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3, 2, 3},
    };
    for (const auto& plain : lastBlocks) {
        // Enciphered without padding, so the deciphered block ends in exactly the bytes listed. In
        // the third, the last byte 3 claims three padding bytes, but the middle one is 2.
        const CipherRun sealed = Through(kCipherModeEcb, kCipherPaddingNone, true, plain, {16});
        ASSERT_EQ(sealed.code, 0);
        EXPECT_EQ(Through(kCipherModeEcb, kCipherPaddingPkcs7, false, sealed.out, {16}).code, kCipherErrorPadding);
        std::vector<uint8_t> out;
        EXPECT_EQ(DecipherBuffer(sealed.out.data(), 16, &out, kKey), -1);
        EXPECT_TRUE(out.empty());
    }
}

TEST(CipherContext, OneShotLengthsAndRoundTrip)
{
    // Output is (in / 16 + 1) * 16: 15 gives 16, 16 gives 32, and 150 gives 10 blocks, 160.
    const struct {
        int32_t in;
        size_t out;
    } cases[] = {{0, 16}, {15, 16}, {16, 32}, {17, 32}, {150, 160}};
    for (const auto& c : cases) {
        const auto plain = Counting(c.in);
        std::vector<uint8_t> sealed;
        ASSERT_EQ(EncipherBuffer(plain.data(), c.in, &sealed, kKey), 0);
        EXPECT_EQ(sealed.size(), c.out) << c.in;
        // The one-shot form is thus ECB with PKCS#7 padding, and needs no IV.
        EXPECT_EQ(sealed, Reference(kCipherModeEcb, true, plain, nullptr)) << c.in;
        std::vector<uint8_t> back;
        ASSERT_EQ(DecipherBuffer(sealed.data(), static_cast<int32_t>(sealed.size()), &back, kKey), 0);
        EXPECT_EQ(back, plain);
    }
    // Filled beforehand, so that a failing call which clears or resizes the output is noticed. The
    // three calls fail on a partial block, a null key and a negative length.
    std::vector<uint8_t> out{42};
    const auto twenty = Counting(20);
    EXPECT_EQ(DecipherBuffer(twenty.data(), 20, &out, kKey), -1);
    EXPECT_EQ(EncipherBuffer(twenty.data(), 20, &out, nullptr), -1);
    EXPECT_EQ(EncipherBuffer(twenty.data(), -1, &out, kKey), -1);
    EXPECT_EQ(out, std::vector<uint8_t>{42});  // untouched on failure
}
