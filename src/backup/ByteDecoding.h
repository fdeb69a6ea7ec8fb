#pragma once
// The byte forms the reading side decodes out of backup files, each read in one place with one
// limit: fixed-width integers (big-endian in SQLite's file and page headers, "Manifest.mbdb",
// binary property lists; either order in typed streams and gzip headers), SQLite varints and
// serial types, and protobuf base-128 varints.
//
// Every reader is given the bytes it may look at and never reads past them; the fixed-width
// readers take exactly n bytes, which the caller has checked are there.

#include <cstddef>
#include <cstdint>
#include <string>

// The kind of one value decoded from a raw record (from its serial type).
enum EValueKind : int {
    KIND_NONE = 0,   // a column that was not decoded (column 0 of a free-block row)
    KIND_NULL = 1,   // serial type 0
    KIND_ZERO = 2,   // serial type 8, the constant 0
    KIND_ONE = 3,    // serial type 9, the constant 1
    KIND_INT8 = 4,   // serial type 1
    KIND_INT16 = 5,  // serial type 2
    KIND_INT24 = 6,  // serial type 3
    KIND_INT32 = 7,  // serial type 4
    KIND_INT48 = 8,  // serial type 5
    KIND_INT64 = 9,  // serial type 6
    KIND_REAL = 10,  // serial type 7
    KIND_BLOB = 11,  // even serial type N >= 12, (N - 12) / 2 bytes
    KIND_TEXT = 12,  // odd serial type N >= 13, (N - 13) / 2 bytes
};

namespace rawbytes {

// ---- fixed-width integers ----

// The unsigned integer of the n bytes at p (n from 0 to 8), most significant byte first.
inline uint64_t BigEndian(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}
inline uint64_t BigEndian(const char* p, size_t n) { return BigEndian(reinterpret_cast<const uint8_t*>(p), n); }
inline uint32_t BigEndian16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The same with the least significant byte first.
inline uint64_t LittleEndian(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = n; i > 0; --i) v = (v << 8) | p[i - 1];
    return v;
}

// ---- SQLite varints and serial types ----

// A SQLite varint has at most nine bytes: seven bits from each of the first eight, most significant
// group first, and all eight bits of the ninth.
constexpr int kSqliteVarintMaxBytes = 9;

// The SQLite varint at data, within size bytes: the bytes used, -1 when it does not end within them.
inline int SqliteVarint(const uint8_t* data, int size, uint64_t& value)
{
    if (size <= 0) return -1;
    if (data[0] < 0x80) {
        value = data[0];
        return 1;
    }
    uint64_t v = 0;
    const int n = size < kSqliteVarintMaxBytes ? size : kSqliteVarintMaxBytes;
    for (int i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (i == kSqliteVarintMaxBytes - 1) {
            value = (v << 8) | b;
            return kSqliteVarintMaxBytes;
        }
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            value = v;
            return i + 1;
        }
    }
    value = v;
    return -1;
}

// Writes v as SQLite writes a varint (seven bits a byte, most significant first, the top bit set on
// every byte but the last; a ninth byte holds eight bits) to out, which has room for nine bytes:
// the bytes written.
inline size_t PutSqliteVarint(uint64_t v, uint8_t* out)
{
    if (v >> 56) {
        out[8] = static_cast<uint8_t>(v);
        v >>= 8;
        for (int i = 7; i >= 0; --i, v >>= 7) out[i] = static_cast<uint8_t>((v & 0x7F) | 0x80);
        return kSqliteVarintMaxBytes;
    }
    uint8_t tmp[kSqliteVarintMaxBytes];
    size_t n = 0;
    do {
        tmp[n++] = static_cast<uint8_t>((v & 0x7F) | 0x80);
        v >>= 7;
    } while (v);
    tmp[0] &= 0x7F;
    for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

// The content size of a record's serial type and its kind. Serial types 10 and 11 are reserved:
// they answer KIND_NONE and 0, and a record that holds one must be refused before.
inline uint64_t SerialTypeSize(uint64_t serialType, EValueKind& kind)
{
    static constexpr EValueKind kKinds[12] = {KIND_NULL,  KIND_INT8, KIND_INT16, KIND_INT24, KIND_INT32, KIND_INT48,
                                              KIND_INT64, KIND_REAL, KIND_ZERO,  KIND_ONE,   KIND_NONE,  KIND_NONE};
    static constexpr uint8_t kSizes[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (serialType < 12) {
        kind = kKinds[serialType];
        return kSizes[serialType];
    }
    kind = (serialType & 1) ? KIND_TEXT : KIND_BLOB;
    return (serialType - 12 - (serialType & 1)) / 2;
}

// Whether `raw`, the n stored bytes of an integer (n of 1, 2, 3, 4, 6 or 8), two's complement, is
// as narrow as SQLite writes that value: it gives every integer the fewest of those sizes that
// hold it, so a value a narrower size holds was not written in this one. (A one-byte 0 or 1 is
// not judged: files of the oldest record format store them so.)
inline bool NarrowestIntegerSize(uint64_t raw, uint64_t n)
{
    if (n == 1) return true;
    const unsigned shift = n < 8 ? static_cast<unsigned>(64 - 8 * n) : 0;
    const int64_t v = static_cast<int64_t>(raw << shift) >> shift;
    const uint64_t u = v < 0 ? ~static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Above the largest magnitude (for a negative value: its complement) the next smaller size holds.
    switch (n) {
    case 2: return u > 0x7F;
    case 3: return u > 0x7FFF;
    case 4: return u > 0x7FFFFF;
    case 6: return u > 0x7FFFFFFF;
    case 8: return u > 0x7FFFFFFFFFFF;
    default: return false;
    }
}

// ---- protobuf varints ----

// A protobuf varint has at most ten bytes (a 64-bit value, seven bits a byte), least significant
// group first; bits beyond 64 are dropped.
constexpr size_t kProtobufVarintMaxBytes = 10;

// The protobuf varint at p, within size bytes: the bytes used, 0 when it does not end within them
// or within ten bytes.
inline size_t ProtobufVarint(const uint8_t* p, size_t size, uint64_t& value)
{
    uint64_t v = 0;
    for (size_t i = 0; i < kProtobufVarintMaxBytes && i < size; ++i) {
        v |= uint64_t(p[i] & 0x7F) << (7 * i);
        if (!(p[i] & 0x80)) {
            value = v;
            return i + 1;
        }
    }
    return 0;
}

// A protobuf length (a varint counting the bytes that follow it) is below 2^63, so it takes at most
// nine bytes; a tenth byte could only pad it out or carry bits no length has.
constexpr size_t kProtobufLengthMaxBytes = 9;

// The protobuf length at p, within size bytes: the bytes of its varint, 0 when there is none (cut
// by the end, or longer than nine bytes) or the count is larger than what follows it within size.
inline size_t ProtobufLength(const uint8_t* p, size_t size, uint64_t& length)
{
    uint64_t v = 0;
    const size_t used = ProtobufVarint(p, size < kProtobufLengthMaxBytes ? size : kProtobufLengthMaxBytes, v);
    if (!used || v > size - used) return 0;
    length = v;
    return used;
}

// ---- UTF-8 ----

// Appends the UTF-8 bytes of the code point c (at most U+10FFFF) to out.
inline void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace rawbytes
