// The byte forms read in one place: fixed-width integers in both orders and the width SQLite gives
// a record's integer, protobuf varints (ten bytes at most, a negative number among them) and
// protobuf lengths (nine bytes at most, never longer than what follows them), never a byte read
// past the bytes given.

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

// SQLite stores an integer in the fewest of 1, 2, 3, 4, 6 and 8 bytes that hold it: in each wider
// size that holds it too, its bytes were not written for it.
TEST(ByteDecoding, IntegersInTheNarrowestSizeOnly)
{
    struct Case {
        uint64_t narrowest;
        std::vector<int64_t> values;  // the values around the bounds of that size
    };
    const Case cases[] = {
        {1, {0, 1, 127, -128}},
        {2, {128, -129, 32767, -32768}},
        {3, {32768, -32769, 8388607, -8388608}},
        {4, {8388608, -8388609, 2147483647, -2147483648}},
        {6, {2147483648, -2147483649, 0x7FFFFFFFFFFF, -0x800000000000}},
        {8, {0x800000000000, -0x800000000001, INT64_MIN, INT64_MAX}},
    };
    for (const Case& c : cases) {
        for (int64_t value : c.values) {
            for (uint64_t n : {1, 2, 3, 4, 6, 8}) {
                if (n < c.narrowest) continue;  // the value does not fit
                SCOPED_TRACE(testing::Message() << value << " in " << n << " bytes");
                const uint64_t raw = n == 8 ? static_cast<uint64_t>(value)
                                            : static_cast<uint64_t>(value) & ((uint64_t(1) << (8 * n)) - 1);
                // One byte is never judged: the oldest record format keeps 0 and 1 there.
                EXPECT_EQ(rawbytes::NarrowestIntegerSize(raw, n), n == c.narrowest || n == 1);
            }
        }
    }
}

namespace {
// bytes with `behind` zero bytes appended.
std::vector<uint8_t> WithBytesBehind(std::vector<uint8_t> bytes, size_t behind)
{
    bytes.resize(bytes.size() + behind);
    return bytes;
}
}  // namespace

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
        {"two bytes, 300 follow", WithBytesBehind({0xAC, 0x02}, 300), 2, 300, 2},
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

// SQLite varints written as SQLite writes them (the shortest form; nine bytes from 2^56 on, the
// last holding eight bits) and read back to the same value and length.
TEST(ByteDecoding, SqliteVarintsWrittenReadBack)
{
    const struct {
        uint64_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {(uint64_t(1) << 56) - 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {uint64_t(1) << 56, {0x80, 0xC0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}},
        {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        uint8_t out[rawbytes::kSqliteVarintMaxBytes] = {};
        const size_t n = rawbytes::PutSqliteVarint(c.value, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.value;
        uint64_t back = 0;
        EXPECT_EQ(rawbytes::SqliteVarint(out, static_cast<int>(n), back), static_cast<int>(n)) << c.value;
        EXPECT_EQ(back, c.value);
    }
}
