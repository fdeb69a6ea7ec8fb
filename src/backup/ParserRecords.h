#pragma once
// The result records of every scan category, as the parsers hand them to the engine's lists and
// the results side reads them. Each record owns what it holds: texts are std::string (never
// "null": an absent text is ""; a note's text is a CPackedText, which may share its bytes), nested
// lists are CRecordList (which frees its records), and every record ends with its two list links.
// Times are Unix seconds. A floating time (the calendar's all-day days, marked Floating) is the
// wall-clock time the phone wrote, in no time zone, counted as if it were UTC.

#include <cstdint>
#include <memory>
#include <string>

#include "backup/CRecordList.h"
#include "backup/PackedText.h"

// ---- Safari --------------------------------------------------------------------------------

// One Safari bookmark (a leaf of the bookmarks table).
struct SBookMark {
    bool Deleted = false;  // carved from the raw pages
    std::string Title;
    std::string Url;
    SBookMark* Prev = nullptr;
    SBookMark* Next = nullptr;
};

// ---- SMS -----------------------------------------------------------------------------------

// One message of a conversation.
struct SSMSItem {
    bool Deleted = false;  // carved from deleted database content
    bool FromMe = false;   // sent by the owner of the device
    std::string Text;
    int64_t Date = 0;
    SSMSItem* Prev = nullptr;
    SSMSItem* Next = nullptr;
};

// One conversation with its messages.
struct SSMSHead {
    bool Deleted = false;  // the conversation holds at least one deleted message
    std::string Phone;     // the partner: a number's digits, or an e-mail address (NormalizedHandleId); may be ""
    std::string Name;      // the partner's contact name, "" when none is known
    CRecordList<SSMSItem> Messages;
    int32_t HandleId = 0;  // the partner's handle number; 0 in the old schema
    SSMSHead* Prev = nullptr;
    SSMSHead* Next = nullptr;
};

// ---- Contacts ------------------------------------------------------------------------------

// One contact: one phone number of one person, or a person without a number.
struct SContact {
    bool Deleted = false;
    std::string Phone;         // digits only; "" for a person without a number
    std::string Name;          // the person's name (CAddressBook::PersonName: "First Last"; CJK names last name first)
    std::string Organization;  // the card's organisation, "" when none
    std::string Email;         // "" for a contact recovered from deleted rows
    std::string ImagePath;     // full path of the photo file written for the contact, "" when none
    SContact* Prev = nullptr;
    SContact* Next = nullptr;
};

// ---- Notes ---------------------------------------------------------------------------------

struct SMemo {
    bool Deleted = false;  // carved, or marked for deletion on the phone
    bool Locked = false;   // protected by a password on the phone: its stored body is encrypted
    std::string Title;
    // The note's plain text (packed with the other notes' texts), or its summary when no body joined.
    CPackedText Content;
    int64_t Time = 0;
    SMemo* Prev = nullptr;
    SMemo* Next = nullptr;
};

// ---- Reminders -----------------------------------------------------------------------------

struct SReminder {
    bool Deleted = false;
    std::string Title;     // summary
    std::string Notes;     // description
    std::string ListName;  // title of its list
    std::string Location;  // title of its place
    int32_t Priority = 0;  // as stored
    bool Completed = false;
    int64_t Date = 0;       // start date, 0 when absent
    bool Floating = false;  // Date is a floating time (CCalendar.h: IsFloatingDate), not an instant
    SReminder* Prev = nullptr;
    SReminder* Next = nullptr;
};

// ---- Calendar ------------------------------------------------------------------------------

struct SCalendar {
    bool Deleted = false;
    std::string Title;     // summary
    std::string Content;   // description
    std::string Location;  // title of its place
    int64_t StartTime = 0;
    int64_t EndTime = 0;
    bool Floating = false;  // the times are floating (an all-day event's day; CCalendar.h), not instants
    SCalendar* Prev = nullptr;
    SCalendar* Next = nullptr;
};

// ---- Call history --------------------------------------------------------------------------

struct SCallLog {
    bool Deleted = false;
    bool Outgoing = false;  // placed from the device
    std::string Phone;      // a number's digits, or the e-mail address of a FaceTime call (NormalizedHandleId);
                            // "" for a call without caller ID
    std::string Name;       // the contact's name for the number, else the name stored with the call; "" when none
    int64_t Date = 0;
    int64_t Duration = 0;  // seconds
    SCallLog* Prev = nullptr;
    SCallLog* Next = nullptr;
};

// ---- WeChat contacts -----------------------------------------------------------------------

// Contact kinds of SWxFriend::Type and SWxContact::Type.
enum EWxContactType : int {
    WXCONTACT_FRIEND = 0,
    WXCONTACT_OFFICIAL = 1,     // user name starts with "gh_"
    WXCONTACT_CHATROOM = 2,     // user name contains "@chatroom"
    WXCONTACT_STRANGER = 3,     // also every chat-room member record
    WXCONTACT_PLACEHOLDER = 4,  // a chat partner missing from the contacts
};

// The eight texts the messenger keeps of a person; shared by the records below.
struct SWxProfile {
    std::string UserName;  // messenger user name
    std::string Alias;     // the user-chosen messenger id
    std::string NickName;
    std::string Remark;  // remark name the account owner gave the contact
    std::string Region;  // country, province and city joined by "/"
    std::string Sign;    // personal signature
    std::string HeadImgUrl;
    std::string Phones;  // joined by one space
};

// One member of a chat room, as the contacts parser reads it.
struct SWxChatRoomMember : SWxProfile {
    SWxChatRoomMember* Prev = nullptr;
    SWxChatRoomMember* Next = nullptr;
};

// The contacts parser's working record of one contact (UserName never "" once in its list).
struct SWxFriend : SWxProfile {
    bool Deleted = false;
    int AccountIndex = 0;
    int Type = WXCONTACT_FRIEND;
    CRecordList<SWxChatRoomMember> Members;
    SWxFriend* Prev = nullptr;
    SWxFriend* Next = nullptr;
};

// One published WeChat contact of CScanResults::WxContactList (or a placeholder partner of
// CScanResults::WxPlaceholderContactList).
struct SWxContact : SWxProfile {
    bool Deleted = false;
    int AccountIndex = 0;
    int Type = WXCONTACT_FRIEND;
    SWxContact* Parent = nullptr;  // for a chat-room member record, the room's record; not owned
    CRecordList<SWxContact> Members;
    SWxContact* Prev = nullptr;
    SWxContact* Next = nullptr;
};

// ---- WeChat chats --------------------------------------------------------------------------

// Message type codes of SWxChatSMS::Type.
enum EWxMessageType : int {
    WXMSG_TEXT = 1,
    WXMSG_PICTURE = 3,
    WXMSG_VOICE = 34,
    WXMSG_CARD = 42,
    WXMSG_VIDEO = 43,
    WXMSG_EMOTICON = 47,
    WXMSG_LOCATION = 48,
    WXMSG_LINK = 49,
    WXMSG_CALL = 50,
    WXMSG_SHORT_VIDEO = 62,
    WXMSG_RED_PACKET = 10001,
};

// What a message of a kind other than text shows besides its sender: its attachment, link, call,
// location, card or emoticon.
struct SWxMessageDetails {
    std::string ResourcesFile;  // relative device path of a picture, voice or video attachment
    std::string UrlTitle;
    std::string Url;
    std::string UrlDes;
    std::string UrlImage;
    bool IsVoice = false;  // a call was a voice call (else a video call)
    int32_t CallSeconds = 0;
    std::string LocationLabel;
    std::string CardUserName;
    std::string CardNickName;
    std::string CardHeadImgUrl;
    std::string EmojiText;
};

// Who sent a message. Every message of one sender holds the same record, which is never changed
// once made (messages are handed between threads).
struct SWxSender {
    std::string WxId;
    std::string Name;  // the contact's remark, else its nickname; the account's name for its own
    std::string HeadImgUrl;
};

// One message of a conversation. Most messages are texts: the fields of the other kinds are kept
// apart (Details), made only for a message that sets one, so that a text message stays small.
struct SWxChatSMS {
    bool Deleted = false;
    bool FromMe = false;
    int32_t AccountIndex = 0;
    int32_t Type = 0;
    int32_t MesLocalID = 0;  // the message's number in its conversation (names its attachments); 0 when unknown
    int64_t CreateTime = 0;
    // Its sender, shared by the messages of that sender (null: none known).
    std::shared_ptr<const SWxSender> Sender;
    const std::string& SenderWxId() const { return Sender ? Sender->WxId : kNoText; }
    const std::string& SenderName() const { return Sender ? Sender->Name : kNoText; }
    const std::string& SenderHeadImgUrl() const { return Sender ? Sender->HeadImgUrl : kNoText; }
    std::string Content;

    // The fields of the other kinds; all empty when the message set none.
    const SWxMessageDetails& Details() const { return Extra ? *Extra : kNoDetails; }
    // The same to be set (made on first use).
    SWxMessageDetails& EditDetails()
    {
        if (!Extra) Extra = std::make_unique<SWxMessageDetails>();
        return *Extra;
    }

private:
    static inline const SWxMessageDetails kNoDetails{};
    static inline const std::string kNoText{};
    std::unique_ptr<SWxMessageDetails> Extra;

public:
    SWxChatSMS* Prev = nullptr;
    SWxChatSMS* Next = nullptr;
};

// One conversation of CScanResults::WxChatList with its messages.
struct SWxChatFriend {
    bool Deleted = false;
    SWxContact* Contact = nullptr;  // a record of WxContactList or WxPlaceholderContactList; not owned
    CRecordList<SWxChatSMS> Messages;
    SWxChatFriend* Prev = nullptr;
    SWxChatFriend* Next = nullptr;
};

// ---- Media ---------------------------------------------------------------------------------

enum EMediaKind : int {
    MEDIA_PICTURE = 0,
    MEDIA_VIDEO = 1,
    MEDIA_AUDIO = 2,
};

// One media file listed from the manifest.
struct SMediaFile {
    int Kind = MEDIA_PICTURE;  // the extension list that held the file's extension
    std::string Date;          // day key "%Y-%m-%d" of the item's ctime, local time; "" when unknown
    std::string BackUpName;    // the stored file's name relative to the backup folder, as the
                               // manifest writes it: open it through ResolveStoredFile
    std::string ShowName;      // "%.6d.<extension>": the name shown and saved
    SMediaFile* Prev = nullptr;
    SMediaFile* Next = nullptr;
};
