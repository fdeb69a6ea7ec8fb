/*
 * Writes message bodies in the typedstream format, as test data. CWriter appends bytes to one
 * buffer and keeps two tables, one of strings and one of objects with their classes; whatever is
 * already in a table is written as a short reference, so the order of calls decides the bytes. On
 * top of it, WriteAttributed turns a list of runs into an attributed string, AttributedBodyOf
 * chooses the runs for each form, and AttributedBody writes the simple case of one run. The salt
 * varies identifiers and detector data while keeping the output repeatable.
 */
#include "TypedStreamBuilder.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace typedstream {

// The signature's spelling tells a reader the byte order, so it has to agree with what Fixed does.
// The closing 1000 is too big for one byte and shows the order at work: 81 E8 03 in little-endian
// form, 81 03 E8 in big-endian.
CWriter& CWriter::Header()
{
    Out.push_back(4);
    const std::string signature = BigEndian ? "typedstream" : "streamtyped";
    Out.push_back(static_cast<uint8_t>(signature.size()));
    Out.insert(Out.end(), signature.begin(), signature.end());
    return Number(1000);
}

// Writes the low n bytes of v in the stream's byte order. Negative numbers arrive converted to
// unsigned, so their low bytes are the two's complement form.
void CWriter::Fixed(uint64_t v, int n)
{
    for (int i = 0; i < n; ++i) {
        const int shift = 8 * (BigEndian ? n - 1 - i : i);
        Out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// Picks the shortest form that holds the value. One byte covers -110 to 127; the byte values 0x80
// to 0x91 below that range are left out because tags such as 0x81 to 0x86 lie there. So 127 is
// written as 7F, but 128 as 81 80 00 in little-endian order.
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

// A string's first use writes 0x84, its length and its bytes, and adds it to the table. Later uses
// write its index minus 110, so the first string comes back as the single byte 0x92.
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

// Writes an object's opening and its class chain, from the class itself up to the root. A class
// already in the table is named by number and ends the chain at once, since its parents were
// written along with it. Example: after a first object with three classes (entries 0 to 3,
// NSObject last), a second one of NSMutableString, NSString and NSObject takes entries 4 to 6 and
// ends with a reference to entry 3, the byte 0x95.
CWriter& CWriter::NewObject(const std::vector<std::pair<std::string, int>>& chain)
{
    Out.push_back(0x84);
    // Objects and classes are numbered in one sequence, so the object needs a slot although it has
    // no name. Without it, all later references would be off by one.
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

// Closes the object opened last; each NewObject needs one such call after its contents.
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

// A negative length stands for the real byte count. Any other value is written as given while all
// the bytes still follow, so a test can make the two disagree.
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

CWriter& CWriter::Raw(const Blob& bytes)
{
    Out.insert(Out.end(), bytes.begin(), bytes.end());
    return *this;
}

// Counts the bytes that begin a character and adds one more for four-byte characters: "a" gives 1,
// a three-byte Chinese character 1, an emoji such as U+1F600 2. It relies on valid UTF-8.
int64_t Utf16Length(std::string_view utf8)
{
    int64_t n = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++n;  // a character starts
        if ((c & 0xF8) == 0xF0) ++n;  // four bytes: a surrogate pair
    }
    return n;
}

namespace {

using Value = std::function<void(CWriter&)>;

// The values of attribute dictionaries, each led by its type string.
void StringValue(CWriter& w, std::string_view s)
{
    w.Shared("@").NewObject({{"NSString", 1}, {"NSObject", 0}}).Shared("+").Bytes(s).EndObject();
}

// The type string is just a label here; the value goes through Number whatever it says, so 4032
// with type "d" is written as an integer. The closure keeps the pointer and not a copy, which
// suits string literals.
Value NumberOf(int64_t v, const char* type = "q")
{
    return [v, type](CWriter& w) {
        w.Shared("@").NewObject({{"NSNumber", 0}, {"NSValue", 0}, {"NSObject", 0}}).Shared(type).Number(v).EndObject();
    };
}

// Holds its own copy of the string, because the closure runs later, when WriteAttributed reaches
// the attribute.
Value StringOf(std::string s)
{
    return [s](CWriter& w) { StringValue(w, s); };
}

// An address: whether it is relative (a char), then its text.
Value UrlOf(std::string url)
{
    return [url](CWriter& w) {
        w.Shared("@").NewObject({{"NSURL", 0}, {"NSObject", 0}}).Shared("c").Number(0);
        StringValue(w, url);
        w.EndObject();
    };
}

// Bytes: their count, then an array of as many chars.
Value DataOf(Blob bytes)
{
    return [bytes](CWriter& w) {
        w.Shared("@").NewObject({{"NSMutableData", 0}, {"NSData", 0}, {"NSObject", 0}});
        w.Shared("i").Number(static_cast<int64_t>(bytes.size()));
        // The size is part of the type string, such as "[3c]" for three bytes, so data of a new
        // size also adds an entry to the string table.
        w.Shared("[" + std::to_string(bytes.size()) + "c]").Raw(bytes).EndObject();
    };
}

// The data detector's result of `matched`: a keyed archive in the binary property list form
// (its strings, a few numbers of 8 bytes, an array of them all as the top object, the offset
// table and the trailer), NUL bytes and all.
Blob DetectorResult(std::string_view matched, std::string_view kind, uint64_t salt)
{
    Blob b = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<size_t> offsets;
    auto ascii = [&](std::string_view s) {
        offsets.push_back(b.size());
        const size_t n = std::min<size_t>(s.size(), 14);
        b.push_back(static_cast<uint8_t>(0x50 | n));
        b.insert(b.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    };
    auto integer = [&](uint64_t v) {
        offsets.push_back(b.size());
        // The marker 0x13 stands for an integer of 2^3 = 8 bytes, which a binary property list
        // stores with the highest byte first.
        b.push_back(0x13);
        for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (std::string_view s : {std::string_view("$archiver"), std::string_view("NSKeyedArchiv"),
                               std::string_view("$objects"), std::string_view("DDScannerResu"), kind, matched})
        ascii(s);
    // Between 4 and 8 integers follow the six strings, depending on the salt, so results differ in
    // size as well as content. At most 14 objects come before the array, which still fits its
    // four-bit count.
    for (uint64_t i = 0; i < 4 + salt % 5; ++i) integer((salt >> (i * 3)) & 0xFFFF);
    const size_t top = offsets.size();
    offsets.push_back(b.size());
    b.push_back(static_cast<uint8_t>(0xA0 | std::min<size_t>(top, 14)));
    for (size_t i = 0; i < std::min<size_t>(top, 14); ++i) b.push_back(static_cast<uint8_t>(i));
    const size_t table = b.size();  // offsets of 2 bytes
    for (size_t o : offsets) b.push_back(static_cast<uint8_t>(o >> 8)), b.push_back(static_cast<uint8_t>(o));
    // The trailer gives the offset width (2) and the reference width (1), then three 8-byte
    // big-endian numbers: the object count, the index of the top object and the position of the
    // offset table. The lists built here are small enough for one or two low bytes of each to do.
    const uint8_t trailer[32] = {0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 2,
                                 1,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<uint8_t>(offsets.size()),
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<uint8_t>(top),
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<uint8_t>(table >> 8),
                                 static_cast<uint8_t>(table)};
    b.insert(b.end(), trailer, trailer + 32);
    return b;
}

// The same salt gives the same identifier, in the usual 8-4-4-4-12 layout. The fixed 4 and A are
// the version and variant digits of a random UUID.
std::string GuidOf(uint64_t salt)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-A%03X-%012llX", static_cast<unsigned>(salt * 2654435761u),
                  static_cast<unsigned>(salt & 0xFFFF), static_cast<unsigned>(salt >> 4 & 0xFFF),
                  static_cast<unsigned>(salt >> 8 & 0xFFF),
                  static_cast<unsigned long long>(salt * 0x9E3779B97ULL & 0xFFFFFFFFFFFFULL));
    return buf;
}

// The byte where the character at or after `at` begins.
size_t CharacterStart(std::string_view s, size_t at)
{
    while (at < s.size() && (static_cast<uint8_t>(s[at]) & 0xC0) == 0x80) ++at;
    // A position past the end becomes the end, so the substr calls that use the result cannot
    // throw, even for an empty text.
    return std::min(at, s.size());
}

// One attribute run: its length in UTF-16 units, then its dictionary (new, or one written before).
struct SRun {
    // A view into the caller's text, which has to outlive the run.
    std::string_view Text;
    std::vector<std::pair<std::string, Value>> Attributes;
    // When this is set, Attributes is ignored. It has to name a run earlier in the list, as the
    // dictionary's number must be known by then.
    int SameAs = -1;  // the index of an earlier run whose dictionary it names again
};

// The text is joined from the runs, so the run lengths add up to it by construction. The string
// comes first, then for each run its length and its dictionary.
Blob WriteAttributed(const std::vector<SRun>& runs, const std::function<void(CWriter&)>& after = {})
{
    CWriter w;
    std::string text;
    for (const SRun& r : runs) text += r.Text;
    w.Header().Shared("@").NewObject({{"NSMutableAttributedString", 0}, {"NSAttributedString", 0}, {"NSObject", 0}});
    w.Shared("@").NewObject({{"NSMutableString", 1}, {"NSString", 1}, {"NSObject", 0}});
    w.Shared("+").Bytes(text).EndObject();
    // Holds one entry number per run, repeated dictionaries included, so that SameAs can index it
    // by run position.
    std::vector<int64_t> entries;
    for (const SRun& r : runs) {
        w.Shared("iI").Number(1).Number(Utf16Length(r.Text));
        if (r.SameAs >= 0) {
            entries.push_back(entries.at(static_cast<size_t>(r.SameAs)));
            w.Shared("@").Reference(entries.back());
            continue;
        }
        w.Shared("@");
        // Read before NewObject, which uses up this number for the dictionary and may then add
        // classes behind it.
        entries.push_back(w.NextEntry());
        w.NewObject({{"NSDictionary", 0}, {"NSObject", 0}})
            .Shared("i")
            .Number(static_cast<int64_t>(r.Attributes.size()));
        for (const auto& [key, value] : r.Attributes) {
            StringValue(w, key);
            value(w);
        }
        w.EndObject();
    }
    w.EndObject();  // the attributed string
    // Runs after the attributed string is closed but on the same writer, so what it adds is a
    // further root that can refer back to strings and classes already written.
    if (after) after(w);
    return w.Data();
}

}  // namespace

Blob AttributedBodyOf(const std::string& text, EBodyForm form, uint64_t salt)
{
    const std::string_view all = text;
    // The cuts move forward to the start of a character so that none is split. Ten ASCII letters
    // give runs of 3, 3 and 4; two Chinese characters (6 bytes) are cut at 3 and 6, which leaves
    // the last run empty.
    const size_t third = CharacterStart(all, all.size() / 3), twoThirds = CharacterStart(all, all.size() * 2 / 3);
    const std::string part = "__kIMMessagePartAttributeName";
    switch (form) {
    case EBodyForm::Plain: return AttributedBody(text);
    case EBodyForm::Runs:
        // A mention, a bold stretch, then the plain part again (its dictionary named again).
        return WriteAttributed(
            {{all.substr(0, third), {{part, NumberOf(0)}, {"__kIMBaseWritingDirectionAttributeName", NumberOf(-1)}}},
             {all.substr(third, twoThirds - third),
              {{part, NumberOf(0)},
               {"__kIMMentionConfirmedMention", StringOf("+1555" + std::to_string(salt % 10000000))},
               {"__kIMTextBoldAttributeName", NumberOf(1, "c")}}},
             {all.substr(twoThirds), {}, 0}});
    case EBodyForm::Link: {
        const std::string url = "https://example.com/p/" + std::to_string(salt);
        return WriteAttributed({{all.substr(0, third), {{part, NumberOf(0)}}},
                                {all.substr(third, twoThirds - third),
                                 {{"__kIMDataDetectedAttributeName", DataOf(DetectorResult(url, "Link", salt))},
                                  {"__kIMLinkAttributeName", UrlOf(url)},
                                  {part, NumberOf(0)}}},
                                {all.substr(twoThirds), {}, 0}});
    }
    // The second detector result uses the next salt, which changes its number of integers too, so
    // the two blobs in one body differ in length.
    case EBodyForm::Detected:
        return WriteAttributed(
            {{all.substr(0, third),
              {{"__kIMDataDetectedAttributeName", DataOf(DetectorResult("555 0100", "PhoneNumber", salt))},
               {"__kIMPhoneNumberAttributeName", StringOf("555 0100")},
               {part, NumberOf(0)}}},
             {all.substr(third, twoThirds - third), {{part, NumberOf(0)}}},
             {all.substr(twoThirds),
              {{"__kIMCalendarEventAttributeName", NumberOf(1, "c")},
               {"__kIMDataDetectedAttributeName", DataOf(DetectorResult("tomorrow", "Date", salt + 1))},
               {part, NumberOf(0)}}}});
    case EBodyForm::Attachment: {
        // The attachment's place (the text's first character, U+FFFC) is its own part; the
        // caption (the rest) the next one.
        const size_t place = CharacterStart(all, 1);
        const std::string guid = "at_0_" + GuidOf(salt);
        return WriteAttributed(
            {{all.substr(0, place),
              {{"__kIMBaseWritingDirectionAttributeName", NumberOf(-1)},
               {"__kIMFileTransferGUIDAttributeName", StringOf(guid)},
               {"__kIMFilenameAttributeName", StringOf("IMG_" + std::to_string(salt % 10000) + ".HEIC")},
               {"__kIMInlineMediaHeightAttributeName", NumberOf(4032, "d")},
               {"__kIMInlineMediaWidthAttributeName", NumberOf(3024, "d")},
               {part, NumberOf(0)}}},
             {all.substr(place), {{"__kIMBaseWritingDirectionAttributeName", NumberOf(-1)}, {part, NumberOf(1)}}}});
    }
    case EBodyForm::Trailing:
        // A second root after the attributed string: the message's balloon settings.
        return WriteAttributed({{all, {{part, NumberOf(0)}}}}, [salt](CWriter& w) {
            w.Shared("@").NewObject({{"NSDictionary", 0}, {"NSObject", 0}}).Shared("i").Number(2);
            StringValue(w, "__kIMBalloonBundleIDAttributeName");
            StringValue(w, "com.example.messages.ext");
            StringValue(w, "__kIMMessageGUIDAttributeName");
            StringValue(w, GuidOf(salt + 7));
            w.EndObject();
        });
    }
    // Reached for a form that has no case above; the result is empty.
    return {};
}

// Writes its single run directly instead of through WriteAttributed, as it also offers immutable
// classes and big-endian order. The class chains differ with mutableString, and the references
// later in the stream shift with them.
Blob AttributedBody(const std::string& text, bool mutableString, bool bigEndian)
{
    CWriter w(bigEndian);
    w.Header().Shared("@");
    if (mutableString) w.NewObject({{"NSMutableAttributedString", 0}, {"NSAttributedString", 0}, {"NSObject", 0}});
    else w.NewObject({{"NSAttributedString", 0}, {"NSObject", 0}});
    // The string.
    w.Shared("@");
    if (mutableString) w.NewObject({{"NSMutableString", 1}, {"NSString", 1}, {"NSObject", 0}});
    else w.NewObject({{"NSString", 1}, {"NSObject", 0}});
    w.Shared("+").Bytes(text).EndObject();
    // One attribute run over the whole text: the message part 0.
    w.Shared("iI").Number(1).Number(Utf16Length(text));
    w.Shared("@").NewObject({{"NSDictionary", 0}, {"NSObject", 0}});
    w.Shared("i").Number(1);
    // Naming NSString alone is enough: the text object above has put it in the class table, so a
    // reference is written and its parent is implied.
    w.Shared("@").NewObject({{"NSString", 1}}).Shared("+").Bytes("__kIMMessagePartAttributeName").EndObject();
    w.Shared("@").NewObject({{"NSNumber", 0}, {"NSValue", 0}, {"NSObject", 0}}).Shared("q").Number(0).EndObject();
    w.EndObject();  // the dictionary
    w.EndObject();  // the attributed string
    return w.Data();
}

}  // namespace typedstream
