#include "TypedStream.h"

#include <vector>

#include "ColumnRules.h"
#include "backup/ByteDecoding.h"

namespace {

constexpr uint8_t kTagInteger2 = 0x81;
constexpr uint8_t kTagInteger4 = 0x82;
constexpr uint8_t kTagInteger8 = 0x83;
constexpr uint8_t kTagNew = 0x84;
constexpr uint8_t kTagNil = 0x85;
constexpr int64_t kReferenceBase = -110;  // 0x92: the first entry of a table

// The tables never grow past what the blob could hold: every entry takes at least one byte.
class CTypedStreamReader {
public:
    explicit CTypedStreamReader(std::string_view blob) : Blob(blob) {}

    bool ReadHeader()
    {
        uint8_t version = 0, length = 0;
        if (!Byte(version) || version != 4 || !Byte(length) || length != 11 || Left() < 11) return false;
        const std::string_view signature = Blob.substr(At, 11);
        At += 11;
        if (signature == "streamtyped") BigEndian = false;
        else if (signature == "typedstream") BigEndian = true;
        else return false;
        int64_t systemVersion = 0;
        return Number(systemVersion);
    }

    // A number as the stream writes it.
    bool Number(int64_t& value)
    {
        uint8_t b = 0;
        if (!Byte(b)) return false;
        switch (b) {
        case kTagInteger2: return Fixed(2, value);
        case kTagInteger4: return Fixed(4, value);
        case kTagInteger8: return Fixed(8, value);
        default: value = static_cast<int8_t>(b); return true;
        }
    }

    // A shared string: new (into the table), nil, or a reference to one met before.
    bool SharedString(std::string_view& out, bool& nil)
    {
        nil = false;
        uint8_t b = 0;
        if (!Peek(b)) return false;
        if (b == kTagNil) {
            ++At;
            nil = true;
            return true;
        }
        if (b == kTagNew) {
            ++At;
            int64_t length = 0;
            if (!Number(length) || length < 0 || static_cast<uint64_t>(length) > Left()) return false;
            out = Blob.substr(At, static_cast<size_t>(length));
            At += static_cast<size_t>(length);
            Strings.push_back(out);
            return true;
        }
        size_t index = 0;
        if (!Reference(Strings.size(), index)) return false;
        out = Strings[index];
        return true;
    }

    // A type string that must be exactly `type`.
    bool TypeIs(std::string_view type)
    {
        std::string_view s;
        bool nil = false;
        return SharedString(s, nil) && !nil && s == type;
    }

    // The start of a new object (its entry in the object table); false for nil or a reference.
    bool NewObject()
    {
        uint8_t b = 0;
        if (!Byte(b) || b != kTagNew) return false;
        Objects.push_back({false, {}, -1});
        return true;
    }

    // A class and its superclasses: whether one of them is named `name`.
    bool ClassChainHas(std::string_view name, bool& has)
    {
        has = false;
        int previous = -1;  // the class whose superclass is read next
        for (size_t step = 0; step < kMaxClassChain; ++step) {
            uint8_t b = 0;
            if (!Peek(b)) return false;
            int entry = -1;
            if (b == kTagNil) {
                ++At;
                return true;
            }
            if (b == kTagNew) {
                ++At;
                Objects.push_back({true, {}, -1});
                entry = static_cast<int>(Objects.size() - 1);
                std::string_view className;
                bool nil = false;
                int64_t version = 0;
                if (!SharedString(className, nil) || nil || !Number(version)) return false;
                Objects[static_cast<size_t>(entry)].Name = className;
                if (previous >= 0) Objects[static_cast<size_t>(previous)].Super = entry;
                has = has || className == name;
                previous = entry;
                continue;  // its superclass follows
            }
            size_t index = 0;
            if (!Reference(Objects.size(), index) || !Objects[index].IsClass) return false;
            if (previous >= 0) Objects[static_cast<size_t>(previous)].Super = static_cast<int>(index);
            // A class met before: its chain is known (and ends within the limit, or is refused).
            for (int c = static_cast<int>(index); c >= 0 && step < kMaxClassChain; ++step) {
                has = has || Objects[static_cast<size_t>(c)].Name == name;
                c = Objects[static_cast<size_t>(c)].Super;
            }
            return step < kMaxClassChain;
        }
        return false;
    }

    // The bytes of a "+" value: its length, then the bytes. cut tells that the blob ended first
    // (bytes then holds what there is).
    bool Bytes(std::string_view& bytes, bool& cut)
    {
        int64_t length = 0;
        if (!Number(length) || length < 0) return false;
        cut = static_cast<uint64_t>(length) > Left();
        const size_t n = cut ? Left() : static_cast<size_t>(length);
        bytes = Blob.substr(At, n);
        At += n;
        return true;
    }

private:
    struct SEntry {
        bool IsClass;
        std::string_view Name;  // of a class
        int Super;              // of a class: the entry of its superclass, -1 for none
    };

    size_t Left() const { return Blob.size() - At; }
    bool Peek(uint8_t& b) const
    {
        if (At >= Blob.size()) return false;
        b = static_cast<uint8_t>(Blob[At]);
        return true;
    }
    bool Byte(uint8_t& b)
    {
        if (!Peek(b)) return false;
        ++At;
        return true;
    }
    bool Fixed(size_t n, int64_t& value)
    {
        if (Left() < n) return false;
        const auto* p = reinterpret_cast<const uint8_t*>(Blob.data()) + At;
        const uint64_t u = BigEndian ? rawbytes::BigEndian(p, n) : rawbytes::LittleEndian(p, n);
        At += n;
        // Sign-extended from its width.
        const unsigned shift = static_cast<unsigned>(64 - 8 * n);
        value = shift ? static_cast<int64_t>(u << shift) >> shift : static_cast<int64_t>(u);
        return true;
    }
    // A reference number into a table of `size` entries.
    bool Reference(size_t size, size_t& index)
    {
        int64_t n = 0;
        // The table is no larger than the blob, so its last number fits; n itself may be any
        // 8-byte number and is compared before it is shifted by the base.
        if (!Number(n) || n < kReferenceBase || n - static_cast<int64_t>(size) >= kReferenceBase) return false;
        index = static_cast<size_t>(n - kReferenceBase);
        return true;
    }

    std::string_view Blob;
    size_t At = 0;
    bool BigEndian = false;
    std::vector<std::string_view> Strings;
    std::vector<SEntry> Objects;
};

// The longest start of bytes that is UTF-8 text: well-formed, no NUL.
size_t TextLength(std::string_view bytes)
{
    const size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    return ValidUtf8Length(bytes);
}

}  // namespace

ETypedText AttributedStringText(std::string_view blob, std::string& text)
{
    text.clear();
    CTypedStreamReader in(blob);
    bool has = false;
    // "@": the attributed string ...
    if (!in.ReadHeader() || !in.TypeIs("@") || !in.NewObject() || !in.ClassChainHas("NSAttributedString", has) || !has)
        return ETypedText::None;
    // ... whose first group is "@": its string ...
    if (!in.TypeIs("@") || !in.NewObject() || !in.ClassChainHas("NSString", has) || !has) return ETypedText::None;
    // ... whose first group is "+": the text.
    std::string_view bytes;
    bool cut = false;
    if (!in.TypeIs("+") || !in.Bytes(bytes, cut)) return ETypedText::None;
    const size_t whole = TextLength(bytes);
    text.assign(bytes.data(), whole);
    return cut || whole < bytes.size() ? ETypedText::Cut : ETypedText::Whole;
}
