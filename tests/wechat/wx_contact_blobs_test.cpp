// The serialized contact columns: each decoder on well-formed data, on the edge cases of its
// format, and on damaged or hostile bytes (lengths past the end, nine- and ten-byte varints,
// missing markers), which must leave what was set and never read outside the data.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "CWxAddressBook.h"
#include "WxFixtures.h"

namespace {

using Decoder = bool (*)(std::string_view, SWxFriend*, bool);

// Every text field starts as "?" so that the description shows what a decoder set.
SWxFriend Target()
{
    SWxFriend f;
    // With this start value an empty text differs from an untouched field: the head image case
    // with a zero length expects "", while the refused ones expect "?".
    for (std::string* s : {&f.UserName, &f.Alias, &f.NickName, &f.Remark, &f.Region, &f.Sign, &f.HeadImgUrl, &f.Phones})
        *s = "?";
    return f;
}

// "nick|alias|remark|region|sign|url|phones|members", members joined by ",".
std::string Describe(const SWxFriend& f)
{
    // Members come out in list order, so a decoder that added them in another order would fail the
    // chat room cases.
    std::string members;
    for (const SWxChatRoomMember* m = f.Members.GetHead(); m; m = m->Next)
        members += (members.empty() ? "" : ",") + m->UserName;
    // The expected strings count on this order, nickname before alias, which is not the order of
    // the loop in Target(). UserName is set there but left out here, so no expectation says
    // anything about it.
    return f.NickName + "|" + f.Alias + "|" + f.Remark + "|" + f.Region + "|" + f.Sign + "|" + f.HeadImgUrl + "|" +
           f.Phones + "|" + members;
}

// Runs a decoder in its live-row mode (last argument false) and drops its answer, so the cases
// that go through here check the fields alone. The view is built from pointer and size, so a NUL
// inside the blob reaches the decoder instead of ending the input.
std::string Decode(Decoder decode, const Blob& bytes)
{
    SWxFriend f = Target();
    decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &f, false);
    return Describe(f);
}

// Used for "a;b\0c;d" with the explicit length 7: made from the bare literal, the string would end
// at the NUL after three bytes.
std::string S(std::string_view s) { return std::string(s); }

// Seven untouched texts and an empty member list. The last bar is part of it, so the chat room
// cases can append their expected members, as in kUntouched + "a,b".
const std::string kUntouched = "?|?|?|?|?|?|?|";
// The low seven bits of 0x83 give the 3, the seven 0x80 bytes add zeros and ask for more, and 0x00
// ends the number. Nine bytes are still accepted as a length, so "abc" behind it is read whole.
const Blob kNineByteThree = {0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};  // 3, in nine bytes
// This is the value 1 in ten bytes. As the length before "abc" it must be refused: a decoder that
// took it would set "a", where the case expects no change.
const Blob kTenByteVarint = {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
// Nine groups of seven bits, all set. Adding this length to a signed 64-bit position would
// overflow, so it tests a bounds check that compares with the bytes left as well as one that adds.
const Blob kHugeLength = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};  // 2^63 - 1

// The fields are filled by position in Cases(), so their order matters. The null and the damage
// tests use the same cases but ignore Expected.
struct Case {
    const char* What;
    Decoder Decode;
    Blob Bytes;
    std::string Expected;
};

// Built anew on each call and shared by three tests: a case added here is also cut at each length
// and has its bytes replaced by DamagedAndRandomBytesStayInBounds.
std::vector<Case> Cases()
{
    using wx::Bytes;
    using wx::Field;
    using wx::Join;
    const std::string eleven1 = "13800138000", eleven2 = "13900139000";
    // A length of 300 needs two varint bytes, since one holds at most 127; a decoder that reads a
    // length as a single byte fails on it.
    const std::string longPart(300, 'x');
    std::vector<std::string> manyPhones;
    // Counting from 1000 keeps the last part at four digits, so each number has eleven. With a
    // length byte each, thirty of them make a list of 360 bytes, again more than a one-byte length
    // can hold.
    for (int i = 0; i < 30; ++i) manyPhones.push_back("1380013" + std::to_string(1000 + i));
    std::string manyJoined;
    for (const std::string& p : manyPhones) manyJoined += (manyJoined.empty() ? "" : " ") + p;
    // The social decoder reaches the phone list by walking over what precedes it: these six
    // counted fields, the marker 0x38 with its value, then the three fields of socialMiddle. The
    // cases vary one step of that walk at a time.
    const Blob socialHead =
        Join({Field(0x0A, ""), Field(0x12, ""), Field(0x1A, ""), Field(0x22, ""), Field(0x2A, ""), Field(0x32, "")});
    const Blob socialMiddle = Join({Field(0x42, ""), Field(0x4A, ""), Field(0x52, "")});
    // Each entry is a length byte (0x0B, eleven) and its digits, so the list takes 12 + 12 = 24
    // bytes, the number that follows 0x5A in the cases. They then change it: 40 runs past the
    // blob, 15 leaves three bytes for the second entry, which claims eleven digits, and 25 makes
    // room for one NUL between the entries.
    const Blob twoPhones = Join({Blob{0x0B}, Bytes(eleven1), Blob{0x0B}, Bytes(eleven2)});

    // The decoders are static members, so their addresses are plain function pointers and fit
    // Decoder; a non-static one would not compile here.
    auto* remark = &CWxAddressBook::DecodeRemarkBlob;
    auto* head = &CWxAddressBook::DecodeHeadImageBlob;
    auto* profile = &CWxAddressBook::DecodeProfileBlob;
    auto* social = &CWxAddressBook::DecodeSocialBlob;
    auto* room = &CWxAddressBook::DecodeChatRoomBlob;
    // Some outcomes differ by column. An empty alias leaves the old text, while an empty head
    // image address replaces it. The region is set in one go after the city has been read: a blob
    // that ends after the country, or whose city is cut, leaves it alone, but a missing sign does
    // not. Empty places are skipped with their slash, so "", "GD", "SZ" gives "GD/SZ". In a phone
    // list the entries before a bad one are kept.
    return {
        // dbContactRemark
        {"remark: nickname, empty alias, remark",
         remark,
         {0x0A, 0x03, 'a', 'b', 'c', 0x12, 0x00, 0x1A, 0x02, 'x', 'y'},
         "abc|?|xy|?|?|?|?|"},
        {"remark: the fixture's three fields", remark, wx::RemarkBlob("李雷", "lilei_88", "Lei"),
         "李雷|lilei_88|Lei|?|?|?|?|"},
        {"remark: a single byte", remark, {0x0A}, kUntouched},
        {"remark: empty blob", remark, {}, kUntouched},
        {"remark: first length past the end", remark, {0x0A, 0x05, 'a', 'b'}, kUntouched},
        {"remark: second length past the end keeps the first",
         remark,
         {0x0A, 0x01, 'a', 0x12, 0x09, 'b'},
         "a|?|?|?|?|?|?|"},
        {"remark: nine-byte length varint", remark, Join({Blob{0x0A}, kNineByteThree, Bytes("abc")}),
         "abc|?|?|?|?|?|?|"},
        {"remark: ten-byte length varint", remark, Join({Blob{0x0A}, kTenByteVarint, Bytes("abc")}), kUntouched},
        {"remark: length near 2^63", remark, Join({Blob{0x0A}, kHugeLength, Bytes("abc")}), kUntouched},
        {"remark: varint cut by the end", remark, {0x0A, 0x80, 0x80}, kUntouched},
        {"remark: a NUL cuts the text", remark, {0x0A, 0x04, 'a', 0x00, 'b', 'c'}, "a|?|?|?|?|?|?|"},
        // dbContactHeadImage
        {"head image: address", head, wx::HeadImageBlob("http://img.example/a/132"),
         "?|?|?|?|?|http://img.example/a/132|?|"},
        {"head image: two bytes only", head, {0x08, 0x00}, kUntouched},
        {"head image: one byte", head, {0x08}, kUntouched},
        {"head image: empty address gives the empty text", head, {0x08, 0x00, 0x12, 0x00}, "?|?|?|?|?||?|"},
        {"head image: length past the end", head, {0x08, 0x00, 0x12, 0x20, 'h', 't'}, kUntouched},
        // dbContactProfile
        {"profile: three places and a sign", profile, wx::ProfileBlob("CN", "GD", "SZ", "hello"),
         "?|?|?|CN/GD/SZ|hello|?|?|"},
        {"profile: empty country", profile, wx::ProfileBlob("", "GD", "SZ", "s"), "?|?|?|GD/SZ|s|?|?|"},
        {"profile: empty province", profile, wx::ProfileBlob("CN", "", "SZ", "s"), "?|?|?|CN/SZ|s|?|?|"},
        {"profile: no places, a sign", profile, wx::ProfileBlob("", "", "", "s"), "?|?|?|?|s|?|?|"},
        {"profile: only the country field", profile, Join({Blob{0x08, 0x01}, Field(0x12, "CN")}), kUntouched},
        {"profile: no sign field", profile,
         Join({Blob{0x08, 0x01}, Field(0x12, "CN"), Field(0x1A, "GD"), Field(0x22, "SZ")}), "?|?|?|CN/GD/SZ|?|?|?|"},
        {"profile: places of any length", profile, wx::ProfileBlob(longPart, longPart, longPart, "s"),
         "?|?|?|" + longPart + "/" + longPart + "/" + longPart + "|s|?|?|"},
        {"profile: city length past the end", profile,
         Join({Blob{0x08, 0x01}, Field(0x12, "CN"), Field(0x1A, "GD"), Blob{0x22, 0x7F, 'S'}}), kUntouched},
        // dbContactSocial
        {"social: two numbers", social, wx::SocialBlob({eleven1, eleven2}),
         "?|?|?|?|?|?|" + eleven1 + " " + eleven2 + "|"},
        {"social: the two-entry list by hand", social,
         Join({socialHead, Blob{0x38, 0x01}, socialMiddle, Blob{0x5A, 24}, twoPhones}),
         "?|?|?|?|?|?|" + eleven1 + " " + eleven2 + "|"},
        {"social: a list of any length", social, wx::SocialBlob(manyPhones), "?|?|?|?|?|?|" + manyJoined + "|"},
        {"social: marker other than 0x38", social,
         Join({socialHead, Blob{0x39, 0x01}, socialMiddle, Blob{0x5A, 24}, twoPhones}), kUntouched},
        {"social: marker missing, blob ends", social, Join({socialHead, Blob{0x38}}), kUntouched},
        {"social: tag other than 0x5A", social,
         Join({socialHead, Blob{0x38, 0x01}, socialMiddle, Blob{0x62, 24}, twoPhones}), kUntouched},
        {"social: five fields only", social,
         Join({Field(0x0A, ""), Field(0x12, ""), Field(0x1A, ""), Field(0x22, ""), Field(0x2A, "")}), kUntouched},
        {"social: list length past the end", social,
         Join({socialHead, Blob{0x38, 0x01}, socialMiddle, Blob{0x5A, 40}, twoPhones}), kUntouched},
        {"social: second entry past the list", social,
         Join({socialHead, Blob{0x38, 0x01}, socialMiddle, Blob{0x5A, 15}, Blob{0x0B}, Bytes(eleven1),
               Blob{0x0B, '1', '2'}}),
         "?|?|?|?|?|?|" + eleven1 + "|"},
        {"social: nine-byte list length", social,
         Join({socialHead, Blob{0x38, 0x01}, socialMiddle,
               Blob{0x5A, 0x98, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, twoPhones}),
         "?|?|?|?|?|?|" + eleven1 + " " + eleven2 + "|"},
        {"social: a NUL ends the list", social,
         Join({socialHead, Blob{0x38, 0x01}, socialMiddle, Blob{0x5A, 25}, Blob{0x0B}, Bytes(eleven1), Blob{0x00, 0x0B},
               Bytes(eleven2)}),
         "?|?|?|?|?|?|" + eleven1 + "|"},
        // dbContactChatRoom
        {"chat room: a;b;c;", room, wx::ChatRoomBlob("a;b;c;"), kUntouched + "a,b,c"},
        {"chat room: empty pieces are skipped", room, wx::ChatRoomBlob(";wxid_a;;wxid_b;"),
         kUntouched + "wxid_a,wxid_b"},
        {"chat room: one member", room, wx::ChatRoomBlob("wxid_a"), kUntouched + "wxid_a"},
        {"chat room: empty list", room, wx::ChatRoomBlob(""), kUntouched},
        {"chat room: length past the end", room, {0x0A, 0x09, 'a', ';', 'b'}, kUntouched},
        {"chat room: a piece never passes the field", room, Join({Field(0x0A, "a;b"), Bytes("c;d")}),
         kUntouched + "a,b"},
        {"chat room: a NUL ends the list", room, Field(0x0A, S(std::string_view("a;b\0c;d", 7))), kUntouched + "a,b"},
        {"chat room: tag only", room, {0x0A}, kUntouched},
    };
}

}  // namespace

TEST(WxContactBlobs, DecodeEachColumn)
{
    for (const Case& c : Cases()) {
        // Adds the case's name to a failure message, which would otherwise show just two described
        // friends; the loop goes on after a failure.
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Decode(c.Decode, c.Bytes), c.Expected);
    }
}

// A carved row's bytes may be another row's from some byte on (its lead, serial types, a stale
// free-block header): a text the app shows that holds a NUL or is not well-formed UTF-8 is no text
// the app wrote. It ends the decoding, the texts before it set, it and the ones behind it not, and
// the decoder says so; a live row's blob is read as before.
TEST(WxContactBlobs, CarvedTextsTheAppNeverWritesEndTheDecoding)
{
    using namespace std::string_literals;
    using wx::Field;
    using wx::Join;
    const Decoder remark = &CWxAddressBook::DecodeRemarkBlob;
    const Decoder profile = &CWxAddressBook::DecodeProfileBlob;
    // The blobs with a NUL use the s suffix, because a std::string made from a bare literal would
    // stop at the NUL and the case would test a shorter text. "\xAF" is refused as UTF-8 because a
    // continuation byte cannot start a character.
    const struct {
        const char* What;
        Decoder Decode;
        Blob Bytes;
        std::string Expected;
        // The answer expected from the decoder. A length past the end still gives true, since a
        // cut blob may be the row's own; false stands for a text or a tag that cannot be. 0x25 and
        // 0x1D are such tags: their low three bits are 5, four fixed bytes, where a counted field
        // has 2.
        bool Own;
    } cases[] = {
        {"remark: whole texts", remark, wx::RemarkBlob("李雷", "lilei_88", "Lei"), "李雷|lilei_88|Lei|?|?|?|?|", true},
        {"remark: a NUL in the alias keeps the nickname", remark, wx::RemarkBlob("Lily", "a\0b"s, "r"),
         "Lily|?|?|?|?|?|?|", false},
        {"remark: a nickname that is not UTF-8", remark, Join({Field(0x0A, "\xAF\x0E)"), Field(0x12, "a")}), kUntouched,
         false},
        {"remark: a length past the end, as for a live row", remark, {0x0A, 0x05, 'a', 'b'}, kUntouched, true},
        {"remark: a later row's serial types, the first tag no counted field's",
         remark,
         {0x25, 0x03, 0x08, 0x09, 0x10, 0x10, 0x38, 0x81, 0x48},
         kUntouched,
         false},
        {"profile: a tag no counted field's after the country", profile,
         Join({{0x08, 0x01}, Field(0x12, "CN"), {0x1D, 0x02, 'G', 'D'}, Field(0x22, "SZ")}), kUntouched, false},
        {"head image: a later row's lead and serial types in the address", &CWxAddressBook::DecodeHeadImageBlob,
         wx::HeadImageBlob("http://img.example/QQ\x81$\x8C\x1E\r/\t\x08\t\x10\x10\0\0"s), kUntouched, false},
        {"profile: a NUL in the sign keeps the region", profile,
         wx::ProfileBlob("CN", "GD", "SZ", "meeting m\0\0\x05\x19"s), "?|?|?|CN/GD/SZ|?|?|?|", false},
        {"profile: a NUL in the city sets no region", profile, wx::ProfileBlob("CN", "GD", "S\0Z"s, "s"), kUntouched,
         false},
        {"profile: a sign on two lines", profile, wx::ProfileBlob("", "", "", "a\nb"), "?|?|?|?|a\nb|?|?|", true},
        {"social: a NUL in the phone list", &CWxAddressBook::DecodeSocialBlob,
         wx::SocialBlob({"13800000000", "139\0"s}), kUntouched, false},
        {"chat room: a NUL among the members", &CWxAddressBook::DecodeChatRoomBlob, wx::ChatRoomBlob("a;b\0c"s),
         kUntouched, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        SWxFriend f = Target();
        // The last argument turns on the carved checks. The same kind of damage then ends
        // differently: with a NUL among the members a live blob keeps "a,b", a carved one sets no
        // member, and a carved phone list loses its good first number too.
        EXPECT_EQ(c.Decode(std::string_view(reinterpret_cast<const char*>(c.Bytes.data()), c.Bytes.size()), &f, true),
                  c.Own);
        EXPECT_EQ(Describe(f), c.Expected);
    }
}

// The app writes each serialized column as a run of fields (a key, then a varint, eight or four
// bytes, or a counted run), the last ending at the blob's end. A carved blob that is no such run
// holds bytes of another row from some byte on.
TEST(WxContactBlobs, WholeRunsOfFields)
{
    using namespace std::string_literals;
    using wx::Field;
    using wx::Join;
    // The low three bits of a key choose what follows: 0 a varint, 1 eight bytes, 2 a counted run,
    // 5 four bytes. So 0x11 takes eight bytes and 0x1D four, while 0x0B and 0x0C (3 and 4, a
    // group) are refused. The key 0x80 0x01 is 128, field 16 with a varint.
    const struct {
        const char* What;
        Blob Bytes;
        // Stricter than the decoders at the end of the blob and looser on numbers: here a varint
        // value may take ten bytes, which the remark decoder refuses as a length. The empty blob
        // counts as whole.
        bool Whole;
    } cases[] = {
        {"empty", {}, true},
        {"remark", wx::RemarkBlob("李雷", "lilei_88", "Lei"), true},
        {"head image", wx::HeadImageBlob("http://img.example/a/132"), true},
        {"profile", wx::ProfileBlob("CN", "GD", "SZ", "sign"), true},
        {"social", wx::SocialBlob({"13800000000", "13900000000"}), true},
        {"chat room", wx::ChatRoomBlob("a;b"), true},
        {"a varint of ten bytes, eight and four fixed bytes",
         Join({{0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
               {0x11, 1, 2, 3, 4, 5, 6, 7, 8},
               {0x1D, 1, 2, 3, 4}}),
         true},
        {"a field number of two bytes", Join({{0x80, 0x01, 0x05}, Field(0x0A, "x")}), true},
        {"the last field's length past the end (a later row's header there)",
         Join({Field(0x0A, "Lily"), {0x12, 0x0A, 0x0C, 0x08}}), false},
        {"a tag without its value", Join({Field(0x0A, "Lily"), {0x12}}), false},
        {"a varint that does not end", {0x08, 0x80}, false},
        {"fixed bytes cut", {0x11, 1, 2, 3}, false},
        {"field number 0", Join({Field(0x0A, "Lily"), {0x00, 0x00}}), false},
        {"a group", {0x0B, 0x0C}, false},
        {"wire types 6 and 7", {0x0E, 0x0F}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(CWxAddressBook::IsWholeMessage(
                      std::string_view(reinterpret_cast<const char*>(c.Bytes.data()), c.Bytes.size())),
                  c.Whole);
    }
}

TEST(WxContactBlobs, ProfileXmlOfFriendExt)
{
    // Phone elements built by hand, for lists that are broken off: an empty or unclosed one stops
    // the reading, so the "333" behind an empty element is not taken.
    const std::string phone = "<phone><n><![CDATA[";
    const std::string end = "]]></n></phone>";
    const struct {
        const char* What;
        std::string Text;
        // The fourth part is empty rather than "?" in the cases without a place, because this
        // decoder assigns the region even then; the profile blob's decoder leaves it. An empty
        // element such as "<sign></sign>" leaves its field alone.
        std::string Expected;
    } cases[] = {
        {"every element",
         wx::ExtXml({"lilei_88", "hi there", "CN", "GD", "SZ", "http://img.example/x", {"138", "139"}}),
         "?|lilei_88|?|CN/GD/SZ|hi there|http://img.example/x|138 139|"},
        {"province and city only: no leading slash", wx::ExtXml({.Province = "GD", .City = "SZ"}),
         "?|?|?|GD/SZ|?|?|?|"},
        {"country only", wx::ExtXml({.Country = "CN"}), "?|?|?|CN|?|?|?|"},
        {"no region: set to the empty text", wx::ExtXml({.Alias = "a"}), "?|a|?||?|?|?|"},
        {"four phones give three", wx::ExtXml({.Phones = {"1", "2", "3", "4"}}), "?|?|?||?|?|1 2 3|"},
        {"an empty second phone ends the list", phone + "111" + end + phone + end + phone + "333" + end,
         "?|?|?||?|?|111|"},
        {"an unclosed phone ends the list", phone + "111" + end + phone + "222", "?|?|?||?|?|111|"},
        {"a closing form before the opening one", "</alias>x<alias>", "?|?|?||?|?|?|"},
        {"an empty element", "<sign></sign>", "?|?|?||?|?|?|"},
        {"region of any length", wx::ExtXml({.Country = std::string(200, 'c'), .Province = std::string(200, 'p')}),
         "?|?|?|" + std::string(200, 'c') + "/" + std::string(200, 'p') + "|?|?|?|"},
        {"a NUL ends the text", std::string("<alias>a</alias>") + '\0' + "<sign>s</sign>", "?|a|?||?|?|?|"},
        {"the empty text", "", "?|?|?||?|?|?|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        SWxFriend f = Target();
        // The text goes in with its full length, so in the NUL case it is the decoder that stops:
        // the alias before the NUL is set, the sign behind it is not.
        CWxAddressBook::DecodeExtXml(c.Text, &f);
        EXPECT_EQ(Describe(f), c.Expected);
    }
}

TEST(WxContactBlobs, MemberTextOfFriendExt)
{
    // The same splitting rules as for the chat room blob, but on bare text without tag or length:
    // empty pieces vanish, and a last piece needs no semicolon after it.
    const std::pair<std::string, std::string> cases[] = {
        {"wxid_a;wxid_b", "wxid_a,wxid_b"},
        {"wxid_a;wxid_b;", "wxid_a,wxid_b"},
        {";;wxid_a;;", "wxid_a"},
        {";", ""},
        {"", ""},
        {"single", "single"},
    };
    for (const auto& [text, members] : cases) {
        SCOPED_TRACE(text);
        SWxFriend f = Target();
        CWxAddressBook::SplitChatRoomMembers(text, &f);
        EXPECT_EQ(Describe(f), kUntouched + members);
    }
}

TEST(WxContactBlobs, NullTargetsAreIgnored)
{
    // One remark blob serves all the decoders, also those of other columns: with no target the
    // answer is expected to be true whatever the bytes hold. It must outlive the view made from
    // it.
    const Blob b = wx::RemarkBlob("a", "b", "c");
    const std::string_view v(reinterpret_cast<const char*>(b.data()), b.size());
    for (const Case& c : Cases())
        for (const bool carved : {false, true}) EXPECT_TRUE(c.Decode(v, nullptr, carved));
    // These two give no answer to check; the test passes if they return without touching the null
    // target.
    CWxAddressBook::DecodeExtXml("<alias>a</alias>", nullptr);
    CWxAddressBook::SplitChatRoomMembers("a;b", nullptr);
}

// Every prefix of every case, every byte of it flipped, and random bytes: the decoders read only
// within the bytes given (the sanitizer build checks each read), from an exact-size heap copy.
TEST(WxContactBlobs, DamagedAndRandomBytesStayInBounds)
{
    // Sends the same bytes through the given decoder in both modes, then through the XML, member
    // and field-run readers. No result is compared, since damaged input has no expected text; one
    // friend collects whatever they set.
    auto run = [](Decoder decode, const Blob& bytes) {
        auto copy = std::make_unique<char[]>(bytes.size() + 1);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        SWxFriend f;
        decode(std::string_view(copy.get(), bytes.size()), &f, false);
        decode(std::string_view(copy.get(), bytes.size()), &f, true);
        CWxAddressBook::DecodeExtXml(std::string_view(copy.get(), bytes.size()), &f);
        CWxAddressBook::SplitChatRoomMembers(std::string_view(copy.get(), bytes.size()), &f);
        CWxAddressBook::IsWholeMessage(std::string_view(copy.get(), bytes.size()));
    };
    for (const Case& c : Cases()) {
        // The bound is inclusive, so both the empty blob and the whole one are run.
        for (size_t n = 0; n <= c.Bytes.size(); ++n) run(c.Decode, Blob(c.Bytes.begin(), c.Bytes.begin() + n));
        // The cap of 64 keeps the long cases cheap, as each position costs six runs; tags and
        // lengths near the start are still covered.
        for (size_t i = 0; i < c.Bytes.size() && i < 64; ++i) {
            // Values that steer the decoders: 0x00 is a NUL or a zero length, 0x38 and 0x5A are
            // tags the social decoder looks for, 0x7F is the largest one-byte length, and 0x80 and
            // 0xFF make a varint go on.
            for (uint8_t x : {0x00, 0x38, 0x5A, 0x7F, 0x80, 0xFF}) {
                // A fresh copy for each value, so a run differs from its case in one byte at most.
                Blob b = c.Bytes;
                b[i] = x;
                run(c.Decode, b);
            }
        }
    }
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    const Decoder all[] = {&CWxAddressBook::DecodeRemarkBlob, &CWxAddressBook::DecodeHeadImageBlob,
                           &CWxAddressBook::DecodeProfileBlob, &CWxAddressBook::DecodeSocialBlob,
                           &CWxAddressBook::DecodeChatRoomBlob};
    for (int i = 0; i < 3000; ++i) {
        Blob b(random() % 80);
        // About a quarter of the bytes have the top bit set and prolong a varint; the others are
        // below 16, so they pass as short lengths or as low tags like 0x0A. Evenly spread bytes
        // would mostly be refused at the first tag or length.
        for (uint8_t& x : b) x = static_cast<uint8_t>(random() % 4 == 0 ? 0x80 | random() : random() % 16);
        // The 5 must match the number of entries in all; each decoder gets 600 of the 3000 blobs.
        run(all[i % 5], b);
    }
}
