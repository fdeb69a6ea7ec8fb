#pragma once
// Reading the text of one WeChat message: its kind when the type column cannot be trusted, the
// sender prefix of group messages, and the fields of the messenger's XML documents (links,
// locations, contact cards, calls). Values are cut out of the text between fixed markers and
// copied byte for byte (entities and CDATA sections are not decoded). Nothing here allocates more
// than the values it returns, and no input can make it read outside the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct SWxChatSMS;

namespace wxtext {

// The fixed text of an emoticon message.
inline constexpr std::string_view kEmoticonText = "[表情]";

// The kind of a message whose type column said text, judged by what the text holds: 49 link
// (a title element), 50 call (a duration element), 48 location (a location element with a label),
// 42 contact card (alias and username attributes), 34 voice, 43 video; otherwise 1.
int GuessMessageType(std::string_view text);

// The value of the attribute `name` (given without "=" and quote): the bytes after `name="` up to
// the closing quote. The attribute name must start the text or follow a blank or "<", so that
// "nickname" is not found inside "bignickname". False when the attribute is missing, its value
// has no closing quote, or the value is empty.
bool AttributeValue(std::string_view text, std::string_view name, std::string& value);

// The bytes between start and end, the end marker being its first occurrence in the whole text.
// Missing: the marker is absent. Empty: both are there but nothing (or the end first) lies between.
enum class EElement { Missing, Empty, Found };
EElement ElementValue(std::string_view text, std::string_view start, std::string_view end, std::string& value);

// The element of a pair of forms: "<tag><![CDATA[" ... "]]></tag>" when both of its markers are in
// the text, else "<tag>" ... "</tag>". Empty string when neither form gives a value.
std::string TagValue(std::string_view text, std::string_view tag);

// The sender's user name written in a message text:
//   1. the text before the first ":\n" (the prefix a chat room puts before a member's words);
//   2. else the CDATA of <fromusername>, when both its markers are present;
//   3. else the value of the attribute fromusername.
// prefixLength is set to the length of the prefix with its ":\n" in case 1, 0 otherwise. An empty
// result means no sender was found.
std::string SenderFromText(std::string_view text, size_t& prefixLength);

// The fields of the kinds, read from text into the message:
//   a link: UrlTitle, Url, UrlImage, UrlDes (a red-packet title makes the message a red packet and
//   stops there);
void ParseLinkXml(std::string_view text, SWxChatSMS& m);
//   a location: LocationLabel from the attribute label;
void ParseLocationXml(std::string_view text, SWxChatSMS& m);
//   a call: CallSeconds from <duration> (1 to 259 bytes, read as a decimal number) and IsVoice when
//   the text holds "<invitetype>1</invitetype>";
void ParseCallXml(std::string_view text, SWxChatSMS& m);
//   a contact card: CardUserName (alias, else username), CardNickName, CardHeadImgUrl; false when
//   the card names nobody.
bool ParseCardXml(std::string_view text, SWxChatSMS& m);

// The relative device path of a picture (3), voice (34) or video (43, 62) attachment:
// "Img/<folder>/<id>", "Audio/<folder>/<id>" or "Video/<folder>/<id>". folder must be 32
// lower-case hexadecimal digits and id above 0; otherwise, or for another type, "".
std::string AttachmentPath(int type, std::string_view folder, int64_t id);

// The length of the longest start of text that is well-formed UTF-8 without control characters
// (tab, line feed and carriage return allowed): all of a sound text, less of a carved text whose
// end was written over.
size_t SoundLength(std::string_view text);

// The text as the search index compares it: blanks (space, tab, CR, LF) at both ends removed and
// every inner run of blanks made one space.
std::string NormalizeText(std::string_view text);
// Whether NormalizeText(text) is text itself (not empty, and so already).
bool IsNormalizedText(std::string_view text);
// NormalizeText(text) appended to out.
void AppendNormalizedText(std::string_view text, std::string& out);

}  // namespace wxtext
