#pragma once
// The AES block cipher (FIPS-197) for 128-, 192- and 256-bit keys: key set-up for each direction
// and the encipherment and decipherment of one 16-byte block in place. The block operation itself
// is OpenSSL's (libcrypto); this layer keeps the interface the cipher modes (CipherContext.h)
// build on.
//
//   AesKeySchedule schedule;
//   if (AesSetEncryptKey(key, 16, &schedule) == 0) AesEncryptBlock(schedule, block);

#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

// Result of a key set-up with a key length other than 16, 24 or 32 bytes.
inline constexpr int32_t kAesErrorKeyLength = 0x1002;

struct AesKeySchedule {
    // Key length in 32-bit words: 4, 6 or 8 (10, 12 or 14 rounds); 0 until a set-up succeeded.
    int32_t KeyWords = 0;

    // The keyed cipher of each direction (owned).
    struct Free {
        void operator()(evp_cipher_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, Free> Encrypt;
    std::unique_ptr<evp_cipher_ctx_st, Free> Decrypt;
};

// Key set-up: 0, or kAesErrorKeyLength when `length` is not 16, 24 or 32 (the schedule is then
// left as it was). Either set-up prepares both directions, so a schedule from either serves both
// block operations. -1 when the cipher library cannot key the schedule.
int32_t AesSetEncryptKey(const uint8_t* key, int32_t length, AesKeySchedule* schedule);
int32_t AesSetDecryptKey(const uint8_t* key, int32_t length, AesKeySchedule* schedule);

// One 16-byte block, in place. A schedule without a successful set-up leaves the block unchanged.
void AesEncryptBlock(const AesKeySchedule& schedule, uint8_t block[16]);
void AesDecryptBlock(const AesKeySchedule& schedule, uint8_t block[16]);
