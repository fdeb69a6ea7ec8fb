// The chat parser on hostile and damaged input: table names that are no conversation's, forged
// schema records in free space, files over 65,535 pages, carving rules at their edges, and
// randomly damaged databases (run these under the sanitizers too).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "WxChatTestEnv.h"

using namespace wxtest;
using testing::ElementsAre;

namespace {

// Both helpers build the one-line form that ChatEnv's Messages gives: D for deleted or L for live,
// "<" for received, "@" and the time, then the content. Gone(5, "x") is "D<@5 x". The direction is
// fixed here, so a sent message never matches.
std::string Gone(int64_t time, const std::string& what) { return "D<@" + std::to_string(time) + " " + what; }
std::string Live(int64_t time, const std::string& what) { return "L<@" + std::to_string(time) + " " + what; }

// Writes bytes into the free space (the unallocated area) of the last page of a table.
void PlantInFreeSpace(const std::string& path, uint32_t page, const std::string& bytes)
{
    // The page is parsed afresh from the file, so the builder must have closed the database before
    // this runs.
    dbfile::BtreePage bp = dbfile::ParsePage(dbfile::ReadPage(path, page), page);
    // Eight spare bytes leave four before the planted bytes and at least four behind them, so
    // neither the cell pointers nor the cell content is touched. A failed assertion returns from
    // this helper only; the test that called it goes on.
    ASSERT_GE(bp.unallocatedEnd - bp.unallocatedBegin, bytes.size() + 8) << "no room in page " << page;
    dbfile::WriteBytes(path, dbfile::PageOffset(path, page) + bp.unallocatedBegin + 4, bytes);
}

}  // namespace

TEST(WxChatHostile, OnlyTablesNamedLikeConversationsAreRead)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        wxchat::InsertMessage(mm, wxchat::AddChatTable(mm, "wxid_bob001"),
                              {.CreateTime = kT0, .Message = "the real one"});
        // A digest of the right length and digits, wrong in the case of its letters alone.
        const std::string upper = "Chat_" + [] {
            std::string h = MD5Hex("wxid_upper");
            for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return h;
        }();
        const std::string quoted = "Chat_" + MD5Hex("x").substr(0, 20) + "\"; DROP TABLE Friend; --";
        // Four near misses of a conversation's name: upper-case digits, too few digits, a quote
        // with a statement behind it, and 33 digits where a digest has 32.
        for (const std::string& name : {upper, std::string("Chat_0123"), quoted, "Chat_" + MD5Hex("y") + "0"}) {
            // The name goes in as a quoted identifier with its own quotes doubled; the third name
            // would otherwise end the identifier early and run as a second statement.
            mm.Exec(wxchat::ChatTableSql("\"" + [&] {
                std::string q;
                for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
                return q;
            }() + "\""));
            // Each table gets a row with a plausible server id, time and type, so if its name were
            // accepted the row would show up as another conversation.
            mm.Run("INSERT INTO " + QuoteIdentifier(name) +
                       "(MesSvrID, CreateTime, Message, Type, Des) VALUES(?1, ?2, 'x', 1, 1)",
                   {wxchat::ServerId(5), kT0 + 1});
        }
        mm.Close();
    }
    std::unique_ptr<CWxSMS> parser;
    EXPECT_TRUE(env.Parse(0, &parser));
    EXPECT_THAT(env.Conversations(), ElementsAre("Bob|L"));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, "the real one")));
    for (const SWxChatRow* r = parser->ChatRows.GetHead(); r; r = r->Next)
        EXPECT_TRUE(CWxSMS::IsChatTableName(r->TableName));
    // Their pages are skipped as those of any other table; none was asked for by SQL.
    for (const ChatProgress::SReport& p : env.Progress.Reports)
        if (p.Step == CWxSMS::STEP_CHAT_TABLES && p.Current <= p.Total) {
            // Five tables have a Chat_ name, but only Bob's may count towards the total of this
            // step.
            EXPECT_LE(p.Total, 1);
        }
}

TEST(WxChatHostile, ForgedSchemaRecordsInFreeSpaceAreCheckedBeforeUse)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    std::string path = env.MessageDbPath(0);
    uint32_t leaf = 0;
    {
        DbBuilder mm = wxchat::CreateMessageDb(path);
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        wxchat::InsertMessage(mm, bob, {.CreateTime = kT0, .Message = "hello"});
        // The leaf has to be asked for while the builder is still open; the planting below works
        // on the closed file.
        leaf = mm.LeafPagesOf(bob).back();
        mm.Close();
    }
    const std::string good = wxchat::ChatTableName("wxid_forged1");
    const std::string upper = "Chat_" + std::string(32, 'A');
    const std::string huge(1, '\xff');
    // name + root (1 byte) + statement, as a schema record lays them out; the roots are no pages.
    std::string forged;
    // The zero byte comes from a counted string, since a literal "\x00" added to a string ends at
    // once and would leave the root out.
    forged += good + std::string(1, '\x00') + "CREATE TABLE " + good + "(a, b)";              // root 0
    // Four bytes read as 2,147,483,647, far past the few pages of this file; the explicit length
    // keeps all four.
    forged += good + std::string("\x7f\xff\xff\xff", 4) + "CREATE TABLE " + good + "(a, b)";  // past the end
    forged += upper + std::string(1, '\x02') + "CREATE TABLE " + upper + "(a, b)";            // not lower hex
    forged += good + std::string(1, '\x03') + "CREATE TABLE " + good + "(a, b";               // root 3, no ')'
    // All four records lie one behind the other in a single run, so a reader that takes one must
    // also stop at its end and not run on into the next.
    PlantInFreeSpace(path, leaf, forged);
    // A statement cut by the file's end, on a page after the database's own.
    const uint64_t pageSize = dbfile::PageSize(path);
    const uint64_t end = dbfile::ReadFile(path).size();
    // The statement's beginning is 30 characters long (13 for "CREATE TABLE ", 17 for the name),
    // so zeros and text fill exactly one page: the file stays a whole number of pages and the text
    // stops at its very last byte.
    dbfile::WriteBytes(path, end, std::string(pageSize - 30, '\0') + "CREATE TABLE Chat_0123456789ab");

    std::unique_ptr<CWxSMS> parser;
    EXPECT_TRUE(env.Parse(0, &parser));
    EXPECT_THAT(env.Messages("Bob"), ElementsAre(Live(kT0, "hello")));
    std::vector<std::pair<std::string, int64_t>> tables;
    for (const STableInfo* t = parser->ChatTables.GetHead(); t; t = t->Next) tables.emplace_back(t->Name, t->RootPage);
    // Only the record with a page for its root is taken; it names a page of another table (3),
    // whose rows are not this table's: it has no Chat_ rows to give.
    ASSERT_EQ(tables.size(), 2u);
    // The order counts too: the live table stands first in the list, the one from the forged
    // record behind it.
    EXPECT_EQ(tables[0].first, wxchat::ChatTableName("wxid_bob001"));
    EXPECT_EQ(tables[1], std::make_pair(good, int64_t{3}));
}

TEST(WxChatHostile, PageNumbersBeyond65535)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me", false);
    env.AddContact(0, "wxid_bob001", "Bob");
    env.AddContact(0, "wxid_gone001", "Gone");
    uint32_t bobRoot = 0, goneRoot = 0;
    {
        // Pages of 512 bytes keep the file small: 34,000,000 bytes fill over 66,400 of them,
        // enough to pass 65,535 with some 34 MB.
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0), 512);
        // A large value first, so that the conversations' pages come after page 65,535.
        mm.Exec("CREATE TABLE filler(b BLOB); INSERT INTO filler VALUES(zeroblob(34000000));");
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        const std::string gone = wxchat::AddChatTable(mm, "wxid_gone001");
        for (int i = 0; i < 6; ++i) {
            wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + i, .Message = "bob " + std::to_string(i)});
            wxchat::InsertMessage(mm, gone, {.CreateTime = kT0 + 10 + i, .Message = "gone " + std::to_string(i)});
        }
        // Numbers start at 1, so 2 and 5 are the messages "bob 1" and "bob 4" expected as deleted
        // below.
        mm.Delete(bob, "MesLocalID IN (2, 5)");
        // Both roots are read before the drop, after which the schema no longer names the second
        // table.
        bobRoot = mm.RootPage(bob);
        goneRoot = mm.RootPage(gone);
        mm.Exec("DROP TABLE \"" + gone + "\"");
        mm.Close();
    }
    // Guards for the fixture: below this limit a page number cut to 16 bits would still be right
    // and the test would prove nothing.
    ASSERT_GT(bobRoot, 65535u);
    ASSERT_GT(goneRoot, 65535u);
    std::unique_ptr<CWxSMS> parser;
    EXPECT_TRUE(env.Parse(0, &parser));
    EXPECT_THAT(env.Messages("Bob"),
                ElementsAre(Live(kT0, "bob 0"), Gone(kT0 + 1, "bob 1"), Live(kT0 + 2, "bob 2"), Live(kT0 + 3, "bob 3"),
                            Gone(kT0 + 4, "bob 4"), Live(kT0 + 5, "bob 5")));
    EXPECT_THAT(env.Messages("Gone"),
                ElementsAre(Gone(kT0 + 10, "gone 0"), Gone(kT0 + 11, "gone 1"), Gone(kT0 + 12, "gone 2"),
                            Gone(kT0 + 13, "gone 3"), Gone(kT0 + 14, "gone 4"), Gone(kT0 + 15, "gone 5")));
    // The dropped table must be listed with its full root number, as read from its leftover
    // statement.
    bool found = false;
    for (const STableInfo* t = parser->ChatTables.GetHead(); t; t = t->Next)
        found = found || (t->Name == wxchat::ChatTableName("wxid_gone001") && t->RootPage == goneRoot);
    EXPECT_TRUE(found);
}

namespace {

// The largest growth of the resident memory over what it was at the start, sampled every few
// milliseconds while it lives.
class RssGrowth {
public:
    RssGrowth()
        : Base(Resident()), Thread([this] {
              while (!Done.load()) {
                  const size_t now = Resident();
                  // The first comparison keeps the unsigned subtraction from wrapping when memory
                  // falls below the start. Only this thread writes Peak, so comparing and then
                  // storing loses no update.
                  if (now > Base && now - Base > Peak.load()) Peak = now - Base;
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    // Destroying a thread that is still joinable ends the program, so a test that leaves early has
    // to pass through Stop as well.
    ~RssGrowth() { Stop(); }
    // May be called more than once: the second call finds nothing to join and returns the same
    // peak. The join comes before the read, so no sample can arrive later.
    size_t Stop()
    {
        Done = true;
        if (Thread.joinable()) Thread.join();
        return Peak.load();
    }

private:
    // The second number in statm is the resident set in pages, hence the factor. If the file can't
    // be read the result is 0.
    static size_t Resident()
    {
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    }
    const size_t Base;
    std::atomic<bool> Done{false};
    std::atomic<size_t> Peak{0};
    // Declared last on purpose: members are initialised in this order, and the thread reads Base,
    // Done and Peak as soon as it starts.
    std::thread Thread;
};

}  // namespace

// Chat databases whose pages are followed by a hole of a terabyte (sparse files, which take no
// room on disk and read as zeros): their messages come back as from the files alone, within
// seconds, and the memory the scan takes does not grow with the files' size.
TEST(WxChatHostile, ChatDatabasesAheadOfAHoleOfATerabyteAreReadQuicklyInLittleMemory)
{
    ChatEnv env;
    env.AddMessageDbs(env.AddAccount(0, "wxid_me0001", "Me", false), 1);
    env.AddContact(0, "wxid_bob001", "Bob");
    env.AddContact(0, "wxid_carol1", "Carol");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0));
        const std::string bob = wxchat::AddChatTable(mm, "wxid_bob001");
        for (int i = 0; i < 4; ++i)
            wxchat::InsertMessage(mm, bob, {.CreateTime = kT0 + i, .Message = "bob " + std::to_string(i)});
        mm.Delete(bob, "MesLocalID = 2");
        mm.Close();
        DbBuilder more = wxchat::CreateMoreMessageDb(env.MoreMessageDbPath(0, 1));
        const std::string carol = wxchat::AddChatTable(more, "wxid_carol1");
        for (int i = 0; i < 300; ++i)
            wxchat::InsertMessage(more, carol,
                                  {.CreateTime = kT0 + 10 + i, .Message = "carol's message " + std::to_string(i)});
        // Takes numbers 2, 9, 16 and so on, so the first message stays live and the second is
        // deleted, as checked below.
        more.Delete(carol, "MesLocalID % 7 = 2");
        more.Close();
    }
    env.Progress.Keep = false;  // a report for each page
    // The first run, on the files as written, gives the messages that the second run must repeat.
    ASSERT_TRUE(env.Parse(0));
    const std::vector<std::string> bob = env.Messages("Bob"), carol = env.Messages("Carol");
    EXPECT_EQ(bob, (std::vector<std::string>{Live(kT0, "bob 0"), Gone(kT0 + 1, "bob 1"), Live(kT0 + 2, "bob 2"),
                                             Live(kT0 + 3, "bob 3")}));
    ASSERT_EQ(carol.size(), 300u);
    EXPECT_EQ(carol[0], Live(kT0 + 10, "carol's message 0"));
    EXPECT_EQ(carol[1], Gone(kT0 + 11, "carol's message 1"));
    // The conversations of the first run are dropped from the engine, or the second run's messages
    // would be mixed with them.
    env.Engine->Records<SWxChatFriend>().RemoveAll();
    for (const std::string& path : {env.MessageDbPath(0), env.MoreMessageDbPath(0, 1)})
        std::filesystem::resize_file(path, uint64_t(1) << 40);
    // Sampling starts after the first run, so memory the process already holds is part of the base
    // and only the second run is measured.
    RssGrowth growth;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(env.Parse(0));
    const auto took = std::chrono::steady_clock::now() - start;
    // Stopped before the results are turned into strings, which would otherwise count as growth.
    const size_t grew = growth.Stop();
    EXPECT_EQ(env.Messages("Bob"), bob);
    EXPECT_EQ(env.Messages("Carol"), carol);
    EXPECT_LT(took, std::chrono::seconds(10));
    // 64 MiB, against two files of 1 TiB each.
    EXPECT_LT(grew, size_t(64) << 20);
}

// SQLite stores a time of the window in four bytes, never wider: a wider one was read from bytes
// that are no such record.
TEST(WxChatHostile, CarvedTimesAreFourByteIntegersInTheWindow)
{
    std::vector<SColumnRule> rules = CWxSMS::ChatColumnRules();
    // Looks a rule up by column and throws when there is none, so a renamed column fails the test
    // instead of skipping its checks. The reference points into the vector above.
    auto rule = [&](const std::string& column) -> const SColumnRule& {
        for (const SColumnRule& r : rules)
            if (r.Column == column) return r;
        throw std::runtime_error("no rule for " + column);
    };
    // The same time passes in four bytes and fails as any other kind. The pair 978278399 and
    // 978278400 marks the lower edge of the window, midnight of 1 January 2001 in China; 8000000
    // fits three bytes but lies far below it.
    const struct {
        EValueKind Kind;
        int64_t Value;
        bool Passes;
    } times[] = {
        {KIND_INT32, kT0, true},
        {KIND_INT48, kT0, false},
        {KIND_INT64, kT0, false},
        {KIND_INT24, 8000000, false},
        {KIND_INT32, 978278399, false},
        {KIND_INT32, 978278400, true},
        {KIND_INT64, int64_t{1} << 40, false},
        {KIND_REAL, kT0, false},
        {KIND_TEXT, kT0, false},
    };
    for (const auto& t : times) {
        int64_t v = t.Value;
        std::string text;
        EXPECT_EQ(ApplyColumnRule(rule("CreateTime"), t.Kind, v, text), t.Passes) << t.Kind << " " << t.Value;
    }
    for (const char* table : {"c2CreateTime"}) {
        std::vector<SColumnRule> fts = CWxSMS::FtsMessageColumnRules();
        for (const SColumnRule& r : fts) {
            if (r.Column != table) continue;
            int64_t v = kT0;
            std::string text;
            EXPECT_TRUE(ApplyColumnRule(r, KIND_INT32, v, text));
            // The value is set again before each call, so nothing a rule does to it reaches the
            // next check.
            v = kT0;
            EXPECT_FALSE(ApplyColumnRule(r, KIND_INT48, v, text));
            v = kT0;
            EXPECT_FALSE(ApplyColumnRule(r, KIND_INT16, v, text));
        }
    }
    // Six bytes hold at most 2^47 - 1, so SQLite stores 2^50 in eight; the same id claimed as a
    // six-byte integer is refused.
    int64_t v = int64_t{1} << 50;
    std::string text;
    EXPECT_TRUE(ApplyColumnRule(rule("MesSvrID"), KIND_INT64, v, text));
    EXPECT_FALSE(ApplyColumnRule(rule("MesSvrID"), KIND_INT48, v, text));
}

TEST(WxChatHostile, RandomlyDamagedFilesGiveLessNeverACrash)
{
    ChatEnv env;
    env.AddAccount(0, "wxid_me0001", "Me");
    env.AddContact(0, "wxid_bob001", "Bob");
    {
        DbBuilder mm = wxchat::CreateMessageDb(env.MessageDbPath(0), 1024);
        DbBuilder fts = wxchat::CreateSearchDb(env.SearchDbPath(0), 1024);
        const int64_t user = wxchat::InsertSearchUser(fts, "wxid_bob001");
        for (const std::string who : {"wxid_bob001", "wxid_carol1", "12@chatroom"}) {
            const std::string t = wxchat::AddChatTable(mm, who);
            for (int i = 0; i < 40; ++i) {
                // Every seventh message is a link stored as type 49, so damage also hits XML and
                // not just plain words.
                const std::string text = i % 7 == 0 ? wxchat::LinkXml("t" + std::to_string(i), "u", "d", "i")
                                                    : who + " says " + std::to_string(i);
                wxchat::InsertMessage(mm, t, {.CreateTime = kT0 + i, .Message = text, .Type = i % 7 == 0 ? 49 : 1});
                wxchat::InsertSearchText(fts, user, i, kT0 + i, text);
            }
            mm.Delete(t, "MesLocalID % 3 = 0");
        }
        // With deleted rows, a dropped table and deleted index rows, the damage reaches the
        // carving as well as the reading by SQL.
        mm.Exec("DROP TABLE \"" + wxchat::ChatTableName("wxid_carol1") + "\"");
        fts.Run("DELETE FROM fts_message_table_1 WHERE docid % 4 = 0");
        mm.Close();
        fts.Close();
    }
    const Blob mmGood = dbfile::ReadFile(env.MessageDbPath(0));
    const Blob ftsGood = dbfile::ReadFile(env.SearchDbPath(0));
    // Truncating first matters: a round that cut the file short must not leave the tail of the
    // round before.
    auto write = [](const std::string& path, const Blob& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // A fixed seed gives the same damage on each run, so the round named in a failure can be
    // repeated.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Blob mm = mmGood, fts = ftsGood;
        for (Blob* b : {&mm, &fts}) {
            // Between 1 and 60 bytes are overwritten at random places, the file header included.
            const int flips = 1 + static_cast<int>(rng() % 60);
            for (int i = 0; i < flips; ++i) (*b)[rng() % b->size()] = static_cast<uint8_t>(rng());
            // Rounds 4, 9, 14 and so on, six of the thirty; the new length is anything from 0 to
            // one byte less than the whole.
            if (round % 5 == 4) b->resize(rng() % b->size());  // cut short as well
        }
        write(env.MessageDbPath(0), mm);
        write(env.SearchDbPath(0), fts);
        // A new engine each round: nothing carries over.
        env.Engine =
            std::make_unique<CScanManager>(SCANTYPE_WXCHAT, env.Dir.Path.c_str(), 14, &env.Progress, &env.Manifest);
        env.Engine->WxAccounts = &env.Accounts;
        // Contacts live in the engine, so the new one needs Bob again; the accounts belong to the
        // environment and are only pointed to.
        env.AddContact(0, "wxid_bob001", "Bob");
        // The result is ignored, since damage may rightly make the parse fail. What counts is that
        // it returns and that whatever it gives keeps the rules below.
        env.Parse(0);
        for (const SWxChatFriend* f = env.Engine->First<SWxChatFriend>(); f; f = f->Next)
            for (const SWxChatSMS* m = f->Messages.GetHead(); m; m = m->Next) {
                EXPECT_EQ(m->AccountIndex, 0);
                // Damaged text may end up in a file name, but it must never form a path that
                // climbs out of its folder.
                const std::string& file = m->Details().ResourcesFile;
                EXPECT_TRUE(file.empty() || file.find("..") == std::string::npos);
            }
    }
}
