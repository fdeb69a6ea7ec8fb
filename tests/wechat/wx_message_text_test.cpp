// Reading message texts: kinds, attributes, elements, senders, calls, cards, links, attachment paths.

#include <gtest/gtest.h>

#include "CWxSMS.h"
#include "WxChatFixtures.h"
#include "WxMessageText.h"

using namespace wxtext;

TEST(WxMessageText, GuessesTheKindFromTheText)
{
    const struct {
        std::string Text;
        int Type;
    } cases[] = {
        {wxchat::LinkXml("A title", "https://a.example/x", "about", "https://a.example/t.jpg"), WXMSG_LINK},
        {wxchat::LinkXml("A title", "https://a.example/x", "about", "", false), WXMSG_LINK},
        {wxchat::CallXml("12", true), WXMSG_CALL},
        {wxchat::LocationXml("Tiananmen"), WXMSG_LOCATION},
        {"<msg><location x=\"1\" y=\"2\" /></msg>", WXMSG_TEXT},  // a location needs a label
        {wxchat::CardXml("wxid_card", "carduser", "Card", "http://h"), WXMSG_CARD},
        {"<msg username=\"wxid_a\" /></msg>", WXMSG_TEXT},  // a card needs an alias too
        {wxchat::VoiceXml(), WXMSG_VOICE},
        {wxchat::VideoXml(), WXMSG_VIDEO},
        {"plain words with a <title> but no end", WXMSG_TEXT},
        {"alias=\"wxid_a\" username=\"a\"", WXMSG_CARD},  // attributes without any tag
        {"plain words, no tag and no quote", WXMSG_TEXT},
        {"", WXMSG_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(GuessMessageType(c.Text), c.Type);
    }
}

TEST(WxMessageText, AttributeValuesEndAtTheirClosingQuote)
{
    const struct {
        const char* Text;
        const char* Name;
        bool Found;
        const char* Value;
    } cases[] = {
        // The last attribute of a tag: the value ends at its quote, not at a later quote and blank.
        {"<location x=\"1\" label=\"West Lake\"/><b c=\"d\" />", "label", true, "West Lake"},
        {"<msg label=\"a \"quoted\" word\" />", "label", true, "a "},
        {"<msg label=\"\" />", "label", false, ""},
        {"<msg label=\"never closed", "label", false, ""},
        {"<msg label='single' />", "label", false, ""},
        // A name found inside a longer attribute name is not that attribute.
        {"<msg bignickname=\"Big\" nickname=\"Small\" />", "nickname", true, "Small"},
        {"<msg bignickname=\"Big\" />", "nickname", false, ""},
        {"nickname=\"first\"", "nickname", true, "first"},
        {"<msg\nalias=\"on a new line\"/>", "alias", true, "on a new line"},
        {"<msgalias=\"glued\"/>", "alias", false, ""},
        {"<alias=\"after a bracket\"/>", "alias", true, "after a bracket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        std::string v = "stale";
        EXPECT_EQ(AttributeValue(c.Text, c.Name, v), c.Found);
        EXPECT_EQ(v, c.Value);
    }
}

TEST(WxMessageText, ElementsTakeTheCdataFormFirstAndStayEmptyWhenTheEndComesFirst)
{
    EXPECT_EQ(TagValue("<title><![CDATA[Hello <b>]]></title>", "title"), "Hello <b>");
    EXPECT_EQ(TagValue("<title>Plain</title>", "title"), "Plain");
    // Both CDATA markers present but the end first: empty, the plain form is not tried.
    EXPECT_EQ(TagValue("]]></title><title><![CDATA[x<title>y</title>", "title"), "");
    // The plain end marker is its first occurrence in the text.
    EXPECT_EQ(TagValue("</title><title>late</title>", "title"), "");
    EXPECT_EQ(TagValue("<title></title>", "title"), "");
    EXPECT_EQ(TagValue("<url>no end", "url"), "");
    std::string v;
    EXPECT_EQ(ElementValue("<d>5</d>", "<d>", "</d>", v), EElement::Found);
    EXPECT_EQ(v, "5");
    EXPECT_EQ(ElementValue("<d></d>", "<d>", "</d>", v), EElement::Empty);
    EXPECT_EQ(ElementValue("<d>", "<d>", "</d>", v), EElement::Missing);
}

TEST(WxMessageText, FindsTheSenderInPrefixElementOrAttribute)
{
    const struct {
        std::string Text;
        std::string Sender;
        size_t Prefix;
    } cases[] = {
        {"wxid_member1:\nhello there", "wxid_member1", 14},
        {"wxid_m:\n<msg><fromusername><![CDATA[wxid_other]]></fromusername></msg>", "wxid_m", 8},
        {"<msg><fromusername><![CDATA[wxid_el]]></fromusername></msg>", "wxid_el", 0},
        {"<msg><fromusername><![CDATA[]]></fromusername></msg>", "", 0},
        {wxchat::EmoticonXml(), "wxid_x", 0},
        {"<msg fromusername=\"\"/>", "", 0},
        {"no sender at all", "", 0},
        {":\nempty name", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        size_t prefix = 99;
        EXPECT_EQ(SenderFromText(c.Text, prefix), c.Sender);
        EXPECT_EQ(prefix, c.Prefix);
    }
}

TEST(WxMessageText, ReadsLinksCallsCardsAndLocations)
{
    SWxChatSMS link;
    ParseLinkXml(wxchat::LinkXml("News", "https://n.example/a?b=1&amp;c=2", "Today", "https://n.example/t.jpg"), link);
    EXPECT_EQ(link.Details().UrlTitle, "News");
    EXPECT_EQ(link.Details().Url, "https://n.example/a?b=1&amp;c=2");  // byte for byte, entities kept
    EXPECT_EQ(link.Details().UrlDes, "Today");
    EXPECT_EQ(link.Details().UrlImage, "https://n.example/t.jpg");

    SWxChatSMS red;
    red.Type = WXMSG_LINK;
    ParseLinkXml(wxchat::RedPacketXml(), red);
    EXPECT_EQ(red.Type, WXMSG_RED_PACKET);
    EXPECT_EQ(red.Details().UrlTitle, "微信红包");
    EXPECT_EQ(red.Details().Url, "");
    EXPECT_EQ(red.Details().UrlDes, "");

    const struct {
        std::string Duration;
        int Seconds;
    } calls[] = {{"05", 5},
                 {"61", 61},
                 {"", 0},
                 {"7 seconds", 7},
                 {"x", 0},
                 {std::string(256, '0') + "042", 42},
                 {std::string(260, '9'), 0}};
    for (const auto& c : calls) {
        SWxChatSMS m;
        ParseCallXml(wxchat::CallXml(c.Duration, false), m);
        EXPECT_EQ(m.Details().CallSeconds, c.Seconds) << c.Duration;
        EXPECT_FALSE(m.Details().IsVoice);
    }
    SWxChatSMS voiceCall;
    ParseCallXml(wxchat::CallXml("3", true), voiceCall);
    EXPECT_TRUE(voiceCall.Details().IsVoice);
    EXPECT_EQ(voiceCall.Details().CallSeconds, 3);

    SWxChatSMS card;
    ASSERT_TRUE(ParseCardXml(wxchat::CardXml("wxid_c1", "cathy88", "Cathy", "http://wx.qlogo.cn/c"), card));
    EXPECT_EQ(card.Details().CardUserName, "cathy88");
    EXPECT_EQ(card.Details().CardNickName, "Cathy");
    EXPECT_EQ(card.Details().CardHeadImgUrl, "http://wx.qlogo.cn/c/132");
    SWxChatSMS noAlias;
    ASSERT_TRUE(ParseCardXml(wxchat::CardXml("wxid_c2", "", "Dan", "http://h"), noAlias));
    EXPECT_EQ(noAlias.Details().CardUserName, "wxid_c2");
    SWxChatSMS nobody;
    EXPECT_FALSE(ParseCardXml(wxchat::CardXml("", "", "Nobody", "http://h"), nobody));

    SWxChatSMS place;
    ParseLocationXml(wxchat::LocationXml("天安门广场"), place);
    EXPECT_EQ(place.Details().LocationLabel, "天安门广场");
}

TEST(WxMessageText, AttachmentPathsAreMadeOfCheckedPartsOnly)
{
    const std::string hex = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(AttachmentPath(WXMSG_PICTURE, hex, 12), "Img/" + hex + "/12");
    EXPECT_EQ(AttachmentPath(WXMSG_VOICE, hex, 3), "Audio/" + hex + "/3");
    EXPECT_EQ(AttachmentPath(WXMSG_VIDEO, hex, 4), "Video/" + hex + "/4");
    EXPECT_EQ(AttachmentPath(WXMSG_SHORT_VIDEO, hex, 5), "Video/" + hex + "/5");
    EXPECT_EQ(AttachmentPath(WXMSG_TEXT, hex, 5), "");
    EXPECT_EQ(AttachmentPath(WXMSG_PICTURE, "../../../etc/passwd0123456789abc", 1), "");
    EXPECT_EQ(AttachmentPath(WXMSG_PICTURE, "0123456789ABCDEF0123456789abcdef", 1), "");
    EXPECT_EQ(AttachmentPath(WXMSG_PICTURE, hex.substr(1), 1), "");
    EXPECT_EQ(AttachmentPath(WXMSG_PICTURE, hex, 0), "");
    EXPECT_EQ(AttachmentPath(WXMSG_PICTURE, hex, -7), "");
}

TEST(WxMessageText, NormalizesBlanks)
{
    EXPECT_EQ(NormalizeText("  hello \n\t world  "), "hello world");
    EXPECT_EQ(NormalizeText("a\r\nb"), "a b");
    EXPECT_EQ(NormalizeText(" \n "), "");
    EXPECT_EQ(NormalizeText("你好"), "你好");
}

TEST(WxMessageText, NormalizedTextIsToldApart)
{
    // A text normalised already is looked at where it is: each answer must agree with NormalizeText.
    for (const char* text : {"", " ", "a", "plain words", "你好 世界", " lead", "trail ", "two  spaces", "tab\there",
                             "line\nbreak", "cr\rhere", "a b c", "\t", "x y"}) {
        const std::string_view t = text;
        EXPECT_EQ(IsNormalizedText(t), !t.empty() && NormalizeText(t) == t) << text;
    }
    // Longer texts are looked at many bytes at a time: a blank that breaks the form, or two spaces,
    // at every place of a text of words (the last one among them), and at either side of a block.
    const std::string words = "one two three four five six seven eight nine ten eleven twelve";
    ASSERT_TRUE(IsNormalizedText(words));
    for (const std::string_view blank : {"\t", "\r", "\n", " "}) {
        for (size_t at = 0; at <= words.size(); ++at) {
            std::string t = words;
            if (blank == " ") {
                if (at == 0 || words[at - 1] != ' ') continue;  // a second space behind a space
            }
            t.insert(at, blank);
            EXPECT_EQ(IsNormalizedText(t), !t.empty() && NormalizeText(t) == t) << at << " " << int(blank[0]);
            EXPECT_FALSE(IsNormalizedText(t)) << at << " " << int(blank[0]);
        }
    }
}

TEST(WxMessageText, NormalizedTextAppendsAfterWhatIsThere)
{
    // Texts kept back to back: each is as NormalizeText gives it, whatever came before.
    std::string out = "first";
    for (const char* text : {"  hello \n\t world  ", " \n ", "\tx", "a\r\nb ", "plain words", "two  spaces", "y"}) {
        const size_t at = out.size();
        AppendNormalizedText(text, out);
        EXPECT_EQ(out.substr(at), NormalizeText(text)) << text;
    }
    EXPECT_EQ(out, "firsthello worldxa bplain wordstwo spacesy");
}

TEST(WxMessageText, SoundLengthStopsWhereBytesAreNoText)
{
    const struct {
        std::string Text;
        size_t Sound;
    } cases[] = {
        {"hello", 5},
        {"你好 world\n\tok\r", 17},
        {"ab\x01"
         "cd",
         2},  // a control character
        {"ab\x7f", 2},
        {"ab\xff", 2},               // no UTF-8 lead byte
        {"ab\xe4\xbd", 2},           // a character cut short
        {"ab\xc0\xaf", 2},           // an overlong form
        {"ab\xed\xa0\x80", 2},       // a surrogate
        {"ab\xf4\x90\x80\x80", 2},   // beyond U+10FFFF
        {"ab\xf0\x9f\x98\x80!", 7},  // an emoji
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SoundLength(c.Text), c.Sound) << c.Text;
}

TEST(WxMessageText, SoundLengthFindsTheFirstBadByteAtAnyOffsetOfALongText)
{
    // Long texts are scanned several bytes at a time: a byte that is no text ends the sound part
    // wherever it stands, one that is text (tab, line breaks, space, '~', a whole character) never.
    const struct {
        std::string Bytes;
        bool Ends;
    } cases[] = {
        {"\x01", true},
        {std::string(1, '\0'), true},
        {"\x1f", true},
        {"\x7f", true},
        {"\xff", true},
        {"\x80", true},
        {"\xe4\xbd", true},
        {"\t", false},
        {"\n", false},
        {"\r", false},
        {" ", false},
        {"~", false},
        {"\xe4\xbd\xa0", false},
    };
    for (const auto& c : cases) {
        for (const std::string& before : {std::string("a"), std::string("\xe4\xbd\xa0")}) {
            for (size_t at = 0; at < 40; ++at) {
                std::string text;
                while (text.size() < at) text += text.size() + before.size() <= at ? before : "b";
                const size_t bad = text.size();
                text += c.Bytes + std::string(21, 'z');
                EXPECT_EQ(SoundLength(text), c.Ends ? bad : text.size()) << at << " " << c.Bytes;
            }
        }
    }
}
