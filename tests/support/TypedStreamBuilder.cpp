#include "TypedStreamBuilder.h"

#include <algorithm>

namespace typedstream {

CWriter& CWriter::Header()
{
    Out.push_back(4);
    const std::string signature = BigEndian ? "typedstream" : "streamtyped";
    Out.push_back(static_cast<uint8_t>(signature.size()));
    Out.insert(Out.end(), signature.begin(), signature.end());
    return Number(1000);
}

void CWriter::Fixed(uint64_t v, int n)
{
    for (int i = 0; i < n; ++i) {
        const int shift = 8 * (BigEndian ? n - 1 - i : i);
        Out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

CWriter& CWriter::Number(int64_t v)
{
    if (v >= -110 && v <= 127) {
        Out.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
        Out.push_back(0x81);
        Fixed(static_cast<uint64_t>(v), 2);
    } else if (v >= INT32_MIN && v <= INT32_MAX) {
        Out.push_back(0x82);
        Fixed(static_cast<uint64_t>(v), 4);
    } else {
        Out.push_back(0x83);
        Fixed(static_cast<uint64_t>(v), 8);
    }
    return *this;
}

CWriter& CWriter::Shared(std::string_view s)
{
    auto it = std::find(Strings.begin(), Strings.end(), s);
    if (it != Strings.end()) return Number(static_cast<int64_t>(it - Strings.begin()) - 110);
    Out.push_back(0x84);
    Number(static_cast<int64_t>(s.size()));
    Out.insert(Out.end(), s.begin(), s.end());
    Strings.emplace_back(s);
    return *this;
}

CWriter& CWriter::NewObject(const std::vector<std::pair<std::string, int>>& chain)
{
    Out.push_back(0x84);
    Classes.emplace_back();  // the object's own entry
    for (const auto& [name, version] : chain) {
        auto it = std::find(Classes.begin(), Classes.end(), name);
        if (it != Classes.end()) return Number(static_cast<int64_t>(it - Classes.begin()) - 110);
        Out.push_back(0x84);
        Classes.push_back(name);
        Shared(name);
        Number(version);
    }
    return Nil();  // the chain ends
}

CWriter& CWriter::EndObject()
{
    Out.push_back(0x86);
    return *this;
}

CWriter& CWriter::Nil()
{
    Out.push_back(0x85);
    return *this;
}

CWriter& CWriter::Bytes(std::string_view bytes, int64_t length)
{
    Number(length < 0 ? static_cast<int64_t>(bytes.size()) : length);
    Out.insert(Out.end(), bytes.begin(), bytes.end());
    return *this;
}

CWriter& CWriter::Raw(std::initializer_list<uint8_t> bytes)
{
    Out.insert(Out.end(), bytes.begin(), bytes.end());
    return *this;
}

int64_t Utf16Length(std::string_view utf8)
{
    int64_t n = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++n;     // a character starts
        if ((c & 0xF8) == 0xF0) ++n;     // four bytes: a surrogate pair
    }
    return n;
}

Blob AttributedBody(const std::string& text, bool mutableString, bool bigEndian)
{
    CWriter w(bigEndian);
    w.Header().Shared("@");
    if (mutableString)
        w.NewObject({{"NSMutableAttributedString", 0}, {"NSAttributedString", 0}, {"NSObject", 0}});
    else
        w.NewObject({{"NSAttributedString", 0}, {"NSObject", 0}});
    // The string.
    w.Shared("@");
    if (mutableString) w.NewObject({{"NSMutableString", 1}, {"NSString", 1}, {"NSObject", 0}});
    else w.NewObject({{"NSString", 1}, {"NSObject", 0}});
    w.Shared("+").Bytes(text).EndObject();
    // One attribute run over the whole text: the message part 0.
    w.Shared("iI").Number(1).Number(Utf16Length(text));
    w.Shared("@").NewObject({{"NSDictionary", 0}, {"NSObject", 0}});
    w.Shared("i").Number(1);
    w.Shared("@").NewObject({{"NSString", 1}}).Shared("+").Bytes("__kIMMessagePartAttributeName").EndObject();
    w.Shared("@").NewObject({{"NSNumber", 0}, {"NSValue", 0}, {"NSObject", 0}}).Shared("q").Number(0).EndObject();
    w.EndObject();  // the dictionary
    w.EndObject();  // the attributed string
    return w.Data();
}

}  // namespace typedstream
