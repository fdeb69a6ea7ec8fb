#include "WxMessageText.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "backup/CHelpers.h"
#include "recovery/ColumnRules.h"
#include "backup/ParserRecords.h"
#include "backup/StringExtensions.h"

namespace wxtext {

namespace {

constexpr std::string_view kPrefixEnd = ":\n";

bool Contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the marker `name="` starts at an attribute boundary; npos when nowhere.
size_t FindAttribute(std::string_view text, std::string_view name)
{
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
    if (e <= begin) return EElement::Empty;
    value.assign(text.substr(begin, e - begin));
    return EElement::Found;
}

std::string TagValue(std::string_view text, std::string_view tag)
{
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::string value;
    if (ElementValue(text, open + "<![CDATA[", "]]>" + close, value) != EElement::Missing) return value;
    ElementValue(text, open, close, value);
    return value;
}

int GuessMessageType(std::string_view text)
{
    if (Contains(text, "<title><![CDATA[") && Contains(text, "]]></title>")) return WXMSG_LINK;
    if (Contains(text, "<title>") && Contains(text, "</title>")) return WXMSG_LINK;
    if (Contains(text, "<duration>") && Contains(text, "</duration>")) return WXMSG_CALL;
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
    if (ElementValue(text, "<duration>", "</duration>", digits) == EElement::Found && digits.size() <= 259) {
        const long v = std::strtol(digits.c_str(), nullptr, 10);
        d.CallSeconds = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int32_t>(v);
    }
    d.IsVoice = Contains(text, "<invitetype>1</invitetype>");
}

bool ParseCardXml(std::string_view text, SWxChatSMS& m)
{
    std::string id;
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
    bool normal = !text.empty() && !IsBlank(text.front()) && !IsBlank(text.back());
    for (size_t i = 1; normal && i + 1 < text.size(); ++i) {
        const char c = text[i];
        normal = c != '\t' && c != '\r' && c != '\n' && (c != ' ' || text[i + 1] != ' ');
    }
    return normal;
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
    out.reserve(start + text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        while (p != end && IsBlank(*p)) ++p;
        const char* word = p;
        while (p != end && !IsBlank(*p)) ++p;
        if (word == p) break;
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
