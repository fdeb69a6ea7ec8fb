// Note bodies: inflating ZDATA, walking to the note's text, and the old HTML bodies.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "NoteBodies.h"
#include "NoteBody.h"
#include "backup/CHelpers.h"

using namespace notebody;

namespace {

std::string Decode(const Blob& data, bool* ok = nullptr)
{
    std::string text = "unchanged";
    bool r = DecodeNoteData(data.data(), data.size(), text);
    if (ok) *ok = r;
    return r ? text : "<failed>";
}

std::string Repeat(const std::string& unit, size_t length)
{
    std::string s;
    while (s.size() < length) s += unit;
    s.resize(length);
    return s;
}

// Where the text's length prefix lies when every nested length takes 2 bytes: the device's
// usual layout, and the place a reader at a fixed offset looks.
constexpr size_t kFixedPrefixOffset = 13;

TEST(NoteBody, TextOfEveryLengthComesBackWhole)
{
    // Notes of a few hundred characters have 2-byte nested lengths, which puts the text's length
    // prefix at byte 13. Short notes have 1-byte lengths and long ones 3-byte lengths, which moves
    // the text; it is found all the same.
    for (size_t n : {0u, 1u, 127u, 128u, 16383u, 16384u, 300000u}) {
        SCOPED_TRACE(n);
        const std::string text = Repeat("Title\nbody text ", n);
        const Blob message = NoteMessage(text);
        const bool usualLayout = message[3] >= 0x80 && message[4] < 0x80 && message[kFixedPrefixOffset - 1] == 0x12;
        EXPECT_EQ(usualLayout, n == 127 || n == 128);
        EXPECT_EQ(Decode(Gzip(message)), text);
    }
}

TEST(NoteBody, HighlyCompressedBodyIsNotCut)
{
    const std::string text = "Packing list\n" + Repeat("socks, ", 400000);
    const Blob body = NoteStoreBody(text);
    ASSERT_GT(NoteMessage(text).size(), body.size() * 100);  // far beyond 10:1
    EXPECT_EQ(Decode(body), text);
}

TEST(NoteBody, UnicodeAndNulInText)
{
    EXPECT_EQ(Decode(NoteStoreBody("Einkauf 🛒\nÄpfel, 牛奶")), "Einkauf 🛒\nÄpfel, 牛奶");
    EXPECT_EQ(Decode(NoteStoreBody(std::string("ab\0cd", 5))), "ab");
}

TEST(NoteBody, InflateStopsAtTheCapAndKeepsWhatItHas)
{
    const Blob data(100000, 'x');
    const Blob gz = Gzip(data);
    std::string out;
    ASSERT_TRUE(GzipDecompress(gz.data(), gz.size(), out, 1000));
    EXPECT_EQ(out, std::string(1000, 'x'));
    ASSERT_TRUE(GzipDecompress(gz.data(), gz.size(), out));
    EXPECT_EQ(out.size(), data.size());
}

TEST(NoteBody, TextHandedOverOnlyWhenFound)
{
    // The form that hands the text over (to be copied where it stays) sees what the string form
    // gives, once, and nothing where the value gives no text.
    const std::string text = "Plans\n" + Repeat("north, south, ", 3000);
    const Blob whole = NoteStoreBody(text);
    Blob cut = whole;
    cut.resize(cut.size() / 3);
    Blob corrupt = whole;
    corrupt[whole.size() / 2] ^= 0x5A;
    const struct {
        const char* Name;
        Blob Value;
    } cases[] = {{"whole", whole},
                 {"cut", cut},
                 {"corrupt", corrupt},
                 {"foreign", Gzip(Blob(3000, 'q'))},
                 {"empty text", NoteStoreBody("")},
                 {"short", Blob(whole.begin(), whole.begin() + 8)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        bool stringOk = false;
        const std::string expected = Decode(c.Value, &stringOk);
        int calls = 0;
        std::string handed;
        size_t inflated = 0;
        const bool ok = DecodeNoteData(
            c.Value.data(), c.Value.size(),
            [&](std::string_view t) {
                ++calls;
                handed.assign(t);
            },
            kMaxNoteBodyBytes, &inflated);
        EXPECT_EQ(ok, stringOk);
        EXPECT_EQ(calls, ok ? 1 : 0);
        if (ok) {
            EXPECT_EQ(handed, expected);
        }
    }
}

TEST(NoteBody, BelowItsCapADecodeAnswersAsUnderAnyLargerCap)
{
    // Bodies are inflated ahead under one cap and taken under a smaller one when the inflated
    // bytes stayed below it: whole, cut, corrupt and foreign values, each cap around its size.
    const std::string text = "Shopping\n" + Repeat("apples, pears, ", 5000);
    Blob whole = NoteStoreBody(text);
    Blob cut = whole;
    cut.resize(cut.size() / 2);
    Blob corrupt = whole;
    corrupt[whole.size() / 2] ^= 0x5A;
    corrupt[whole.size() / 2 + 1] ^= 0xC3;
    const Blob foreign = Gzip(Blob(3000, 'q'));
    const Blob* values[] = {&whole, &cut, &corrupt, &foreign};
    for (size_t v = 0; v < 4; ++v) {
        const Blob* value = values[v];
        std::string wide;
        size_t inflated = 0;
        const bool wideOk = DecodeNoteData(value->data(), value->size(), wide, kMaxNoteBodyBytes, &inflated);
        ASSERT_GT(inflated, 1u);
        for (size_t cap : {size_t(0), size_t(1), inflated / 2, inflated - 1, inflated, inflated + 1, 2 * inflated,
                           kMaxNoteBodyBytes}) {
            SCOPED_TRACE(testing::Message() << "value " << v << " cap " << cap);
            std::string narrow;
            size_t narrowInflated = 0;
            const bool narrowOk = DecodeNoteData(value->data(), value->size(), narrow, cap, &narrowInflated);
            EXPECT_LE(narrowInflated, cap);
            if (inflated < cap) {
                EXPECT_EQ(narrowOk, wideOk);
                EXPECT_EQ(narrowInflated, inflated);
                if (wideOk) {
                    EXPECT_EQ(narrow, wide);
                }
            } else {
                EXPECT_EQ(narrowInflated, cap);
            }
        }
    }
}

TEST(NoteBody, StreamWithoutItsEndKeepsWhatWasInflated)
{
    Blob data;
    for (int i = 0; i < 20000; ++i) data.push_back(static_cast<uint8_t>(i * 7919 >> 3));
    Blob gz = Gzip(data);
    gz.resize(gz.size() / 2);
    std::string out;
    ASSERT_TRUE(GzipDecompress(gz.data(), gz.size(), out));
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), data.size());
    EXPECT_EQ(out, std::string(data.begin(), data.begin() + out.size()));
}

TEST(NoteBody, MembersWhoseTrailerDoesNotCloseThemInflateAsTheirStreamGoes)
{
    // The 8-byte trailer (CRC-32, length) wrong, missing or followed by other bytes: the text is
    // what the stream gives, as from a sound member, under caps around its size too.
    const std::string text = "Trip\n" + Repeat("tickets, maps, ", 3000);
    const Blob sound = NoteStoreBody(text);
    const size_t size = NoteMessage(text).size();
    auto withLength = [&](uint64_t n) {
        Blob b = sound;
        for (size_t i = 0; i < 4; ++i) b[b.size() - 4 + i] = static_cast<uint8_t>(n >> (8 * i));
        return b;
    };
    Blob crc = sound;
    crc[crc.size() - 8] ^= 0x01;
    const struct {
        const char* Name;
        Blob Value;
    } cases[] = {{"sound", sound},
                 {"CRC changed", crc},
                 {"length short by one", withLength(size - 1)},
                 {"length long by one", withLength(size + 1)},
                 {"length past any cap", withLength(0xFFFFFFFF)},
                 {"a byte behind", Cat({sound, Blob{0}})},
                 {"no trailer", Blob(sound.begin(), sound.end() - 8)},
                 {"a second member behind", Cat({sound, NoteStoreBody("other")})}};
    for (const auto& c : cases) {
        for (size_t cap : {kMaxNoteBodyBytes, size, size - 1}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", cap " << cap);
            std::string out = "unchanged";
            size_t inflated = 0;
            const bool ok = DecodeNoteData(c.Value.data(), c.Value.size(), out, cap, &inflated);
            EXPECT_EQ(inflated, std::min(cap, size));
            // (Cut at size - 1, the message loses the last byte of its attribute runs only.)
            EXPECT_TRUE(ok);
            EXPECT_EQ(out, text);
            std::string bytes;
            ASSERT_TRUE(GzipDecompress(c.Value.data(), c.Value.size(), bytes, cap));
            EXPECT_EQ(bytes.size(), std::min(cap, size));
        }
    }
}

// A gzip member holding its bytes in one stored block (no compression), so that a test can
// say which bytes of the value are which: the block's declared length may claim more than follows.
Blob StoredMember(const Blob& data, size_t declared)
{
    Blob member = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03, 0x01};
    const auto len = static_cast<uint16_t>(declared);
    for (uint16_t v : {len, static_cast<uint16_t>(~len)}) {
        member.push_back(static_cast<uint8_t>(v));
        member.push_back(static_cast<uint8_t>(v >> 8));
    }
    member.insert(member.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    for (uint32_t v : {crc, static_cast<uint32_t>(data.size())})
        for (int i = 0; i < 4; ++i) member.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return member;
}

TEST(NoteBody, AMemberThatDoesNotCloseGivesItsTextOnlyWhenSound)
{
    // A carved body whose end a later cell took: the stream runs past the value's end, or ends at
    // a false end marker followed by bytes that are no trailer. Its text comes back when it reads
    // as text (the damage lay behind it), and is refused when the damage reached it.
    const std::string text = "Packing list\nsocks, café, 牛奶";
    const Blob message = NoteMessage(text);
    const std::string bytes(message.begin(), message.end());
    const size_t textEnd = bytes.find(text) + text.size();
    const size_t header = 15;  // gzip header and the stored block's head
    auto over = [](Blob value, size_t from, uint8_t byte) {
        std::fill(value.begin() + static_cast<std::ptrdiff_t>(from), value.end(), byte);
        return value;
    };
    const Blob sound = StoredMember(message, message.size());
    // The block claims 40 bytes more than the value holds: inflating runs out of input.
    const Blob runsPast = StoredMember(message, message.size() + 40);
    const Blob runsPastCut(runsPast.begin(), runsPast.end() - 8);
    const struct {
        const char* Name;
        Blob Value;
        bool Text;  // the text comes back (else refused)
    } cases[] = {
        {"sound", sound, true},
        {"trailer written over with letters", over(sound, sound.size() - 8, 'x'), true},
        {"trailer cut off", Blob(sound.begin(), sound.end() - 8), true},
        {"runs past the value, text whole", runsPastCut, true},
        {"text's end and all behind written over", over(sound, header + textEnd - 3, 0xFF), false},
        {"runs past the value, text's end written over", over(runsPastCut, header + textEnd - 2, 0xC0), false},
        {"a control byte in the text's end", over(sound, header + textEnd - 1, 0x01), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        bool ok = false;
        const std::string out = Decode(c.Value, &ok);
        EXPECT_EQ(ok, c.Text);
        if (c.Text) {
            EXPECT_EQ(out, text);
        }
    }
    // The member's stream read plainly still gives what it inflates, written-over bytes and all.
    std::string plain;
    const Blob damaged = over(sound, header + textEnd - 3, 0xFF);
    ASSERT_TRUE(GzipDecompress(damaged.data(), damaged.size(), plain));
    EXPECT_EQ(plain.size(), message.size());
}

TEST(NoteBody, BodiesWhoseEndWasWrittenOverLoseNoSoundText)
{
    // Compressed bodies whose last 9 to 150 bytes a later cell took, as carving finds them. The
    // plain inflate gives the exact text for many (the damage lay behind it) and a text with other
    // bytes in it for some: every exact one still comes back, and nearly all others are refused
    // (a few stretches of written-over stream inflate to valid text and cannot be told).
    int exact = 0, wrong = 0, wrongGiven = 0;
    const char* words[] = {"café", "дела",   "见",   "see",        "❤️", "the",
                           "晚饭", "straße", "三点", "ありがとう", "niño",   "thanks"};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        for (int note = 0; note < 60; ++note) {
            std::string text = "Note " + std::to_string(note);
            const size_t n = 40 + random() % 400;
            for (size_t w = 0; w < n; ++w)
                text += (w % 17 == 0 ? "\n" : " ") + std::string(words[random() % std::size(words)]);
            const Blob sound = NoteStoreBody(text);
            for (size_t taken : {9u, 12u, 20u, 33u, 48u, 80u, 150u}) {
                if (taken + 20 > sound.size()) continue;
                Blob value = sound;
                for (size_t i = value.size() - taken; i < value.size(); ++i) value[i] = static_cast<uint8_t>(random());
                std::string inflated, plain, out;
                const bool plainOk =
                    GzipDecompress(value.data(), value.size(), inflated) &&
                    FindNoteText(reinterpret_cast<const uint8_t*>(inflated.data()), inflated.size(), plain);
                const bool ok = DecodeNoteData(value.data(), value.size(), out);
                if (plainOk && plain == text) {
                    ++exact;
                    EXPECT_TRUE(ok && out == text) << "seed " << seed << " note " << note << " taken " << taken;
                } else if (plainOk) {
                    ++wrong;
                    if (ok) ++wrongGiven;
                }
            }
        }
    }
    EXPECT_GT(exact, 100);
    EXPECT_GT(wrong, 100);
    EXPECT_LE(wrongGiven * 10, wrong);
}

TEST(NoteBody, ABodyAfterALongerOneReadsOnlyItsOwnBytes)
{
    // Bodies decoded one after the other on one thread: a short body whose text claims more bytes
    // than its message holds stays refused whatever a longer body before it held.
    const std::string longText = "Long\n" + Repeat("0123456789 ", 20000);
    Blob cut = NoteMessage("Hello world");
    const std::string bytes(cut.begin(), cut.end());
    cut.resize(bytes.find("Hello world") + 5);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Decode(NoteStoreBody(longText)), longText);
        bool ok = true;
        Decode(Gzip(cut), &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(Decode(NoteStoreBody("Short")), "Short");
    }
}

TEST(NoteBody, ShortCorruptAndForeignInputsFail)
{
    const Blob good = NoteStoreBody("Hello");
    for (size_t n = 0; n <= 10; ++n) {
        SCOPED_TRACE(n);
        bool ok = true;
        Decode(Blob(good.begin(), good.begin() + n), &ok);
        EXPECT_FALSE(ok);
    }
    std::string out;
    EXPECT_FALSE(GzipDecompress(nullptr, 0, out));

    Blob corrupt = good;
    corrupt[10] = 0xFF;  // block type 3: reserved
    bool ok = true;
    Decode(corrupt, &ok);
    EXPECT_FALSE(ok);

    // Inflates, but is no note message.
    Decode(Gzip(Blob{'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', ' ', 'h', 'e', 'r', 'e'}), &ok);
    EXPECT_FALSE(ok);
    // A note whose text claims more bytes than the message holds.
    Blob cut = NoteMessage("Hello world");
    const std::string bytes(cut.begin(), cut.end());
    cut.resize(bytes.find("Hello world") + 5);
    std::string text;
    EXPECT_FALSE(FindNoteText(cut.data(), cut.size(), text));
}

TEST(NoteBody, WalkSkipsOtherFieldsOfEveryWireType)
{
    const Blob note = Cat({VarintField(1, 300), Blob{0x19, 1, 2, 3, 4, 5, 6, 7, 8}, Blob{0x25, 1, 2, 3, 4},
                           BytesField(7, std::string("xx")), BytesField(2, std::string("found"))});
    const Blob message = BytesField(2, Cat({VarintField(2, 1), BytesField(3, note)}));
    std::string text;
    ASSERT_TRUE(FindNoteText(message.data(), message.size(), text));
    EXPECT_EQ(text, "found");
    // A document that claims more than is there still yields a whole text inside it.
    Blob claims = Cat({Blob{0x12}, Varint(5000), VarintField(2, 1), BytesField(3, note)});
    ASSERT_TRUE(FindNoteText(claims.data(), claims.size(), text));
    EXPECT_EQ(text, "found");
}

TEST(NoteBody, GzipHeaderWithNameAndExtraFields)
{
    const Blob plain = NoteStoreBody("Named");
    // Same member with FEXTRA, FNAME and FCOMMENT set.
    Blob named(plain.begin(), plain.begin() + 10);
    named[3] = 0x04 | 0x08 | 0x10;
    for (uint8_t b : std::initializer_list<uint8_t>{3, 0, 'a', 'b', 'c'}) named.push_back(b);
    for (char c : std::string("note.pb")) named.push_back(static_cast<uint8_t>(c));
    named.push_back(0);
    named.push_back('c');
    named.push_back(0);
    named.insert(named.end(), plain.begin() + 10, plain.end());
    EXPECT_EQ(Decode(named), "Named");
    // A name that never ends is refused, not read past the input.
    Blob open(plain.begin(), plain.begin() + 10);
    open[3] = 0x08;
    open.insert(open.end(), 20, 'n');
    bool ok = true;
    Decode(open, &ok);
    EXPECT_FALSE(ok);
}

TEST(NoteBody, HtmlBodies)
{
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"Title<div><br></div><div>Text</div>", "Title\nText\n"},
        {"A<div>x&nbsp;y</div>", "A\nx y\n"},
        {"A&nbsp;<div>x</div>", "A&nbsp;\nx\n"},
        {"<div>only</div>", "\nonly\n"},
        {"A<div><b>bold</b></div>", "A\n<b>bold</b>\n"},
        {"A<div>one</div><div>two<br>three</div>", "A\none\ntwo\nthree\n"},
        // Without "<div>" the text stays, with the same replacements.
        {"plain text", "plain text"},
        {"one<br>two&nbsp;three", "one\ntwo three"},
        {"<DIV>x</DIV>", "<DIV>x</DIV>"},
        {"", ""},
        // A dropped "<div>" can bring a tag together: it is replaced after, but a "<div>" made so
        // stays.
        {"A<div>x</<div>div>y", "A\nx\ny"},
        {"A<div>x<b<div>r>y&nb<div>sp;z", "A\nx\ny z"},
        {"A<div>x<di<div>v>y", "A\nx<div>y"},
        {"A<div><<div>/div><div>y", "A\ny"},
        {"A<div>\n\n<div><br>x", "A\nx"},
        {"A<div><br>\n</div>", "A\n"},
        {"\n\nA<div>\nx", "\n\nA\nx"},
        {"\n\n<br>x&nbsp", "x&nbsp"},
        {"x</div", "x</div"},
        {"A<div>&&nbsp;<<br>", "A\n& <\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

// What HtmlToText is defined as: the replacements one after the other over the text behind the
// first "<div>", each a left-to-right pass.
std::string HtmlToTextByPasses(const std::string& html)
{
    auto replaceAll = [](std::string& s) {
        ReplaceString(s, "<div>", "");
        ReplaceString(s, "</div>", "\n");
        ReplaceString(s, "<br>", "\n");
        ReplaceString(s, "&nbsp;", " ");
        s.erase(0, std::min(s.size(), s.find_first_not_of('\n')));
    };
    const size_t div = html.find("<div>");
    std::string rest = div == std::string::npos ? html : html.substr(div + 5);
    replaceAll(rest);
    return div == std::string::npos ? rest : html.substr(0, div) + "\n" + rest;
}

TEST(NoteBody, HtmlBodiesMadeOfTagPiecesReadAsThePassesOneAfterTheOther)
{
    // Texts of tags, pieces of tags, line feeds and plain runs side by side, where the passes can
    // interact; short ones and ones longer than the stretches the search for markup reads at once.
    const char* const pieces[] = {"<div>",
                                  "</div>",
                                  "<br>",
                                  "&nbsp;",
                                  "<",
                                  "</",
                                  "<di",
                                  "v>",
                                  "div>",
                                  "&nb",
                                  "sp;",
                                  "b",
                                  "r>",
                                  "\n",
                                  "x",
                                  "&",
                                  ">",
                                  "plain words ",
                                  "0123456789abcdefghij"};
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::string html;
        const int n = static_cast<int>(rng() % (round % 2 ? 12 : 60));
        for (int i = 0; i < n; ++i) html += pieces[rng() % std::size(pieces)];
        ASSERT_EQ(HtmlToText(html), HtmlToTextByPasses(html)) << html;
    }
}

}  // namespace

TEST(NoteBody, IntactTextIsWellFormedUtf8WithoutControlCharacters)
{
    const struct {
        std::string Text;
        bool Intact;
    } cases[] = {
        {"", true},
        {"Title\n\tline\r\n", true},
        {"café 三点 😀 \xF4\x8F\xBF\xBF", true},  // up to U+10FFFF
        {std::string("a\0b", 3), false},
        {"a\x13"
         "b",
         false},
        {"a\x7F", false},
        {"\xFF", false},
        {"\x80", false},  // a continuation byte alone
        {"\xC3", false},  // cut sequence
        {"\xE4\xB8", false},
        {"\xC0\xAF", false},  // overlong
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE4\xB8\x41", false},      // a sequence broken by ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(IsIntactNoteText(c.Text), c.Intact) << testing::PrintToString(c.Text);
    // Long texts are read eight bytes at a time: one byte at any offset decides.
    const std::string plain(37, 'x');
    for (const char ch : {'\0', '\x13', '\x1F', '\x7F', '\xFF', '\t', '\n', '\r', ' '})
        for (size_t at = 0; at < plain.size(); ++at) {
            std::string text = plain;
            text[at] = ch;
            const bool allowed = ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ';
            EXPECT_EQ(IsIntactNoteText(text), allowed) << int(static_cast<unsigned char>(ch)) << " at " << at;
        }
}
