/*
 * Builds a note's stored body from the inside out: protocol-buffer fields are joined into the
 * note, which is wrapped in a document and an outer message and then compressed. Each wrapping
 * step takes finished bytes, because a field's length stands before its content.
 */
#include "NoteBodies.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace notebody {

// Puts out seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes
// AC 02. The test comes after the body, so 0 still gives one byte.
Blob Varint(uint64_t v)
{
    Blob out;
    do {
        uint8_t b = v & 0x7F;
        v >>= 7;
        out.push_back(v ? (b | 0x80) : b);
    } while (v);
    return out;
}

Blob Cat(std::initializer_list<Blob> parts)
{
    Blob out;
    for (const Blob& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Blob VarintField(uint64_t field, uint64_t value) { return Cat({Varint(field << 3), Varint(value)}); }

Blob BytesField(uint64_t field, const Blob& content)
{
    return Cat({Varint((field << 3) | 2), Varint(content.size()), content});
}

Blob BytesField(uint64_t field, const std::string& content)
{
    return BytesField(field, Blob(content.begin(), content.end()));
}

Blob NoteMessage(const std::string& text)
{
    // One attribute run per line: its length, and a paragraph style (title for the first line).
    Blob runs;
    size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        // The run includes its newline and is counted in bytes: "a\nb" gives runs of 2 and 1.
        // After a final newline one more run of length 0 follows.
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        Blob style = first ? VarintField(1, 0) : VarintField(1, 3);
        runs = Cat({runs, BytesField(5, Cat({VarintField(1, end - start), BytesField(2, style)}))});
        first = false;
        if (nl == std::string::npos) break;
        start = end;
    }
    // Version records as the app writes them: a replica id and a clock.
    Blob version = Cat({BytesField(1, std::string(16, '\x5A')), VarintField(2, 1)});
    Blob note = Cat({BytesField(2, text), BytesField(3, version), BytesField(4, version), runs});
    Blob document = Cat({VarintField(1, 0), VarintField(2, 0), BytesField(3, note)});
    return Cat({VarintField(1, 0), BytesField(2, document)});
}

Blob Gzip(const Blob& data)
{
    z_stream s;
    std::memset(&s, 0, sizeof s);
    // Adding 16 to the window bits makes zlib write a gzip wrapper.
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("Gzip: deflateInit2");
    // The single Z_FINISH call below has to fit its whole output here.
    Blob out(deflateBound(&s, data.size()) + 32);
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    int r = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    if (r != Z_STREAM_END) throw std::runtime_error("Gzip: deflate");
    return out;
}

Blob NoteStoreBody(const std::string& text) { return Gzip(NoteMessage(text)); }

}  // namespace notebody
