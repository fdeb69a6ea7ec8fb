#pragma once
// AES in one of four modes of operation (ECB, CBC, OFB, CFB with 128-bit feedback) over data that
// arrives in pieces, with PKCS#7 padding in the block modes; and the one-shot AES-128-ECB/PKCS#7
// routines that the statistics client enciphers its records with.
//
// Calling order: CipherInit; the key set-up (AesSetEncryptKey for encryption in every mode and for
// decryption in OFB and CFB, AesSetDecryptKey for decryption in ECB and CBC) into `Key`; the
// matching reset; any number of updates; one final. A final leaves the context as it is: reset it
// before the next message.
//
// Output room: an encrypting update writes at most the largest multiple of 16 not above
// PendingLength + input length; a decrypting update at most one block less when that sum is a
// multiple of 16; a final at most 16 bytes.
//
//   std::vector<uint8_t> out;
//   if (EncipherBuffer(data, n, &out, key16) == 0) ...   // (n / 16 + 1) * 16 bytes

#include "AesCipher.h"

#include <cstdint>
#include <vector>

enum : int32_t {
    kCipherModeEcb = 1,
    kCipherModeCbc = 2,
    kCipherModeOfb = 3,
    kCipherModeCfb = 4,
    kCipherPaddingNone = 1,
    kCipherPaddingPkcs7 = 2,
};

// Result codes of the context operations.
inline constexpr int32_t kCipherOk = 0;
inline constexpr int32_t kCipherErrorArgument = 0x1001;  // mode, padding, or output == input
inline constexpr int32_t kCipherErrorPadding = 0x1003;   // invalid PKCS#7 padding when deciphering
inline constexpr int32_t kCipherErrorPartial = 0x1004;   // padding none, 1..15 bytes left to encipher
inline constexpr int32_t kCipherErrorLength = 0x1005;    // ciphertext not whole blocks

struct CipherContext {
    int32_t Mode = kCipherModeEcb;
    int32_t Padding = kCipherPaddingPkcs7;
    uint8_t IV[16] = {};
    uint8_t Chain[16] = {};    // CBC: previous ciphertext; OFB: last keystream; CFB: last ciphertext
    uint8_t Pending[16] = {};  // input not yet processed
    uint32_t PendingLength = 0;
    AesKeySchedule Key;
};

// Stores mode and padding (checked later by the updates and finals) and the IV (zero when null).
CipherContext* CipherInit(int32_t mode, int32_t padding, const uint8_t* iv, CipherContext* ctx);
int32_t CipherEncryptReset(CipherContext* ctx);
int32_t CipherDecryptReset(CipherContext* ctx);

int32_t CipherEncryptUpdate(CipherContext* ctx, const uint8_t* input, uint32_t length, uint8_t* output,
                            uint32_t* outputLength);
int32_t CipherEncryptFinal(CipherContext* ctx, uint8_t* output, uint32_t* outputLength);
int32_t CipherDecryptUpdate(CipherContext* ctx, const uint8_t* input, uint32_t length, uint8_t* output,
                            uint32_t* outputLength);
int32_t CipherDecryptFinal(CipherContext* ctx, uint8_t* output, uint32_t* outputLength);

// PKCS#7 on a block of `blockSize` (16): PadBlock fills the block after `pendingLength` bytes and
// returns the number of bytes added (padding none: 0 with nothing pending, else
// kCipherErrorPartial); UnpadBlock returns the number of padding bytes of a deciphered block, or
// kCipherErrorPadding / kCipherErrorArgument.
int32_t PadBlock(uint8_t* block, uint32_t pendingLength, uint32_t blockSize, int32_t padding);
int32_t UnpadBlock(const uint8_t* block, uint32_t blockSize, int32_t padding);

// AES-128 in ECB mode with PKCS#7 padding under a 16-byte key, in one call. 0 and the result in
// `output`, or -1 (no key, negative length, a cipher error; `output` is then left as it was).
// Enciphering n bytes gives (n / 16 + 1) * 16 bytes; deciphering gives the plaintext.
int EncipherBuffer(const uint8_t* input, int32_t length, std::vector<uint8_t>* output, const uint8_t* key);
int DecipherBuffer(const uint8_t* input, int32_t length, std::vector<uint8_t>* output, const uint8_t* key);
