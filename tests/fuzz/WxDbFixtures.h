#pragma once
// Small WeChat accounts for the WeChat-database fuzzer's starting inputs and the damaged-database
// tests: contacts in both contact tables, conversations of several message kinds with deleted
// messages and a dropped conversation, and the search index, with small pages.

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
    {
        DbBuilder mm = DbBuilder::FromSql(mmPath, wx::MMDbSchema(layout), {.pageSize = kPageSize});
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
            const std::string table = wxchat::AddChatTable(mm, user);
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
                const int64_t local = wxchat::InsertMessage(mm, table, {.CreateTime = time, .Message = text, .Type = type,
                                                                        .Des = k % 2});
                if (type == 1) wxchat::InsertSearchText(fts, searchUser, local, time, text);
            }
            mm.Run("DELETE FROM \"" + table + "\" WHERE MesLocalID % 3 = 0");
            if (i == 3) mm.Exec("DROP TABLE \"" + table + "\"");
        }
        contacts.Run("DELETE FROM Friend WHERE userName = ?1", {std::string("wxid_dave003")});
        mm.Run("DELETE FROM Friend WHERE UsrName = ?1", {std::string("wxid_dave003")});
    }
    std::string databases[fuzzwx::kDatabaseCount];
    int i = 0;
    for (const std::string& path : {mmPath, contactPath, ftsPath}) {
        const std::vector<uint8_t> bytes = fuzzfiles::ReadWhole(path);
        databases[i++] = std::string(bytes.begin(), bytes.end());
    }
    return fuzzwx::Join(databases);
}

// Every account input: name, bytes.
inline std::vector<std::pair<std::string, std::string>> MakeAll(const std::string& folder)
{
    return {{"app-layout", MakeAccount(folder, "app", wx::WxLayout::App)},
            {"key-after-first", MakeAccount(folder, "key", wx::WxLayout::KeyAfterFirst)}};
}

}  // namespace wxdbfixtures
