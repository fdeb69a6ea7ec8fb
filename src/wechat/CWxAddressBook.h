#pragma once
// CWxAddressBook: the contacts of one WeChat account of a backup: friends, official accounts,
// chat rooms with their members, strangers and deleted contacts, published into
// the store's Records<SWxContact> (shared by every account of a scan; each record carries its account's
// SWxAccount::Id as AccountIndex).
//
// One Parse reads, in this order:
//   1. "MM.sqlite" table "Friend" (Type, UsrName, NickName) by SQL;
//   2. "MM.sqlite" table "Friend_Ext" (UsrName, ConRemark, ConStrRes2, ConChatRoomMem): remarks,
//      the profile XML and the member lists of chat rooms, joined to the records by user name;
//   3. "WCDB_Contact.sqlite" table "Friend" by SQL, its serialized columns decoded (WxContactBlobs);
//   4. deleted rows of that table, carved from every page of the file by the shared engine;
// then completes the members of every chat room from the records of the same names, takes a
// stranger who is in no chat room for a deleted friend, and publishes each user name once.
//
// Working order (Friends, from the head): carved records (the last carved first), MM "Friend" rows
// in table order, records first met in "Friend_Ext", WCDB "Friend" rows. Publication follows it and
// the first record of a user name wins: MM.sqlite data is preferred, and a carved contact exists
// only for a user name no table lists. A later record of a published user name only fills the
// texts the published one lacks (and the members of a room published without any).
//
// Contact kinds (EWxContactType): "gh_..." official account; a name containing "@chatroom" chat
// room; otherwise an odd type value is a friend and an even one a stranger. In MM.sqlite only the
// even value 4 is a stranger: other even values are deleted friends. Every chat-room member record
// is a stranger.
//
// Progress (SCANTYPE_WXCONTACT, with the account index): 2 MM "Friend" rows, 6 "Friend_Ext" rows,
// 9 WCDB "Friend" rows (each 1000 of 1000 when the table has no rows), 3 pages carved, 4 carved
// rows, 5 publishing. A stop ends the carving without carved contacts; what was read live is still
// published. Databases are opened read-only and immutable.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "recovery/CCategoryParser.h"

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

// One published WeChat contact of the store's Records<SWxContact> (or a placeholder partner of
// the store's placeholder partners, WxPlaceholderContacts in CWxSMS.h).
struct SWxContact : SWxProfile {
    bool Deleted = false;
    int AccountIndex = 0;
    int Type = WXCONTACT_FRIEND;
    SWxContact* Parent = nullptr;  // for a chat-room member record, the room's record; not owned
    CRecordList<SWxContact> Members;
    SWxContact* Prev = nullptr;
    SWxContact* Next = nullptr;
};

// The WeChat contacts by account and user name, as the chats look their partners up; kept in the
// result store beside the contacts (CScanResults::Get<CWxContactIndex>()).
class CWxContactIndex {
public:
    // The first record of contacts with that account index and user name (byte for byte); null
    // for a null or empty name or when none matches.
    SWxContact* Find(const CRecordList<SWxContact>& contacts, const char* userName, int accountIndex);
    // Empties the index (it is built afresh at the next lookup), for contacts handed away.
    void Clear();

private:
    SListStamp Stamp;
    std::unordered_map<std::string, SWxContact*> Index;  // key: index, '\0', name
};

// The store's WeChat contact of that account and user name (placeholders are not searched).
SWxContact* FindWxContact(CScanResults& results, const char* userName, int accountIndex);

class CWxAddressBook : public CCategoryParser {
public:
    // accountIndex: the SWxAccount::Id of the account to read (an Id, never a list position).
    CWxAddressBook(const SParserContext& context, CScanResults& results, int accountIndex);
    ~CWxAddressBook() override;

    // The whole reading. True when the WCDB_Contact.sqlite table and its carving both succeeded;
    // false without an owner or an account with this Id (nothing is then published).
    SParseReport Parse() override;

    // ---- the steps of Parse (public for tests) ----
    bool ParseFriend();
    bool ParseFriendExt();
    bool ParseContactFriend();
    // The carving pass of WCDB_Contact.sqlite "Friend"; its rows become contacts through
    // AddDeletedRecords (BuildCarvedFriends) only when every page was carved.
    bool ParseDeletedFriend();
    bool AddDeletedRecords() override;
    bool BuildCarvedFriends();
    // A carved row of the pass that makes no contact is dropped with its reason: no user name, one
    // cut short, or a contact read live.
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override;
    // The pass over "Friend" of the contact database at path, after its live read, as Parse makes
    // it, told to listener (scan_bench --explain); false when no page of it was carved.
    static bool CarveForListener(const std::string& path, const std::string& table, bool readLive,
                                 ICarveReporter* listener);
    void FillChatRoomMembers();
    void PublishContact(const SWxFriend& f);

    // The plausibility rules of a carved "Friend" row, and the options of its pass.
    static std::vector<SColumnRule> ColumnRules();
    static SCarveOptions CarveOptions();
    // The contact kind of a user name: official account, chat room, or -1 for "decided by the
    // type value".
    static int KindOfName(std::string_view userName);

    // ---- the serialized columns (WxContactBlobs.cpp) ----
    // Each reads its bytes within their length only and sets fields of target (null: nothing).
    // A blob is a run of fields: one tag byte, a base-128 length, that many bytes of text.
    // carved: the blob is a carved row's, whose bytes may be a row's written later from some
    // byte on: a text it shows that holds a NUL or is not well-formed UTF-8, or a field read as a
    // text whose tag is not a counted field's, is not the app's and ends the decoding (the texts
    // before it set, it and those behind it not); false then.
    // Whether the blob is a whole run of fields of the app's encoding (each a key and a varint,
    // eight or four bytes, or a counted run of bytes), the last ending at its end: each column
    // decoded above is one.
    static bool IsWholeMessage(std::string_view blob);
    // "dbContactRemark": NickName, Alias, Remark.
    static bool DecodeRemarkBlob(std::string_view blob, SWxFriend* target, bool carved = false);
    // "dbContactHeadImage": two bytes, then the avatar address field.
    static bool DecodeHeadImageBlob(std::string_view blob, SWxFriend* target, bool carved = false);
    // "dbContactProfile": two bytes, country, province, city (Region, the non-empty parts joined by
    // "/", set only when all three fields are there), then the signature.
    static bool DecodeProfileBlob(std::string_view blob, SWxFriend* target, bool carved = false);
    // "dbContactSocial": six fields, the two bytes "8" and one more, three fields, then the field
    // tagged "Z" holding the phone list (entries of a base-128 length and the number).
    static bool DecodeSocialBlob(std::string_view blob, SWxFriend* target, bool carved = false);
    // "dbContactChatRoom": one field whose text lists the members, separated by ";".
    static bool DecodeChatRoomBlob(std::string_view blob, SWxFriend* target, bool carved = false);
    // "ConStrRes2": the XML-like profile text (alias, sign, region, avatar, up to three phones).
    static void DecodeExtXml(std::string_view text, SWxFriend* target);
    // "ConChatRoomMem": member user names separated by ";"; empty pieces are skipped.
    static void SplitChatRoomMembers(std::string_view text, SWxFriend* target);

    std::string ContactDbPath;  // the account's WCDB_Contact.sqlite on disk, "" when the backup lacks it
    std::string MMDbPath;       // the account's MM.sqlite on disk, "" when the backup lacks it
    int AccountIndex = 0;
    CRecordList<SWxFriend> Friends;

private:
    // A new record of Friends, appended (or put at the head), indexed by its user name.
    SWxFriend* AddFriend(const std::string& userName, int type, bool atHead);
    // The first record of Friends with that user name, null when none.
    SWxFriend* FirstFriend(const std::string& userName) const;

    std::unordered_map<std::string, SWxFriend*> FirstByName;
    int CarvedNameColumn = -2;  // "userName" of the pass's table, looked up at its first row (-2: not yet)
    // Contacts of this account already in the engine's list, by user name.
    std::unordered_map<std::string, SWxContact*> Published;
    bool PublishedBuilt = false;
};
