/*
 * Keys a pair of OpenSSL EVP contexts, one per direction, and runs single 16-byte blocks through
 * them in ECB mode. Both public set-ups go through SetKey, which fills the schedule only once the
 * OpenSSL calls have succeeded, and both block operations go through Block. The contexts stay
 * keyed between calls, so one set-up serves many blocks.
 */
#include "AesCipher.h"

#include <openssl/evp.h>

#include <cstring>

void AesKeySchedule::Free::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

namespace {

const EVP_CIPHER* CipherFor(int32_t length)
{
    switch (length) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return nullptr;
    }
}

int32_t SetKey(const uint8_t* key, int32_t length, AesKeySchedule* schedule)
{
    const EVP_CIPHER* cipher = CipherFor(length);
    if (cipher == nullptr || key == nullptr || schedule == nullptr) return kAesErrorKeyLength;
    std::unique_ptr<evp_cipher_ctx_st, AesKeySchedule::Free> encrypt(EVP_CIPHER_CTX_new());
    std::unique_ptr<evp_cipher_ctx_st, AesKeySchedule::Free> decrypt(EVP_CIPHER_CTX_new());
    // Padding is switched off because a padded decryption holds back its last block: the update
    // would then report 0 bytes instead of 16.
    if (!encrypt || !decrypt || EVP_EncryptInit_ex(encrypt.get(), cipher, nullptr, key, nullptr) != 1 ||
        EVP_DecryptInit_ex(decrypt.get(), cipher, nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(encrypt.get(), 0) != 1 || EVP_CIPHER_CTX_set_padding(decrypt.get(), 0) != 1) {
        return -1;
    }
    schedule->KeyWords = length / 4;
    schedule->Encrypt = std::move(encrypt);
    schedule->Decrypt = std::move(decrypt);
    return 0;
}

// The EVP context is working state even behind a const schedule, so two threads must not use one
// schedule at once.
void Block(evp_cipher_ctx_st* ctx, bool encrypt, uint8_t block[16])
{
    if (ctx == nullptr) return;
    // An update may write up to the input length plus one block, 16 + 16 = 32 bytes.
    uint8_t out[32];
    int written = 0;
    const int ok =
        encrypt ? EVP_EncryptUpdate(ctx, out, &written, block, 16) : EVP_DecryptUpdate(ctx, out, &written, block, 16);
    if (ok == 1 && written == 16) std::memcpy(block, out, 16);
}

}  // namespace

int32_t AesSetEncryptKey(const uint8_t* key, int32_t length, AesKeySchedule* schedule)
{
    return SetKey(key, length, schedule);
}

int32_t AesSetDecryptKey(const uint8_t* key, int32_t length, AesKeySchedule* schedule)
{
    return SetKey(key, length, schedule);
}

void AesEncryptBlock(const AesKeySchedule& schedule, uint8_t block[16]) { Block(schedule.Encrypt.get(), true, block); }

void AesDecryptBlock(const AesKeySchedule& schedule, uint8_t block[16]) { Block(schedule.Decrypt.get(), false, block); }
