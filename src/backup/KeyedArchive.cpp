#include "KeyedArchive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// libplist builds its tree recursively and copies shared objects: deep nesting overflows the
// stack and a few levels of shared references blow up into millions of nodes. Real archives stay
// far below these limits.
constexpr size_t kMaxDepth = 256;
constexpr uint64_t kMaxNodes = 4u << 20;

uint64_t ReadBE(const unsigned char* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Checks the structure of a binary list: trailer, offset table, every container reached from the
// top object, its references, cycles, depth and the size of the expanded tree.
bool CheckBinaryPlist(const unsigned char* data, size_t length)
{
    if (length < 8 + 32) return false;
    const unsigned char* trailer = data + length - 32;
    const size_t offsetSize = trailer[6];
    const size_t refSize = trailer[7];
    const uint64_t count = ReadBE(trailer + 8, 8);
    const uint64_t top = ReadBE(trailer + 16, 8);
    const uint64_t table = ReadBE(trailer + 24, 8);
    const size_t objectsEnd = length - 32;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    if (count == 0 || count > objectsEnd || top >= count) return false;
    if (table < 8 || table > objectsEnd || count > (objectsEnd - table) / offsetSize) return false;

    auto offsetOf = [&](uint64_t index, size_t& out) {
        uint64_t off = ReadBE(data + table + index * offsetSize, offsetSize);
        if (off < 8 || off >= table) return false;
        out = static_cast<size_t>(off);
        return true;
    };
    // The references of a container object: where they start and how many there are (0 for
    // objects that hold no references). False when the object runs past the object area.
    auto refsOf = [&](uint64_t index, size_t& refs, uint64_t& n) {
        size_t off;
        if (!offsetOf(index, off)) return false;
        const unsigned type = data[off] >> 4;
        n = 0;
        refs = off + 1;
        if (type != 0xA && type != 0xC && type != 0xD) return true;
        uint64_t c = data[off] & 15;
        if (c == 15) {
            if (off + 2 > table) return false;
            const unsigned char marker = data[off + 1];
            if ((marker >> 4) != 1 || (marker & 15) > 3) return false;
            const size_t width = size_t(1) << (marker & 15);
            if (off + 2 + width > table) return false;
            c = ReadBE(data + off + 2, width);
            refs = off + 2 + width;
        }
        if (type == 0xD) {
            if (c > table) return false;
            c *= 2;
        }
        if (c > (table - refs) / refSize) return false;
        n = c;
        return true;
    };

    std::vector<unsigned char> state(count, 0);  // 0 new, 1 on the path, 2 done
    std::vector<uint32_t> depth(count, 0);
    std::vector<uint64_t> nodes(count, 0);
    struct Frame {
        uint64_t index;
        size_t refs;
        uint64_t n;
        uint64_t next;
        uint32_t depth;
        uint64_t nodes;
    };
    std::vector<Frame> stack;
    auto push = [&](uint64_t index) {
        Frame f{index, 0, 0, 0, 1, 1};
        if (!refsOf(index, f.refs, f.n)) return false;
        state[index] = 1;
        stack.push_back(f);
        return stack.size() <= kMaxDepth;
    };
    if (!push(top)) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.n) {
            const uint64_t child = ReadBE(data + f.refs + f.next * refSize, refSize);
            ++f.next;
            if (child >= count || state[child] == 1) return false;
            if (state[child] == 2) {
                if (stack.size() + depth[child] > kMaxDepth) return false;
                f.depth = std::max<uint32_t>(f.depth, depth[child] + 1);
                f.nodes += nodes[child];
                if (f.nodes > kMaxNodes) return false;
                continue;
            }
            if (!push(child)) return false;
            continue;
        }
        const Frame done = f;
        stack.pop_back();
        state[done.index] = 2;
        depth[done.index] = done.depth;
        nodes[done.index] = done.nodes;
        if (!stack.empty()) {
            Frame& parent = stack.back();
            parent.depth = std::max<uint32_t>(parent.depth, done.depth + 1);
            parent.nodes += done.nodes;
            if (parent.nodes > kMaxNodes) return false;
        }
    }
    return true;
}

// Checks the element nesting of an XML text, counting conservatively: every start tag that is not
// empty opens a level, every end tag closes one; comments, CDATA, declarations and processing
// instructions are stepped over.
bool CheckXmlPlist(const char* data, size_t length)
{
    size_t depth = 0;
    size_t i = 0;
    auto skipPast = [&](const char* end) {
        const size_t n = std::strlen(end);
        while (i + n <= length) {
            if (std::memcmp(data + i, end, n) == 0) {
                i += n;
                return true;
            }
            ++i;
        }
        return false;
    };
    while (i < length) {
        if (data[i] != '<') {
            ++i;
            continue;
        }
        auto startsWith = [&](const char* s) {
            const size_t n = std::strlen(s);
            return i + n <= length && std::memcmp(data + i, s, n) == 0;
        };
        if (startsWith("<!--")) {
            i += 4;
            if (!skipPast("-->")) return true;
        } else if (startsWith("<![CDATA[")) {
            i += 9;
            if (!skipPast("]]>")) return true;
        } else if (startsWith("<!") || startsWith("<?")) {
            i += 2;
            if (!skipPast(">")) return true;
        } else if (startsWith("</")) {
            i += 2;
            if (depth > 0) --depth;
            if (!skipPast(">")) return true;
        } else {
            ++i;
            const size_t start = i;
            if (!skipPast(">")) return true;
            const bool empty = i - start >= 2 && data[i - 2] == '/';
            if (!empty && ++depth > kMaxDepth) return false;
        }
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

bool CKeyedArchive::LoadBytes(const void* data, size_t length)
{
    Reset();
    if (!data || length == 0 || length > kMaxBytes) return false;
    const char* bytes = static_cast<const char*>(data);
    plist_t root = nullptr;
    if (length >= 8 && std::memcmp(bytes, "bplist00", 8) == 0) {
        if (!CheckBinaryPlist(reinterpret_cast<const unsigned char*>(bytes), length)) return false;
        plist_from_bin(bytes, static_cast<uint32_t>(length), &root);
    } else {
        if (!CheckXmlPlist(bytes, length)) return false;
        plist_from_xml(bytes, static_cast<uint32_t>(length), &root);
    }
    m_root = root;
    return m_root != nullptr;
}

bool CKeyedArchive::LoadFile(const std::string& path)
{
    Reset();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return false;
    std::vector<char> bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        if (bytes.size() + n > kMaxBytes) return false;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (std::ferror(file.get())) return false;
    return LoadBytes(bytes.data(), bytes.size());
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
