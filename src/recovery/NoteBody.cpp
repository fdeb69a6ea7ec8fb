#include "NoteBody.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backup/CHelpers.h"
#include "ColumnRules.h"
#include "FreedMemory.h"
#include "backup/ByteDecoding.h"

namespace {

// gzip header flags (RFC 1952).
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;

// Where the deflate data begins: behind the 10 fixed bytes and the optional fields the flags
// announce. 0 when the header does not fit in the input.
size_t DeflateStart(const uint8_t* in, size_t n)
{
    if (n <= 10) return 0;
    const bool gzip = in[0] == 0x1F && in[1] == 0x8B;
    const uint8_t flags = gzip ? in[3] : 0;
    size_t pos = 10;
    if (flags & kFlagExtra) {
        if (n - pos < 2) return 0;
        const size_t extra = rawbytes::LittleEndian(in + pos, 2);
        pos += 2;
        if (n - pos < extra) return 0;
        pos += extra;
    }
    for (uint8_t f : {kFlagName, kFlagComment}) {
        if (!(flags & f)) continue;
        const void* nul = std::memchr(in + pos, 0, n - pos);
        if (!nul) return 0;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(nul) - in) + 1;
    }
    if (flags & kFlagHeaderCrc) {
        if (n - pos < 2) return 0;
        pos += 2;
    }
    return pos < n ? pos : 0;
}

// This thread's whole-buffer decompressor (made on first use).
libdeflate_decompressor* Decompressor()
{
    struct SFree {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, SFree> d(libdeflate_alloc_decompressor());
    return d.get();
}

// A deflate stream gives at most 1032 bytes for each of its bytes (a 258-byte match coded in two
// bits): a trailer naming more than that is written over, and no room is made for it.
constexpr size_t kMostInflatedPerByte = 1032;

// The member behind its header (at start) inflated in one call, where its trailer names the size
// of the bytes: room(size) gives where they go. True only when the stream ends with its end marker
// right before the 8-byte trailer that closes the input, and the bytes have the trailer's length
// (at most maxOut) and CRC-32: the streamed inflate gives these very bytes then. False leaves the
// member to it: a stream cut short, corrupt, larger than maxOut, followed by other bytes, or whose
// trailer does not match.
template <class Room>
bool InflateWhole(const uint8_t* in, size_t inLength, size_t start, size_t maxOut, Room room, size_t& n)
{
    if (inLength - start < 8) return false;
    const size_t size = rawbytes::LittleEndian(in + inLength - 4, 4);
    if (size > maxOut || size > (inLength - start - 8 + 1) * kMostInflatedPerByte) return false;
    libdeflate_decompressor* d = Decompressor();
    if (!d) return false;
    uint8_t* out = room(size);
    size_t used = 0, made = 0;
    if (libdeflate_deflate_decompress_ex(d, in + start, inLength - start - 8, out, size, &used, &made) !=
            LIBDEFLATE_SUCCESS ||
        made != size || used != inLength - start - 8)
        return false;
    if (rawbytes::LittleEndian(in + inLength - 8, 4) != libdeflate_crc32(0, out, size)) return false;
    n = size;
    return true;
}

// A protobuf varint within [p, end): the bytes used, 0 when it does not end within them.
size_t ReadVarint(const uint8_t* p, const uint8_t* end, uint64_t& value)
{
    return rawbytes::ProtobufVarint(p, static_cast<size_t>(end - p), value);
}

// Finds the first length-delimited field with that number among the fields of [begin, end).
// On success [begin, end) becomes the field's content; a content that claims more bytes than
// remain is cut at end and `cut` is set (a nested message may be cut while the field sought lies
// whole inside it).
bool FindField(const uint8_t*& begin, const uint8_t*& end, uint64_t number, bool& cut)
{
    const uint8_t* p = begin;
    while (p < end) {
        uint64_t key = 0;
        size_t n = ReadVarint(p, end, key);
        if (!n) return false;
        p += n;
        const uint64_t field = key >> 3;
        if (field == 0) return false;
        uint64_t v = 0;
        switch (key & 7) {
        case 0:  // varint
            n = ReadVarint(p, end, v);
            if (!n) return false;
            p += n;
            break;
        case 1:  // 64-bit
            if (end - p < 8) return false;
            p += 8;
            break;
        case 5:  // 32-bit
            if (end - p < 4) return false;
            p += 4;
            break;
        case 2: {  // length-delimited
            n = ReadVarint(p, end, v);
            if (!n) return false;
            p += n;
            const uint64_t left = static_cast<uint64_t>(end - p);
            if (field == number) {
                cut = v > left;
                begin = p;
                end = p + std::min(v, left);
                return true;
            }
            if (v > left) return false;
            p += v;
            break;
        }
        default:  // groups and unknown wire types: not a message of this kind
            return false;
        }
    }
    return false;
}

// The first '<' or '&' in [p, end), else end.
const char* NextMarkup(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)));
        if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    while (p < end && *p != '<' && *p != '&') ++p;
    return p;
}

// GzipDecompress's inflate as a stream, for the member behind its header (at start): what it
// answers, its bytes in out. `damaged`, when asked, tells whether the member failed to close
// within the input, for a caller whose input is a whole stored value: the stream ran past the
// value's end, its end marker leaves no room for the 8-byte trailer, or it is followed by eight
// bytes of which neither the CRC-32 nor the length fits the bytes. The bytes may then have been
// inflated from a stream written over at some point (a carved body whose end a later cell took),
// and what came out behind that point is not the value's. A trailer of which one half fits is no
// sign of damage.
bool StreamInflate(const uint8_t* in, size_t inLength, size_t start, std::string& out, size_t maxOut, size_t* inflated,
                   bool* damaged = nullptr)
{
    out.clear();
    if (inflated) *inflated = 0;
    z_stream s;
    std::memset(&s, 0, sizeof s);
    if (inflateInit2(&s, -15) != Z_OK) return false;

    const uint8_t* next = in + start;
    size_t inLeft = inLength - start;
    size_t written = 0;
    out.resize(std::min(maxOut, std::max<size_t>(4096, inLeft * 4)));
    bool ok = true;
    for (;;) {
        if (written == out.size()) {
            if (out.size() >= maxOut) break;  // cut at the cap
            out.resize(out.size() > maxOut / 2 ? maxOut : out.size() * 2);
        }
        if (s.avail_in == 0 && inLeft > 0) {
            s.next_in = const_cast<Bytef*>(next);
            s.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, UINT_MAX));
            next += s.avail_in;
            inLeft -= s.avail_in;
        }
        const size_t room = std::min<size_t>(out.size() - written, UINT_MAX);
        s.next_out = reinterpret_cast<Bytef*>(&out[written]);
        s.avail_out = static_cast<uInt>(room);
        const int r = inflate(&s, Z_NO_FLUSH);
        written += room - s.avail_out;
        if (r == Z_STREAM_END) {
            const uint8_t* tail = s.next_in;
            if (damaged && (static_cast<size_t>(in + inLength - tail) < 8 ||
                            (rawbytes::LittleEndian(tail, 4) != libdeflate_crc32(0, out.data(), written) &&
                             rawbytes::LittleEndian(tail + 4, 4) != static_cast<uint32_t>(written))))
                *damaged = true;
            break;
        }
        if (r == Z_OK) continue;
        if (r == Z_BUF_ERROR && s.avail_in == 0 && inLeft == 0) {  // input used up, no end marker
            if (damaged) *damaged = true;
            break;
        }
        if (r == Z_BUF_ERROR && s.avail_out == 0) continue;  // room runs out: grow
        ok = false;
        break;
    }
    inflateEnd(&s);
    if (inflated) *inflated = written;
    out.resize(ok ? written : 0);
    return ok;
}

}  // namespace

bool GzipDecompress(const uint8_t* in, size_t inLength, std::string& out, size_t maxOut, size_t* inflated)
{
    out.clear();
    if (inflated) *inflated = 0;
    if (!in || maxOut == 0) return false;
    const size_t start = DeflateStart(in, inLength);
    if (!start) return false;
    size_t whole = 0;
    auto room = [&](size_t size) {
        out.resize(size);
        return reinterpret_cast<uint8_t*>(out.data());
    };
    if (InflateWhole(in, inLength, start, maxOut, room, whole)) {
        if (inflated) *inflated = whole;
        return true;
    }
    return StreamInflate(in, inLength, start, out, maxOut, inflated);
}

namespace {

// Where the walk finds the note's text within data (cut at a NUL byte).
bool FindNoteTextIn(const uint8_t* data, size_t length, std::string_view& text)
{
    if (!data) return false;
    const uint8_t* begin = data;
    const uint8_t* end = data + length;
    bool cut = false;
    // outer message -> document (2) -> note (3) -> text (2); the text itself must be whole
    if (!FindField(begin, end, 2, cut) || !FindField(begin, end, 3, cut) || !FindField(begin, end, 2, cut) || cut)
        return false;
    const void* nul = std::memchr(begin, 0, static_cast<size_t>(end - begin));
    const auto size = static_cast<size_t>((nul ? static_cast<const uint8_t*>(nul) : end) - begin);
    text = std::string_view(reinterpret_cast<const char*>(begin), size);
    return true;
}

// A text a scan delivers, in a string of its own.
void AssignDelivered(std::string& text, std::string_view found)
{
    const CDeliveredText delivered(found.size());
    text.assign(found);
}

}  // namespace

bool FindNoteText(const uint8_t* data, size_t length, std::string& text)
{
    std::string_view found;
    if (!FindNoteTextIn(data, length, found)) return false;
    AssignDelivered(text, found);
    return true;
}

bool DecodeNoteData(const uint8_t* data, size_t length, std::string& text, size_t maxInflated, size_t* inflated)
{
    return DecodeNoteData(
        data, length, [&text](std::string_view found) { AssignDelivered(text, found); }, maxInflated, inflated);
}

bool DecodeNoteData(const uint8_t* data, size_t length, const std::function<void(std::string_view)>& take,
                    size_t maxInflated, size_t* inflated)
{
    if (inflated) *inflated = 0;
    const size_t cap = std::min(maxInflated, kMaxNoteBodyBytes);
    const size_t start = data && cap > 0 ? DeflateStart(data, length) : 0;
    if (!start) return false;
    // Most bodies inflate whole into this thread's buffer, which only grows (one past kKept is let
    // go after use), so their bytes are not allocated each time. It is never zeroed: only the bytes
    // inflated are written, and a carved value whose trailer names far more than it holds costs
    // no more memory than what it inflates to before it fails.
    static constexpr size_t kKept = size_t(4) << 20;
    struct SBuffer {
        std::unique_ptr<uint8_t[]> Bytes;
        size_t Size = 0;
    };
    thread_local SBuffer buffer;
    auto room = [](size_t size) {
        if (buffer.Size < size) {
            buffer.Bytes.reset();
            buffer.Size = std::max(size, std::min(2 * buffer.Size, kKept));
            buffer.Bytes = std::make_unique_for_overwrite<uint8_t[]>(buffer.Size);
        }
        return buffer.Bytes.get();
    };
    size_t whole = 0;
    bool found = false;
    std::string_view text;
    if (InflateWhole(data, length, start, cap, room, whole)) {
        if (inflated) *inflated = whole;
        found = FindNoteTextIn(buffer.Bytes.get(), whole, text);
        if (found) take(text);
    } else {
        // A member that does not close within its value gives its text only when the text is sound:
        // what a stream written over gives behind the damage is seldom valid UTF-8 for long. (The
        // text is not refused for damage behind it, in the attribute runs or the trailer.)
        std::string bytes;
        bool damaged = false;
        found = StreamInflate(data, length, start, bytes, cap, inflated, &damaged) &&
                FindNoteTextIn(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text) &&
                (!damaged || IsIntactNoteText(text));
        if (found) take(text);
    }
    if (buffer.Size > kKept) buffer = SBuffer();
    return found;
}

std::string HtmlToText(std::string_view html)
{
    constexpr std::string_view kDiv = "<div>";
    const size_t div = html.find(kDiv);
    std::string out;
    size_t from = 0;  // where the replacements begin
    if (div == std::string_view::npos) {
        out.assign(html);
    } else {
        // Behind the first "<div>" every "<div>" is dropped, as one left-to-right pass drops
        // them: a tag the dropping brings together is not dropped again, but counts for the
        // replacements after.
        out.reserve(html.size() - kDiv.size() + 1);
        out.append(html.substr(0, div));
        out += '\n';
        from = out.size();
        size_t r = div + kDiv.size();
        for (size_t hit; (hit = html.find(kDiv, r)) != std::string_view::npos; r = hit + kDiv.size())
            out.append(html.substr(r, hit - r));
        out.append(html.substr(r));
    }
    // Then "</div>", "<br>" and "&nbsp;" in one pass: none of them overlaps itself or another, and
    // what replaces them forms none, so one pass finds what three passes one after the other find.
    // Each is replaced by a shorter text, so the pass writes behind where it reads.
    char* const b = out.data();
    const char* const end = b + out.size();
    const char* r = b + from;
    char* o = b + from;
    auto is = [&](const char* p, std::string_view tag) {
        return static_cast<size_t>(end - p) >= tag.size() && std::memcmp(p, tag.data(), tag.size()) == 0;
    };
    for (;;) {
        const char* mark = NextMarkup(r, end);
        if (o != r) std::memmove(o, r, static_cast<size_t>(mark - r));
        o += mark - r;
        r = mark;
        if (r == end) break;
        if (is(r, "</div>")) {
            *o++ = '\n';
            r += 6;
        } else if (is(r, "<br>")) {
            *o++ = '\n';
            r += 4;
        } else if (is(r, "&nbsp;")) {
            *o++ = ' ';
            r += 6;
        } else {
            *o++ = *r++;
        }
    }
    out.resize(static_cast<size_t>(o - b));
    // Leading line feeds of the replaced part go.
    const size_t first = out.find_first_not_of('\n', from);
    out.erase(from, (first == std::string::npos ? out.size() : first) - from);
    return out;
}

bool IsIntactNoteText(std::string_view text) { return SoundTextLength(text) == text.size(); }
