#pragma once
// WeChat chat records for tests and benchmarks: an account's "MM.sqlite" with one "Chat_" table per
// conversation, its search index "fts_message.db", the message texts of every kind, and the files
// of an account inside a test backup.
//
//   DbBuilder mm = wxchat::CreateMessageDb(dir + "/MM.sqlite");
//   std::string t = wxchat::AddChatTable(mm, "wxid_bob");          // "Chat_" + md5("wxid_bob")
//   wxchat::InsertMessage(mm, t, {.CreateTime = 1600000000, .Message = "hi"});
//   DbBuilder fts = wxchat::CreateSearchDb(dir + "/fts_message.db");
//   int64_t bob = wxchat::InsertSearchUser(fts, "wxid_bob");
//   wxchat::InsertSearchText(fts, bob, 1, 1600000000, "hi");
//
// The layouts are the ones the messenger uses:
//   Chat_<md5>(TableVer, MesLocalID integer primary key autoincrement, MesSvrID, CreateTime,
//              Message, Status, ImgStatus, Type, Des), with indexes on MesSvrID and CreateTime;
//   fts_message_table_0 .. _9: full-text tables (FTS4) over (usernameid, MesLocalID, CreateTime,
//              Message, reservedInt, reservedText), whose content tables are
//              fts_message_table_N_content(docid, c0usernameid, c1MesLocalID, c2CreateTime, ...);
//   fts_username_id(usernameid integer primary key, UsrName, tableid, validfalg, preCursorMesId,
//              nextCursorMesId).
// Server ids are large, as the messenger's are (from 2^60, stored in 8 bytes).

#include <cstdint>
#include <string>
#include <vector>

#include "BackupBuilder.h"
#include "DbBuilder.h"

namespace wxchat {

// The device folder of the messenger's accounts; an account's folder is this + 32 hex digits.
inline const std::string kDocuments = "/var/mobile/Applications/com.tencent.xin/Documents/";

// A server id of the size the messenger uses (8-byte integers from 2^60).
int64_t ServerId(int64_t n);

// "Chat_" + the MD5 of the user name.
std::string ChatTableName(const std::string& userName);

// An "MM.sqlite" with its contact tables (wx::MMDbSchema) and no Chat_ table yet.
DbBuilder CreateMessageDb(const std::string& path, int pageSize = 4096);
// A "message_<n>.sqlite": a database of further Chat_ tables beside "MM.sqlite", none yet.
DbBuilder CreateMoreMessageDb(const std::string& path, int pageSize = 4096);
// CREATE TABLE of the partner's conversation (with its indexes); returns the table's name.
std::string AddChatTable(DbBuilder& db, const std::string& userName);
// The statement that creates a Chat_ table of that name.
std::string ChatTableSql(const std::string& tableName);

struct SMessage {
    int64_t MesLocalID = 0;  // 0: the next number
    int64_t MesSvrID = 0;    // 0: ServerId(MesLocalID)
    int64_t CreateTime = 0;
    std::string Message;
    int Type = 1;
    int Des = 1;  // 0: sent by the account
    int Status = 2;
    int ImgStatus = 1;
};
// Inserts the message; returns its MesLocalID.
int64_t InsertMessage(DbBuilder& db, const std::string& table, const SMessage& m);

// The leaf of a conversation's table (of one page) filled up to its cell pointers, and its last
// cell's offset there.
struct SFullLeaf {
    uint32_t Page, LastCell;
};
// Fills the table's one leaf: messages of even MesLocalIDs from 2 on, at t0 + the id (those of 6
// and 10 of longSize bytes), while more than 84 bytes of room are left; then message lastId (of a
// two-byte row id), its text lengthened with 'z' until its pointer and cell (a lead of three
// bytes, 23 bytes of record besides a text of up to 57 bytes) fill the room.
SFullLeaf FillLeafToPointers(DbBuilder& db, const std::string& table, int64_t t0, size_t longSize, int64_t lastId,
                             std::string& text);

// An "fts_message.db" with its ten full-text tables and fts_username_id.
DbBuilder CreateSearchDb(const std::string& path, int pageSize = 4096);
// A row of fts_username_id; returns its number.
int64_t InsertSearchUser(DbBuilder& db, const std::string& userName);
// A row of the full-text table (number % 10 unless table is given); returns its docid.
int64_t InsertSearchText(DbBuilder& db, int64_t userNameId, int64_t mesLocalId, int64_t createTime,
                         const std::string& text, int table = -1);
// Deletes a row of the full-text table it was inserted into.
void DeleteSearchText(DbBuilder& db, int64_t userNameId, int64_t docId, int table = -1);
// A stale cell of fts_username_id (its rowid is the number) for planting into a page.
Blob SearchUserCell(int64_t userNameId, const std::string& userName);

// ---- message texts of every kind ----
std::string GroupText(const std::string& member, const std::string& words);  // member ":\n" words
std::string LinkXml(const std::string& title, const std::string& url, const std::string& des, const std::string& thumb,
                    bool cdata = true);
std::string RedPacketXml();
std::string LocationXml(const std::string& label);
std::string CardXml(const std::string& userName, const std::string& alias, const std::string& nickName,
                    const std::string& headUrl);
std::string CallXml(const std::string& duration, bool voice);
std::string PictureXml();
std::string VoiceXml();
std::string VideoXml();
std::string EmoticonXml();
// The search index's announcement of a red packet.
std::string RedPacketAnnouncement();

// ---- accounts in a backup ----
struct SAccountFiles {
    std::string Folder{};  // 32 hex digits of the account folder
    std::string WxId{};
    std::string Name{};
    std::string Avatar{};     // "" for none
    std::string MessageDb{};  // local path of the "MM.sqlite" to copy ("" for none)
    std::string SearchDb{};   // local path of the "fts_message.db" to copy ("" for none)
    // Local paths of the "message_1.sqlite", "message_2.sqlite" ... to copy ("" leaves one out).
    std::vector<std::string> MoreMessageDbs{};
};
// Adds the account's settings file and databases to the backup; returns its device folder.
std::string AddAccount(BackupBuilder& backup, const SAccountFiles& files);

}  // namespace wxchat
