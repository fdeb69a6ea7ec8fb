// The serialized contact columns of the messenger's databases, decoded into the texts of one
// SWxFriend. Every read stays within the bytes given: a length that passes the end, a varint that
// does not end within nine bytes or within the data, or a marker byte that is not the expected one
// ends the decoding and keeps what was already set. No buffer of a fixed size is used: regions and
// phone lists of any length are kept whole. The bytes of a carved row may be another row's from
// some byte on: there a text the app shows that holds a NUL or is not well-formed UTF-8 (bytes the
// app never writes into one) ends the decoding too, and is not shown.

#include <cstring>

#include "CWxAddressBook.h"
#include "backup/ByteDecoding.h"
#include "recovery/ColumnRules.h"

namespace {

// The bytes up to the first NUL.
std::string_view CutAtNul(std::string_view s)
{
    const size_t n = s.find('\0');
    return n == std::string_view::npos ? s : s.substr(0, n);
}

// A reading position within a blob.
class BlobCursor {
public:
    // carved: the blob is a carved row's (Field below).
    explicit BlobCursor(std::string_view blob, bool carved = false) : Data(blob), Carved(carved) {}

    size_t Left() const { return Data.size(); }

    // Skips n bytes; false (nothing moved) when fewer are left.
    bool Skip(size_t n)
    {
        if (Data.size() < n) return false;
        Data.remove_prefix(n);
        return true;
    }

    // Reads the first byte; false when none is left.
    bool Byte(uint8_t& b)
    {
        if (Data.empty()) return false;
        b = static_cast<uint8_t>(Data[0]);
        Data.remove_prefix(1);
        return true;
    }

    // A base-128 length followed by that many bytes; false (nothing moved) when the length is
    // refused: no byte left, more than nine bytes, or longer than what follows it.
    bool Counted(std::string_view& out)
    {
        uint64_t length = 0;
        const size_t used = rawbytes::ProtobufLength(Bytes(), Data.size(), length);
        if (!used) return false;
        out = Data.substr(static_cast<size_t>(used), static_cast<size_t>(length));
        Data.remove_prefix(static_cast<size_t>(used) + static_cast<size_t>(length));
        return true;
    }

    // One field of any kind: its key (a field number from 1 and a wire type), then a varint, eight
    // or four bytes, or a counted run of bytes; false (nothing moved) for a key of no such kind
    // (a group's, or one of no wire type) and for a field that does not end within the bytes left.
    bool AnyField()
    {
        uint64_t key = 0, value = 0;
        const size_t k = rawbytes::ProtobufVarint(Bytes(), Data.size(), key);
        if (!k || (key >> 3) == 0) return false;
        BlobCursor rest(Data.substr(k));
        std::string_view counted;
        switch (key & 7) {
        case 0: {
            const size_t v = rawbytes::ProtobufVarint(rest.Bytes(), rest.Left(), value);
            if (!v || !rest.Skip(v)) return false;
            break;
        }
        case 1:
            if (!rest.Skip(8)) return false;
            break;
        case 2:
            if (!rest.Counted(counted)) return false;
            break;
        case 5:
            if (!rest.Skip(4)) return false;
            break;
        default: return false;
        }
        Data = rest.Data;
        return true;
    }

    // One field: a tag byte and a counted text. The app writes every text as a counted field (wire
    // type 2): in a carved blob a tag of another kind is no field of the app's, and ends the
    // reading (Sound then says so).
    bool Field(std::string_view& out)
    {
        if (Data.empty()) return false;
        if (Carved && (static_cast<uint8_t>(Data[0]) & 7) != 2) {
            Foreign = true;
            return false;
        }
        BlobCursor probe(Data.substr(1));
        if (!probe.Counted(out)) return false;
        Data = probe.Data;
        return true;
    }

    // False where Field met a carved blob's tag that is no text field's.
    bool Sound() const { return !Foreign; }

private:
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(Data.data()); }

    std::string_view Data;
    bool Carved = false;
    bool Foreign = false;
};

// A text field stored into a record: an empty field leaves the text as it was.
void SetText(std::string& field, std::string_view bytes)
{
    if (!bytes.empty()) field.assign(CutAtNul(bytes));
}

// Whether the counted bytes of a text the app shows may be the app's own: from a carved row, no
// NUL and well-formed UTF-8 (the app writes its texts as such); any bytes from a live row.
bool OwnText(std::string_view bytes, bool carved)
{
    return !carved || (bytes.find('\0') == std::string_view::npos && IsValidUtf8(bytes));
}

// Appends part to a "/"-joined region; empty parts add nothing.
void AddRegionPart(std::string& region, std::string_view part)
{
    if (part.empty()) return;
    if (!region.empty()) region += '/';
    region.append(part);
}

// Appends one phone number, one space after the numbers before it.
void AddPhone(std::string& phones, std::string_view number)
{
    if (number.empty()) return;
    if (!phones.empty()) phones += ' ';
    phones.append(number);
}

// Splits at every ";" into member records; empty pieces are skipped.
void AddMembers(std::string_view text, SWxFriend* target)
{
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view piece = text.substr(0, end);
        if (!piece.empty()) {
            auto* m = new SWxChatRoomMember();
            m->UserName.assign(piece);
            target->Members.AddTail(m);
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// The text between the first occurrence of open and the first occurrence of close, when both
// occur, close comes after open and at least one byte lies between.
bool Element(std::string_view text, std::string_view open, std::string_view close, std::string_view& value)
{
    const size_t a = text.find(open);
    const size_t b = text.find(close);
    if (a == std::string_view::npos || b == std::string_view::npos) return false;
    const size_t start = a + open.size();
    if (b <= start) return false;
    value = text.substr(start, b - start);
    return true;
}

}  // namespace

bool CWxAddressBook::IsWholeMessage(std::string_view blob)
{
    BlobCursor c(blob);
    while (c.Left() > 0)
        if (!c.AnyField()) return false;
    return true;
}

bool CWxAddressBook::DecodeRemarkBlob(std::string_view blob, SWxFriend* target, bool carved)
{
    if (!target) return true;
    BlobCursor c(blob, carved);
    std::string_view v;
    for (std::string* field : {&target->NickName, &target->Alias, &target->Remark}) {
        if (!c.Field(v)) return c.Sound();
        if (!OwnText(v, carved)) return false;
        SetText(*field, v);
    }
    return true;
}

bool CWxAddressBook::DecodeHeadImageBlob(std::string_view blob, SWxFriend* target, bool carved)
{
    if (!target) return true;
    BlobCursor c(blob, carved);
    std::string_view v;
    if (!c.Skip(2) || !c.Field(v)) return c.Sound();
    if (!OwnText(v, carved)) return false;
    target->HeadImgUrl.assign(CutAtNul(v));
    return true;
}

bool CWxAddressBook::DecodeProfileBlob(std::string_view blob, SWxFriend* target, bool carved)
{
    if (!target) return true;
    BlobCursor c(blob, carved);
    std::string_view country, province, city, sign;
    if (!c.Skip(2) || !c.Field(country) || !c.Field(province) || !c.Field(city)) return c.Sound();
    if (!OwnText(country, carved) || !OwnText(province, carved) || !OwnText(city, carved)) return false;
    std::string region;
    AddRegionPart(region, CutAtNul(country));
    AddRegionPart(region, CutAtNul(province));
    AddRegionPart(region, CutAtNul(city));
    if (!region.empty()) target->Region = region;
    if (!c.Field(sign)) return c.Sound();
    if (!OwnText(sign, carved)) return false;
    SetText(target->Sign, sign);
    return true;
}

bool CWxAddressBook::DecodeSocialBlob(std::string_view blob, SWxFriend* target, bool carved)
{
    if (!target) return true;
    BlobCursor c(blob, carved);
    std::string_view v;
    for (int i = 0; i < 6; ++i)
        if (!c.Field(v)) return c.Sound();
    uint8_t marker = 0;
    if (c.Left() < 2 || !c.Byte(marker) || marker != 0x38 || !c.Skip(1)) return true;
    for (int i = 0; i < 3; ++i)
        if (!c.Field(v)) return c.Sound();
    uint8_t tag = 0;
    std::string_view list;
    if (!c.Byte(tag) || tag != 0x5A || !c.Counted(list)) return true;
    // The numbers and their lengths hold no NUL.
    if (carved && list.find('\0') != std::string_view::npos) return false;

    // The list is a run of entries, each a base-128 length and that many bytes of one number.
    BlobCursor entries(CutAtNul(list));
    std::string phones;
    std::string_view number;
    while (entries.Left() > 0 && entries.Counted(number)) {
        if (!OwnText(number, carved)) return false;
        AddPhone(phones, CutAtNul(number));
    }
    if (!phones.empty()) target->Phones = phones;
    return true;
}

bool CWxAddressBook::DecodeChatRoomBlob(std::string_view blob, SWxFriend* target, bool carved)
{
    if (!target) return true;
    BlobCursor c(blob, carved);
    std::string_view members;
    if (!c.Field(members)) return c.Sound();
    if (!OwnText(members, carved)) return false;
    AddMembers(CutAtNul(members), target);
    return true;
}

void CWxAddressBook::SplitChatRoomMembers(std::string_view text, SWxFriend* target)
{
    if (!target) return;
    AddMembers(CutAtNul(text), target);
}

void CWxAddressBook::DecodeExtXml(std::string_view text, SWxFriend* target)
{
    if (!target) return;
    text = CutAtNul(text);
    std::string_view v;
    if (Element(text, "<alias>", "</alias>", v)) target->Alias.assign(v);
    if (Element(text, "<sign>", "</sign>", v)) target->Sign.assign(v);

    std::string region;
    if (Element(text, "<country>", "</country>", v)) AddRegionPart(region, v);
    if (Element(text, "<province>", "</province>", v)) AddRegionPart(region, v);
    if (Element(text, "<city>", "</city>", v)) AddRegionPart(region, v);
    target->Region = region;  // also when empty

    if (Element(text, "<HeadImgUrl>", "</HeadImgUrl>", v)) target->HeadImgUrl.assign(v);

    // Up to three numbers, each searched behind the previous one; a missing or empty one ends them.
    static constexpr std::string_view kOpen = "<phone><n><![CDATA[";
    static constexpr std::string_view kClose = "]]></n></phone>";
    std::string phones;
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t a = text.find(kOpen, from);
        if (a == std::string_view::npos) break;
        const size_t start = a + kOpen.size();
        const size_t b = text.find(kClose, start);
        if (b == std::string_view::npos || b == start) break;
        AddPhone(phones, text.substr(start, b - start));
        from = b + kClose.size();
    }
    if (!phones.empty()) target->Phones = phones;
}
