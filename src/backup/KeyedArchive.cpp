#include "KeyedArchive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "ByteDecoding.h"
#include "RegularFile.h"

namespace {

// libplist builds its tree recursively and copies shared objects: deep nesting overflows the
// stack and a few levels of shared references blow up into millions of nodes. Real archives stay
// far below these limits.
constexpr size_t kMaxDepth = 256;
constexpr uint64_t kMaxNodes = 4u << 20;
constexpr uint64_t kNodeBytes = 64;  // what one node costs besides its bytes, about

// Read-only, bounds-checked view of a binary list ("bplist00"): its trailer, offset table and
// objects. Nothing is read outside [data, data + length).
struct SBinaryList {
    const unsigned char* Data = nullptr;
    size_t OffsetSize = 0, RefSize = 0;
    uint64_t Count = 0, Top = 0, Table = 0;

    bool Open(const unsigned char* data, size_t length)
    {
        if (length < 8 + 32 || std::memcmp(data, "bplist00", 8) != 0) return false;
        Data = data;
        const unsigned char* trailer = data + length - 32;
        OffsetSize = trailer[6];
        RefSize = trailer[7];
        Count = rawbytes::BigEndian(trailer + 8, 8);
        Top = rawbytes::BigEndian(trailer + 16, 8);
        Table = rawbytes::BigEndian(trailer + 24, 8);
        const size_t objectsEnd = length - 32;
        if (OffsetSize < 1 || OffsetSize > 8 || RefSize < 1 || RefSize > 8) return false;
        if (Count == 0 || Count > objectsEnd || Top >= Count) return false;
        return Table >= 8 && Table <= objectsEnd && Count <= (objectsEnd - Table) / OffsetSize;
    }

    // Where an object starts; objects lie between the header and the offset table.
    bool Offset(uint64_t index, size_t& out) const
    {
        if (index >= Count) return false;
        const uint64_t off = rawbytes::BigEndian(Data + Table + index * OffsetSize, OffsetSize);
        if (off < 8 || off >= Table) return false;
        out = static_cast<size_t>(off);
        return true;
    }

    // The type nibble of an object and the count that follows it (the low nibble, or the integer
    // after it when the nibble is 15); start is where the object's content begins.
    bool Header(uint64_t index, unsigned& type, uint64_t& count, size_t& start) const
    {
        size_t off;
        if (!Offset(index, off)) return false;
        type = Data[off] >> 4;
        count = Data[off] & 15;
        start = off + 1;
        if (count != 15 || type == 0 || type == 1 || type == 2 || type == 3 || type == 8) return true;
        if (off + 2 > Table) return false;
        const unsigned char marker = Data[off + 1];
        if ((marker >> 4) != 1 || (marker & 15) > 3) return false;
        const size_t width = size_t(1) << (marker & 15);
        if (off + 2 + width > Table) return false;
        count = rawbytes::BigEndian(Data + off + 2, width);
        start = off + 2 + width;
        return true;
    }

    // The references of an array, set or dictionary (a dictionary's keys, then its values);
    // n is 0 for any other object. False when they run past the object area.
    bool Refs(uint64_t index, size_t& refs, uint64_t& n) const
    {
        unsigned type;
        uint64_t count;
        if (!Header(index, type, count, refs)) return false;
        n = 0;
        if (type != 0xA && type != 0xC && type != 0xD) return true;
        if (type == 0xD) {
            if (count > Table) return false;
            count *= 2;
        }
        if (count > (Table - refs) / RefSize) return false;
        n = count;
        return true;
    }

    uint64_t Ref(size_t refs, uint64_t i) const { return rawbytes::BigEndian(Data + refs + i * RefSize, RefSize); }

    // The bytes a node of this object holds of its own: the content of a string or data object
    // (at most the object area, for a count that runs past it), 0 for any other.
    uint64_t OwnBytes(uint64_t index) const
    {
        unsigned type;
        uint64_t count;
        size_t start;
        if (!Header(index, type, count, start)) return 0;
        const uint64_t bytes = std::min<uint64_t>(count, Table);
        if (type == 0x4 || type == 0x5 || type == 0x7) return bytes;
        if (type == 0x6) return 2 * bytes;  // UTF-16
        return 0;
    }

    // True when the object is an ASCII string equal to text.
    bool IsAscii(uint64_t index, std::string_view text, bool& equal) const
    {
        unsigned type;
        uint64_t count;
        size_t start;
        if (!Header(index, type, count, start) || type != 0x5 || count > Table - start) return false;
        equal = count == text.size() && std::memcmp(Data + start, text.data(), text.size()) == 0;
        return true;
    }

    // An integer of 1, 2, 4 or 8 bytes (8-byte integers are signed, the others unsigned).
    bool Integer(uint64_t index, int64_t& out) const
    {
        size_t off;
        if (!Offset(index, off) || (Data[off] >> 4) != 1 || (Data[off] & 15) > 3) return false;
        const size_t width = size_t(1) << (Data[off] & 15);
        if (off + 1 + width > Table) return false;
        out = static_cast<int64_t>(rawbytes::BigEndian(Data + off + 1, width));
        return true;
    }

    // The value that dictionary dict holds for key: false when dict is no dictionary, a key is not
    // an ASCII string, or key stands twice; value is Count when the key is missing.
    bool Lookup(uint64_t dict, std::string_view key, uint64_t& value) const
    {
        unsigned type;
        uint64_t count;
        size_t start, refs;
        uint64_t n;
        if (!Header(dict, type, count, start) || type != 0xD || !Refs(dict, refs, n)) return false;
        value = Count;
        for (uint64_t i = 0; i < n / 2; ++i) {
            bool equal = false;
            if (!IsAscii(Ref(refs, i), key, equal)) return false;
            if (!equal) continue;
            if (value != Count) return false;
            value = Ref(refs, n / 2 + i);
        }
        return true;
    }
};

// Checks the structure of a binary list: trailer, offset table, every container reached from the
// top object, its references, cycles, depth and the size of the expanded tree (nodes and bytes).
bool CheckBinaryPlist(const unsigned char* data, size_t length, uint64_t maxTreeBytes)
{
    SBinaryList list;
    if (!list.Open(data, length)) return false;
    const uint64_t count = list.Count;

    // Most archives are small: their bookkeeping stays on the stack.
    struct SMemo {
        unsigned char State;  // 0 new, 1 on the path, 2 done
        uint32_t Depth;
        uint64_t Nodes;
        uint64_t Bytes;
    };
    SMemo small[64];
    std::vector<SMemo> large;
    SMemo* memo = small;
    if (count > std::size(small)) {
        large.resize(count);
        memo = large.data();
    }
    std::memset(memo, 0, sizeof(SMemo) * std::min<uint64_t>(count, std::size(small)));

    struct SFrame {
        uint64_t Index;
        size_t Refs;
        uint64_t N;
        uint64_t Next;
        uint32_t Depth;
        uint64_t Nodes;
        uint64_t Bytes;
    };
    std::vector<SFrame> stack;
    stack.reserve(16);
    auto push = [&](uint64_t index) {
        SFrame f{index, 0, 0, 0, 1, 1, kNodeBytes + list.OwnBytes(index)};
        if (!list.Refs(index, f.Refs, f.N)) return false;
        memo[index].State = 1;
        stack.push_back(f);
        return stack.size() <= kMaxDepth;
    };
    if (!push(list.Top)) return false;
    while (!stack.empty()) {
        SFrame& f = stack.back();
        if (f.Next < f.N) {
            const uint64_t child = list.Ref(f.Refs, f.Next);
            ++f.Next;
            if (child >= count || memo[child].State == 1) return false;
            if (memo[child].State == 2) {
                if (stack.size() + memo[child].Depth > kMaxDepth) return false;
                f.Depth = std::max<uint32_t>(f.Depth, memo[child].Depth + 1);
                f.Nodes += memo[child].Nodes;
                f.Bytes += memo[child].Bytes;
                if (f.Nodes > kMaxNodes || f.Bytes > maxTreeBytes) return false;
                continue;
            }
            if (!push(child)) return false;
            continue;
        }
        const SFrame done = f;
        stack.pop_back();
        memo[done.Index] = SMemo{2, done.Depth, done.Nodes, done.Bytes};
        if (!stack.empty()) {
            SFrame& parent = stack.back();
            parent.Depth = std::max<uint32_t>(parent.Depth, done.Depth + 1);
            parent.Nodes += done.Nodes;
            parent.Bytes += done.Bytes;
            if (parent.Nodes > kMaxNodes || parent.Bytes > maxTreeBytes) return false;
        }
    }
    return true;
}

// Checks the element nesting of an XML text and the size of the tree it makes (one node per
// element: the file's bytes and kNodeBytes per element). The counts err on the high side only:
// every start tag that is not empty opens a level, every end tag closes one; inside comments,
// CDATA, declarations, processing instructions and quoted attribute values a "<" may open a level
// but nothing closes one.
bool CheckXmlPlist(const char* data, size_t length, uint64_t maxTreeBytes)
{
    size_t depth = 0;
    uint64_t nodes = 0;
    const uint64_t maxNodes =
        std::min<uint64_t>(kMaxNodes, maxTreeBytes > length ? (maxTreeBytes - length) / kNodeBytes : 0);
    auto open = [&] { return ++depth <= kMaxDepth && ++nodes <= maxNodes; };
    auto startsWith = [&](size_t at, const char* s) {
        const size_t n = std::strlen(s);
        return at + n <= length && std::memcmp(data + at, s, n) == 0;
    };
    // A stretch in which nothing closes: each "<" in it counts as an opening.
    auto region = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (data[k] == '<' && !open()) return false;
        return true;
    };
    size_t i = 0;
    while (i < length) {
        if (data[i] != '<') {
            ++i;
            continue;
        }
        const char* end = nullptr;
        if (startsWith(i, "<!--")) end = "-->";
        else if (startsWith(i, "<![CDATA[")) end = "]]>";
        else if (startsWith(i, "<?")) end = "?>";
        else if (startsWith(i, "<!")) end = ">";
        if (end) {
            size_t k = i + 2;
            while (k < length && !startsWith(k, end)) ++k;
            if (!region(i + 2, k)) return false;
            i = k + std::strlen(end);
            continue;
        }
        if (startsWith(i, "</")) {
            if (depth > 0) --depth;
            i += 2;
            while (i < length && data[i] != '>' && data[i] != '<') ++i;
            continue;
        }
        // A start tag: up to its ">" outside quotes; it opens a level unless it ends in "/>".
        size_t k = i + 1;
        char quote = 0;
        while (k < length && (quote || data[k] != '>')) {
            if (quote) {
                if (data[k] == quote) quote = 0;
                else if (data[k] == '<' && !open()) return false;
            } else if (data[k] == '"' || data[k] == '\'') {
                quote = data[k];
            } else if (data[k] == '<') {
                break;  // a new tag begins: this one opened a level
            }
            ++k;
        }
        const bool empty = k < length && data[k] == '>' && data[k - 1] == '/';
        if (!empty && !open()) return false;
        if (empty && ++nodes > maxNodes) return false;
        i = k < length && data[k] == '>' ? k + 1 : k;
    }
    return true;
}

}  // namespace

CKeyedArchive& CKeyedArchive::operator=(CKeyedArchive&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_root = other.m_root;
        other.m_root = nullptr;
    }
    return *this;
}

void CKeyedArchive::Reset()
{
    if (m_root) plist_free(m_root);
    m_root = nullptr;
}

uint64_t CKeyedArchive::ModestTreeBytes(size_t length) { return (uint64_t(2) << 20) + 4 * uint64_t(length); }

bool CKeyedArchive::LoadBytes(const void* data, size_t length, uint64_t maxTreeBytes)
{
    Reset();
    if (!data || length == 0 || length > kMaxBytes) return false;
    const char* bytes = static_cast<const char*>(data);
    plist_t root = nullptr;
    if (length >= 8 && std::memcmp(bytes, "bplist00", 8) == 0) {
        if (!CheckBinaryPlist(reinterpret_cast<const unsigned char*>(bytes), length, maxTreeBytes)) return false;
        plist_from_bin(bytes, static_cast<uint32_t>(length), &root);
    } else {
        if (!CheckXmlPlist(bytes, length, maxTreeBytes)) return false;
        plist_from_xml(bytes, static_cast<uint32_t>(length), &root);
    }
    m_root = root;
    return m_root != nullptr;
}

namespace {

// The whole content of a regular file, at most CKeyedArchive::kMaxBytes.
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes)
{
    FilePtr file = OpenRegularFile(path);
    if (!file) return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        if (bytes.size() + n > CKeyedArchive::kMaxBytes) return false;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return !std::ferror(file.get());
}

}  // namespace

bool CKeyedArchive::LoadFile(const std::string& path, uint64_t maxTreeBytes)
{
    Reset();
    std::vector<char> bytes;
    return ReadWholeFile(path, bytes) && LoadBytes(bytes.data(), bytes.size(), maxTreeBytes);
}

bool CKeyedArchive::LoadModestFile(const std::string& path)
{
    Reset();
    std::vector<char> bytes;
    return ReadWholeFile(path, bytes) && LoadBytes(bytes.data(), bytes.size(), ModestTreeBytes(bytes.size()));
}

plist_t CKeyedArchive::Objects() const
{
    plist_t objects = DictItem(m_root, "$objects");
    return PLIST_IS_ARRAY(objects) ? objects : nullptr;
}

plist_t CKeyedArchive::Resolve(plist_t node) const
{
    uint64_t uid;
    if (!GetUid(node, uid)) return node;
    return Object(uid);
}

plist_t CKeyedArchive::Top(const char* key) const { return Resolve(DictItem(DictItem(m_root, "$top"), key)); }

plist_t CKeyedArchive::DictItem(plist_t dict, const char* key)
{
    if (!PLIST_IS_DICT(dict) || !key) return nullptr;
    return plist_dict_get_item(dict, key);
}

plist_t CKeyedArchive::ArrayItem(plist_t array, uint64_t index)
{
    if (index >= ArraySize(array)) return nullptr;
    return plist_array_get_item(array, static_cast<uint32_t>(index));
}

uint32_t CKeyedArchive::ArraySize(plist_t array) { return PLIST_IS_ARRAY(array) ? plist_array_get_size(array) : 0; }

bool CKeyedArchive::GetString(plist_t node, std::string& out)
{
    if (PLIST_IS_STRING(node)) {
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(node, &length);
        if (!p) return false;
        out.assign(p, static_cast<size_t>(length));
        return true;
    }
    if (PLIST_IS_KEY(node)) {
        char* key = nullptr;
        plist_get_key_val(node, &key);
        if (!key) return false;
        out = key;
        std::free(key);
        return true;
    }
    return false;
}

bool CKeyedArchive::GetInt(plist_t node, int64_t& out)
{
    if (PLIST_IS_UINT(node)) {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        out = static_cast<int64_t>(v);
        return true;
    }
    if (PLIST_IS_BOOLEAN(node)) {
        out = plist_bool_val_is_true(node) ? 1 : 0;
        return true;
    }
    if (PLIST_IS_REAL(node)) {
        double v = 0;
        plist_get_real_val(node, &v);
        // The range test also turns away NaN.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return false;
        out = static_cast<int64_t>(v);
        return true;
    }
    return false;
}

bool CKeyedArchive::GetBool(plist_t node, bool& out)
{
    if (PLIST_IS_BOOLEAN(node)) {
        out = plist_bool_val_is_true(node) != 0;
        return true;
    }
    if (PLIST_IS_UINT(node)) {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        out = v != 0;
        return true;
    }
    return false;
}

bool CKeyedArchive::GetReal(plist_t node, double& out)
{
    if (PLIST_IS_REAL(node)) {
        plist_get_real_val(node, &out);
        return true;
    }
    int64_t v;
    if (PLIST_IS_UINT(node) && GetInt(node, v)) {
        out = static_cast<double>(v);
        return true;
    }
    return false;
}

bool CKeyedArchive::GetData(plist_t node, std::string& out)
{
    if (!PLIST_IS_DATA(node)) return false;
    uint64_t length = 0;
    const char* p = plist_get_data_ptr(node, &length);
    out.assign(p ? p : "", p ? static_cast<size_t>(length) : 0);
    return true;
}

bool CKeyedArchive::GetUid(plist_t node, uint64_t& out)
{
    if (PLIST_IS_UID(node)) {
        plist_get_uid_val(node, &out);
        return true;
    }
    // The XML form writes a reference as a dictionary whose one key is "CF$UID".
    if (PLIST_IS_DICT(node) && plist_dict_get_size(node) == 1) {
        plist_t value = plist_dict_get_item(node, "CF$UID");
        if (!PLIST_IS_UINT(value)) return false;
        plist_get_uint_val(value, &out);
        return true;
    }
    return false;
}

bool CKeyedArchive::GetDate(plist_t node, int64_t& unixSeconds)
{
    if (!PLIST_IS_DATE(node)) return false;
    int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    unixSeconds = static_cast<int64_t>(sec) + 978307200;
    return true;
}

bool CKeyedArchive::ReadObjectIntegers(const void* data, size_t length, uint64_t index, const char* const keys[],
                                       size_t count, int64_t values[], bool found[])
{
    SBinaryList list;
    if (!data || length > kMaxBytes || !list.Open(static_cast<const unsigned char*>(data), length)) return false;
    uint64_t objects, entry;
    unsigned type;
    uint64_t n;
    size_t start, refs;
    if (!list.Lookup(list.Top, "$objects", objects) || objects == list.Count) return false;
    if (!list.Header(objects, type, n, start) || type != 0xA || !list.Refs(objects, refs, n) || index >= n)
        return false;
    entry = list.Ref(refs, index);
    if (!list.Header(entry, type, n, start) || type != 0xD || !list.Refs(entry, refs, n)) return false;

    // One pass over the dictionary's keys, each compared with the keys asked for.
    for (size_t k = 0; k < count; ++k) found[k] = false;
    for (uint64_t i = 0; i < n / 2; ++i) {
        uint64_t keyLength;
        size_t keyStart;
        if (!list.Header(list.Ref(refs, i), type, keyLength, keyStart) || type != 0x5 ||
            keyLength > list.Table - keyStart)
            return false;
        for (size_t k = 0; k < count; ++k) {
            if (std::strlen(keys[k]) != keyLength || std::memcmp(list.Data + keyStart, keys[k], keyLength) != 0)
                continue;
            if (found[k] || !list.Integer(list.Ref(refs, n / 2 + i), values[k])) return false;
            found[k] = true;
        }
    }
    return true;
}
