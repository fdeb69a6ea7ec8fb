#pragma once
// MD5 (RFC 1321). The messenger names each conversation table "Chat_" + the MD5 of the partner's
// user name and its media folders by the same digest, so the digest must be the standard one, bit
// for bit, written in lower-case hexadecimal. This is the one MD5 of the code base.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class MD5_CTX {
public:
    MD5_CTX() { Init(); }
    virtual ~MD5_CTX() = default;

    // Starts a new message.
    void Init();
    // Absorbs length bytes (0 allowed).
    void Update(const void* input, size_t length);
    // Completes the message, writes the 16-byte digest and leaves the context as after Init.
    void Final(uint8_t digest[16]);

private:
    void Transform(const uint8_t block[64]);

    uint32_t state[4];     // chaining values A, B, C, D
    uint64_t count[2];     // bits absorbed: low part, high part
    uint8_t buffer[64];    // bytes of the block not yet compressed
    uint8_t padBlock[64];  // 0x80 then zeros: the completion bytes
};

// The 32 lower-case hexadecimal digits of the MD5 of the bytes.
std::string MD5Hex(std::string_view bytes);

// The MD5 of text (up to its NUL) as 32 lower-case hexadecimal digits in out, which holds outSize
// bytes: out is zero-filled, then receives as many digits as fit before a closing NUL
// (min(32, outSize - 1)). Nothing is written when out is null or outSize is below 1.
void MD5String(const char* text, char* out, int outSize);
