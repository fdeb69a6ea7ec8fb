#pragma once
// SHA-1 message digest (FIPS 180-1). Names the files a backup stores: the digest of
// domain + "-" + relative path, in hexadecimal.

#include <cstddef>
#include <cstdint>

struct SSha1Context {
    uint32_t state[5];         // chaining values H0..H4
    uint32_t count[2];         // message length in bits: low word, then high word
    unsigned char buffer[64];  // bytes of the block not yet compressed
};

// Start once, append any number of times, finish once; start again before reusing a context.
void Sha1Start(SSha1Context* context);
void Sha1Append(SSha1Context* context, const void* data, size_t length);
// Writes the 20-byte digest, then zeroes the context.
void Sha1Finish(SSha1Context* context, unsigned char digest[20]);
