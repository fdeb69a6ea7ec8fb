/*
 * Computes a digest over data that arrives in pieces of any length. Sha1Append compresses whole
 * 64-byte blocks straight from the caller's memory and keeps only an incomplete block in the
 * context's buffer. How full that buffer is has no field of its own: it follows from the bit
 * count. Sha1Finish sends the padding and the length through Sha1Append too, so the last block
 * takes the same path as the others.
 */
#include "Sha1.h"

#include <cstring>

namespace {

// bits must lie between 1 and 31, since a shift by 32 is undefined; the callers here pass 1, 5 and
// 30.
inline uint32_t Rol(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

// One 64-byte block. The message schedule is kept as a rolling window of 16 words, and the four
// round groups are unrolled five at a time so that the working variables stay in registers.
void Compress(uint32_t state[5], const unsigned char block[64])
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
               uint32_t(block[4 * i + 3]);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

// Modulo 16, the offsets 13, 8 and 2 stand for i-3, i-8 and i-14, and i itself for i-16. Round 16
// thus mixes w[13], w[8], w[2] and w[0] and overwrites w[0]. Because the macro assigns, each round
// must expand it exactly once, in ascending order.
#define SHA1_W(i) \
    ((i) < 16 ? w[(i)] : (w[(i)&15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1)))
#define SHA1_STEP(f, k, i, a, b, c, d, e)       \
    do {                                        \
        e += Rol(a, 5) + (f) + (k) + SHA1_W(i); \
        b = Rol(b, 30);                         \
    } while (0)
// Instead of moving five values along after each round, the argument names rotate by one place;
// after five rounds each name is back in its own role, so the calls can follow one another
// unchanged.
#define SHA1_FIVE(F, k, i)                          \
    SHA1_STEP(F(b, c, d), k, i, a, b, c, d, e);     \
    SHA1_STEP(F(a, b, c), k, i + 1, e, a, b, c, d); \
    SHA1_STEP(F(e, a, b), k, i + 2, d, e, a, b, c); \
    SHA1_STEP(F(d, e, a), k, i + 3, c, d, e, a, b); \
    SHA1_STEP(F(c, d, e), k, i + 4, b, c, d, e, a)
#define SHA1_CH(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_MAJ(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))

    SHA1_FIVE(SHA1_CH, 0x5A827999u, 0);
    SHA1_FIVE(SHA1_CH, 0x5A827999u, 5);
    SHA1_FIVE(SHA1_CH, 0x5A827999u, 10);
    SHA1_FIVE(SHA1_CH, 0x5A827999u, 15);
    SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, 20);
    SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, 25);
    SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, 30);
    SHA1_FIVE(SHA1_PARITY, 0x6ED9EBA1u, 35);
    SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, 40);
    SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, 45);
    SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, 50);
    SHA1_FIVE(SHA1_MAJ, 0x8F1BBCDCu, 55);
    SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, 60);
    SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, 65);
    SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, 70);
    SHA1_FIVE(SHA1_PARITY, 0xCA62C1D6u, 75);

#undef SHA1_W
#undef SHA1_STEP
#undef SHA1_FIVE
#undef SHA1_CH
#undef SHA1_PARITY
#undef SHA1_MAJ

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

void Sha1Start(SSha1Context* context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
    context->count[0] = context->count[1] = 0;
}

void Sha1Append(SSha1Context* context, const void* data, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Must be taken before the count is raised: 70 bytes so far are 560 bits, and 560 >> 3 & 63
    // gives 6 buffered bytes.
    size_t used = (context->count[0] >> 3) & 63;
    uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + uint64_t(length) * 8;
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);

    if (used > 0) {
        size_t take = 64 - used;
        if (length < take) {
            if (length > 0) std::memcpy(context->buffer + used, p, length);
            return;
        }
        std::memcpy(context->buffer + used, p, take);
        Compress(context->state, context->buffer);
        p += take;
        length -= take;
    }
    while (length >= 64) {
        Compress(context->state, p);
        p += 64;
        length -= 64;
    }
    if (length > 0) std::memcpy(context->buffer, p, length);
}

void Sha1Finish(SSha1Context* context, unsigned char digest[20])
{
    // The length is saved, high byte first, before the padding is appended, because appending
    // raises the count.
    unsigned char length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = static_cast<unsigned char>(context->count[1] >> (24 - 8 * i));
        length[4 + i] = static_cast<unsigned char>(context->count[0] >> (24 - 8 * i));
    }
    static const unsigned char pad[64] = {0x80};
    size_t used = (context->count[0] >> 3) & 63;
    // Padding stops 8 bytes short of a block's end to leave room for the length: 55 used bytes
    // take 1 byte, while 56 take 64, spilling into another block. 64 is the largest case, so pad
    // suffices.
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    Sha1Append(context, pad, padLength);
    Sha1Append(context, length, 8);
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(context->state[i / 4] >> (24 - 8 * (i % 4)));
    std::memset(context, 0, sizeof(*context));
}
