// wxchat_bench [MESSAGES=100000] [DELETED_PERCENT=20] [--keep]
//
// Writes a test backup (iOS 14 layout) with one WeChat account whose "MM.sqlite" holds MESSAGES
// messages in 200 conversations (one Chat_ table each, texts and now and then a link or a picture)
// and whose "fts_message.db" indexes every text, then deletes DELETED_PERCENT of the messages from
// both (scattered) and drops one whole conversation, with secure_delete off. Then it scans the
// backup for WeChat chats as the application does and times it against the sqlite3 shell reading
// every Chat_ table:
//     sqlite3 MM.sqlite "select * from Chat_<md5 1>; ... select * from Chat_<md5 200>;" > /dev/null
// Prints tab-separated lines: the counts, both times and their ratio. With --keep the backup
// folder stays (its path is printed) for scan_bench.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchRun.h"
#include "CScanManager.h"
#include "DbBuilder.h"
#include "MD5.h"
#include "WxChatFixtures.h"

namespace {

constexpr int kConversations = 200;
constexpr int kDropped = 117;           // the conversation whose table is dropped
constexpr int64_t kFirst = 1500000000;  // 2017-07-14

std::string Partner(int i) { return "wxid_partner" + std::to_string(10000 + i); }

// Texts of 20 to about 140 bytes; every 25th message a link, every 40th a picture.
std::string MessageOf(long n, int& type)
{
    type = 1;
    if (n % 25 == 0) {
        type = 49;
        return wxchat::LinkXml("Article " + std::to_string(n), "https://news.example/" + std::to_string(n), "summary",
                               "https://news.example/t.jpg");
    }
    if (n % 40 == 0) {
        type = 3;
        return wxchat::PictureXml();
    }
    return bench::SampleText(n);
}

struct SMade {
    long Messages = 0;
    long Deleted = 0;  // scattered deletions
    long Dropped = 0;  // messages of the dropped conversation
    std::vector<std::string> Tables;
};

SMade MakeDatabases(const std::string& mmPath, const std::string& ftsPath, long messages, int deletedPercent)
{
    SMade made;
    DbBuilder mm = wxchat::CreateMessageDb(mmPath);
    DbBuilder fts = wxchat::CreateSearchDb(ftsPath);
    mm.Exec("BEGIN");
    fts.Exec("BEGIN");
    std::vector<int64_t> users;
    for (int i = 0; i < kConversations; ++i) {
        made.Tables.push_back(wxchat::AddChatTable(mm, Partner(i)));
        if (i % 50 != 49)  // most partners are contacts of the account
            mm.Insert("Friend", {{"UsrName", Partner(i)}, {"NickName", "Partner " + std::to_string(i)}, {"Type", 3}});
        users.push_back(wxchat::InsertSearchUser(fts, Partner(i)));
    }
    std::vector<sqlite3_stmt*> inserts;
    for (const std::string& t : made.Tables) {
        sqlite3_stmt* s = nullptr;
        bench::CheckSqlite(
            sqlite3_prepare_v2(mm.Handle(),
                               ("INSERT INTO \"" + t +
                                "\"(TableVer, MesLocalID, MesSvrID, CreateTime, Message, Status, ImgStatus, Type, Des) "
                                "VALUES(1, ?1, ?2, ?3, ?4, 2, 1, ?5, ?6)")
                                   .c_str(),
                               -1, &s, nullptr),
            mm.Handle(), "prepare");
        inserts.push_back(s);
    }
    std::vector<sqlite3_stmt*> texts;
    for (int t = 0; t < 10; ++t) {
        sqlite3_stmt* s = nullptr;
        bench::CheckSqlite(
            sqlite3_prepare_v2(fts.Handle(),
                               ("INSERT INTO fts_message_table_" + std::to_string(t) +
                                "(usernameid, MesLocalID, CreateTime, Message, reservedInt, reservedText) "
                                "VALUES(?1, ?2, ?3, ?4, 0, '')")
                                   .c_str(),
                               -1, &s, nullptr),
            fts.Handle(), "prepare");
        texts.push_back(s);
    }
    std::vector<int64_t> next(kConversations, 1);
    for (long n = 1; n <= messages; ++n) {
        const int c = static_cast<int>((n * 40503u) % kConversations);
        int type = 1;
        const std::string text = MessageOf(n, type);
        const int64_t local = next[c]++;
        sqlite3_stmt* s = inserts[c];
        sqlite3_bind_int64(s, 1, local);
        sqlite3_bind_int64(s, 2, wxchat::ServerId(n));
        sqlite3_bind_int64(s, 3, kFirst + n * 30);
        sqlite3_bind_text(s, 4, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 5, type);
        sqlite3_bind_int(s, 6, static_cast<int>(n % 2));
        bench::CheckSqlite(sqlite3_step(s), mm.Handle(), "insert message");
        sqlite3_reset(s);
        if (type == 1) {
            sqlite3_stmt* f = texts[static_cast<size_t>(users[c] % 10)];
            sqlite3_bind_int64(f, 1, users[c]);
            sqlite3_bind_int64(f, 2, local);
            sqlite3_bind_int64(f, 3, kFirst + n * 30);
            sqlite3_bind_text(f, 4, text.c_str(), -1, SQLITE_TRANSIENT);
            bench::CheckSqlite(sqlite3_step(f), fts.Handle(), "insert text");
            sqlite3_reset(f);
        }
    }
    for (sqlite3_stmt* s : inserts) sqlite3_finalize(s);
    for (sqlite3_stmt* s : texts) sqlite3_finalize(s);
    mm.Exec("COMMIT");
    fts.Exec("COMMIT");

    // Scattered deletions in every conversation and in the index, then one conversation dropped.
    const int64_t perMille = deletedPercent * 10;
    mm.Exec("BEGIN");
    fts.Exec("BEGIN");
    for (size_t i = 0; i < made.Tables.size(); ++i)
        made.Deleted += mm.Run("DELETE FROM \"" + made.Tables[i] + "\" WHERE (MesLocalID * 7919 + ?2) % 1000 < ?1",
                               {perMille, static_cast<int64_t>(i) * 131});
    for (int t = 0; t < 10; ++t)
        fts.Run("DELETE FROM fts_message_table_" + std::to_string(t) + " WHERE (docid * 7919) % 1000 < ?1", {perMille});
    made.Dropped = mm.QueryInt("SELECT count(*) FROM \"" + made.Tables[kDropped] + "\"");
    mm.Exec("DROP TABLE \"" + made.Tables[kDropped] + "\"");
    mm.Exec("COMMIT");
    fts.Exec("COMMIT");
    made.Messages = messages;
    mm.Close();
    fts.Close();
    return made;
}
}  // namespace

int main(int argc, char** argv)
{
    bench::CConversationCounter<SCANTYPE_WXCHAT> receiver;
    bench::SCategoryBench run;
    run.Count = 100000;
    run.Percent = 20;
    run.Usage = "[MESSAGES=100000] [DELETED_PERCENT=20] [--keep]";
    run.Mask = SCANTYPE_WXCHAT;
    run.Make = [](BackupBuilder& backup, long messages, int deletedPercent) {
        const std::string mmBuilt = backup.Parent() + "/MM-source.sqlite";
        const std::string ftsBuilt = backup.Parent() + "/fts-source.db";
        const SMade made = MakeDatabases(mmBuilt, ftsBuilt, messages, deletedPercent);
        const std::string root = wxchat::AddAccount(backup, {.Folder = MD5Hex("wxid_benchowner"),
                                                             .WxId = "wxid_benchowner",
                                                             .Name = "Owner",
                                                             .Avatar = "",
                                                             .MessageDb = mmBuilt,
                                                             .SearchDb = ftsBuilt});
        std::remove(mmBuilt.c_str());
        std::remove(ftsBuilt.c_str());
        bench::SGenerated out;
        out.Database = backup.StoredPath("AppDomain-com.tencent.xin",
                                         root.substr(std::string("/var/mobile/Applications/com.tencent.xin/").size()) +
                                             "/DB/MM.sqlite");
        for (int i = 0; i < kConversations; ++i)
            if (i != kDropped) out.ReferenceSql += "select * from " + made.Tables[static_cast<size_t>(i)] + ";";
        out.Counts = {{"messages_written", made.Messages},
                      {"messages_deleted", made.Deleted},
                      {"messages_dropped", made.Dropped}};
        return out;
    };
    run.Receiver = &receiver;
    run.PrintReceived = [&receiver] {
        std::printf("conversations\t%ld\n", receiver.Conversations);
        std::printf("SCANTYPE_WXCHAT\t%ld\t%ld\n", receiver.Live, receiver.Deleted);
    };
    return bench::RunCategoryBench(argc, argv, run);
}
