#include "Sha1.h"

#include <cstring>

namespace {

inline uint32_t Rol(uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }

void Compress(uint32_t state[5], const unsigned char block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
               uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = Rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    }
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
    unsigned char length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = static_cast<unsigned char>(context->count[1] >> (24 - 8 * i));
        length[4 + i] = static_cast<unsigned char>(context->count[0] >> (24 - 8 * i));
    }
    static const unsigned char pad[64] = {0x80};
    size_t used = (context->count[0] >> 3) & 63;
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    Sha1Append(context, pad, padLength);
    Sha1Append(context, length, 8);
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(context->state[i / 4] >> (24 - 8 * (i % 4)));
    std::memset(context, 0, sizeof(*context));
}
