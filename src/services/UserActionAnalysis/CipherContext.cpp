/*
 * Builds ECB, CBC, OFB and CFB on the one-block AES operation, for input cut into pieces of any
 * size. Updates gather bytes in Pending until a block can be processed; the step functions process
 * whole blocks and carry Chain from one to the next; the finals handle what Pending still holds.
 * CipherInit stores the settings and a reset loads the IV into Chain, so both come before the
 * first update. The one-shot routines run that whole sequence on a single buffer.
 */
#include "CipherContext.h"

#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kBlock = 16;

void Xor(uint8_t* into, const uint8_t* with)
{
    for (uint32_t i = 0; i < kBlock; ++i) into[i] ^= with[i];
}

bool ValidMode(int32_t mode) { return mode >= kCipherModeEcb && mode <= kCipherModeCfb; }

// One block of input to one block of output in the context's mode.
void EncryptStep(CipherContext* ctx, const uint8_t* in, uint8_t* out)
{
    // Works on a copy because the XOR and the AES call change their block in place and the
    // caller's input is const.
    uint8_t block[kBlock];
    std::memcpy(block, in, kBlock);
    switch (ctx->Mode) {
    case kCipherModeEcb:
        AesEncryptBlock(ctx->Key, block);
        std::memcpy(out, block, kBlock);
        break;
    case kCipherModeCbc:
        Xor(block, ctx->Chain);
        AesEncryptBlock(ctx->Key, block);
        std::memcpy(ctx->Chain, block, kBlock);
        std::memcpy(out, block, kBlock);
        break;
    case kCipherModeOfb:
        // Only the keystream is fed back, never the data, so DecryptStep does exactly the same for
        // this mode.
        AesEncryptBlock(ctx->Key, ctx->Chain);
        Xor(block, ctx->Chain);
        std::memcpy(out, block, kBlock);
        break;
    case kCipherModeCfb:
        AesEncryptBlock(ctx->Key, ctx->Chain);
        // Chain holds the keystream before this XOR and the ciphertext after it, which is both the
        // output and the feedback for the next block.
        Xor(ctx->Chain, block);
        std::memcpy(out, ctx->Chain, kBlock);
        break;
    }
}

void DecryptStep(CipherContext* ctx, const uint8_t* in, uint8_t* out)
{
    // CBC and CFB feed the ciphertext forward, so it is kept apart from the block that is being
    // deciphered.
    uint8_t cipher[kBlock];
    std::memcpy(cipher, in, kBlock);
    uint8_t block[kBlock];
    std::memcpy(block, in, kBlock);
    switch (ctx->Mode) {
    case kCipherModeEcb: AesDecryptBlock(ctx->Key, block); break;
    case kCipherModeCbc:
        AesDecryptBlock(ctx->Key, block);
        Xor(block, ctx->Chain);
        std::memcpy(ctx->Chain, cipher, kBlock);
        break;
    case kCipherModeOfb:
        AesEncryptBlock(ctx->Key, ctx->Chain);
        Xor(block, ctx->Chain);
        break;
    case kCipherModeCfb: {
        uint8_t stream[kBlock];
        std::memcpy(stream, ctx->Chain, kBlock);
        // Deciphering in OFB and CFB also uses the encrypting direction of AES, since both sides
        // need the same keystream.
        AesEncryptBlock(ctx->Key, stream);
        Xor(block, stream);
        std::memcpy(ctx->Chain, cipher, kBlock);
        break;
    }
    }
    std::memcpy(out, block, kBlock);
}

int32_t Update(CipherContext* ctx, const uint8_t* input, uint32_t length, uint8_t* output, uint32_t* outputLength,
               bool encrypt)
{
    if (!ValidMode(ctx->Mode)) return kCipherErrorArgument;
    const uint64_t total = uint64_t{ctx->PendingLength} + length;
    // Encrypting keeps 0..15 bytes back; decrypting keeps 1..16, so the last block reaches the final.
    const bool buffer = encrypt ? total < kBlock : total <= kBlock;
    // With nothing pending, 32 bytes encrypt to 32 at once, but decrypt to 16 with 16 kept back:
    // the last block may carry padding, which only the final can strip.
    if (buffer) {
        if (length > 0) std::memcpy(ctx->Pending + ctx->PendingLength, input, length);
        ctx->PendingLength = static_cast<uint32_t>(total);
        *outputLength = 0;
        return kCipherOk;
    }
    // Output gets a whole block before the rest of the input is read. With 5 bytes pending, only
    // 11 input bytes are used by then, and writing 16 in place would overwrite five unread ones.
    // The context is still unchanged when this is refused.
    if (output == input) return kCipherErrorArgument;

    // When decrypting, Pending may already be full; fill is then 0 and the held-back block is
    // processed first. The buffering test above guarantees length >= fill, so the subtraction
    // below cannot wrap.
    const uint32_t fill = kBlock - ctx->PendingLength;
    std::memcpy(ctx->Pending + ctx->PendingLength, input, fill);
    uint32_t written = 0;
    encrypt ? EncryptStep(ctx, ctx->Pending, output) : DecryptStep(ctx, ctx->Pending, output);
    written += kBlock;
    input += fill;
    uint32_t left = length - fill;
    while (encrypt ? left >= kBlock : left > kBlock) {
        encrypt ? EncryptStep(ctx, input, output + written) : DecryptStep(ctx, input, output + written);
        written += kBlock;
        input += kBlock;
        left -= kBlock;
    }
    if (left > 0) std::memcpy(ctx->Pending, input, left);
    ctx->PendingLength = left;
    *outputLength = written;
    return kCipherOk;
}

}  // namespace

// Leaves Key, Chain and Pending alone; the IV takes effect only with the next reset.
CipherContext* CipherInit(int32_t mode, int32_t padding, const uint8_t* iv, CipherContext* ctx)
{
    ctx->Mode = mode;
    ctx->Padding = padding;
    if (iv != nullptr) {
        std::memcpy(ctx->IV, iv, kBlock);
    } else {
        std::memset(ctx->IV, 0, kBlock);
    }
    return ctx;
}

int32_t CipherEncryptReset(CipherContext* ctx)
{
    ctx->PendingLength = 0;
    if (ctx->Mode != kCipherModeEcb) std::memcpy(ctx->Chain, ctx->IV, kBlock);
    return kCipherOk;
}

// Both directions start from the same state: nothing pending and the IV in Chain.
int32_t CipherDecryptReset(CipherContext* ctx) { return CipherEncryptReset(ctx); }

int32_t CipherEncryptUpdate(CipherContext* ctx, const uint8_t* input, uint32_t length, uint8_t* output,
                            uint32_t* outputLength)
{
    return Update(ctx, input, length, output, outputLength, true);
}

int32_t CipherDecryptUpdate(CipherContext* ctx, const uint8_t* input, uint32_t length, uint8_t* output,
                            uint32_t* outputLength)
{
    return Update(ctx, input, length, output, outputLength, false);
}

// With 13 bytes pending it appends three bytes of value 3 and returns 3. With none pending it adds
// a whole block of value 16, so padded data always ends in a padding byte. Error codes start at
// 0x1001, far above any count, so callers tell them apart by comparing with the block size.
int32_t PadBlock(uint8_t* block, uint32_t pendingLength, uint32_t blockSize, int32_t padding)
{
    if (padding == kCipherPaddingNone) return pendingLength == 0 ? 0 : kCipherErrorPartial;
    if (padding != kCipherPaddingPkcs7 || pendingLength >= blockSize) return kCipherErrorArgument;
    const uint32_t n = blockSize - pendingLength;
    std::memset(block + pendingLength, static_cast<int>(n), n);
    return static_cast<int32_t>(n);
}

int32_t UnpadBlock(const uint8_t* block, uint32_t blockSize, int32_t padding)
{
    if (padding == kCipherPaddingNone) return 0;
    if (padding != kCipherPaddingPkcs7) return kCipherErrorArgument;
    // The last byte gives the count: if it is 4, the last four bytes must all be 4. The range
    // check comes first because it keeps the loop's start index inside the block.
    const uint32_t v = block[blockSize - 1];
    if (v < 1 || v > blockSize) return kCipherErrorPadding;
    for (uint32_t i = blockSize - v; i < blockSize; ++i) {
        if (block[i] != v) return kCipherErrorPadding;
    }
    return static_cast<int32_t>(v);
}

int32_t CipherEncryptFinal(CipherContext* ctx, uint8_t* output, uint32_t* outputLength)
{
    if (!ValidMode(ctx->Mode)) return kCipherErrorArgument;
    if (ctx->Mode == kCipherModeOfb || ctx->Mode == kCipherModeCfb) {
        // The stream modes need no padding: a tail of 5 bytes is XORed with the first 5 keystream
        // bytes and gives 5 bytes out. Chain is overwritten here, so a reset must follow before
        // the next message.
        AesEncryptBlock(ctx->Key, ctx->Chain);
        for (uint32_t i = 0; i < ctx->PendingLength; ++i) output[i] = ctx->Pending[i] ^ ctx->Chain[i];
        *outputLength = ctx->PendingLength;
        return kCipherOk;
    }
    const int32_t added = PadBlock(ctx->Pending, ctx->PendingLength, kBlock, ctx->Padding);
    if (added > static_cast<int32_t>(kBlock)) return added;
    if (added == 0) {  // padding none, nothing pending
        *outputLength = 0;
        return kCipherOk;
    }
    EncryptStep(ctx, ctx->Pending, output);
    *outputLength = kBlock;
    return kCipherOk;
}

int32_t CipherDecryptFinal(CipherContext* ctx, uint8_t* output, uint32_t* outputLength)
{
    if (!ValidMode(ctx->Mode)) return kCipherErrorArgument;
    if (ctx->Mode == kCipherModeOfb || ctx->Mode == kCipherModeCfb) {
        uint8_t stream[kBlock];
        std::memcpy(stream, ctx->Chain, kBlock);
        AesEncryptBlock(ctx->Key, stream);
        for (uint32_t i = 0; i < ctx->PendingLength; ++i) output[i] = ctx->Pending[i] ^ stream[i];
        *outputLength = ctx->PendingLength;
        return kCipherOk;
    }
    // Checked before the empty case, so an unknown padding value is reported even when nothing is
    // pending.
    if (ctx->Padding != kCipherPaddingNone && ctx->Padding != kCipherPaddingPkcs7) {
        return kCipherErrorArgument;
    }
    if (ctx->PendingLength == 0) {
        *outputLength = 0;
        return kCipherOk;
    }
    // Updates hold back 1 to 16 bytes once there was input, so fewer than 16 here means the total
    // was not a multiple of 16.
    if (ctx->PendingLength != kBlock) return kCipherErrorLength;
    // Deciphers into a local block so that output stays untouched when the padding is bad and
    // never receives padding bytes.
    uint8_t block[kBlock];
    DecryptStep(ctx, ctx->Pending, block);
    const int32_t pad = UnpadBlock(block, kBlock, ctx->Padding);
    if (pad > static_cast<int32_t>(kBlock)) return pad;
    std::memcpy(output, block, kBlock - pad);
    *outputLength = kBlock - static_cast<uint32_t>(pad);
    return kCipherOk;
}

namespace {

// A fixed initialisation vector; ECB ignores it.
constexpr uint8_t kOneShotIv[16] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef,
                                    0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

int OneShot(const uint8_t* input, int32_t length, std::vector<uint8_t>* output, const uint8_t* key, bool encrypt)
{
    // The size limit keeps length + 16 and the summed output lengths well within 32 bits.
    if (key == nullptr || output == nullptr || length < 0 || (length > 0 && input == nullptr) ||
        int64_t{length} * 2 + 24 > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    // Padding adds at most 16 bytes: 20 bytes in need 32 out, and the buffer has 36 until it is
    // resized below.
    std::vector<uint8_t> buffer(encrypt ? size_t(length) + 16 : size_t(length) + 16);
    CipherContext ctx;
    CipherInit(kCipherModeEcb, kCipherPaddingPkcs7, kOneShotIv, &ctx);
    // One call serves both directions, because either set-up keys both contexts. The key must hold
    // at least 16 bytes; its length cannot be checked here.
    if (AesSetEncryptKey(key, 16, &ctx.Key) != 0) return -1;
    uint32_t first = 0;
    uint32_t second = 0;
    const auto n = static_cast<uint32_t>(length);
    if (encrypt) {
        CipherEncryptReset(&ctx);
        if (CipherEncryptUpdate(&ctx, input, n, buffer.data(), &first) != 0 ||
            CipherEncryptFinal(&ctx, buffer.data() + first, &second) != 0) {
            return -1;
        }
    } else {
        CipherDecryptReset(&ctx);
        if (CipherDecryptUpdate(&ctx, input, n, buffer.data(), &first) != 0 ||
            CipherDecryptFinal(&ctx, buffer.data() + first, &second) != 0) {
            return -1;
        }
    }
    buffer.resize(first + second);
    *output = std::move(buffer);
    return 0;
}

}  // namespace

int EncipherBuffer(const uint8_t* input, int32_t length, std::vector<uint8_t>* output, const uint8_t* key)
{
    return OneShot(input, length, output, key, true);
}

int DecipherBuffer(const uint8_t* input, int32_t length, std::vector<uint8_t>* output, const uint8_t* key)
{
    return OneShot(input, length, output, key, false);
}
