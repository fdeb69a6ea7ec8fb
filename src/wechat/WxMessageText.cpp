/*
 * Cuts single values out of a message's raw text by searching for fixed markers, without building
 * an XML tree. FindAttribute and ElementValue do the searching, and AttributeValue, TagValue and
 * the Parse functions turn what they find into strings and message details. GuessMessageType uses
 * the same marks to choose a kind, so a caller can pick the parser that fits. The second half
 * works on plain text: it builds attachment paths and brings blanks into one form, with a quick
 * test that spares finished texts the rebuilding.
 */
#include "WxMessageText.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backup/CHelpers.h"
#include "recovery/ColumnRules.h"
#include "CWxSMS.h"
#include "backup/StringExtensions.h"

namespace wxtext {

namespace {

constexpr std::string_view kPrefixEnd = ":\n";

bool Contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the marker `name="` starts at an attribute boundary; npos when nowhere.
size_t FindAttribute(std::string_view text, std::string_view name)
{
    // The search goes on one byte behind each refused match, so a longer name ending in the same
    // letters does not hide the real attribute: in `bigalias="x" alias="y"` the match inside the
    // first name is passed over and the second is returned.
    std::string marker(name);
    marker += "=\"";
    for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
        if (at == 0 || IsBlank(text[at - 1]) || text[at - 1] == '<') return at;
    }
    return std::string_view::npos;
}

std::string AttributeOr(std::string_view text, std::string_view name)
{
    std::string v;
    AttributeValue(text, name, v);
    return v;
}

}  // namespace

bool AttributeValue(std::string_view text, std::string_view name, std::string& value)
{
    value.clear();
    const size_t at = FindAttribute(text, name);
    if (at == std::string_view::npos) return false;
    // The 2 stands for the equals sign and the opening quote. For `label="Pier"` at position 0,
    // begin is 7 and end is 11, which gives the four bytes of Pier.
    const size_t begin = at + name.size() + 2;
    const size_t end = text.find('"', begin);
    if (end == std::string_view::npos || end == begin) return false;
    value.assign(text.substr(begin, end - begin));
    return true;
}

EElement ElementValue(std::string_view text, std::string_view start, std::string_view end, std::string& value)
{
    value.clear();
    const size_t s = text.find(start);
    const size_t e = text.find(end);
    if (s == std::string_view::npos || e == std::string_view::npos) return EElement::Missing;
    const size_t begin = s + start.size();
    // The end marker is searched from the start of the text, so it can lie before begin. This test
    // also keeps the unsigned subtraction below from wrapping.
    if (e <= begin) return EElement::Empty;
    value.assign(text.substr(begin, e - begin));
    return EElement::Found;
}

std::string TagValue(std::string_view text, std::string_view tag)
{
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::string value;
    // Only Missing leads on to the plain form. An empty CDATA pair counts as an answer and gives
    // an empty string, and the plain form is not tried.
    if (ElementValue(text, open + "<![CDATA[", "]]>" + close, value) != EElement::Missing) return value;
    ElementValue(text, open, close, value);
    return value;
}

int GuessMessageType(std::string_view text)
{
    // Every mark looked for below holds a '<' or a '"': a text without either (most) is a text.
    if (text.find('<') == std::string_view::npos && text.find('"') == std::string_view::npos) return WXMSG_TEXT;
    // The order decides when a text holds several marks: one with both a title and a duration is a
    // link, because the title is tested first.
    if (Contains(text, "<title><![CDATA[") && Contains(text, "]]></title>")) return WXMSG_LINK;
    if (Contains(text, "<title>") && Contains(text, "</title>")) return WXMSG_LINK;
    if (Contains(text, "<duration>") && Contains(text, "</duration>")) return WXMSG_CALL;
    // The tag is left open in this marker, so attributes may follow it and longer tag names that
    // begin the same way match too.
    if (Contains(text, "<location") && FindAttribute(text, "label") != std::string_view::npos) return WXMSG_LOCATION;
    if (FindAttribute(text, "alias") != std::string_view::npos &&
        FindAttribute(text, "username") != std::string_view::npos)
        return WXMSG_CARD;
    if (Contains(text, "<voicemsg")) return WXMSG_VOICE;
    if (Contains(text, "<videomsg")) return WXMSG_VIDEO;
    return WXMSG_TEXT;
}

std::string SenderFromText(std::string_view text, size_t& prefixLength)
{
    prefixLength = 0;
    const size_t colon = text.find(kPrefixEnd);
    if (colon != std::string_view::npos) {
        // For "wxid_a:\nhello" the colon is at 6, so the sender is the first six bytes and
        // prefixLength is 8, the place where "hello" starts. A text that begins with the marker
        // gives an empty sender and a length of 2.
        prefixLength = colon + kPrefixEnd.size();
        return std::string(text.substr(0, colon));
    }
    std::string value;
    if (ElementValue(text, "<fromusername><![CDATA[", "]]></fromusername>", value) != EElement::Missing) return value;
    AttributeValue(text, "fromusername", value);
    return value;
}

void ParseLinkXml(std::string_view text, SWxChatSMS& m)
{
    SWxMessageDetails& d = m.EditDetails();
    d.UrlTitle = TagValue(text, "title");
    // The title has to be read first, since it alone decides the kind. For a red packet the url,
    // image and description are left untouched.
    if (!d.UrlTitle.empty() && IsRedPacketTitle(d.UrlTitle)) {
        m.Type = WXMSG_RED_PACKET;
        return;
    }
    d.Url = TagValue(text, "url");
    d.UrlImage = TagValue(text, "thumburl");
    d.UrlDes = TagValue(text, "des");
}

void ParseLocationXml(std::string_view text, SWxChatSMS& m)
{
    AttributeValue(text, "label", m.EditDetails().LocationLabel);
}

void ParseCallXml(std::string_view text, SWxChatSMS& m)
{
    SWxMessageDetails& d = m.EditDetails();
    std::string digits;
    // A missing, empty or overlong duration leaves CallSeconds as it was. Text that does not start
    // with a number is read by strtol as 0.
    if (ElementValue(text, "<duration>", "</duration>", digits) == EElement::Found && digits.size() <= 259) {
        const long v = std::strtol(digits.c_str(), nullptr, 10);
        // strtol returns a long, which is wider than 32 bits on some platforms, so the value is
        // clamped before the cast: 3000000000 becomes INT_MAX.
        d.CallSeconds = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int32_t>(v);
    }
    d.IsVoice = Contains(text, "<invitetype>1</invitetype>");
}

bool ParseCardXml(std::string_view text, SWxChatSMS& m)
{
    std::string id;
    // An alias that is present but empty also makes AttributeValue return false, so the username
    // is tried then as well. EditDetails is called only after this test, so a refused card leaves
    // the message unchanged.
    if (!AttributeValue(text, "alias", id) && !AttributeValue(text, "username", id)) return false;
    SWxMessageDetails& d = m.EditDetails();
    d.CardUserName = id;
    d.CardNickName = AttributeOr(text, "nickname");
    d.CardHeadImgUrl = AttributeOr(text, "smallheadimgurl");
    return true;
}

std::string AttachmentPath(int type, std::string_view folder, int64_t id)
{
    const char* kind = nullptr;
    switch (type) {
    case WXMSG_PICTURE: kind = "Img/"; break;
    case WXMSG_VOICE: kind = "Audio/"; break;
    case WXMSG_VIDEO:
    case WXMSG_SHORT_VIDEO: kind = "Video/"; break;
    default: return "";
    }
    if (!MyExtensions::IsHexDigits(folder, 32, true) || id <= 0) return "";
    return std::string(kind) + std::string(folder) + "/" + std::to_string(id);
}

size_t SoundLength(std::string_view text) { return SoundTextLength(text); }

bool IsNormalizedText(std::string_view text)
{
    if (text.empty() || IsBlank(text.front()) || IsBlank(text.back())) return false;
    // No tab, carriage return or line feed, and no space followed by a space (the ends are no
    // blanks: the first byte is looked at as any other, the last one only as a space's follower).
    const char* p = text.data();
    // The steps below need at least one byte. The empty text was refused above, and so was a blank
    // last byte, which is why neither loop has to test that byte for itself.
    const size_t n = text.size();
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each beside the byte behind it.
    for (; i + 17 <= n; i += 16) {
        // Each round reads 17 bytes, p[i] to p[i + 16], hence the loop's bound. With 20 bytes one
        // round covers positions 0 to 15, and the plain loop goes on with 16 to 18.
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i bad = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(here, _mm_set1_epi8('\r'))),
            _mm_or_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('\n')),
                         _mm_and_si128(_mm_cmpeq_epi8(here, space), _mm_cmpeq_epi8(next, space))));
        if (_mm_movemask_epi8(bad) != 0) return false;
    }
#endif
    // Takes what the wide loop left over, or the whole text where SSE2 is not available.
    for (; i + 1 < n; ++i) {
        const char c = p[i];
        if (c == '\t' || c == '\r' || c == '\n' || (c == ' ' && p[i + 1] == ' ')) return false;
    }
    return true;
}

void AppendNormalizedText(std::string_view text, std::string& out)
{
    // Most texts are so already: no blank at either end, single spaces only.
    if (IsNormalizedText(text)) {
        out.append(text);
        return;
    }
    // Each run of non-blanks is appended whole, one space before it unless it is the first.
    const size_t start = out.size();
    // The result is never longer than the text, so this one reservation is enough for the loop.
    out.reserve(start + text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        while (p != end && IsBlank(*p)) ++p;
        const char* word = p;
        while (p != end && !IsBlank(*p)) ++p;
        // No word was found, so only blanks were left. Leaving here, before a space is added,
        // keeps trailing blanks out of the result.
        if (word == p) break;
        // Compared with start and not with zero, so text already in out gets no space behind it.
        // Appending " a \t b " to "x" gives "xa b".
        if (out.size() > start) out += ' ';
        out.append(word, static_cast<size_t>(p - word));
    }
}

std::string NormalizeText(std::string_view text)
{
    std::string out;
    AppendNormalizedText(text, out);
    return out;
}

}  // namespace wxtext
