#pragma once
// WeChat fixtures: an account's databases laid out as the messenger writes them, the serialized
// contact columns, and backups holding one or more accounts.
//
//   wx::WxBackup backup(14, wx::WxLayout::App);
//   wx::WxAccount& alice = backup.AddAccount("wxid_alice01", "Alice");
//   wx::InsertMMFriend(alice.MM(), "wxid_bob002", 3, "Bob");
//   wx::InsertContact(alice.Contact(), {.UserName = "wxid_carol3", .Type = 1,
//                                       .Remark = wx::RemarkBlob("Carol", "carol", "")});
//   std::string chat = wxchat::AddChatTable(alice.MM(), "wxid_bob002");   // conversations (and
//   wxchat::InsertMessage(alice.MM(), chat, {.CreateTime = 1600000000, .Message = "hi"});  // more)
//   ASSERT_TRUE(backup.Write()) << backup.Backup().LastError();
//   CMbdbFileParser manifest;
//   ASSERT_TRUE(backup.Load(manifest));                       // manifest loaded, accounts searched
//   int id = wx::WxBackup::IdOf(manifest, "wxid_alice01");    // accounts go by Id
//
// Databases are built in a work folder beside the backup (deleted rows stay in the file: see
// DbBuilder.h) and copied into the backup by Write, which closes them first; settings files
// ("mmsetting.archive") are written by Write too. Account folders lie under
// kWxDocuments + <folder>, the folder being the MD5 of the WeChat id unless given.
//
// Tables (only the columns the contact and chat readers use, plus a few beside them):
//   WCDB_Contact.sqlite  Friend(userName TEXT PRIMARY KEY, type, certificationFlag, imgStatus,
//                               dbContactLocal, dbContactOther, dbContactRemark, dbContactHeadImage,
//                               dbContactProfile, dbContactSocial, dbContactChatRoom BLOB)
//   MM.sqlite            Friend(UsrName TEXT PRIMARY KEY, NickName, Uin, Type)
//                        Friend_Ext(UsrName TEXT PRIMARY KEY, ConRemark, ConChatRoomMem, ConStrRes2)
// WxLayout::KeyAfterFirst puts "id INTEGER PRIMARY KEY" before each table's columns, so that the
// user-name columns stand after column 0 (the column whose serial type a free block overwrites).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BackupBuilder.h"
#include "DbBuilder.h"
#include "WxChatFixtures.h"

class CMbdbFileParser;

namespace wx {

// The device folder that holds the accounts' folders.
inline const std::string& kWxDocuments = wxchat::kDocuments;

enum class WxLayout {
    App,            // the user-name key is column 0, as the app writes its tables
    KeyAfterFirst,  // a rowid column first, the user-name key after it
};
const char* LayoutName(WxLayout layout);

// CREATE TABLE text of the account's "WCDB_Contact.sqlite" and "MM.sqlite".
std::string ContactDbSchema(WxLayout layout);
std::string MMDbSchema(WxLayout layout);

// ---- serialized columns --------------------------------------------------------------------

// A base-128 varint, least significant group first.
Blob Varint128(uint64_t value);
// One field: tag byte, base-128 length, bytes.
Blob Field(uint8_t tag, std::string_view bytes);
// The bytes of several pieces in a row.
Blob Join(std::initializer_list<Blob> pieces);
Blob Bytes(std::string_view text);

// "dbContactRemark": nickname (tag 0A), alias (12), remark (1A).
Blob RemarkBlob(std::string_view nickName, std::string_view alias, std::string_view remark);
// "dbContactHeadImage": 08 00, then the avatar address (tag 12).
Blob HeadImageBlob(std::string_view url);
// "dbContactProfile": 08 01, country (12), province (1A), city (22), signature (2A).
Blob ProfileBlob(std::string_view country, std::string_view province, std::string_view city, std::string_view sign);
// "dbContactSocial": six empty fields (0A .. 32), 38 01, three empty fields (42, 4A, 52), then the
// phone list (tag 5A): per number its base-128 length and its digits.
Blob SocialBlob(const std::vector<std::string>& phones);
// "dbContactChatRoom": the member text ("wxid_a;wxid_b") in one field (tag 0A).
Blob ChatRoomBlob(std::string_view memberText);

// "ConStrRes2" of MM.sqlite "Friend_Ext": the elements whose value is not empty.
struct ExtProfile {
    std::string Alias{}, Sign{}, Country{}, Province{}, City{}, HeadImgUrl{};
    std::vector<std::string> Phones{};
};
std::string ExtXml(const ExtProfile& profile);

// ---- rows ----------------------------------------------------------------------------------

// One row of WCDB_Contact.sqlite "Friend". The remark, avatar and profile blobs default to their
// empty forms (as the app writes them; carved rows need them); a null DbValue is written as NULL.
struct ContactRow {
    std::string UserName{};
    DbValue Type = 1;  // odd: friend, even: stranger
    DbValue Remark = RemarkBlob("", "", "");
    DbValue HeadImage = HeadImageBlob("");
    DbValue Profile = ProfileBlob("", "", "", "");
    DbValue Social{}, ChatRoom{};
    DbValue CertificationFlag = 0;
    DbValue ImgStatus = 1;
    DbValue Local = Blob{0x08, 0x01};
    DbValue Other = Blob{0x08, 0x02};
};
int64_t InsertContact(DbBuilder& db, const ContactRow& row);
// One row of MM.sqlite "Friend".
int64_t InsertMMFriend(DbBuilder& db, const DbValue& userName, const DbValue& type, const DbValue& nickName);
// One row of MM.sqlite "Friend_Ext".
int64_t InsertMMFriendExt(DbBuilder& db, const DbValue& userName, const DbValue& remark, const DbValue& strRes2,
                          const DbValue& chatRoomMem);

// ---- accounts in a backup ------------------------------------------------------------------

struct WxAccountOptions {
    std::string Folder{};   // the account folder's name; "" = the MD5 of the WeChat id
    bool Settings = true;   // write "mmsetting.archive" (an account without one is not found)
    bool ContactDb = true;  // write "DB/WCDB_Contact.sqlite"
};

// One account's files, built in the work folder until WxBackup::Write copies them.
class WxAccount {
public:
    std::string WxId, Name, Folder;
    std::string Root;  // device path of the account folder (no trailing "/")
    WxAccountOptions Options;

    // "DB/MM.sqlite" and "DB/WCDB_Contact.sqlite", made with the backup's layout on first use.
    DbBuilder& MM();
    DbBuilder& Contact();
    // Any other database of the account folder, made on first use from sql, or by create with
    // its path in the work folder (ignored afterwards), e.g. the search index:
    //   a.Database("fts/fts_message.db", [](const std::string& p) { return wxchat::CreateSearchDb(p); });
    DbBuilder& Database(const std::string& relativePath, const std::string& sql);
    DbBuilder& Database(const std::string& relativePath, const std::function<DbBuilder(const std::string&)>& create);
    // Any other file of the account folder (media, attachments), written by Write.
    void AddFile(const std::string& relativePath, const std::string& content);

    // The built database's path in the work folder ("" before it is made).
    std::string WorkPath(const std::string& relativePath) const;

private:
    friend class WxBackup;
    struct SDatabase {
        std::string RelativePath;
        std::unique_ptr<DbBuilder> Db;
        bool Written = false;
    };
    WxAccount(class WxBackup* owner) : Owner(owner) {}
    class WxBackup* Owner;
    std::vector<SDatabase> Databases;
    std::vector<std::pair<std::string, std::string>> Files;
};

class WxBackup {
public:
    explicit WxBackup(int iosMajor = 14, WxLayout layout = WxLayout::App, int pageSize = 4096);
    ~WxBackup();

    WxLayout Layout() const { return m_layout; }
    int PageSize() const { return m_pageSize; }
    BackupBuilder& Backup() { return m_backup; }
    const std::string& Folder() const { return m_backup.Folder(); }

    // Adds an account (in this order into the backup; the manifest decides the Ids).
    WxAccount& AddAccount(const std::string& wxId, const std::string& name, WxAccountOptions options = {});

    // Closes every database and writes the accounts' files, the manifest and the plists.
    // May be called again after adding accounts or files. False on failure (Backup().LastError()).
    bool Write();
    // Loads the written manifest into parser (TraceItems off) and searches its WeChat accounts.
    bool Load(CMbdbFileParser& parser);
    // The path in the backup of an account's stored file.
    std::string StoredPath(const WxAccount& account, const std::string& relativePath) const;

    // The Id of the account with that WeChat id in the parser's list, -1 when none.
    static int IdOf(CMbdbFileParser& parser, const std::string& wxId);

private:
    friend class WxAccount;
    std::string WorkFolder() const;

    BackupBuilder m_backup;
    WxLayout m_layout;
    int m_pageSize;
    std::vector<std::unique_ptr<WxAccount>> m_accounts;
};

}  // namespace wx
