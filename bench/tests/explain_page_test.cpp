// scan_bench --explain tells of a page what the scan decided there: each family's parser, run as the
// scan runs it with a listener, hears the same decisions on a page as ExplainPage prints for it, on
// files SQLite wrote (rows inserted, some deleted, shorter ones inserted into their room).

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CScanManager.h"
#include "DbBuilder.h"
#include "ExplainPage.h"
#include "NoteStoreRows.h"
#include "PhoneSchemas.h"
#include "recovery/CAddressBook.h"
#include "TypedStreamBuilder.h"
#include "WxFixtures.h"
#include "backup/CMbdbFileParser.h"
#include "wechat/CWxAddressBook.h"
#include "recovery/CBookMark.h"
#include "recovery/CCallHistory.h"
#include "recovery/CMemo.h"
#include "recovery/CReminder.h"
#include "recovery/CSMS.h"
#include "recovery/CarveFamilies.h"

namespace {

// A manifest of one stored database, named for every category.
const char* const kStored = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";

class OneFileManifest : public IFileParser {
public:
    bool GetBackUpFileName(int, const char*, char* out) override
    {
        std::snprintf(out, 260, "%s", kStored);
        return true;
    }
    std::list<CMBDBItem*>* GetFileList(int) override { return nullptr; }
    CRecordList<SWxAccount>* SearchWXAccount() override { return nullptr; }
    CRecordList<SWxAccount>* GetWXAccountList() override { return nullptr; }
};

struct Recorder : ICarveReporter {
    std::vector<SCarveDecision> Heard;
    std::vector<std::pair<size_t, std::string>> Passes;  // of each decision: its pass's number and table
    void BeginPass(const std::string& table) override { Pass = {Pass.first + 1, table}; }
    void Report(const SCarveDecision& d) override
    {
        Heard.push_back(d);
        Passes.push_back(Pass);
    }
    std::pair<size_t, std::string> Pass;
};

std::string Uuid(int n)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-0000-4000-8000-%012d", n, n);
    return buf;
}

// Rows of varied length; every third deleted (by remove where given: a row and those it owns);
// then shorter rows, which SQLite puts into the ends of the freed cells' blocks.
void Churn(DbBuilder& db, const std::function<int64_t(int n, const std::string& text)>& insert,
           const std::string& table, const std::string& key, const std::function<void(int64_t id)>& remove = {})
{
    std::vector<int64_t> ids;
    for (int n = 1; n <= 240; ++n) ids.push_back(insert(n, "Row " + std::to_string(n) + std::string(20 + n % 90, 'x')));
    for (size_t i = 0; i < ids.size(); i += 3) {
        if (remove) remove(ids[i]);
        else db.Delete(table, key + " = ?", {ids[i]});
    }
    for (int n = 301; n <= 340; ++n) insert(n, "New " + std::to_string(n));
}

// Bookmark n (its order and UUID) with that title and address; its id.
int64_t InsertBookmark(DbBuilder& db, int n, const std::string& title, const std::string& url)
{
    return db.Insert("bookmarks", {{"special_id", 0},
                                   {"parent", 1},
                                   {"type", 0},
                                   {"title", title},
                                   {"url", url},
                                   {"num_children", 0},
                                   {"editable", 1},
                                   {"deletable", 1},
                                   {"hidden", 0},
                                   {"order_index", n},
                                   {"external_uuid", Uuid(n)},
                                   {"added", 1},
                                   {"deleted", 0}});
}

// (Each builder writes without waiting for the disk at each row: the same file, sooner.)
void BuildBookmarks(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "Bookmarks-ios9.sql", {.pageSize = 1024});
    db.Exec("PRAGMA synchronous=OFF");
    Churn(
        db,
        [&](int n, const std::string& text) {
            return InsertBookmark(db, n, text, "https://" + std::to_string(n) + ".example/" + text);
        },
        "bookmarks", "id");
    db.Close();
}

void BuildReminders(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "Calendar-ios9.sql", {.pageSize = 1024});
    db.Exec("PRAGMA synchronous=OFF");
    const int64_t list =
        db.Insert("Calendar", {{"store_id", 1}, {"title", "Errands"}, {"flags", 2304}, {"UUID", Uuid(9000)}});
    Churn(
        db,
        [&](int n, const std::string& text) {
            return db.Insert("CalendarItem", {{"summary", text},
                                              {"description", n % 2 ? DbValue("notes " + text) : DbValue()},
                                              {"start_date", 700000000.0 + n * 3600},
                                              {"all_day", 0},
                                              {"calendar_id", list},
                                              {"entity_type", 3},
                                              {"priority", n % 10},
                                              {"UUID", Uuid(n)}});
        },
        "CalendarItem", "ROWID");
    db.Close();
}

void BuildOldCalls(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "call_history-ios5.sql", {.pageSize = 1024});
    db.Exec("PRAGMA synchronous=OFF");
    Churn(
        db,
        [&](int n, const std::string& text) {
            return db.Insert("call", {{"address", "+49 30 " + std::to_string(1000000 + n * 7919)},
                                      {"date", 1300000000 + n * 600},
                                      {"duration", n % 7 ? n * 13 : 0},
                                      {"flags", n % 2 ? 4 : 5},
                                      {"id", -1},
                                      {"name", text},
                                      {"country_code", "262"}});
        },
        "call", "ROWID");
    db.Close();
}

// The newer calls store, whose carving rules the store's schema completes (its number columns).
void BuildCallStore(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSql(path, kCallHistoryStoreSql, {.pageSize = 1024});
    db.Exec("PRAGMA synchronous=OFF");
    Churn(
        db,
        [&](int n, const std::string& text) {
            return db.Insert("ZCALLRECORD", {{"Z_ENT", 2},
                                             {"Z_OPT", 1},
                                             {"ZANSWERED", n % 3 ? 1 : 0},
                                             {"ZCALLTYPE", 1},
                                             {"ZDISCONNECTED_CAUSE", 0},
                                             {"ZNUMBER_AVAILABILITY", 0},
                                             {"ZORIGINATED", n % 2},
                                             {"ZREAD", 1},
                                             {"ZDATE", 500000000.0 + n * 600 + (n % 3 ? 0.5 : 0)},
                                             {"ZDURATION", n % 7 ? n * 13.25 : 0.0},
                                             {"ZADDRESS", "+49 30 " + std::to_string(1000000 + n * 7919)},
                                             {"ZISO_COUNTRY_CODE", "de"},
                                             {"ZLOCATION", text},
                                             {"ZUNIQUE_ID", Uuid(n)}});
        },
        "ZCALLRECORD", "Z_PK");
    db.Close();
}

// The notes of either generation: each note's row and its body row (the body's text gzip in the
// newer store, HTML in the older), deleted together.
void BuildNotes(const std::string& path, bool noteStore)
{
    DbBuilder db =
        DbBuilder::FromSchema(path, noteStore ? "NoteStore-ios17.sql" : "notes-ios9.sql", {.pageSize = 1024});
    db.Exec("PRAGMA synchronous=OFF");
    if (noteStore) notestore::AddFolder(db, "Notes");
    Churn(
        db,
        [&](int n, const std::string& text) {
            const notestore::Note note = {.Title = "Note " + std::to_string(n),
                                          .Snippet = text,
                                          .Text = "Note " + std::to_string(n) + "\n" + text,
                                          .Modified = 600000000.5 + n * 60};
            return noteStore ? notestore::AddNote(db, note) : notestore::AddOldNote(db, note);
        },
        "", "", [&](int64_t id) { noteStore ? notestore::DeleteNote(db, id) : notestore::DeleteOldNote(db, id); });
    db.Close();
}

// The address book: each person with a phone number and a row of the search index, deleted
// together. Each person added after the deletions comes with another renamed, whose rows SQLite
// writes again into the freed room of their pages.
void BuildContacts(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "AddressBook-ios9.sql", {.pageSize = 1024});
    db.Exec("PRAGMA synchronous=OFF");
    std::vector<int64_t> persons;
    Churn(
        db,
        [&](int n, const std::string& text) {
            if (n > 300) {
                const int64_t renamed = persons[static_cast<size_t>(n - 301) * 3 + 1];  // (one kept)
                db.Run("UPDATE ABPerson SET Last = ? WHERE ROWID = ?", {text, renamed});
                db.Run("UPDATE ABPersonFullTextSearch SET Last = ? WHERE docid = ?", {text, renamed});
            }
            const std::string first = "Ann " + std::to_string(n),
                              phone = "+49 30 " + std::to_string(1000000 + n * 7919);
            const int64_t person =
                db.Insert("ABPerson", {{"First", first}, {"Last", text}, {"Kind", 0}, {"guid", Uuid(n)}});
            persons.push_back(person);
            db.Insert("ABMultiValue", {{"record_id", person},
                                       {"property", 3},
                                       {"identifier", 0},
                                       {"label", 1},
                                       {"value", phone},
                                       {"guid", Uuid(100000 + n)}});
            db.Insert("ABPersonFullTextSearch",
                      {{"docid", person}, {"First", first}, {"Last", text}, {"Phone", phone}});
            return person;
        },
        "", "",
        [&](int64_t person) {
            db.Delete("ABMultiValue", "record_id = ?", {person});
            db.Delete("ABPerson", "ROWID = ?", {person});
            db.Delete("ABPersonFullTextSearch", "docid = ?", {person});
        });
    db.Close();
}

// A partner of the messages: a handle and its one-to-one chat, joined; answers the chat's row id.
int64_t InsertPartner(DbBuilder& db, const std::string& id, int64_t& handle)
{
    const char* service = id[0] == '+' ? "SMS" : "iMessage";
    handle = db.Insert("handle", {{"id", id}, {"country", "de"}, {"service", service}});
    const int64_t chat = db.Insert("chat", {{"guid", std::string(service) + ";-;" + id},
                                            {"style", 45},
                                            {"state", 3},
                                            {"chat_identifier", id},
                                            {"service_name", service}});
    db.Insert("chat_handle_join", {{"chat_id", chat}, {"handle_id", handle}});
    return chat;
}

// The messages of iOS 13 (partners by handle: phone numbers and e-mail addresses, each with its
// chat; dates in nanoseconds from 2001; each text archived in "attributedBody" too, some there
// alone), whose carving rules and options the table's declared columns choose. The conversations
// of two partners in every six are deleted (chat, joins and handle: neighbours, whose freed cells
// join one block), then partners of shorter ids come.
void BuildMessages(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "sms-ios13.sql", {.pageSize = 4096});
    db.Exec("PRAGMA synchronous=OFF");
    auto partnerId = [](int n) {
        return n % 2 ? "+49 30 " + std::to_string(5550100 + n * 37) : "friend." + std::to_string(n) + "@example.org";
    };
    std::vector<int64_t> handles(150), chats(150);
    for (size_t i = 0; i < handles.size(); ++i)
        chats[i] = InsertPartner(db, partnerId(static_cast<int>(i)), handles[i]);
    Churn(
        db,
        [&](int n, const std::string& text) {
            const long long date = (600000000LL + n * 600) * 1000000000LL;
            const size_t partner = static_cast<size_t>(n) % handles.size();
            const int64_t id = db.Insert("message", {{"guid", Uuid(n)},
                                                     {"text", n % 5 ? DbValue(text) : DbValue()},
                                                     {"attributedBody", typedstream::AttributedBody(text)},
                                                     {"handle_id", handles[partner]},
                                                     {"service", n % 2 ? "SMS" : "iMessage"},
                                                     {"date", date},
                                                     {"date_read", n % 3 ? date + 60000000000LL : 0LL},
                                                     {"date_delivered", date},
                                                     {"is_from_me", n % 2},
                                                     {"is_delivered", 1},
                                                     {"is_read", n % 3 ? 1 : 0}});
            db.Insert("chat_message_join", {{"chat_id", chats[partner]}, {"message_id", id}, {"message_date", date}});
            return id;
        },
        "message", "ROWID");
    for (size_t i = 0; i < handles.size(); ++i) {
        if (i % 6 > 1) continue;
        db.Delete("chat_message_join", "chat_id = ?", {chats[i]});
        db.Delete("chat_handle_join", "chat_id = ?", {chats[i]});
        db.Delete("chat", "ROWID = ?", {chats[i]});
        db.Delete("handle", "ROWID = ?", {handles[i]});
    }
    for (int n = 0; n < 8; ++n) {
        int64_t handle = 0;
        InsertPartner(db, "+49 " + std::to_string(900 + n), handle);
    }
    db.Close();
}

// The messages of iOS 5: the partner's "address", "flags" (3: sent) and dates in Unix seconds.
void BuildOldMessages(const std::string& path)
{
    DbBuilder db = DbBuilder::FromSchema(path, "sms-ios5.sql", {.pageSize = 1024});
    db.Exec("PRAGMA synchronous=OFF");
    Churn(
        db,
        [&](int n, const std::string& text) {
            return db.Insert("message", {{"address", "+49 30 " + std::to_string(5550100 + n % 4)},
                                         {"date", 1300000000 + n * 600},
                                         {"text", text},
                                         {"flags", n % 2 ? 3 : 2},
                                         {"replace", 0},
                                         {"group_id", 1 + n % 4},
                                         {"read", n % 3 ? 1 : 0},
                                         {"country", "de"}});
        },
        "message", "ROWID");
    db.Close();
}

// The fields of each line ExplainPage prints for page (its figures left out).
std::vector<std::vector<std::string>> ExplainedLines(const std::string& path, uint64_t page, int* exitCode = nullptr)
{
    std::FILE* out = std::tmpfile();
    const int code = ExplainPage(path.c_str(), page, out);
    if (exitCode) *exitCode = code;
    std::rewind(out);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    std::fclose(out);
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
        lines.push_back(std::move(f));
    }
    return lines;
}

// The decisions of the lines of one table or family (field `by`: 0 the table, 1 the family): "offset
// reading decision reason values later" each, a line's other readings of the same row ("also free
// block 12, cell 14") each a decision of its own, sorted.
std::vector<std::string> DecisionsOf(const std::vector<std::vector<std::string>>& lines, size_t by,
                                     const std::string& name)
{
    std::vector<std::string> out;
    for (const auto& f : lines) {
        // (A decision's line has 9 fields, 12 for one page, the ninth "later ...".)
        if (f.size() < 9 || f[8].rfind("later ", 0) != 0 || f[by] != name) continue;
        const std::string rest = " " + f[5] + " " + f[6] + " " + f[7] + " " + f[8];
        out.push_back(f[3] + " " + f[4] + rest);
        if (f.size() < 12 || f[10] == "-") continue;
        std::istringstream also(f[10].substr(5));  // "also "
        for (std::string r; std::getline(also, r, ',');) {
            if (r[0] == ' ') r.erase(0, 1);
            const size_t space = r.rfind(' ');
            out.push_back(r.substr(space + 1) + " " + r.substr(0, space) + rest);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Explained(const std::string& path, uint64_t page, const std::string& family)
{
    int code = 0;
    const auto lines = ExplainedLines(path, page, &code);
    EXPECT_EQ(code, 0);
    for (const auto& f : lines)
        if (page != 0 && f.size() >= 12 && f[1] == family) {
            EXPECT_EQ(f[2], std::to_string(page));
        }
    return DecisionsOf(lines, 1, family);
}

std::string Line(const SCarveDecision& d)
{
    return std::to_string(d.Offset) + " " + CarveReadingName(d.Reading) + " " + CarveDecisionName(d.Decision) + " " +
           d.Reason + " values " + std::to_string(d.Values) + ".." + std::to_string(d.End) + " later " +
           (d.LaterAt == UINT32_MAX ? "-" : std::to_string(d.LaterAt));
}

}  // namespace

// An address book whose numbers' table the numbers' pass cannot carve (a damaged one; here the
// table is gone): the parser carves no row of the search index, whose rows it joins to the
// numbers, and --explain tells no decision of the index on its pages either, where on the intact
// book it tells those the parser made.
TEST(ExplainPage, TellsNoSearchIndexDecisionWhereTheNumbersPassFails)
{
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("iosr_explain_index_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / kStored).string();
    BuildContacts(path);
    const std::string index = "ABPersonFullTextSearch_content";
    OneFileManifest manifest;
    // The pages of the index's decisions as the parser makes them.
    auto parsed = [&] {
        Recorder heard;
        CScanManager m(SCANTYPE_CONTACT, dir.string().c_str(), 9, nullptr, &manifest);
        CAddressBook parser(m.ParserContext(SCANTYPE_CONTACT), m);
        parser.CarveReporter = &heard;
        parser.SetCarveThreads(1);
        parser.Parse();
        std::map<uint64_t, size_t> pages;
        for (size_t i = 0; i < heard.Heard.size(); ++i)
            if (heard.Passes[i].second == index) ++pages[heard.Heard[i].Page];
        return pages;
    };
    // The index's lines --explain prints for a page. (Once the numbers' table is gone, a page of
    // it is no table's leaf, and --explain says so where no pass decided anything there.)
    auto explained = [&](uint64_t page) { return DecisionsOf(ExplainedLines(path, page), 0, index).size(); };
    const std::map<uint64_t, size_t> intact = parsed();
    ASSERT_FALSE(intact.empty());
    for (const auto& [page, count] : intact) EXPECT_EQ(explained(page), count) << page;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE ABMultiValue", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(parsed().empty());
    for (const auto& [page, count] : intact) EXPECT_EQ(explained(page), 0u) << page;
    std::filesystem::remove_all(dir);
}

TEST(ExplainPage, TellsThePagesDecisionsAsTheScanMadeThem)
{
    struct Case {
        const char* family;
        EScanType type;
        int version;
        std::function<void(const std::string&)> build;
        std::function<void(CScanManager&, ICarveReporter*, int threads)> parse;
    };
    auto run = [](auto parser, ICarveReporter* reporter, int threads) {
        parser->CarveReporter = reporter;
        parser->SetCarveThreads(threads);
        parser->Parse();
    };
    // The messages' parser: its passes carve the chats, the handles and the messages.
    auto messages = [&](CScanManager& m, ICarveReporter* r, int t) {
        run(std::make_unique<CSMS>(m.ParserContext(SCANTYPE_SMS), m), r, t);
    };
    const Case cases[] = {
        {"bookmarks", SCANTYPE_SAFARI, 9, BuildBookmarks,
         [&](CScanManager& m, ICarveReporter* r, int t) {
             run(std::make_unique<CBookMark>(m.ParserContext(SCANTYPE_SAFARI), m), r, t);
         }},
        {"reminders", SCANTYPE_REMINDER, 9, BuildReminders,
         [&](CScanManager& m, ICarveReporter* r, int t) {
             run(std::make_unique<CReminder>(m.ParserContext(SCANTYPE_REMINDER), m), r, t);
         }},
        // (The older layout: a backup of iOS 8 reads "call".)
        {"calls", SCANTYPE_CALL, 8, BuildOldCalls,
         [&](CScanManager& m, ICarveReporter* r, int t) {
             run(std::make_unique<CCallHistory>(m.ParserContext(SCANTYPE_CALL), m), r, t);
         }},
        // (The newer store: a backup of iOS 9 on reads "ZCALLRECORD".)
        {"calls", SCANTYPE_CALL, 9, BuildCallStore,
         [&](CScanManager& m, ICarveReporter* r, int t) {
             run(std::make_unique<CCallHistory>(m.ParserContext(SCANTYPE_CALL), m), r, t);
         }},
        // The notes, then their bodies: the newer store (iOS 9 on), the older file.
        {"notes", SCANTYPE_NOTE, 9, [](const std::string& path) { BuildNotes(path, true); },
         [&](CScanManager& m, ICarveReporter* r, int t) {
             run(std::make_unique<CMemo>(m.ParserContext(SCANTYPE_NOTE), m), r, t);
         }},
        {"notes", SCANTYPE_NOTE, 8, [](const std::string& path) { BuildNotes(path, false); },
         [&](CScanManager& m, ICarveReporter* r, int t) {
             run(std::make_unique<CMemo>(m.ParserContext(SCANTYPE_NOTE), m), r, t);
         }},
        // The persons (their cells, then free blocks), the numbers, the search index.
        {"contacts", SCANTYPE_CONTACT, 9, BuildContacts,
         [&](CScanManager& m, ICarveReporter* r, int t) {
             run(std::make_unique<CAddressBook>(m.ParserContext(SCANTYPE_CONTACT), m), r, t);
         }},
        // (The handle layout with archived texts, and the older layout with the partner's address.)
        {"messages", SCANTYPE_SMS, 13, BuildMessages, messages},
        {"messages", SCANTYPE_SMS, 5, BuildOldMessages, messages},
        // (The messages' partners: their handles and chats, each table carved by a pass of its own.)
        {"handles", SCANTYPE_SMS, 13, BuildMessages, messages},
        {"chats", SCANTYPE_SMS, 13, BuildMessages, messages},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.family) + " of version " + std::to_string(k.version));
        // (A folder of this process's own: another run of the test at the same time removes its own.)
        const std::filesystem::path dir =
            std::filesystem::path(testing::TempDir()) / ("iosr_explain_scan_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string path = (dir / kStored).string();
        k.build(path);
        OneFileManifest manifest;

        // The scan's pass on several threads and on one: the listener hears the same decisions in
        // the same order (page by page, on the parser's thread).
        Recorder threaded, single;
        {
            CScanManager m(k.type, dir.string().c_str(), k.version, nullptr, &manifest);
            k.parse(m, &threaded, 3);
        }
        {
            CScanManager m(k.type, dir.string().c_str(), k.version, nullptr, &manifest);
            k.parse(m, &single, 1);
        }
        ASSERT_FALSE(single.Heard.empty());
        EXPECT_EQ(threaded.Heard, single.Heard);
        EXPECT_EQ(threaded.Passes, single.Passes);
        // The family's tables (a parser may carve others too), and whether its passes cut rows.
        std::set<std::string> tables;
        bool cuts = false;
        for (const SCarveFamily& f : CarveFamilies())
            if (f.Name == std::string(k.family)) {
                tables.insert(f.Table);
                cuts = cuts || !Refuses(f.Options().LaterWrite);
            }
        std::map<uint64_t, std::vector<std::string>> byPage;
        std::map<ECarveDecision, int> decisions;
        // Each of the family's passes: its decisions by page.
        std::map<size_t, std::map<uint64_t, size_t>> passes;
        for (size_t i = 0; i < single.Heard.size(); ++i) {
            const SCarveDecision& d = single.Heard[i];
            if (i > 0 && single.Passes[i - 1].first == single.Passes[i].first) {
                EXPECT_LE(single.Heard[i - 1].Page, d.Page) << "in page order";
            }
            if (!tables.count(single.Passes[i].second)) continue;
            ++passes[single.Passes[i].first][d.Page];
            byPage[d.Page].push_back(Line(d));
            ++decisions[d.Decision];
        }
        EXPECT_GT(decisions[ECarveDecision::Kept], 0);
        if (cuts) {
            EXPECT_GT(decisions[ECarveDecision::Cut], 0) << "the re-inserted rows cut rows freed before them";
        }

        // --explain on the pages with the most decisions, and on each pass's busiest page.
        std::vector<std::pair<size_t, uint64_t>> busiest;
        for (const auto& [page, lines] : byPage) busiest.emplace_back(lines.size(), page);
        std::sort(busiest.rbegin(), busiest.rend());
        busiest.resize(std::min<size_t>(busiest.size(), 3));
        std::set<uint64_t> asked;
        for (const auto& [count, page] : busiest) asked.insert(page);
        for (const auto& [pass, pages] : passes)
            asked.insert(std::max_element(pages.begin(), pages.end(), [](const auto& a, const auto& b) {
                             return a.second < b.second;
                         })->first);
        for (const uint64_t page : asked) {
            std::sort(byPage[page].begin(), byPage[page].end());
            EXPECT_EQ(Explained(path, page, k.family), byPage[page]) << page;
        }
        std::filesystem::remove_all(dir);
    }
}

// The WeChat contacts: --explain carves an account's "Friend" table with the family the contacts'
// parser carves it with (its rules and options, the table read live), and tells of a page the
// decisions the parser made there; MM.sqlite's table of the same name has no family.
TEST(ExplainPage, TellsTheWeChatContactsDecisionsAsTheirParserMadeThem)
{
    wx::WxBackup backup(14, wx::WxLayout::App, 1024);
    wx::WxAccount& account = backup.AddAccount("wxid_owner01", "Owner");
    DbBuilder& db = account.Contact();
    auto insert = [&](int n, const std::string& text) {
        const std::string name = "wxid_" + std::to_string(100000 + n);
        wx::InsertContact(db, {.UserName = name,
                               .Type = n % 3 ? 1 : 3,
                               .Remark = wx::RemarkBlob(text, "alias" + std::to_string(n), n % 2 ? "remark" : ""),
                               .Profile = wx::ProfileBlob("CN", "Beijing", "Haidian", text.substr(0, 12))});
        return static_cast<int64_t>(n);
    };
    Churn(db, insert, "Friend", "userName",
          [&](int64_t n) { db.Delete("Friend", "userName = ?", {"wxid_" + std::to_string(100000 + n)}); });
    wx::InsertMMFriend(account.MM(), "wxid_100001", 1, "In MM too");
    ASSERT_TRUE(backup.Write()) << backup.Backup().LastError();
    CMbdbFileParser manifest;
    ASSERT_TRUE(backup.Load(manifest));
    const int id = wx::WxBackup::IdOf(manifest, "wxid_owner01");
    const std::string path = backup.StoredPath(account, "DB/WCDB_Contact.sqlite");

    Recorder heard;
    {
        CScanManager engine(SCANTYPE_WXCONTACT, backup.Folder().c_str(), 14, nullptr, &manifest);
        engine.WxAccounts = manifest.GetWXAccountList();
        CWxAddressBook book(engine.ParserContext(SCANTYPE_WXCONTACT, id), engine, id);
        book.CarveReporter = &heard;
        ASSERT_TRUE(book.Parse());
    }
    std::map<uint64_t, std::vector<std::string>> byPage;
    for (const SCarveDecision& d : heard.Heard) byPage[d.Page].push_back(Line(d));
    ASSERT_FALSE(byPage.empty());
    std::vector<std::pair<size_t, uint64_t>> busiest;
    for (const auto& [page, lines] : byPage) busiest.emplace_back(lines.size(), page);
    std::sort(busiest.rbegin(), busiest.rend());
    busiest.resize(std::min<size_t>(busiest.size(), 3));
    for (const auto& [count, page] : busiest) {
        std::sort(byPage[page].begin(), byPage[page].end());
        EXPECT_EQ(Explained(path, page, "wx-contacts"), byPage[page]) << page;
    }

    // MM.sqlite's "Friend" (no "userName"): no family's pass, its rows carved as a table of none.
    const std::string mm = backup.StoredPath(account, "DB/MM.sqlite");
    EXPECT_TRUE(Explained(mm, 0, "wx-contacts").empty());
}

namespace {

// A folder of this test's own for one database file; removed when done.
struct ScratchFile {
    explicit ScratchFile(const char* name)
        : Dir(std::filesystem::path(testing::TempDir()) / (std::string(name) + "_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(Dir);
        std::filesystem::create_directories(Dir);
    }
    ~ScratchFile() { std::filesystem::remove_all(Dir); }
    std::string Path() const { return (Dir / kStored).string(); }
    std::filesystem::path Dir;
};

// The page of the file that holds the row whose "text" is text (a live row), by its bytes.
uint32_t PageHolding(const std::string& path, const std::string& text, uint32_t pageSize)
{
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find(text);
    return at == std::string::npos ? 0 : static_cast<uint32_t>(at / pageSize + 1);
}

// The lines of the page's free blocks and refused readings (not decisions) of a family.
std::vector<std::vector<std::string>> RefusalLinesOf(const std::vector<std::vector<std::string>>& lines,
                                                     const std::string& family)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& f : lines)
        if (f.size() >= 8 && f.size() < 10 && f[1] == family && f[5] == "refused") out.push_back(f);
    return out;
}

}  // namespace

// The older messages' layout: the rules take a message's flags only as a number. A page whose
// deleted messages (neighbours, so their cells freed into one block) were stored with flags of text
// gives no row, its live messages read by SQL: --explain tells that block and why its readings were
// refused (it printed nothing for such a page: no reading came as far as a decision).
TEST(ExplainPage, TellsTheFreeBlockOfAPageWhoseRowsTheRulesRefuse)
{
    const ScratchFile file("iosr_explain_block");
    {
        DbBuilder db = DbBuilder::FromSchema(file.Path(), "sms-ios5.sql", {.pageSize = 1024});
        for (int n = 1; n <= 5; ++n) {
            const bool refused = n >= 2 && n <= 4;
            db.Insert("message", {{"address", "+49 30 555010" + std::to_string(n)},
                                  {"date", 1300000000 + n},
                                  {"text", (refused ? "Gone " : "Kept ") + std::to_string(n) + std::string(90, 'x')},
                                  {"flags", refused ? DbValue("sent") : DbValue(3)},
                                  {"replace", 0},
                                  {"group_id", 1},
                                  {"read", 1},
                                  {"country", "de"}});
        }
        db.Delete("message", "ROWID between 2 and 4");
        db.Close();
    }
    const uint32_t page = PageHolding(file.Path(), "Kept 1", 1024);
    ASSERT_GT(page, 0u);
    ASSERT_EQ(PageHolding(file.Path(), "Gone 3", 1024), page) << "the deleted rows lie on the live rows' page";
    int code = 1;
    const auto lines = ExplainedLines(file.Path(), page, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(DecisionsOf(lines, 1, "messages").empty()) << "no reading gives a row";
    const auto refused = RefusalLinesOf(lines, "messages");
    ASSERT_FALSE(refused.empty()) << "the block is told";
    for (const auto& f : refused) {
        EXPECT_EQ(f[2], std::to_string(page));
        EXPECT_NE(f[6], "") << "with its reason";
    }
}

// A deleted message the carver reads whole but the parser makes no message of is told with the
// parser's reason: here one read a week before it was sent (its read date from bytes another cell
// wrote), and one with no text in either column; a sound one beside them is kept.
TEST(ExplainPage, TellsWhyTheParserDroppedARow)
{
    const long long sent = 650000000LL * 1000000000LL;  // 2021, in nanoseconds from 2001
    const long long week = 7LL * 86400 * 1000000000LL;
    struct Case {
        const char* what;
        DbRow changes;
        const char* verdict;
    };
    const Case cases[] = {
        {"sound", {}, "parser kept"},
        {"read before sent", {{"date_read", sent - week}}, "parser dropped: read or delivered before it was sent"},
        {"no text", {{"text", DbValue()}, {"attributedBody", DbValue()}}, "parser dropped: no text"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const ScratchFile file("iosr_explain_drop");
        {
            DbBuilder db = DbBuilder::FromSchema(file.Path(), "sms-ios13.sql");
            int64_t handle = 0;
            InsertPartner(db, "+49 30 5550100", handle);
            for (int n = 1; n <= 3; ++n) {
                DbRow row = {{"guid", Uuid(n)},
                             {"text", "Message " + std::to_string(n)},
                             {"attributedBody", typedstream::AttributedBody("Message " + std::to_string(n))},
                             {"handle_id", handle},
                             {"service", "SMS"},
                             {"date", sent + n * 60000000000LL},
                             {"date_read", sent + n * 60000000000LL + 1000000000LL},
                             {"date_delivered", sent + n * 60000000000LL},
                             {"is_from_me", 0}};
                if (n == 2)
                    for (const auto& [column, value] : k.changes)
                        std::find_if(row.begin(), row.end(), [&](const auto& c) { return c.first == column; })->second =
                            value;
                db.Insert("message", row);
            }
            db.Delete("message", "ROWID = 2");
            db.Close();
        }
        const uint32_t page = PageHolding(file.Path(), Uuid(2), 4096);
        ASSERT_GT(page, 0u);
        std::vector<std::string> verdicts;
        for (const auto& f : ExplainedLines(file.Path(), page))
            if (f.size() >= 12 && f[1] == "messages" && f[5] != "refused") verdicts.push_back(f[11]);
        EXPECT_EQ(verdicts, std::vector<std::string>{k.verdict});
    }
}

// The free-block driver reads a freed cell with several counts of lost lead bytes, and more than
// one may give the same row (the scan hears each): --explain tells each row once, on one line that
// names the other readings, and every reading the scan heard is on a line.
TEST(ExplainPage, TellsEachRowOnce)
{
    const ScratchFile file("iosr_explain_once");
    BuildMessages(file.Path());
    Recorder heard;
    {
        OneFileManifest manifest;
        CScanManager m(SCANTYPE_SMS, file.Dir.string().c_str(), 13, nullptr, &manifest);
        CSMS parser(m.ParserContext(SCANTYPE_SMS), m);
        parser.CarveReporter = &heard;
        parser.SetCarveThreads(1);
        parser.Parse();
    }
    // The pages where the scan heard one row (decision, values) from two readings.
    std::map<uint64_t, std::vector<std::string>> byPage;
    std::set<uint64_t> twice;
    std::set<std::tuple<uint64_t, ECarveDecision, uint32_t, uint32_t>> rows;
    for (size_t i = 0; i < heard.Heard.size(); ++i) {
        const SCarveDecision& d = heard.Heard[i];
        if (heard.Passes[i].second != "message") continue;
        byPage[d.Page].push_back(Line(d));
        if (d.Values != 0 && !rows.insert({d.Page, d.Decision, d.Values, d.End}).second) twice.insert(d.Page);
    }
    ASSERT_FALSE(twice.empty()) << "the file holds a row read twice";
    for (const uint64_t page : twice) {
        const auto lines = ExplainedLines(file.Path(), page);
        std::set<std::tuple<std::string, std::string, std::string, std::string>> told;
        for (const auto& f : lines) {
            if (f.size() < 12 || f[1] != "messages" || f[7] == "values 0..0") continue;
            EXPECT_TRUE(told.insert({f[5], f[6], f[7], f[8]}).second) << "told twice: " << f[3] << " " << f[7];
        }
        std::sort(byPage[page].begin(), byPage[page].end());
        EXPECT_EQ(DecisionsOf(lines, 1, "messages"), byPage[page]) << page;
    }
}

namespace {

// A row of each family that the carver keeps (whole, or its columns before a later write) and the
// family's parser drops, in a small file SQLite wrote: its builder writes the file at path and
// answers a text that lies in the dropped row's bytes alone, on the page to explain.
struct SDropCase {
    const char* family;
    std::function<std::string(const std::string& path)> build;
    uint32_t pageSize;
    const char* verdict;
};

// A calendar item of entity_type (2: an event, 3: a reminder) freed, its description then cut by a
// shorter item SQLite took from its block's end: it keeps its summary, not the description.
std::string BuildCutItem(const std::string& path, int entityType)
{
    DbBuilder db = DbBuilder::FromSchema(path, "Calendar-ios9.sql", {.pageSize = 1024});
    const int64_t list =
        db.Insert("Calendar", {{"store_id", 1}, {"title", "Errands"}, {"flags", 2304}, {"UUID", Uuid(9000)}});
    auto item = [&](int n, const std::string& summary, const DbValue& description) {
        return db.Insert("CalendarItem", {{"summary", summary},
                                          {"description", description},
                                          {"start_date", 700000000.0 + n * 3600},
                                          {"end_date", 700003600.0 + n * 3600},
                                          {"all_day", 0},
                                          {"calendar_id", list},
                                          {"entity_type", entityType},
                                          {"priority", 1},
                                          {"UUID", Uuid(n)}});
    };
    item(1, "Kept item", DbValue());
    const int64_t gone = item(2, "Gone item", std::string(300, 'd'));
    item(3, "Another kept item", DbValue());
    db.Delete("CalendarItem", "ROWID = ?", {gone});
    item(4, "Late", DbValue());
    db.Close();
    return "Gone item";
}

}  // namespace

// A row the carver gives and the family's parser (or its conversion) drops is told with the
// parser's reason on the row's line, for each family whose parser --explain runs: a deleted copy of
// a live bookmark or WeChat contact, rows whose shown columns a later row took (a call without caller ID,
// an event, a reminder), a deleted note whose title holds a line break (the first byte written over
// its end, as a free block's header reads).
TEST(ExplainPage, TellsWhyEachFamilysParserDroppedARow)
{
    const SDropCase cases[] = {
        {"bookmarks",
         [](const std::string& path) {
             DbBuilder db = DbBuilder::FromSchema(path, "Bookmarks-ios9.sql", {.pageSize = 1024});
             auto insert = [&](int n, const std::string& title, const std::string& url) {
                 return InsertBookmark(db, n, title, url);
             };
             insert(1, "Kept page", "https://kept.example/");
             insert(2, "Twin page", "https://twin.example/");
             const int64_t copy = insert(3, "Twin page", "https://twin.example/");
             insert(4, "Other page", "https://other.example/");
             db.Delete("bookmarks", "id = ?", {copy});
             db.Close();
             return std::string(Uuid(3));
         },
         1024, "parser dropped: a copy of a live record"},
        {"calls",
         [](const std::string& path) {
             DbBuilder db = DbBuilder::FromSchema(path, "call_history-ios5.sql", {.pageSize = 1024});
             auto call = [&](int n, const DbValue& address, const std::string& name) {
                 return db.Insert("call", {{"address", address},
                                           {"date", 1300000000 + n * 600},
                                           {"duration", n * 13},
                                           {"flags", 4},
                                           {"id", -1},
                                           {"name", name},
                                           {"country_code", "262"}});
             };
             call(1, "+49 30 5550101", "Kept");
             const int64_t gone = call(2, DbValue(), "Gone caller " + std::string(300, 'n'));
             call(3, "+49 30 5550103", "Kept too");
             db.Delete("call", "ROWID = ?", {gone});
             call(4, "+49 30 5550104", "Late");
             db.Close();
             return std::string("Gone caller");
         },
         1024, "parser dropped: a column the parser needs was taken later"},
        {"calendar", [](const std::string& path) { return BuildCutItem(path, 2); }, 1024,
         "parser dropped: a column the parser needs was taken later"},
        {"reminders", [](const std::string& path) { return BuildCutItem(path, 3); }, 1024,
         "parser dropped: a column the parser needs was taken later"},
        {"notes",
         [](const std::string& path) {
             DbBuilder db = DbBuilder::FromSchema(path, "NoteStore-ios17.sql", {.pageSize = 1024});
             notestore::AddFolder(db, "Notes");
             notestore::AddNote(db, {.Title = "Kept note", .Snippet = "kept", .Text = "Kept note\nkept"});
             const int64_t gone = notestore::AddNote(
                 db, {.Title = "Gone\nnote title", .Snippet = "gone", .Text = "Gone\nnote title\ngone"});
             notestore::DeleteNote(db, gone);
             db.Close();
             return std::string("Gone\nnote title");
         },
         1024, "parser dropped: a text it shows written over"},
        {"wx-contacts",
         [](const std::string& path) {
             // (The layout whose user name a freed cell keeps: a row id column comes before it.)
             DbBuilder db =
                 DbBuilder::FromSql(path, wx::ContactDbSchema(wx::WxLayout::KeyAfterFirst), {.pageSize = 1024});
             auto contact = [&](const std::string& name, const std::string& nick) {
                 wx::InsertContact(db, {.UserName = name, .Type = 1, .Remark = wx::RemarkBlob(nick, "", "")});
             };
             contact("wxid_kept0001", "Kept");
             contact("wxid_twin0001", "Twin before");
             contact("wxid_kept0002", "Kept too");
             // (Written again longer: its old cell's block is too short to take it.)
             db.Delete("Friend", "userName = ?", {"wxid_twin0001"});
             contact("wxid_twin0001", "Twin after, with a longer name");
             db.Close();
             return std::string("Twin before");
         },
         1024, "parser dropped: a copy of a live record"},
    };
    for (const SDropCase& k : cases) {
        SCOPED_TRACE(k.family);
        const ScratchFile file("iosr_explain_drops");
        const std::string marker = k.build(file.Path());
        const uint32_t page = PageHolding(file.Path(), marker, k.pageSize);
        ASSERT_GT(page, 0u);
        std::vector<std::string> verdicts;
        for (const auto& f : ExplainedLines(file.Path(), page))
            if (f.size() >= 12 && f[1] == k.family && f[5] != "refused") verdicts.push_back(f[11]);
        EXPECT_EQ(verdicts, std::vector<std::string>{k.verdict});
    }
}
