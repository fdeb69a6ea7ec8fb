// The reader of archived attributed strings (a message's "attributedBody"): texts of every length
// form and alphabet, both byte orders, blobs cut at every byte, and damaged or hostile blobs.

#include <gtest/gtest.h>

#include <string>

#include "ColumnRules.h"
#include "TypedStream.h"
#include "TypedStreamBuilder.h"

namespace {

std::string_view View(const Blob& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

ETypedText Read(const Blob& b, std::string& text) { return AttributedStringText(View(b), text); }

const std::string kEmoji = "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 😀👍🏽

}  // namespace

TEST(TypedStream, TextsOfEveryLengthFormAndAlphabet)
{
    const struct {
        std::string Text;
        size_t LengthBytes;  // the bytes of the length number: 1, or the tag and 2 or 4
    } cases[] = {
        {"H", 1},
        {"see you at 8", 1},
        {std::string(127, 'x'), 1},
        {std::string(128, 'y'), 3},
        {"\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C", 1},  // 你好，世界
        {"caf\xC3\xA9 \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 " + kEmoji, 1},
        {std::string(40000, 'z') + kEmoji, 5},
        {std::string(32767, 'a'), 3},
        {std::string(32768, 'b'), 5},
        {"\xEF\xBF\xBC", 1},  // an attachment's place only
        {"line one\nline two\r\n\ttabbed", 1},
    };
    for (const auto& c : cases) {
        for (bool mutableString : {true, false}) {
            for (bool bigEndian : {false, true}) {
                const Blob body = typedstream::AttributedBody(c.Text, mutableString, bigEndian);
                std::string text = "left over";
                EXPECT_EQ(Read(body, text), ETypedText::Whole) << c.Text.size();
                EXPECT_EQ(text, c.Text);
            }
        }
        // The length number has the form asked for: find the text behind it.
        const Blob body = typedstream::AttributedBody(c.Text);
        const std::string all(View(body));
        const size_t at = all.find(c.Text, 40);
        ASSERT_NE(at, std::string::npos);
        const std::string plus = "\x01\x2B";  // the new type string "+"
        EXPECT_EQ(all.rfind(plus, at), at - c.LengthBytes - plus.size()) << c.Text.size();
    }
}

// Every form the messages app writes gives its whole text, whatever follows the string (runs of
// attributes, links, the detector's data, a further object), and so does any start of the archive
// that holds the whole string; one cut inside the string gives the characters before the cut.
TEST(TypedStream, EveryFormGivesItsTextWhateverFollowsTheString)
{
    const std::string caption = "\xEF\xBF\xBC"
                                "caf\xC3\xA9 at 8 " +
                                kEmoji + " https://example.com";
    for (typedstream::EBodyForm form : typedstream::kBodyForms) {
        SCOPED_TRACE(static_cast<int>(form));
        const Blob body = typedstream::AttributedBodyOf(caption, form, 42);
        const std::string all(View(body));
        const size_t end = all.find(caption) + caption.size();
        ASSERT_NE(all.find(caption), std::string::npos);
        EXPECT_GT(all.size(), end + 20);  // more data follows the string
        for (size_t n : {all.size(), end, end + (all.size() - end) / 2}) {
            std::string text;
            EXPECT_EQ(Read(Blob(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n)), text), ETypedText::Whole)
                << n;
            EXPECT_EQ(text, caption) << n;
        }
        std::string text;
        EXPECT_EQ(Read(Blob(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(end - 1)), text), ETypedText::Cut);
        EXPECT_EQ(text, caption.substr(0, caption.size() - 1));
    }
}

TEST(TypedStream, ABlobCutAtEveryByteGivesNoTextOrTheWholeCharactersBeforeTheCut)
{
    const std::string full = "ok \xE4\xBD\xA0\xE5\xA5\xBD " + kEmoji + " end";
    const Blob body = typedstream::AttributedBody(full);
    const std::string all(View(body));
    const size_t textAt = all.find(full);
    ASSERT_NE(textAt, std::string::npos);
    for (size_t n = 0; n <= body.size(); ++n) {
        // A copy of exactly n bytes, so that a read past them is a fault the sanitizers see.
        const Blob cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
        std::string text;
        const ETypedText r = Read(cut, text);
        if (n < textAt) {
            EXPECT_EQ(r, ETypedText::None) << n;
            EXPECT_EQ(text, "") << n;
        } else if (n < textAt + full.size()) {
            EXPECT_EQ(r, ETypedText::Cut) << n;
            const std::string present = full.substr(0, n - textAt);
            EXPECT_EQ(text, present.substr(0, ValidUtf8Length(present))) << n;
        } else {
            // The rest of the archive (the attributes) is not needed for the text.
            EXPECT_EQ(r, ETypedText::Whole) << n;
            EXPECT_EQ(text, full) << n;
        }
    }
}

TEST(TypedStream, DamagedAndHostileBlobsGiveNoText)
{
    using typedstream::CWriter;
    auto withString = [](CWriter& w, const std::vector<std::pair<std::string, int>>& outer,
                         const std::vector<std::pair<std::string, int>>& inner, const char* type = "+") {
        w.Header().Shared("@").NewObject(outer).Shared("@").NewObject(inner).Shared(type).Bytes("hi").EndObject();
        return w.Data();
    };
    const std::vector<std::pair<std::string, int>> kAttributed = {{"NSAttributedString", 0}, {"NSObject", 0}};
    const std::vector<std::pair<std::string, int>> kString = {{"NSString", 1}, {"NSObject", 0}};
    {
        CWriter ok;
        std::string text;
        EXPECT_EQ(Read(withString(ok, kAttributed, kString), text), ETypedText::Whole);
        EXPECT_EQ(text, "hi");
    }
    struct SCase {
        const char* What;
        Blob Bytes;
    };
    std::vector<SCase> cases;
    {
        CWriter w;
        cases.push_back({"not an attributed string", withString(w, {{"NSArray", 0}, {"NSObject", 0}}, kString)});
    }
    {
        CWriter w;
        cases.push_back({"its first value no string", withString(w, kAttributed, {{"NSNumber", 0}, {"NSObject", 0}})});
    }
    {
        CWriter w;
        cases.push_back({"text of another type", withString(w, kAttributed, kString, "*")});
    }
    {
        Blob b = typedstream::AttributedBody("hello");
        b[0] = 3;
        cases.push_back({"another version", b});
    }
    {
        Blob b = typedstream::AttributedBody("hello");
        b[2] = 'S';
        cases.push_back({"another signature", b});
    }
    cases.push_back({"empty", {}});
    cases.push_back({"a property list", Blob{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD0, 0x08}});
    {
        CWriter w;
        w.Header().Raw({0x99});  // a reference to a type string never written
        cases.push_back({"a string reference out of range", w.Data()});
    }
    {
        // The largest 8-byte number as the first type string's reference, exactly as found in a
        // message (25 bytes).
        Blob b = {0x04, 0x0B};
        for (char c : std::string_view("streamtyped")) b.push_back(static_cast<uint8_t>(c));
        b.insert(b.end(), {0x81, 0xE8, 0x03, 0x83, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
        cases.push_back({"a string reference at the top of the number range", b});
    }
    {
        CWriter w;
        w.Header().Shared("@").Raw({0x84, 0x83, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
        cases.push_back({"a class reference at the top of the number range", w.Data()});
    }
    {
        CWriter w;
        w.Header().Shared("@").Raw({0x84, 0x84}).Shared("NSAttributedString").Number(0).Raw({0x92});
        cases.push_back({"a superclass reference to an object, not a class", w.Data()});
    }
    {
        // A class whose superclass is itself: the chain is walked within its limit.
        CWriter w;
        w.Header().Shared("@").Raw({0x84, 0x84}).Shared("NSAttributedString").Number(0).Raw({0x93});
        w.Shared("@").NewObject(kString).Shared("+").Bytes("cycle");
        cases.push_back({"a class chain that loops", w.Data()});
    }
    {
        // A chain longer than any real one.
        CWriter w;
        std::vector<std::pair<std::string, int>> chain;
        for (int i = 0; i < 40; ++i) chain.push_back({"C" + std::to_string(i), 0});
        chain.push_back({"NSAttributedString", 0});
        cases.push_back({"a chain past its limit", withString(w, chain, kString)});
    }
    {
        CWriter w;
        w.Header().Shared("@").NewObject(kAttributed).Shared("@").NewObject(kString).Shared("+").Raw({0xF0});
        cases.push_back({"a negative length", w.Data()});
    }
    {
        CWriter w;
        w.Header().Shared("@").Raw({0x84, 0x84, 0x84, 0x82, 0xFF, 0xFF, 0xFF, 0x7F});
        cases.push_back({"a class name longer than the blob", w.Data()});
    }
    {
        CWriter w;
        w.Header().Shared("@").Raw({0x85});
        cases.push_back({"a nil object", w.Data()});
    }
    for (const SCase& c : cases) {
        std::string text = "left over";
        EXPECT_EQ(Read(c.Bytes, text), ETypedText::None) << c.What;
        EXPECT_EQ(text, "") << c.What;
    }
}

TEST(TypedStream, ALengthPastTheBlobOrBytesThatAreNoTextGiveTheWholeStart)
{
    using typedstream::CWriter;
    auto body = [](std::string_view bytes, int64_t length) {
        CWriter w;
        w.Header().Shared("@").NewObject({{"NSAttributedString", 0}, {"NSObject", 0}});
        w.Shared("@").NewObject({{"NSString", 1}, {"NSObject", 0}}).Shared("+").Bytes(bytes, length);
        return w.Data();
    };
    const struct {
        std::string Bytes;
        int64_t Length;
        ETypedText Result;
        std::string Text;
    } cases[] = {
        {"short", 0x7FFFFFFF, ETypedText::Cut, "short"},                    // 4-byte length, blob ends
        {"ab\xE4\xBD", 1000, ETypedText::Cut, "ab"},                        // cut inside a character
        {std::string("before\0after", 12), 12, ETypedText::Cut, "before"},  // a NUL in the text
        {"bad \xFF byte", 10, ETypedText::Cut, "bad "},                     // not UTF-8
        {"", 0, ETypedText::Whole, ""},                                     // an empty text
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(Read(body(c.Bytes, c.Length), text), c.Result) << c.Bytes;
        EXPECT_EQ(text, c.Text) << c.Bytes;
    }
}
