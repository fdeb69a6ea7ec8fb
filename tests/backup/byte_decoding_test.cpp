// The byte forms read in one place: fixed-width integers in both orders, protobuf varints (ten
// bytes at most, a negative number among them) and protobuf lengths (nine bytes at most, never
// longer than what follows them), never a byte read past the bytes given.

#include "ByteDecoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(ByteDecoding, FixedWidthIntegers)
{
    const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(rawbytes::BigEndian(b, 0), 0u);
    EXPECT_EQ(rawbytes::BigEndian(b, 3), 0x010203u);
    EXPECT_EQ(rawbytes::BigEndian(b, 8), 0x0102030405060788ull);
    EXPECT_EQ(rawbytes::BigEndian16(b + 6), 0x0788u);
    EXPECT_EQ(rawbytes::BigEndian32(b + 4), 0x05060788u);
    EXPECT_EQ(rawbytes::LittleEndian(b, 2), 0x0201u);
    EXPECT_EQ(rawbytes::LittleEndian(b, 8), 0x8807060504030201ull);
}

TEST(ByteDecoding, ProtobufVarintsAndLengths)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t varintUsed;  // ProtobufVarint over all the bytes (0: refused)
        uint64_t value;
        size_t lengthUsed;  // ProtobufLength over all the bytes (0: refused)
    };
    const Case cases[] = {
        {"one byte", {0x03, 'a', 'b', 'c'}, 1, 3, 1},
        {"two bytes", {0xAC, 0x02}, 2, 300, 0},  // 300 bytes do not follow
        {"nine bytes, value 3", {0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 'x', 'y', 'z'}, 9, 3, 9},
        {"minus one in ten bytes", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 10, ~0ull, 0},
        {"ten bytes, value 1", {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 'x'}, 10, 1, 0},
        {"eleven bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 0, 0},
        {"cut by the end", {0x80, 0x80}, 0, 0, 0},
        {"nothing", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied to exactly its size, so that a read past it is caught by the sanitizers.
        const std::vector<uint8_t> bytes(c.bytes);
        uint64_t v = 12345;
        EXPECT_EQ(rawbytes::ProtobufVarint(bytes.data(), bytes.size(), v), c.varintUsed);
        if (c.varintUsed) {
            EXPECT_EQ(v, c.value);
        }
        uint64_t length = 12345;
        EXPECT_EQ(rawbytes::ProtobufLength(bytes.data(), bytes.size(), length), c.lengthUsed);
        if (c.lengthUsed) {
            EXPECT_EQ(length, c.value);
        }
    }
}
