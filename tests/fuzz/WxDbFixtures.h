#pragma once
// Small WeChat accounts for the WeChat-database fuzzer's starting inputs and the damaged-database
// tests: contacts in both contact tables, conversations of several message kinds with deleted
// messages and a dropped conversation, spread over "MM.sqlite" and two "message_<n>.sqlite", and
// the search index, with small pages.

#include <string>
#include <utility>
#include <vector>

#include "FuzzFiles.h"
#include "WxDbTarget.h"
#include "WxFixtures.h"

namespace wxdbfixtures {

inline constexpr int kPageSize = 512;
inline constexpr int64_t kT0 = 1600000000;

// One account's databases built in folder (tag names its files); the fuzzer's input of them.
inline std::string MakeAccount(const std::string& folder, const std::string& tag, wx::WxLayout layout)
{
    const std::string mmPath = folder + "/" + tag + "-MM.sqlite";
    const std::string contactPath = folder + "/" + tag + "-WCDB_Contact.sqlite";
    const std::string ftsPath = folder + "/" + tag + "-fts_message.db";
    const std::string m1Path = folder + "/" + tag + "-message_1.sqlite";
    const std::string m2Path = folder + "/" + tag + "-message_2.sqlite";
    {
        DbBuilder mm = DbBuilder::FromSql(mmPath, wx::MMDbSchema(layout), {.pageSize = kPageSize});
        DbBuilder m1 = wxchat::CreateMoreMessageDb(m1Path, kPageSize);
        DbBuilder m2 = wxchat::CreateMoreMessageDb(m2Path, kPageSize);
        DbBuilder contacts = DbBuilder::FromSql(contactPath, wx::ContactDbSchema(layout), {.pageSize = kPageSize});
        DbBuilder fts = wxchat::CreateSearchDb(ftsPath, kPageSize);
        const char* partners[] = {"wxid_bob001", "wxid_carol02", "1234@chatroom", "wxid_dave003"};
        for (int i = 0; i < 4; ++i) {
            const std::string user = partners[i];
            const std::string nick = "Partner" + std::to_string(i);
            wx::InsertMMFriend(mm, user, 3, nick);
            wx::InsertMMFriendExt(mm, user, DbValue(wx::RemarkBlob(nick, "alias" + std::to_string(i), "R" + nick)),
                                  DbValue(), i == 2 ? DbValue("wxid_bob001;wxid_carol02") : DbValue());
            wx::InsertContact(contacts, {.UserName = user,
                                         .Type = 3,
                                         .Remark = wx::RemarkBlob(nick, "alias" + std::to_string(i), ""),
                                         .HeadImage = wx::HeadImageBlob("http://wx.qlogo.cn/mmhead/" + user + "/132"),
                                         .Profile = wx::ProfileBlob("CN", "Beijing", "Haidian", "sign " + nick)});
            // Carol's conversation is in "message_1.sqlite".
            DbBuilder& chats = i == 1 ? m1 : mm;
            const std::string table = wxchat::AddChatTable(chats, user);
            const int64_t searchUser = wxchat::InsertSearchUser(fts, user);
            for (int k = 0; k < 8; ++k) {
                std::string text = "message " + std::to_string(k) + " with " + nick;
                int type = 1;
                if (k == 5) {
                    text = wxchat::LinkXml("Article " + std::to_string(i), "https://news.example/" + std::to_string(i),
                                           "summary", "https://news.example/t.jpg");
                    type = 49;
                }
                if (k == 6) {
                    text = wxchat::PictureXml();
                    type = 3;
                }
                if (i == 2 && type == 1) text = wxchat::GroupText("wxid_bob001", text);
                const int64_t time = kT0 + i * 1000 + k * 60;
                const int64_t local = wxchat::InsertMessage(
                    chats, table, {.CreateTime = time, .Message = text, .Type = type, .Des = k % 2});
                if (type == 1) wxchat::InsertSearchText(fts, searchUser, local, time, text);
            }
            chats.Run("DELETE FROM \"" + table + "\" WHERE MesLocalID % 3 = 0");
            if (i == 3) chats.Exec("DROP TABLE \"" + table + "\"");
        }
        // Bob's conversation goes on in "message_2.sqlite", where another one was dropped.
        const std::string more = wxchat::AddChatTable(m2, "wxid_bob001");
        const std::string gone = wxchat::AddChatTable(m2, "wxid_erin005");
        for (int k = 0; k < 6; ++k) {
            wxchat::InsertMessage(m2, more,
                                  {.MesLocalID = 100 + k,
                                   .CreateTime = kT0 + 5000 + k * 60,
                                   .Message = "later message " + std::to_string(k),
                                   .Des = k % 2});
            wxchat::InsertMessage(m2, gone, {.CreateTime = kT0 + 6000 + k, .Message = "erin " + std::to_string(k)});
        }
        m2.Run("DELETE FROM \"" + more + "\" WHERE MesLocalID % 2 = 0");
        m2.Exec("DROP TABLE \"" + gone + "\"");
        contacts.Run("DELETE FROM Friend WHERE userName = ?1", {std::string("wxid_dave003")});
        mm.Run("DELETE FROM Friend WHERE UsrName = ?1", {std::string("wxid_dave003")});
    }
    std::string databases[fuzzwx::kDatabaseCount];
    int i = 0;
    for (const std::string& path : {mmPath, contactPath, ftsPath, m1Path, m2Path}) {
        const std::vector<uint8_t> bytes = fuzzfiles::ReadWhole(path);
        databases[i++] = std::string(bytes.begin(), bytes.end());
    }
    return fuzzwx::Join(databases);
}

// An account of "MM.sqlite" alone, whose one conversation fills a leaf up to its cell pointers:
// its last message is deleted with two long ones before it, and the messages written since into
// those two's free blocks add pointers over the first bytes of the last one's cell (its lead, its
// header length and two serial types), whose other bytes stay in the room.
inline std::string MakePointersAccount(const std::string& folder)
{
    const std::string path = folder + "/pointers-MM.sqlite";
    {
        DbBuilder mm = wxchat::CreateMessageDb(path, kPageSize);
        wx::InsertMMFriend(mm, "wxid_bob001", 3, "Bob");
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        std::string last = "behind the pointers";
        const wxchat::SFullLeaf full = wxchat::FillLeafToPointers(mm, bob, kT0, 90, 200, last);
        mm.Run("DELETE FROM \"" + bob + "\" WHERE MesLocalID IN (6, 10, 200)");
        const uint32_t cover = full.LastCell + 3 + 1 + 2;
        for (int64_t later = 3;
             dbfile::ParsePage(dbfile::ReadPage(path, full.Page), full.Page).unallocatedBegin < cover; later += 2)
            wxchat::InsertMessage(mm, bob, {.MesLocalID = later, .CreateTime = kT0 + later, .Message = "later"});
    }
    const std::vector<uint8_t> bytes = fuzzfiles::ReadWhole(path);
    std::string databases[fuzzwx::kDatabaseCount];
    databases[0].assign(bytes.begin(), bytes.end());
    return fuzzwx::Join(databases);
}

// Every account input: name, bytes.
inline std::vector<std::pair<std::string, std::string>> MakeAll(const std::string& folder)
{
    return {{"app-layout", MakeAccount(folder, "app", wx::WxLayout::App)},
            {"key-after-first", MakeAccount(folder, "key", wx::WxLayout::KeyAfterFirst)}};
}

}  // namespace wxdbfixtures
