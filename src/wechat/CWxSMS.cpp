// CWxSMS: reading the live rows, carving the deleted ones and assembling the conversations (the
// message content is in CWxSMSContent.cpp).

#include "CWxSMS.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <exception>
#include <future>
#include <thread>
#include <tuple>

#include "backup/CHelpers.h"
#include "backup/MD5.h"
#include "backup/RawSchema.h"
#include "backup/ReadOnlyDb.h"
#include "backup/RecordListOps.h"
#include "backup/StoredFile.h"
#include "backup/StringExtensions.h"
#include "WxMessageText.h"
#include "backup/ByteDecoding.h"
#include "backup/PageDecoding.h"

namespace {

constexpr const char* kChatRules = "Chat_";  // the rule set of every Chat_ table
constexpr const char* kFtsContent0 = "fts_message_table_0_content";
constexpr const char* kFtsUsers = "fts_username_id";
constexpr int kFtsContentTables = 10;
constexpr size_t kChatNameLength = 37;  // "Chat_" + 32 digits
// The shortest sound start of a damaged text that is taken for a copy of a message beginning so.
constexpr size_t kLeastDamagedStart = 8;
// The page cache of a read that visits each page once: SQLite's 2 MB would stand beside the rows
// read and what the other threads of the parse make meanwhile.
constexpr int kLiveReadCacheKiB = 256;

// Whether a damaged text (its normalised sound start) may be a copy of other: they agree in at
// least kLeastDamagedStart bytes and up to the last few bytes of the sound start (bytes written
// over may still look like text for a while).
bool SameStart(std::string_view damaged, std::string_view other)
{
    constexpr size_t kSlack = 8;
    size_t same = 0;
    while (same < damaged.size() && same < other.size() && damaged[same] == other[same]) ++same;
    return same >= kLeastDamagedStart && same + kSlack >= damaged.size();
}

std::string FtsContentTable(int t) { return "fts_message_table_" + std::to_string(t) + "_content"; }

// A text column's value as GetColumnData gives it (up to its first NUL byte; empty when there is
// none). The value is the statement's current row's (sqlite3_column_value): the connection is used
// by this thread alone, and the value is read before the next step.
void TextOfValue(sqlite3_value* value, std::string& out)
{
    out.clear();
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int n = sqlite3_value_bytes(value);
    if (bytes && n > 0) out.assign(bytes, strnlen(bytes, static_cast<size_t>(n)));
}

bool InDateWindow(int64_t v)
{
    return v != 0 && v >= kEarliestCarvedDate && v <= static_cast<int64_t>(std::time(nullptr));
}

constexpr uint32_t KindRange(int first, int last)
{
    uint32_t bits = 0;
    for (int k = first; k <= last; ++k) bits |= KindBit(k);
    return bits;
}

// The message kinds a conversation shows.
bool IsShownChatType(int32_t type)
{
    switch (type) {
    case WXMSG_TEXT:
    case WXMSG_PICTURE:
    case WXMSG_VOICE:
    case WXMSG_CARD:
    case WXMSG_VIDEO:
    case WXMSG_EMOTICON:
    case WXMSG_LOCATION:
    case WXMSG_LINK:
    case WXMSG_CALL:
    case WXMSG_SHORT_VIDEO: return true;
    default: return false;
    }
}

// A custom test with the kinds it can accept, so that the engine refuses other kinds early.
SColumnRule RuleOfKinds(const char* column, uint32_t kinds,
                        std::function<bool(EValueKind, int64_t&, std::string&)> test)
{
    SColumnRule rule = RuleCustom(column, std::move(test));
    rule.Kinds = kinds;
    return rule;
}

constexpr uint32_t kIntegersOrNull = KindRange(KIND_NULL, KIND_INT64);

// A time in seconds of the window: SQLite stores each such number (from 2^23 to 2^31 - 1) in four
// bytes, the narrowest integer that holds it, and in no other serial type.
SColumnRule RuleCarvedTime(const char* column)
{
    return RuleOfKinds(column, KindBit(KIND_INT32),
                       [](EValueKind, int64_t& value, std::string&) { return InDateWindow(value); });
}

// A number from the constant 1 to an 8-byte integer whose low 32 bits are not 0.
SColumnRule RuleNonZeroId(const char* column)
{
    return RuleOfKinds(column, KindRange(KIND_ONE, KIND_INT64),
                       [](EValueKind, int64_t& value, std::string&) { return static_cast<int32_t>(value) != 0; });
}

// The column names of a CREATE TABLE statement, from the text that follows the table's name up to
// the closing parenthesis; empty when the text ends first (a statement cut by its block) or holds
// none.
std::vector<std::string> DeclaredColumns(std::string_view sql)
{
    size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r')) ++i;
    if (i >= sql.size() || sql[i] != '(') return {};
    std::vector<std::string> defs(1);
    int depth = 0;
    char quote = 0;
    bool closed = false;
    for (++i; i < sql.size() && !closed; ++i) {
        const char c = sql[i];
        if (c == '\0') return {};
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '[') {
            quote = ']';
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) {
                closed = true;
                continue;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            defs.emplace_back();
            continue;
        }
        defs.back() += c;
    }
    if (!closed) return {};
    std::vector<std::string> names;
    for (const std::string& def : defs) {
        size_t b = def.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) return {};
        std::string name;
        const char open = def[b];
        if (open == '"' || open == '`' || open == '[') {
            const char close = open == '[' ? ']' : open;
            const size_t e = def.find(close, b + 1);
            if (e == std::string::npos) return {};
            name = def.substr(b + 1, e - b - 1);
        } else {
            const size_t e = def.find_first_of(" \t\r\n(", b);
            name = def.substr(b, e == std::string::npos ? std::string::npos : e - b);
        }
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "CONSTRAINT" || upper == "PRIMARY" || upper == "UNIQUE" || upper == "CHECK" || upper == "FOREIGN")
            continue;
        if (name.empty()) return {};
        names.push_back(name);
    }
    return names;
}

}  // namespace

CWxSMS::CWxSMS(const SParserContext& context, CScanResults& results, int accountIndex)
    : CCategoryParser(context, results), AccountIndex(accountIndex)
{
    SetColumnRules(kChatRules, ChatColumnRules());
    SetColumnRules(kFtsContent0, FtsMessageColumnRules());
    SetColumnRules(kFtsUsers, FtsUserColumnRules());
}

CWxSMS::~CWxSMS()
{
    ChatRows.RemoveAll();
    FtsRows.RemoveAll();
    FtsUsers.RemoveAll();
    ChatTables.RemoveAll();
    SkipTables.RemoveAll();
}

bool CWxSMS::IsChatTableName(std::string_view name)
{
    return name.size() == kChatNameLength && name.substr(0, 5) == "Chat_" &&
           MyExtensions::IsHexDigits(name.substr(5), 32, true);
}

std::vector<SColumnRule> CWxSMS::ChatColumnRules()
{
    const uint32_t numberNotNull = KINDS_NUMBER & ~KindBit(KIND_NULL);
    return {
        RuleCarvedTime("CreateTime"),
        RuleOfKinds("Des", KINDS_NUMBER,
                    [](EValueKind, int64_t& value, std::string&) { return static_cast<uint32_t>(value) <= 1; }),
        RuleOfKinds(
            "Type", KINDS_NUMBER,
            [](EValueKind, int64_t& value, std::string&) { return IsShownChatType(static_cast<int32_t>(value)); }),
        RuleKinds("Status", numberNotNull),
        RuleKinds("ImgStatus", numberNotNull),
        RuleText("Message", KINDS_TEXT_OR_BLOB),
        RuleKinds("MesSvrID", KindBit(KIND_INT64)),
        // An integer column: a text or blob there comes from serial types read a byte askew, where
        // two bytes of the header make one long value and put the columns behind it into another
        // row's bytes.
        RuleKinds("TableVer", kIntegersOrNull),
        RuleRowIdAlias("MesLocalID"),
    };
}

std::vector<SColumnRule> CWxSMS::FtsMessageColumnRules()
{
    return {
        RuleCarvedTime("c2CreateTime"),
        RuleText("c3Message", KINDS_TEXT_OR_BLOB),
        RuleNonZeroId("c0usernameid"),
        RuleNonZeroId("c1MesLocalID"),
        // The index writes an integer and a text there: other kinds come from bytes that are no
        // index row (a segment's doclist left in a page's gap), whose time and short blob would
        // read as a message.
        RuleKinds("c4reservedInt", kIntegersOrNull),
        RuleKinds("c5reservedText", KindBit(KIND_TEXT) | KindBit(KIND_NULL)),
    };
}

std::vector<SColumnRule> CWxSMS::FtsUserColumnRules()
{
    return {
        RuleKinds("validfalg", KindBit(KIND_ONE)),
        RuleKinds("preCursorMesId", KindBit(KIND_ZERO)),
        RuleKinds("tableid", KindRange(KIND_ZERO, KIND_INT64)),
        RuleKinds("nextCursorMesId", KindRange(KIND_ONE, KIND_INT64)),
        RuleOfKinds("UsrName", KINDS_TEXT,
                    [](EValueKind, int64_t&, std::string& text) { return !text.empty() && IsWxUserName(text); }),
    };
}

void CWxSMS::OnRowCarved(SCarvedRow* row, const SCarvedCell& cell)
{
    if (cell.Flag == 0) RowIds[row] = cell.RowId;
}

// A second parser of the account reads and carves the search index on a thread of its own. It
// tells no one its progress: it keeps the first and the last report of each step, which this
// parser tells in the order a run on one thread has them (its live read after the chat tables,
// its carving after that of the chat databases). Its rows are taken over when it is done.
struct CWxSMS::SIndexRun {
    struct SReport {
        int Step;
        int64_t Current, Total;
        bool Done;
    };
    std::vector<SReport> LiveReports;   // written by the helper until LiveRead is set
    std::vector<SReport> CarveReports;  // written by the helper until it ends
    std::vector<SReport>* Into = &LiveReports;
    int32_t LiveUsers = 0;  // FtsUsers read by SQL (the carved ones follow)
    std::promise<void> LiveRead;
    std::future<void> LiveReadDone = LiveRead.get_future();
    std::exception_ptr Failure;  // of the carving
    std::unique_ptr<CWxSMS> Parser;
    std::thread Thread;  // last: joined before the rest goes

    SIndexRun(const CWxSMS& owner, int carveThreads)
    {
        SParserContext context = owner.Ctx;
        context.Progress = [this](int step, int64_t current, int64_t total, bool done) {
            std::vector<SReport>& into = *Into;
            const bool same = into.size() >= 2 && into.back().Step == step && into[into.size() - 2].Step == step;
            if (same && !into.back().Done) into.back() = {step, current, total, done};
            else into.push_back({step, current, total, done});
        };
        context.WxContact = nullptr;      // contacts are looked up on the scan thread
        context.OpenDatabases = nullptr;  // as the connections left open
        Parser = std::make_unique<CWxSMS>(context, owner.Results, owner.AccountIndex);
        Parser->Account = owner.Account;
        Parser->FtsDbPath = owner.FtsDbPath;
        Parser->CarveThreads = carveThreads;
        Parser->SchemaFromPages = owner.SchemaFromPages;
        Thread = std::thread([this] { Run(); });
    }
    ~SIndexRun()
    {
        if (Thread.joinable()) Thread.join();
    }
    SIndexRun(const SIndexRun&) = delete;
    SIndexRun& operator=(const SIndexRun&) = delete;

    void Run()
    {
        try {
            Parser->ReadFtsMessages();
            Parser->ReadFtsUsers();
            LiveUsers = Parser->FtsUsers.Count;
            Into = &CarveReports;
        } catch (...) {
            LiveRead.set_exception(std::current_exception());
            return;
        }
        LiveRead.set_value();
        try {
            Parser->CarveFtsMessages();
            Parser->CarveFtsUsers();
            // Only its rows are taken over: the rest goes now, while the chat databases are carved.
            Parser->FtsLiveKeys.Clear();
            Parser->Reset();
        } catch (...) {
            Failure = std::current_exception();
        }
    }
};

struct CWxSMS::SLiveMessages {
    // The live rows SQL gave, taken out of ChatRows. The thread lets a row go once it has made its
    // message (unless KeepRows): its run keeps what the assembly asks of it then.
    CRecordList<SWxChatRow> Rows;
    // The rows of one table in a row. The thread goes through the first ones of a run of a
    // contact's table (all of them unless a stop ends it) and makes their messages; the assembly
    // makes those of the others.
    struct SRun {
        std::string_view Table;
        int64_t Rows = 0;
        int64_t Done = 0;                  // the rows the thread went through
        bool Shown = false;                // whether one of those is of a kind a conversation shows
        CRecordList<SWxChatSMS> Messages;  // made of them, in their order
    };
    std::vector<SRun> Runs;
    SSenders Senders;  // of the thread
    std::exception_ptr Failure;
    std::thread Thread;

    SLiveMessages() = default;
    SLiveMessages(const SLiveMessages&) = delete;
    SLiveMessages& operator=(const SLiveMessages&) = delete;
    ~SLiveMessages()
    {
        if (Thread.joinable()) Thread.join();
    }
    // Waits for the thread; rethrows what ended it.
    void Join()
    {
        if (Thread.joinable()) Thread.join();
        if (Failure) std::rethrow_exception(Failure);
    }
};

SParseReport CWxSMS::Parse()
{
    ChatRows.RemoveAll();
    FtsRows.RemoveAll();
    FtsUsers.RemoveAll();
    ChatTables.RemoveAll();
    SkipTables.RemoveAll();
    DroppedColumns.clear();
    ChatDbs.clear();
    MessageDbPaths.clear();
    LiveKeys.Clear();
    FtsLiveKeys.Clear();
    TableByPage.clear();
    TableByPageBuilt = false;
    ContactByDigest.clear();
    ContactByDigestBuilt = false;
    Placeholders.clear();
    Senders = SSenders();
    Account = Ctx.FindWxAccount(AccountIndex);
    if (!Account) return SParseReport::Refuse("no WeChat account of that Id");

    const std::string& backup = Ctx.BackUpPath;
    MMDbPath = Account->MMDbFile.empty() ? "" : ResolveStoredFile(backup, Account->MMDbFile);
    FtsDbPath = Account->FtsDbFile.empty() ? "" : ResolveStoredFile(backup, Account->FtsDbFile);
    for (const std::string& name : Account->MessageDbFiles)
        MessageDbPaths.push_back(name.empty() ? "" : ResolveStoredFile(backup, name));
    ChatDbs.push_back(std::make_unique<SChatDb>());
    ChatDbs.back()->Path = MMDbPath;
    for (const std::string& path : MessageDbPaths) {
        ChatDbs.push_back(std::make_unique<SChatDb>());
        ChatDbs.back()->Path = path;
    }

    // The search index is a file of its own: it is read and carved on a thread of its own while
    // the chat databases are, whatever "MM.sqlite" gives.
    const SCarveShares shares = CarveShares(WorkThreads());
    SIndexRun index(*this, shares.Index);
    const bool live = ReadChatTables();
    SLiveMessages ahead;
    StartLiveMessages(ahead);
    TakeIndexLiveRead(index);
    // Carving runs even when SQL could not read "MM.sqlite": a damaged file is what it is for.
    bool carved;
    {
        struct SRestore {
            int& Threads;
            const int Kept;
            ~SRestore() { Threads = Kept; }
        } restore{CarveThreads, CarveThreads};
        CarveThreads = shares.Chat;
        carved = CarveChatTables();
    }
    LiveKeys.Clear();  // the assembly asks them nothing: they would only stand beside its messages
    TakeIndexCarving(index);
    ahead.Join();
    Assemble(&ahead);
    if (MMDbPath.empty() && !(live && carved)) return SParseReport::Refuse("\"MM.sqlite\" is not in the backup");
    return SParseReport::Of(live, "", carved, "");
}

CWxSMS::SCarveShares CWxSMS::CarveShares(int threads)
{
    // The chat databases' carving has its taker, the thread that makes the live messages and the
    // index's run beside its workers; with a worker for every core besides, the taker, which
    // converts every carved row, waits for a core while the workers' rows pile up (wx, 100,000
    // messages, 8 cores: 8 workers kept it at work 100-180 ms of a 110-200 ms pass, 4 workers
    // 15-40 ms of 60-110 ms, with a peak 4 MB lower). The index has a quarter of the threads:
    // with as many as the chat databases the two passes ran twice as many threads as there are
    // cores when they met, each with its allocator cache and its carved rows waiting.
    SCarveShares shares;
    shares.Index = std::max(1, threads / 4);
    shares.Chat = std::max(std::min(threads, 2), threads - 2 - shares.Index);
    return shares;
}

void CWxSMS::StartLiveMessages(SLiveMessages& ahead)
{
    ahead.Rows = std::move(ChatRows);
    for (const SWxChatRow* r = ahead.Rows.GetHead(); r; r = r->Next) {
        if (ahead.Runs.empty() || ahead.Runs.back().Table != r->TableName)
            ahead.Runs.emplace_back().Table = r->TableName;
        ++ahead.Runs.back().Rows;
    }
    if (ahead.Runs.empty()) return;
    ContactOfDigest(std::string());  // the contacts by digest, made here; only read from now on
    ahead.Thread = std::thread([this, &ahead] {
        try {
            SWxChatRow* r = ahead.Rows.GetHead();
            int64_t i = 0;
            for (SLiveMessages::SRun& run : ahead.Runs) {
                // FindPartnerOfTable's answer when it is a contact; a chat room's messages look
                // contacts up, which only the scan thread may do.
                auto it = IsChatTableName(run.Table) ? ContactByDigest.find(std::string(run.Table.substr(5)))
                                                     : ContactByDigest.end();
                const SWxContact* partner = it == ContactByDigest.end() ? nullptr : it->second;
                if (!partner || partner->Type == WXCONTACT_CHATROOM || partner->Type == WXCONTACT_PLACEHOLDER) {
                    for (int64_t k = 0; k < run.Rows; ++k) r = r->Next;
                    i += run.Rows;
                    continue;
                }
                for (; run.Done < run.Rows; ++run.Done) {
                    if (i++ % 1024 == 0 && StopRequested()) return;
                    SWxChatRow* next = r->Next;
                    // A row SQL gave is neither deleted nor damaged: shown or not is all it asks.
                    if (IsShownChatType(r->Type)) {
                        run.Shown = true;
                        if (SWxChatSMS* m = BuildMessage(*r, *partner, ahead.Senders)) run.Messages.AddTail(m);
                    }
                    // Its XML, or what is left of its text, serves no one any more.
                    if (!KeepRows) ahead.Rows.RemoveAt(r, true);
                    r = next;
                }
            }
        } catch (...) {
            ahead.Failure = std::current_exception();
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Live rows
// ---------------------------------------------------------------------------------------------

bool CWxSMS::ReadChatTables()
{
    // One connection per chat database for all its tables (each one reads the whole schema of
    // some hundred tables again), "MM.sqlite"'s the one the account's contacts read when they left
    // it open: the schema is kept for the carving of the file.
    std::vector<std::shared_ptr<CReadOnlyDb>> dbs;
    std::vector<std::vector<const STableInfo*>> tables(ChatDbs.size());
    std::unordered_map<std::string_view, int> files;  // in how many databases each table is
    int64_t n = 0;
    for (size_t d = 0; d < ChatDbs.size(); ++d) {
        SChatDb& chat = *ChatDbs[d];
        dbs.push_back(OpenDatabase(chat.Path));
        dbs.back()->LimitPageCache(kLiveReadCacheKiB);
        GetTableList(*dbs.back(), chat.Schema, &chat.Roots);
        if (!dbs.back()->IsOpen()) {
            SchemaOfRefusedChatDb(chat);
            continue;
        }
        for (const STableInfo* t = chat.Schema.GetHead(); t; t = t->Next) {
            if (!IsChatTableName(t->Name)) continue;
            tables[d].push_back(t);
            ++files[t->Name];
        }
        n += static_cast<int64_t>(tables[d].size());
    }
    if (n == 0) ReportProgress(STEP_CHAT_TABLES, 1000, 1000, true);
    else ReportProgress(STEP_CHAT_TABLES, 0, n, false);
    // A row of a table that is in several files is read once: (table, number, server id, time).
    using SeenKey = std::tuple<std::string_view, int32_t, int64_t, int64_t>;
    std::unordered_set<SeenKey, SKeyHash> seen;
    int64_t k = 0;
    for (size_t d = 0; d < ChatDbs.size(); ++d) {
        const CReadOnlyDb& db = *dbs[d];
        if (!db.IsOpen()) continue;
        ReadChatTablesOf(db, tables[d], *ChatDbs[d], files, seen, k, n);
    }
    // The keys of the rows taken, in one step to the size they need: grown row by row, they stood
    // at up to twice it, and then beside their copy, at the busiest time of the read.
    LiveKeys.Live.reserve(LiveKeys.Live.size() + static_cast<size_t>(ChatRows.Count));
    for (const SWxChatRow* r = ChatRows.GetHead(); r; r = r->Next)
        LiveKeys.Live.emplace_back(r->MesSvrID, r->CreateTime);
    LiveKeys.Seal();
    return dbs.front()->IsOpen();
}

void CWxSMS::SchemaOfRefusedChatDb(SChatDb& chat)
{
    CRawSchema schema;
    chat.SchemaUnknown = !schema.Read(chat.Path) || schema.Rows().empty();
    if (chat.SchemaUnknown) return;
    // By root page, as the SQL reads them.
    std::vector<const SRawSchemaRow*> rows;
    for (const SRawSchemaRow& row : schema.Rows()) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->RootPage < b->RootPage; });
    std::vector<SDeclaredColumn> declared;
    for (const SRawSchemaRow* row : rows) {
        // A table whose statement does not read whole is left out: its rows are read as those of
        // a table no schema names.
        const bool table = row->Type == "table";
        if (table && (row->SqlCut || !ParseCreateTable(row->Sql, declared))) continue;
        if (row->RootPage > 0) chat.Roots.push_back(static_cast<uint64_t>(row->RootPage));
        if (!table || row->Name.empty()) continue;
        auto* info = new STableInfo();
        info->Name = row->Name;
        info->RootPage = row->RootPage;
        chat.Schema.AddTail(info);
        if (!IsChatTableName(row->Name)) continue;
        chat.UnreadTables.insert(row->Name);
        if (chat.LiveColumns.empty())
            for (SDeclaredColumn& c : declared) chat.LiveColumns.push_back(std::move(c.Name));
    }
}

void CWxSMS::ReadChatTablesOf(
    const CReadOnlyDb& db, const std::vector<const STableInfo*>& tables, SChatDb& chat,
    const std::unordered_map<std::string_view, int>& files,
    std::unordered_set<std::tuple<std::string_view, int32_t, int64_t, int64_t>, SKeyHash>& seen, int64_t& k, int64_t n)
{
    // The columns of the first live table are those of every carved Chat_ row of the file.
    for (size_t i = 0; i < tables.size() && chat.LiveColumns.empty(); ++i) {
        const STableInfo* t = tables[i];
        CStatement info(db, "PRAGMA table_info(" + QuoteIdentifier(t->Name) + ")");
        const int nameColumn = info.ColumnIndex("name");
        while (nameColumn >= 0 && info.Step()) {
            const unsigned char* name = sqlite3_column_text(info.Handle(), nameColumn);
            chat.LiveColumns.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
        }
    }
    // The AUTOINCREMENT tables and the highest number each gave.
    CStatement sequences(db, "select name,seq from sqlite_sequence");
    while (sequences.Step()) {
        sqlite3_stmt* s = sequences.Handle();
        const unsigned char* name = sqlite3_column_text(s, 0);
        if (!name || sqlite3_column_type(s, 1) != SQLITE_INTEGER) continue;
        const std::string_view table(reinterpret_cast<const char*>(name));
        if (IsChatTableName(table)) chat.Numbering[std::string(table)].Sequence = sqlite3_column_int64(s, 1);
    }
    for (const STableInfo* t : tables) {
        if (StopRequested()) break;
        ReportProgress(STEP_CHAT_TABLES, ++k, n, false);
        auto numbered = chat.Numbering.find(t->Name);
        SNumbering* numbering = numbered == chat.Numbering.end() ? nullptr : &numbered->second;
        CStatement stmt(db, "select Type,MesLocalID,Des,CreateTime,MesSvrID,Message from " + QuoteIdentifier(t->Name));
        if (!stmt.IsReady()) {
            // Refused (the tree check) or failing: its live rows are read from its cells instead.
            chat.UnreadTables.insert(t->Name);
            continue;
        }
        sqlite3_stmt* s = stmt.Handle();
        auto inFiles = files.find(t->Name);
        const bool several = inFiles != files.end() && inFiles->second > 1;
        while (stmt.Step()) {
            // Each column is asked once: Type, MesLocalID, Des, CreateTime, MesSvrID; its value
            // then gives its type and number without a call through the statement for each.
            bool integer[5];
            int64_t v[5];
            for (int c = 0; c < 5; ++c) {
                sqlite3_value* value = sqlite3_column_value(s, c);
                integer[c] = sqlite3_value_type(value) == SQLITE_INTEGER;
                v[c] = integer[c] ? sqlite3_value_int64(value) : 0;
            }
            sqlite3_value* message = sqlite3_column_value(s, 5);
            // Every live row keeps its carved copies out, also one that gives no message: the keys
            // of the rows taken are added once all are read (ReadChatTables), the others here.
            const bool keyed = integer[3] && integer[4];
            const auto localId = static_cast<int32_t>(v[1]);
            if (numbering && integer[1]) numbering->Live.emplace_back(v[1], integer[3] ? v[3] : kNoTime);
            if (!(keyed && integer[0] && integer[1] && integer[2]) || localId == 0 ||
                sqlite3_value_type(message) != SQLITE_TEXT) {
                if (keyed) LiveKeys.Live.emplace_back(v[4], v[3]);
                continue;
            }
            if (several && !seen.emplace(t->Name, localId, v[4], v[3]).second) continue;  // its key is there
            auto* r = new SWxChatRow();
            r->Type = static_cast<int32_t>(v[0]);
            r->MesLocalID = localId;
            r->Des = static_cast<int32_t>(v[2]);
            r->CreateTime = v[3];
            r->MesSvrID = v[4];
            TextOfValue(message, r->Message);
            r->TableName = t->Name;
            ChatRows.AddTail(r);
        }
        if (!stmt.Done()) chat.UnreadTables.insert(t->Name);  // an error ended its rows early
        if (numbering) std::sort(numbering->Live.begin(), numbering->Live.end());
    }
}

bool CWxSMS::ReadFtsMessages()
{
    CReadOnlyDb db(FtsDbPath);  // one connection for the counts and the rows
    if (!db.IsOpen()) return ReadRefusedFtsMessages();
    db.LimitPageCache(kLiveReadCacheKiB);
    int64_t total = 0;
    for (int t = 0; t < kFtsContentTables; ++t) total += GetRecordCount(db, FtsContentTable(t), "");
    if (total <= 0) {
        ReportProgress(STEP_FTS_MESSAGES, 1000, 1000, true);
        return true;
    }
    ReportProgress(STEP_FTS_MESSAGES, 0, total, false);
    FtsLiveKeys.Live.reserve(static_cast<size_t>(total));
    int64_t k = 0;
    for (int t = 0; t < kFtsContentTables && !StopRequested(); ++t) {
        // A live row never becomes a message: it only keeps its carved copies out.
        CStatement stmt(db,
                        "select c0usernameid,c1MesLocalID,c2CreateTime from " + QuoteIdentifier(FtsContentTable(t)));
        if (!stmt.IsReady()) continue;
        sqlite3_stmt* s = stmt.Handle();
        while (stmt.Step()) {
            ReportProgress(STEP_FTS_MESSAGES, ++k, total, false);
            sqlite3_value* v[3];
            bool integers = true;
            for (int c = 0; c < 3; ++c) {
                v[c] = sqlite3_column_value(s, c);
                integers = integers && sqlite3_value_type(v[c]) == SQLITE_INTEGER;
            }
            if (integers)
                FtsLiveKeys.Live.emplace_back(sqlite3_value_int64(v[2]),
                                              static_cast<int32_t>(sqlite3_value_int64(v[0])),
                                              static_cast<int32_t>(sqlite3_value_int64(v[1])));
        }
    }
    FtsLiveKeys.Seal();
    return true;
}

bool CWxSMS::ReadRefusedFtsMessages()
{
    // The keys of the rows of the content tables' live cells, as their live read gives them.
    DbPath = FtsDbPath;
    for (int t = 0; t < kFtsContentTables && !StopRequested(); ++t) {
        const std::string table = FtsContentTable(t);
        MarkTableUnread(FtsDbPath, table);
        int key[3] = {-1, -1, -1};
        ReadLiveCells(table, [&](const SCarvedRow& row, const SCarvedCell&) {
            if (key[0] < 0) {
                key[0] = GetColumnIndex("c0usernameid");
                key[1] = GetColumnIndex("c1MesLocalID");
                key[2] = GetColumnIndex("c2CreateTime");
            }
            bool integers = true;
            for (int c : key) integers = integers && c >= 0 && row.Kind(c) >= KIND_ZERO && row.Kind(c) <= KIND_INT64;
            if (integers)
                FtsLiveKeys.Live.emplace_back(row.Value(key[2]), static_cast<int32_t>(row.Value(key[0])),
                                              static_cast<int32_t>(row.Value(key[1])));
        });
    }
    FtsLiveKeys.Seal();
    ReportProgress(STEP_FTS_MESSAGES, 1000, 1000, true);
    return true;
}

bool CWxSMS::ReadFtsUsers()
{
    CReadOnlyDb db(FtsDbPath);
    const int64_t total = GetRecordCount(db, kFtsUsers, "");
    if (total <= 0) {
        ReportProgress(STEP_FTS_USERS, 1000, 1000, true);
        return true;
    }
    ReportProgress(STEP_FTS_USERS, 0, total, false);
    CStatement stmt(db, std::string("select usernameid,UsrName from ") + QuoteIdentifier(kFtsUsers));
    if (!stmt.IsReady()) return false;
    sqlite3_stmt* s = stmt.Handle();
    int64_t k = 0;
    while (stmt.Step()) {
        ReportProgress(STEP_FTS_USERS, ++k, total, false);
        if (sqlite3_column_type(s, 0) != SQLITE_INTEGER || sqlite3_column_type(s, 1) != SQLITE_TEXT) continue;
        auto* u = new SWxFtsUser();
        u->UserNameId = static_cast<int32_t>(sqlite3_column_int64(s, 0));
        GetColumnData(s, 1, u->UserName, true);
        u->Contact = Ctx.FindWxContact(u->UserName.c_str(), AccountIndex);
        FtsUsers.AddTail(u);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Carving
// ---------------------------------------------------------------------------------------------

void CWxSMS::TakeIndexLiveRead(SIndexRun& run)
{
    run.LiveReadDone.get();  // rethrows what ended the helper's read
    for (const SIndexRun::SReport& r : run.LiveReports) ReportProgress(r.Step, r.Current, r.Total, r.Done);
}

void CWxSMS::TakeIndexCarving(SIndexRun& run)
{
    run.Thread.join();
    if (run.Failure) std::rethrow_exception(run.Failure);
    CWxSMS& index = *run.Parser;
    if (StopRequested()) {
        // A stop before the search index's turn: nothing of its carving.
        index.FtsRows.RemoveAll();
        while (index.FtsUsers.Count > run.LiveUsers) index.FtsUsers.RemoveAt(index.FtsUsers.Tail, true);
    } else {
        for (const SIndexRun::SReport& r : run.CarveReports) ReportProgress(r.Step, r.Current, r.Total, r.Done);
    }
    FtsRows = std::move(index.FtsRows);
    FtsUsers = std::move(index.FtsUsers);
    run.Parser.reset();  // its keys and carved rows are of no more use
    for (SWxFtsUser* u = FtsUsers.GetHead(); u; u = u->Next)
        u->Contact = Ctx.FindWxContact(u->UserName.c_str(), AccountIndex);
}

void CWxSMS::FindLeaves(STableInfo& table)
{
    table.LeafPages.clear();
    if (table.RootPage <= 0) return;
    const auto root = static_cast<uint64_t>(table.RootPage);
    const int type = GetPageType(root);
    if (btreepage::IsLeaf(type)) table.LeafPages.push_back(root);
    else if (btreepage::IsInterior(type)) GetLeafPages(root, table.LeafPages);
}

void CWxSMS::CollectTables(const CReadOnlyDb& db)
{
    PassRoots.clear();
    GetTableList(db, SkipTables, &PassRoots);
    for (STableInfo* t = SkipTables.GetHead(); t && !StopRequested(); t = t->Next) FindLeaves(*t);
}

void CWxSMS::CollectTables(const CRecordList<STableInfo>& schema, const std::vector<uint64_t>& roots)
{
    SkipTables.RemoveAll();
    for (const STableInfo* t = schema.GetHead(); t; t = t->Next) {
        auto* copy = new STableInfo();
        copy->Name = t->Name;
        copy->RootPage = t->RootPage;
        SkipTables.AddTail(copy);
    }
    PassRoots = roots;
    for (STableInfo* t = SkipTables.GetHead(); t && !StopRequested(); t = t->Next) FindLeaves(*t);
}

bool CWxSMS::CarveChatTables()
{
    bool ok = true;
    for (size_t d = 0; d < ChatDbs.size(); ++d) {
        const bool carved = CarveChatDb(d);
        if (d == 0) ok = carved;
    }
    return ok;
}

bool CWxSMS::CarveChatDb(size_t d)
{
    if (StopRequested()) return true;
    SChatDb& chat = *ChatDbs[d];
    Reset();
    RowIds.clear();
    TableByPage.clear();
    TableByPageBuilt = false;
    CarvedDb = static_cast<int64_t>(d);
    TableName = kChatRules;
    DbPath = chat.Path;
    if (chat.Path.empty() || !OpenFile(chat.Path)) return false;

    CollectTables(chat.Schema, chat.Roots);
    NumberingOf.clear();
    for (STableInfo* t = SkipTables.GetHead(); t;) {
        STableInfo* next = t->Next;
        if (IsChatTableName(t->Name)) {
            SkipTables.RemoveAt(t, false);
            t->Spare = CarvedDb;
            ChatTables.AddTail(t);
            auto numbered = chat.Numbering.find(t->Name);
            if (numbered != chat.Numbering.end()) NumberingOf.emplace(t, &numbered->second);
        }
        t = next;
    }
    // The live cells of the file's tables SQL could not read are carved too, as live rows.
    UnreadLeaves.clear();
    for (const STableInfo* t = ChatTables.GetHead(); t; t = t->Next) {
        if (t->Spare != CarvedDb || !chat.UnreadTables.count(t->Name)) continue;
        for (uint64_t leaf : t->LeafPages) {
            AddLiveCells(leaf);
            UnreadLeaves.insert(leaf);
        }
    }
    if (chat.SchemaUnknown) TakeLeavesOffTheFreeListAsLive();
    FindDroppedChatTables();
    if (StopRequested()) {
        CloseFile();
        return true;
    }
    if (!ChatColumnLayout(d)) {
        CloseFile();
        return false;
    }
    const bool carved = CarveAllPages(STEP_MM_PAGES, &CWxSMS::BuildCarvedChatRows);
    NumberingOf.clear();
    chat.Numbering = decltype(chat.Numbering)();
    return carved;
}

void CWxSMS::TakeLeavesOffTheFreeListAsLive()
{
    std::unordered_set<uint64_t> free;
    std::vector<uint8_t> trunk;
    Carver.WalkFreeList(
        trunk, [&free](uint64_t page) { return free.insert(page).second; },
        [this, &free](uint64_t, const uint8_t* bytes) {
            // A count larger than the page holds is a damaged list: every word behind the eight
            // is still taken as a leaf.
            const auto size = static_cast<uint32_t>(PageSize);
            const pagemodel::STrunkPage t = pagemodel::ReadTrunkPage({bytes, PageSize}, size, PageCount);
            const uint32_t leaves = t.Valid ? t.Leaves : (size - 8) / 4;
            for (uint32_t i = 0; i < leaves; ++i) free.insert(rawbytes::BigEndian32(bytes + 8 + 4 * i));
        });
    // (Page 1 holds the schema's own rows.) A run of pages in a hole of the file is passed over
    // whole.
    for (uint64_t page = NextDataPage(2); page <= PageCount && !StopRequested(); page = NextDataPage(page + 1)) {
        if (free.count(page) || GetPageType(page) != 13) continue;
        AddLiveCells(page);
        UnreadLeaves.insert(page);
    }
}

bool CWxSMS::ChatColumnLayout(size_t d)
{
    auto use = [this](const std::vector<std::string>& names) {
        Columns.RemoveAll();
        for (const std::string& name : names) {
            auto* def = new SColumnDef();
            def->Name = name;
            Columns.AddTail(def);
        }
        return Columns.Count > 0;
    };
    if (!ChatDbs[d]->LiveColumns.empty()) return use(ChatDbs[d]->LiveColumns);
    // No live table to ask: the columns that a statement found in the file declares, else those
    // of another chat database (the messenger lays every Chat_ table out alike).
    for (const STableInfo* t = ChatTables.GetHead(); t; t = t->Next) {
        auto it = t->Spare == CarvedDb ? DroppedColumns.find(t->Name) : DroppedColumns.end();
        if (it != DroppedColumns.end()) return use(it->second);
    }
    for (const auto& other : ChatDbs)
        if (!other->LiveColumns.empty()) return use(other->LiveColumns);
    for (const STableInfo* t = ChatTables.GetHead(); t; t = t->Next) {
        auto it = DroppedColumns.find(t->Name);
        if (it != DroppedColumns.end()) return use(it->second);
    }
    return false;
}

void CWxSMS::FindDroppedChatTables()
{
    if (PageSize == 0) return;
    ReportProgress(STEP_MM_PAGES, 0, static_cast<int64_t>(PageCount), false);
    // Several pages per read (a system call per page costs more than the search of its bytes).
    constexpr size_t kRunBytes = 64 * 1024;
    const size_t perRun = std::max<size_t>(1, kRunBytes / PageSize);
    std::vector<uint8_t> run(perRun * PageSize);
    // (The pages of a hole of the file are all zero: no schema record there.)
    for (const auto& [from, end] : DataRuns()) {
        for (uint64_t first = from; first < end; first += perRun) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(perRun, end - first));
            const size_t whole = ReadPageRun(first, count, run.data());
            for (size_t i = 0; i < count; ++i) {
                if (StopRequested()) return;
                ReportProgress(STEP_MM_PAGES, static_cast<int64_t>(first + i), static_cast<int64_t>(PageCount), false);
                if (i < whole) FindDroppedInPage(run.data() + i * PageSize);
            }
        }
    }
    if (!StopRequested() && (DataRuns().empty() || DataRuns().back().second <= PageCount))
        ReportProgress(STEP_MM_PAGES, static_cast<int64_t>(PageCount), static_cast<int64_t>(PageCount), false);
}

void CWxSMS::FindDroppedInPage(const uint8_t* bytes)
{
    static constexpr std::string_view kCreate = "CREATE TABLE Chat_";
    const std::string_view block(reinterpret_cast<const char*>(bytes), PageSize);
    const size_t size = block.size();
    // The record of a table in the schema holds its name (37 bytes), its root page (an integer of
    // 1 to 4 bytes, or 6 for page numbers from 2^31) and its statement, back to back.
    static constexpr size_t kRootSizes[] = {1, 2, 3, 4, 6};
    for (size_t o = block.find(kCreate); o != std::string_view::npos && o + kCreate.size() < size;
         o = block.find(kCreate, o)) {
        if (o < kChatNameLength + 1) {
            ++o;
            continue;
        }
        const size_t nameAt = o + 13;
        const size_t at = o;
        o += kCreate.size();
        if (nameAt + kChatNameLength > size) continue;
        const std::string_view name = block.substr(nameAt, kChatNameLength);
        if (!IsChatTableName(name)) continue;
        uint64_t root = 0;
        for (size_t k : kRootSizes) {
            if (at < k + kChatNameLength) break;
            if (block.substr(at - k - kChatNameLength, kChatNameLength) == name) {
                root = rawbytes::BigEndian(bytes + at - k, k);
                break;
            }
        }
        if (root == 0 || root > PageCount) continue;
        const std::string tableName(name);
        std::vector<std::string> columns = DeclaredColumns(block.substr(nameAt + kChatNameLength));
        if (!columns.empty()) DroppedColumns.emplace(tableName, std::move(columns));
        bool known = false;
        for (const STableInfo* t = ChatTables.GetHead(); t && !known; t = t->Next)
            known = t->Spare == CarvedDb && t->Name == tableName && t->RootPage == static_cast<int64_t>(root);
        if (known) continue;
        auto* entry = new STableInfo();
        entry->Name = tableName;
        entry->RootPage = static_cast<int64_t>(root);
        entry->Spare = CarvedDb;
        // The table's pages are free pages now: the first one freed became a page of the free list
        // and lost its header, so the children of the old interior pages count as its pages too.
        const int type = GetPageType(root);
        if (btreepage::IsLeaf(type)) entry->LeafPages.push_back(root);
        else if (btreepage::IsInterior(type)) GetLeafPages(root, entry->LeafPages, &entry->LeafPages);
        // (The tree walk reads with buffers of its own.)
        ChatTables.AddTail(entry);
    }
}

bool CWxSMS::CarveAllPages(int step, bool (CWxSMS::*build)())
{
    SCarveOptions options;
    options.ProgressStep = step;
    // A cut text is damaged: shown only when a whole copy gives it back. A stale row whose values a
    // cell written since took from behind its text on (its status byte, which no message shows)
    // keeps the columns before, as the policy keeps them; MayTakeCarved leaves out a row lacking
    // one a message shows.
    options.LaterWrite = ELaterWrite::CutText;
    // A chat leaf takes many messages one by one where some were deleted: the pointer array grows
    // over the stale cells behind it, which are read from what the array left of them.
    if (build == &CWxSMS::BuildCarvedChatRows) options.UnderPointers = EUnderPointers::Read;
    PrepareColumns(options);
    Keep = {};
    if (build == &CWxSMS::BuildCarvedChatRows)
        Keep = {
            SKeepTest::CHAT, GetColumnIndex("Message"), {GetColumnIndex("MesSvrID"), GetColumnIndex("CreateTime"), 0}};
    else if (build == &CWxSMS::BuildCarvedFtsRows)
        Keep = {SKeepTest::FTS,
                GetColumnIndex("c3Message"),
                {GetColumnIndex("c2CreateTime"), GetColumnIndex("c0usernameid"), GetColumnIndex("c1MesLocalID")}};
    if (Keep.Text < 0 || std::min({Keep.Key[0], Keep.Key[1], Keep.Key[2]}) < 0) Keep = {};  // the build takes none
    ChatColumns = {};
    if (Keep.Pass == SKeepTest::CHAT) {
        const SChatColumns c{GetColumnIndex("Type"),    GetColumnIndex("Des"),        GetColumnIndex("CreateTime"),
                             GetColumnIndex("Message"), GetColumnIndex("MesLocalID"), GetColumnIndex("MesSvrID")};
        if (std::min({c.Type, c.Des, c.Time, c.Message, c.Local, c.Svr}) >= 0) ChatColumns = c;
    }
    CarveLiveCellsFirst();  // the live rows of Chat_ tables SQL could not read, before any copy
    if (CarvePages(step)) {
        if (Keep.Pass == SKeepTest::CHAT) UntableRowsBelowOtherTables();
        (this->*build)();
    }
    PlacedRows = std::vector<SPlacedRow>();
    OtherTableCells = std::vector<SPlacedRow>();
    OwnCopies = std::vector<SPlacedRow>();
    OtherCopies = std::vector<SPlacedRow>();
    Keep = {};
    ChatColumns = {};
    CarvedWhole.RemoveAll();  // after a stop
    CarvedDamaged.RemoveAll();
    CarvedFtsWhole.RemoveAll();
    CarvedFtsDamaged.RemoveAll();
    CloseFile();
    return true;
}

CWxSMS::CarvedKey CWxSMS::KeyOfCarved(const SCarvedRow& row) const
{
    const int64_t a = row.Value(Keep.Key[0]), b = row.Value(Keep.Key[1]);
    if (Keep.Pass == SKeepTest::CHAT) return CarvedKey(a, b, 0);
    return CarvedKey(a, static_cast<int32_t>(b), static_cast<int32_t>(row.Value(Keep.Key[2])));
}

bool CWxSMS::IsLiveCopy(const SCarvedRow& row) const
{
    const auto [a, b, c] = KeyOfCarved(row);
    return LiveKeys.IsLive(LiveKey(a, b));
}

ERefusal CWxSMS::WhyNotTaken(const SCarvedRow& row) const
{
    // The live keys are sealed before any carving.
    const auto [a, b, c] = KeyOfCarved(row);
    switch (Keep.Pass) {
    case SKeepTest::CHAT:
        if (!row.HasText(Keep.Text)) return ERefusal::NoText;
        if (LiveKeys.IsLive(LiveKey(a, b))) return ERefusal::LiveCopy;
        // Its type and direction lie behind the text: a whole text without them (a later cell took
        // their bytes) is no message. (A text cut short is damaged, and judged so by the build.)
        if (ChatColumns.Svr >= 0 && !row.Decoded({ChatColumns.Type, ChatColumns.Des}) && row.Whole(Keep.Text))
            return ERefusal::ColumnTakenLater;
        return ERefusal::None;
    case SKeepTest::FTS:
        if (!row.HasText(Keep.Text)) return ERefusal::NoText;
        if (FtsLiveKeys.IsLive(FtsKey(a, static_cast<int32_t>(b), static_cast<int32_t>(c)))) return ERefusal::LiveCopy;
        return ERefusal::None;
    default: return ERefusal::None;
    }
}

bool CWxSMS::KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell)
{
    // The tests of BuildCarvedChatRows and BuildCarvedFtsRows that need no row taken before.
    if (const ERefusal why = WhyNotTaken(row); why != ERefusal::None) {
        if (Keep.Pass == SKeepTest::CHAT) NoteLiveCopyOfAnotherTable(row, cell);
        return DropRow(why);
    }
    // A row of the chat or search-index pass is kept as the row its build reads, which is smaller
    // than it.
    const bool taken = Keep.Pass == SKeepTest::FTS ? TakeCarvedFtsRow(row) : TakeCarvedChatRow(row, cell);
    return !taken || KeepRows;
}

void CWxSMS::SiftCarvedRun(std::vector<const SCarvedRow*>& rows) const
{
    if (Keep.Pass == SKeepTest::ANY) return;
    // The build walks the whole copies in page order, then the damaged ones, and takes the first
    // copy of each key: a copy after a whole one, or a damaged one after any, is never taken.
    // Whether a copy is damaged is worked out only for keys of several copies.
    std::unordered_map<CarvedKey, size_t, SKeyHash> first;  // by key: the copy kept so far
    std::vector<int8_t> damaged(rows.size(), -1);
    auto isDamaged = [&](size_t i) {
        if (damaged[i] < 0) damaged[i] = IsDamagedText(*rows[i], Keep.Text) ? 1 : 0;
        return damaged[i] == 1;
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i]) continue;
        if (!MayTakeCarved(*rows[i])) {
            // A copy of a live message goes on: it may tell whose page it lies on.
            if (Keep.Pass != SKeepTest::CHAT || !IsLiveCopy(*rows[i])) rows[i] = nullptr;
            continue;
        }
        auto [at, added] = first.try_emplace(KeyOfCarved(*rows[i]), i);
        if (added) continue;
        const size_t earlier = at->second;
        if (!isDamaged(earlier) || isDamaged(i)) {
            rows[i] = nullptr;
        } else {
            rows[earlier] = nullptr;
            at->second = i;
        }
    }
}

bool CWxSMS::CarvePages(int step)
{
    std::unordered_set<uint64_t> others;
    for (const STableInfo* t = SkipTables.GetHead(); t; t = t->Next)
        others.insert(t->LeafPages.begin(), t->LeafPages.end());
    SPageMap map;
    MapPages(PassRoots, map);
    ChainMap = &map;
    ReportProgress(step, 0, static_cast<int64_t>(PageCount), false);
    // The bytes the live database uses hold no deleted row: on the pages of its trees and overflow
    // chains only the rest is searched. Free pages, pages of no known use and the leaves of chat
    // tables that were not read live are searched whole. On the other tables' leaves only the room
    // below their cell content: a page freed by a chat table (or a search-index content table) and
    // taken since by another table keeps the older rows there until that table fills it.
    SPagePass pass;
    pass.Map = &map;
    pass.Whole = &UnreadLeaves;
    pass.GapOnly = &others;
    const bool complete = CarvePass(pass);
    UseChainTables = true;
    ChainMap = nullptr;
    return complete && !StopRequested();
}

const STableInfo* CWxSMS::FindChatTableByPage(uint64_t page)
{
    if (!TableByPageBuilt) {
        for (const STableInfo* t = ChatTables.GetHead(); t; t = t->Next) {
            if (t->Spare != CarvedDb) continue;  // a page number names a page of the file carved
            if (t->RootPage > 0) TableByPage.emplace(static_cast<uint64_t>(t->RootPage), t);
            for (uint64_t p : t->LeafPages) TableByPage.emplace(p, t);
        }
        TableByPageBuilt = true;
    }
    auto it = TableByPage.find(page);
    return it == TableByPage.end() ? nullptr : it->second;
}

bool CWxSMS::IsDamagedText(const SCarvedRow& row, int textColumn)
{
    // A text with a NUL byte before its recorded end, or with bytes that are no text, lies in bytes
    // that were written over (a stale copy of a cell on a page that was rebuilt).
    const std::string_view text = row.Text(textColumn);
    return text.size() != row.Sizes[static_cast<size_t>(textColumn)] || wxtext::SoundLength(text) != text.size();
}

bool CWxSMS::TakeCarvedChatRow(const SCarvedRow& row, const SCarvedCell& cell)
{
    const SChatColumns& c = ChatColumns;
    if (c.Svr < 0) return false;
    auto* r = new SWxChatRow();
    r->Deleted = !row.Live;
    r->Damaged = IsDamagedText(row, c.Message);
    r->Message = row.Text(c.Message);
    r->CreateTime = row.Value(c.Time);
    r->MesSvrID = row.Value(c.Svr);
    r->Type = static_cast<int32_t>(row.Value(c.Type));
    r->Des = static_cast<int32_t>(row.Value(c.Des));
    r->MesLocalID = static_cast<int32_t>(row.Value(c.Local));
    // The rowid alias: the row id of a cell of its own is the number.
    const bool ownId = row.Kind(c.Local) == KIND_NULL && cell.Flag == 0;
    if (ownId) r->MesLocalID = cell.RowId;
    if (const STableInfo* t = FindChatTableByPage(row.PageNo)) {
        // A cell's EndOffset is its last byte, a free-block row's the byte past its block.
        const uint32_t end = cell.Flag == 0 ? cell.EndOffset + 1 : cell.EndOffset;
        bool intact = ownId && !r->Damaged;
        for (int i = 0; i < row.ColumnCount && intact; ++i) intact = row.Kind(i) != KIND_NONE;
        if (!row.Live && ownId && IsNoRowOf(*t, cell.RowId, row)) {
            // Not the page's conversation's: of one unknown here (the search index may name it).
            if (intact) OtherTableCells.push_back({row.PageNo, cell.Offset, end, r});
        } else {
            r->TableName = t->Name;
            if (!row.Live) PlacedRows.push_back({row.PageNo, cell.Offset, end, r, intact ? cell.RowId : 0});
        }
    }
    (r->Damaged ? CarvedDamaged : CarvedWhole).AddTail(r);
    return true;
}

void CWxSMS::NoteLiveCopyOfAnotherTable(const SCarvedRow& row, const SCarvedCell& cell)
{
    const SChatColumns& c = ChatColumns;
    if (c.Svr < 0 || row.Live || cell.Flag != 0 || row.Kind(c.Local) != KIND_NULL) return;
    if (!IsLiveCopy(row) || IsDamagedText(row, c.Message)) return;
    for (int i = 0; i < row.ColumnCount; ++i)
        if (row.Kind(i) == KIND_NONE) return;
    const STableInfo* t = FindChatTableByPage(row.PageNo);
    if (!t) return;
    if (IsNoRowOf(*t, cell.RowId, row)) {
        OtherTableCells.push_back({row.PageNo, cell.Offset, cell.EndOffset + 1, nullptr});
        return;
    }
    auto numbered = NumberingOf.find(t);
    if (numbered == NumberingOf.end()) return;
    const auto& live = numbered->second->Live;
    const std::pair<int64_t, int64_t> own(cell.RowId, row.Value(c.Time));
    if (std::binary_search(live.begin(), live.end(), own))
        OwnCopies.push_back({row.PageNo, cell.Offset, cell.EndOffset + 1, nullptr, cell.RowId});
    else if (cell.RowId > 0) OtherCopies.push_back({row.PageNo, cell.Offset, cell.EndOffset + 1, nullptr, cell.RowId});
}

bool CWxSMS::IsNoRowOf(const STableInfo& t, int32_t id, const SCarvedRow& row) const
{
    auto numbered = NumberingOf.find(&t);
    // A row id cut to 32 bits tells nothing of a table that gave larger ones.
    if (numbered == NumberingOf.end() || id <= 0 || numbered->second->Sequence > INT32_MAX) return false;
    const SNumbering& n = *numbered->second;
    if (id > n.Sequence) return true;
    // Held live: the cell is another row, or an older copy of that one, which keeps its time.
    const EValueKind time = row.Kind(ChatColumns.Time);
    if (time < KIND_ZERO || time > KIND_INT64) return false;  // no integer time to tell them by
    auto live = std::lower_bound(n.Live.begin(), n.Live.end(), std::pair<int64_t, int64_t>(id, kNoTime));
    return live != n.Live.end() && live->first == id && live->second != kNoTime &&
           live->second != row.Value(ChatColumns.Time);
}

bool CWxSMS::IsOutsideLeafKeys(const STableInfo& t, const SPlacedRow& p)
{
    auto numbered = NumberingOf.find(&t);
    if (p.Key <= 0 || numbered == NumberingOf.end()) return false;
    const auto& live = numbered->second->Live;
    auto held = std::lower_bound(live.begin(), live.end(), std::pair<int64_t, int64_t>(p.Key, kNoTime));
    if (held != live.end() && held->first == p.Key) return false;  // a copy of a row the table holds
    // The least and the greatest row id of the page's live cells (none: no run to bound), and the
    // blocks of its chain of free blocks.
    SLeafKeys& leaf = LeafKeys[p.Page];
    auto& [least, greatest] = leaf.Ids;
    const bool first = !leaf.Read;
    leaf.Read = true;
    if (first && ReadPage(p.Page)) {
        const std::vector<uint8_t>& bytes = PageBytes();
        const uint8_t* b = bytes.data();
        const pagemodel::SPageNow now =
            pagemodel::ReadPageNow(bytes, static_cast<uint32_t>(p.Page), static_cast<uint32_t>(PageSize));
        if (now.Valid && now.Type == btreepage::LEAF_TABLE && now.CellCount > 0) {
            for (const pagemodel::SSpan& block : now.Blocks) leaf.Blocks.emplace_back(block.Begin, block.End);
            // (Only the cells' leads are read: their row ids.)
            const btreepage::SPayloadSplit split(PageSize, true);
            btreepage::SCell lead;
            for (const pagemodel::SSpan& cell : now.Cells) {
                if (!btreepage::ReadCell<btreepage::LEAF_TABLE>(b, PageSize, split, cell.Begin, lead) ||
                    lead.RowId > INT64_MAX)
                    continue;
                least = std::min(least, static_cast<int64_t>(lead.RowId));
                greatest = std::max(greatest, static_cast<int64_t>(lead.RowId));
            }
        }
    }
    if (least > greatest) return false;
    if (first) {  // the page held its table's own rows that lie elsewhere now
        least = std::min(least, leaf.Copies.first);
        greatest = std::max(greatest, leaf.Copies.second);
    }
    // Every byte of a block on the page's chain the page's table wrote: only it frees cells there.
    for (const auto& [from, to] : leaf.Blocks)
        if (p.Offset >= from && p.Offset < to) return false;
    // The live ids next to the page's on either side bound what the page held.
    auto after = std::upper_bound(live.begin(), live.end(), std::pair<int64_t, int64_t>(greatest, INT64_MAX));
    auto before = std::lower_bound(live.begin(), live.end(), std::pair<int64_t, int64_t>(least, kNoTime));
    if (before != live.begin() && p.Key <= std::prev(before)->first) return true;
    return after != live.end() && p.Key >= after->first;
}

void CWxSMS::UntableRowsBelowOtherTables()
{
    // A placed row whose id its page's table cannot have had there is another table's cell.
    LeafKeys.clear();
    for (const SPlacedRow& copy : OwnCopies) {
        auto& [least, greatest] = LeafKeys[copy.Page].Copies;
        least = std::min<int64_t>(least, copy.Key);
        greatest = std::max<int64_t>(greatest, copy.Key);
    }
    auto outside = std::stable_partition(PlacedRows.begin(), PlacedRows.end(), [&](const SPlacedRow& p) {
        const STableInfo* t = FindChatTableByPage(p.Page);
        return !t || !IsOutsideLeafKeys(*t, p);
    });
    for (auto it = outside; it != PlacedRows.end(); ++it) {
        it->Row->TableName = {};
        OtherTableCells.push_back(*it);
    }
    PlacedRows.erase(outside, PlacedRows.end());
    // So is a copy of another table's live message whose number lies outside that run.
    for (const SPlacedRow& copy : OtherCopies) {
        const STableInfo* t = FindChatTableByPage(copy.Page);
        if (t && IsOutsideLeafKeys(*t, copy)) OtherTableCells.push_back(copy);
    }
    LeafKeys.clear();
    // An intact cell counts where it is the first whole copy of its message, as the build takes
    // copies: the later ones a carving thread may have passed over already (SiftCarvedRun).
    struct SOlder {
        uint32_t Floor = 0;                 // the highest offset of such a cell
        std::unordered_set<uint32_t> Ends;  // where such a cell, or a row found to run on from one, ends
        std::set<uint32_t> CellEnds;        // where such a cell ends
    };
    std::unordered_map<uint32_t, SOlder> older;  // by page
    auto count = [&](const SPlacedRow& p) {
        SOlder& o = older[p.Page];
        o.Floor = std::max(o.Floor, p.Offset);
        o.Ends.insert(p.End);
        o.CellEnds.insert(p.End);
    };
    std::unordered_map<const SWxChatRow*, const SPlacedRow*> cells;
    for (const SPlacedRow& p : OtherTableCells) {
        if (p.Row) cells.emplace(p.Row, &p);
        else count(p);  // a copy of a live message, never taken: every one counts
    }
    std::unordered_set<LiveKey, SKeyHash> seen;
    for (const SWxChatRow* r = CarvedWhole.GetHead(); r && !cells.empty(); r = r->Next) {
        const bool first = seen.emplace(r->MesSvrID, r->CreateTime).second;
        auto it = cells.find(r);
        if (it == cells.end()) continue;
        if (first) count(*it->second);
        cells.erase(it);
    }
    if (older.empty()) return;
    // Bottom up on each page, so that a row running on from one found first is found too.
    std::vector<const SPlacedRow*> rows;
    rows.reserve(PlacedRows.size());
    for (const SPlacedRow& p : PlacedRows)
        if (older.count(p.Page)) rows.push_back(&p);
    std::sort(rows.begin(), rows.end(), [](const SPlacedRow* a, const SPlacedRow* b) {
        return a->Page != b->Page ? a->Page < b->Page : a->Offset < b->Offset;
    });
    for (const SPlacedRow* p : rows) {
        SOlder& o = older[p->Page];
        if (p->Offset >= o.Floor && !o.Ends.count(p->Offset)) {
            // A reading whose first four bytes, taken for a block header, hold the end of such a
            // cell: the bytes before that end are the cell's own, so the row's begin there.
            auto end = o.CellEnds.upper_bound(p->Offset);
            if (end == o.CellEnds.end() || *end >= p->Offset + 4) continue;
            p->Row->TableName = {};
            continue;  // the block size that reading gave is no block's: its end tells nothing
        }
        p->Row->TableName = {};
        if (p->End > p->Offset) o.Ends.insert(p->End);
    }
}

bool CWxSMS::TakeCarvedFtsRow(const SCarvedRow& row)
{
    auto* r = new SWxFtsRow();
    r->Deleted = true;
    r->CreateTime = row.Value(Keep.Key[0]);
    r->UserNameId = static_cast<int32_t>(row.Value(Keep.Key[1]));
    r->MesLocalID = static_cast<int32_t>(row.Value(Keep.Key[2]));
    r->Message = row.Text(Keep.Text);
    r->Damaged = IsDamagedText(row, Keep.Text);
    r->Type = IsRedPacketText(r->Message) ? WXMSG_RED_PACKET : WXMSG_TEXT;
    (r->Damaged ? CarvedFtsDamaged : CarvedFtsWhole).AddTail(r);
    return true;
}

template <typename Row, typename IsNew>
void CWxSMS::TakeFirstCopies(int step, CRecordList<Row>& whole, CRecordList<Row>& damaged, CRecordList<Row>& into,
                             IsNew isNew)
{
    const int64_t total = static_cast<int64_t>(whole.Count) + damaged.Count;
    ReportProgress(step, 0, total, false);
    int64_t k = 0;
    for (CRecordList<Row>* rows : {&whole, &damaged}) {
        while (Row* r = rows->Head) {
            if (StopRequested()) return;
            ReportProgress(step, ++k, total, false);
            rows->RemoveAt(r, false);
            if (isNew(*r)) into.AddTail(r);
            else delete r;
        }
    }
}

bool CWxSMS::BuildCarvedChatRows()
{
    if (ChatColumns.Svr < 0) return false;
    // A carved row repeats a row (live, or carved before) with the same server id and time.
    TakeFirstCopies(STEP_CHAT_ROWS, CarvedWhole, CarvedDamaged, ChatRows,
                    [this](const SWxChatRow& r) { return LiveKeys.Insert(LiveKey(r.MesSvrID, r.CreateTime)); });
    return true;
}

bool CWxSMS::CarveFtsMessages()
{
    if (StopRequested()) return true;
    Reset();
    RowIds.clear();
    SkipTables.RemoveAll();
    TableName = kFtsContent0;
    DbPath = FtsDbPath;
    if (!OpenFile(FtsDbPath)) return false;
    CollectTables(CReadOnlyDb(FtsDbPath));
    for (STableInfo* t = SkipTables.GetHead(); t;) {
        bool content = false;
        for (int i = 0; i < kFtsContentTables && !content; ++i) content = t->Name == FtsContentTable(i);
        t = content ? SkipTables.RemoveAt(t, true) : t->Next;
    }
    if (GetTableColumns(FtsDbPath, kFtsContent0) <= 0) {
        CloseFile();
        return false;
    }
    return CarveAllPages(STEP_FTS_PAGES, &CWxSMS::BuildCarvedFtsRows);
}

bool CWxSMS::BuildCarvedFtsRows()
{
    if (Keep.Pass != SKeepTest::FTS) return false;
    // A carved row repeats a live row, or one carved before, of the same time, user and number.
    TakeFirstCopies(STEP_FTS_ROWS, CarvedFtsWhole, CarvedFtsDamaged, FtsRows, [this](SWxFtsRow& r) {
        if (!FtsLiveKeys.Insert(FtsKey(r.CreateTime, r.UserNameId, r.MesLocalID))) return false;
        // Told here, beside the carving of the chat databases, not in the assembly.
        r.Normalized = !r.Damaged && wxtext::IsNormalizedText(r.Message);
        return true;
    });
    return true;
}

bool CWxSMS::CarveFtsUsers()
{
    if (StopRequested()) return true;
    Reset();
    RowIds.clear();
    TableName = kFtsUsers;
    DbPath = FtsDbPath;
    if (!OpenFile(FtsDbPath)) return false;
    ReportProgress(STEP_USER_PAGES, 0, static_cast<int64_t>(PageCount), false);
    if (GetTableColumns(FtsDbPath, kFtsUsers) <= 0) {
        CloseFile();
        return false;
    }
    SCarveOptions options;
    options.ProgressStep = STEP_USER_PAGES;
    options.FreeBlocks = false;  // a user's number is the row id, which only a whole cell keeps
    PrepareColumns(options);
    bool stopped = false;
    const bool found = CarveLeafPages(
        kFtsUsers, STEP_USER_PAGES, [this](uint64_t page) { ParseCells(page); }, stopped);
    if (found && !stopped) BuildCarvedFtsUsers();
    CloseFile();
    return found;
}

bool CWxSMS::BuildCarvedFtsUsers()
{
    const int cName = GetColumnIndex("UsrName");
    if (cName < 0) return false;
    std::unordered_set<int32_t> held;
    for (const SWxFtsUser* u = FtsUsers.GetHead(); u; u = u->Next) held.insert(u->UserNameId);
    ForEachCarvedRow({.Step = STEP_USER_ROWS}, [&](const SCarvedRow* row) {
        auto it = RowIds.find(row);
        const auto id = it == RowIds.end() ? 0 : static_cast<int32_t>(it->second);
        if (id == 0 || !row->HasText(cName) || !held.insert(id).second) return;
        auto* u = new SWxFtsUser();
        u->Deleted = true;
        u->UserNameId = id;
        u->UserName = row->Text(cName);
        u->Contact = Ctx.FindWxContact(u->UserName.c_str(), AccountIndex);
        FtsUsers.AddTail(u);
    });
    return true;
}

// ---------------------------------------------------------------------------------------------
// Assembly
// ---------------------------------------------------------------------------------------------

SWxContact* CWxSMS::ContactOfDigest(const std::string& digest)
{
    if (!ContactByDigestBuilt) {
        for (SWxContact* c = Results.First<SWxContact>(); c; c = c->Next)
            if (c->AccountIndex == AccountIndex && !c->UserName.empty())
                ContactByDigest.emplace(MD5Hex(c->UserName), c);
        ContactByDigestBuilt = true;
    }
    auto it = ContactByDigest.find(digest);
    return it == ContactByDigest.end() ? nullptr : it->second;
}

SWxContact* CWxSMS::Placeholder(const std::string& key, const std::string& userName)
{
    auto it = Placeholders.find(key);
    if (it != Placeholders.end()) return it->second;
    // Listed (and numbered) with its conversation: a partner of messages that all give way has none.
    auto c = std::make_unique<SWxContact>();
    c->Deleted = true;
    c->Type = WXCONTACT_PLACEHOLDER;
    c->AccountIndex = AccountIndex;
    c->UserName = userName;
    if (key.empty()) {
        c->Remark = kUnattributedLabel;
        c->NickName = kUnattributedLabel;
    }
    SWxContact* contact = c.get();
    UnlistedPlaceholders.emplace(contact, std::move(c));
    Placeholders.emplace(key, contact);
    return contact;
}

SWxContact* CWxSMS::PartnerOfTable(std::string_view tableName)
{
    // Rows come table by table: the last table's partner serves again.
    if (LastPartner && tableName == LastPartnerTable) return LastPartner;
    LastPartnerTable = tableName;
    LastPartner = FindPartnerOfTable(tableName);
    return LastPartner;
}

SWxContact* CWxSMS::FindPartnerOfTable(std::string_view tableName)
{
    if (!IsChatTableName(tableName)) return Placeholder("", "");
    const std::string digest(tableName.substr(5));
    if (SWxContact* c = ContactOfDigest(digest)) return c;
    auto name = FtsNameByDigest.find(digest);
    return Placeholder(digest, name == FtsNameByDigest.end() ? std::string() : name->second);
}

SWxContact* CWxSMS::FtsUserContact(int32_t userNameId, std::string& key, std::string& userName)
{
    key.clear();
    userName.clear();
    auto it = FtsUserById.find(userNameId);
    const SWxFtsUser* u = it == FtsUserById.end() ? nullptr : it->second;
    if (u && u->Contact) return u->Contact;
    if (u && !u->UserName.empty()) {
        key = MD5Hex(u->UserName);
        userName = u->UserName;
        return ContactOfDigest(key);
    }
    key = "#" + std::to_string(userNameId);
    return nullptr;
}

SWxChatFriend* CWxSMS::ConversationOf(SWxContact* partner, bool deleted)
{
    auto it = Conversations.find(partner);
    if (it != Conversations.end()) return it->second;
    auto unlisted = UnlistedPlaceholders.find(partner);
    if (unlisted != UnlistedPlaceholders.end()) {
        if (partner->Remark.empty())
            partner->Remark = std::string(kPlaceholderName) + std::to_string(WxPlaceholderContacts(Results).Count);
        WxPlaceholderContacts(Results).AddTail(unlisted->second.release());
        UnlistedPlaceholders.erase(unlisted);
    }
    auto* c = new SWxChatFriend();
    c->Deleted = deleted;
    c->Contact = partner;
    Results.Records<SWxChatFriend>().AddTail(c);
    Conversations.emplace(partner, c);
    return c;
}

void CWxSMS::Assemble(SLiveMessages* ahead)
{
    Conversations.clear();
    Touched.clear();
    LastTouched = nullptr;
    ClearSeenTexts();
    LastPartner = nullptr;
    FtsTimes = decltype(FtsTimes)();
    FtsTimeBits = decltype(FtsTimeBits)();
    ToIndex.clear();
    OldTails.clear();
    DamagedMessages.clear();
    CutMessages.clear();
    FtsUserById.clear();
    FtsNameByDigest.clear();
    for (SWxChatFriend* c = Results.First<SWxChatFriend>(); c; c = c->Next) {
        if (c->Contact) Conversations.emplace(c->Contact, c);
        OldTails.emplace(c, c->Messages.Tail);
    }
    // Only messages at the time of some carved text can be repeated by one.
    FtsTimes.reserve(static_cast<size_t>(FtsRows.Count));
    for (const SWxFtsRow* r = FtsRows.GetHead(); r; r = r->Next) FtsTimes.push_back(r->CreateTime);
    std::sort(FtsTimes.begin(), FtsTimes.end());
    FtsTimes.erase(std::unique(FtsTimes.begin(), FtsTimes.end()), FtsTimes.end());
    if (!FtsTimes.empty()) {
        FtsTimeBits.assign(size_t(1) << (kFtsTimeBitsLog - 6), 0);
        for (const int64_t time : FtsTimes) {
            const size_t bit = FtsTimeBit(time);
            FtsTimeBits[bit >> 6] |= uint64_t(1) << (bit & 63);
        }
    }
    for (SWxFtsUser* u = FtsUsers.GetHead(); u; u = u->Next) {
        FtsUserById.emplace(u->UserNameId, u);
        if (!u->Contact && !u->UserName.empty()) FtsNameByDigest.emplace(MD5Hex(u->UserName), u->UserName);
    }

    AttributeThroughIndex();

    int64_t live = 0;
    if (ahead)
        for (const SLiveMessages::SRun& run : ahead->Runs) live += run.Rows;
    const int64_t total = live + ChatRows.Count + FtsRows.Count;
    ReportProgress(STEP_ASSEMBLY, 0, total, false);
    int64_t k = 0;
    // A row is done with once its message is made (the search index's texts were matched against
    // them above): its memory serves the messages still to come. The live rows come first.
    if (ahead) {
        SWxChatRow* r = ahead->Rows.GetHead();
        for (SLiveMessages::SRun& run : ahead->Runs) {
            if (run.Shown) {
                SWxChatFriend* conversation = ConversationOf(PartnerOfTable(run.Table), false);
                while (SWxChatSMS* m = run.Messages.Head) {
                    run.Messages.RemoveAt(m, false);
                    AddRowMessage(conversation, m);
                }
            }
            for (int64_t done = 0; done < run.Done; ++done) {
                ReportProgress(STEP_ASSEMBLY, ++k, total, false);
                if (KeepRows) r = r->Next;  // else the thread let it go
            }
            for (int64_t rest = run.Done; rest < run.Rows; ++rest) {
                ReportProgress(STEP_ASSEMBLY, ++k, total, false);
                AddChatMessage(*r);
                r = KeepRows ? r->Next : ahead->Rows.RemoveAt(r, true);
            }
        }
        ahead->Runs = decltype(ahead->Runs)();
    }
    for (SWxChatRow* r = ChatRows.GetHead(); r;) {
        ReportProgress(STEP_ASSEMBLY, ++k, total, false);
        AddChatMessage(*r);
        r = KeepRows ? r->Next : ChatRows.RemoveAt(r, true);
    }
    if (ahead) {  // kept rows: the live ones before the carved ones, as they were read
        while (SWxChatRow* r = ahead->Rows.Tail) {
            ahead->Rows.RemoveAt(r, false);
            ChatRows.AddHead(r);
        }
    }
    LastPartner = nullptr;
    IndexForFtsDuplicates();
    ToIndex.clear();
    OldTails.clear();
    for (SWxFtsRow* r = FtsRows.GetHead(); r;) {
        ReportProgress(STEP_ASSEMBLY, ++k, total, false);
        AddFtsMessage(*r);
        r = KeepRows ? r->Next : FtsRows.RemoveAt(r, true);
    }
    WordsFromLiveIndex();
    for (SWxChatFriend* c : Touched) {
        StableSortRecords(c->Messages, [](const SWxChatSMS& a, const SWxChatSMS& b) {
            return std::tie(a.CreateTime, a.MesLocalID) < std::tie(b.CreateTime, b.MesLocalID);
        });
    }
    // Cut messages that got no words back are left out, with the placeholder partners that are
    // left without a conversation.
    ClearSeenTexts();
    for (const auto& [m, cut] : CutMessages) DamagedMessages.erase(m);
    CutMessages.clear();
    for (auto it = Placeholders.begin(); it != Placeholders.end();)
        it = UnlistedPlaceholders.count(it->second) ? Placeholders.erase(it) : std::next(it);
    UnlistedPlaceholders.clear();
}

void CWxSMS::AttributeThroughIndex()
{
    // A carved text of the search index with the same time and words as a carved message of no
    // known table names that message's partner: the index keys its texts by user. A damaged text
    // names it when the message begins with the text's sound start.
    struct SIndexText {
        std::string Words;  // normalised; of a damaged text its sound start
        bool Damaged;
        int32_t User;
    };
    // Only the index texts at the time of such a message are compared: most have none.
    auto untabled = [](const SWxChatRow& r) { return r.Deleted && r.TableName.empty() && r.Type == WXMSG_TEXT; };
    std::unordered_set<int64_t> times;
    for (const SWxChatRow* r = ChatRows.GetHead(); r; r = r->Next)
        if (untabled(*r)) times.insert(r->CreateTime);
    if (times.empty()) return;
    std::unordered_map<int64_t, std::vector<SIndexText>> byTime;
    for (const SWxFtsRow* f = FtsRows.GetHead(); f; f = f->Next) {
        if (f->Type != WXMSG_TEXT || !times.count(f->CreateTime)) continue;
        std::string made;
        std::string words(f->ComparedWords(made));
        if (f->Damaged && words.size() < kLeastDamagedStart) continue;
        byTime[f->CreateTime].push_back({std::move(words), f->Damaged, f->UserNameId});
    }
    if (byTime.empty()) return;
    for (SWxChatRow* r = ChatRows.GetHead(); r; r = r->Next) {
        if (!untabled(*r)) continue;
        auto at = byTime.find(r->CreateTime);
        if (at == byTime.end()) continue;
        // The message's words (of a damaged one its sound start), also without a group member's
        // name before them.
        const std::string_view text =
            std::string_view(r->Message).substr(0, r->Damaged ? wxtext::SoundLength(r->Message) : std::string::npos);
        std::vector<std::string> forms{wxtext::NormalizeText(text)};
        const size_t prefix = text.find(":\n");
        if (prefix != std::string::npos) forms.push_back(wxtext::NormalizeText(text.substr(prefix + 2)));
        if (r->Damaged && forms.front().size() < kLeastDamagedStart) continue;
        int32_t user = 0;
        bool several = false;
        for (const SIndexText& t : at->second) {
            bool same = false;
            for (const std::string& words : forms) {
                if (t.Damaged) same = same || SameStart(t.Words, words) || (r->Damaged && SameStart(words, t.Words));
                else same = same || (r->Damaged ? SameStart(words, t.Words) : words == t.Words);
            }
            if (!same) continue;
            several = several || (user != 0 && user != t.User);
            user = t.User;
        }
        if (user == 0 || several) continue;
        auto found = FtsUserById.find(user);
        if (found == FtsUserById.end() || found->second->UserName.empty()) continue;
        const std::string name = "Chat_" + MD5Hex(found->second->UserName);
        const STableInfo* table = nullptr;
        for (const STableInfo* t = ChatTables.GetHead(); t && !table; t = t->Next)
            if (t->Name == name) table = t;
        if (!table) {  // a conversation whose table left no trace: an entry of its own
            auto* entry = new STableInfo();
            entry->Name = name;
            table = ChatTables.AddTail(entry);
        }
        r->TableName = table->Name;
    }
}

void CWxSMS::AddChatMessage(SWxChatRow& r)
{
    if (!IsShownChatType(r.Type)) return;
    SWxContact* partner = PartnerOfTable(r.TableName);
    if (r.Damaged) {
        std::unique_ptr<SWxChatSMS> m(BuildMessage(r, *partner, Senders));
        if (!m) return;
        DamagedMessages.insert(m.get());
        if (ShowsWordsOfText(m->Type)) {
            // Only the beginning of its words is left: it is shown when a whole copy of the search
            // index gives them back (AddFtsMessage), and left out otherwise.
            SWxChatSMS* key = m.get();
            CutMessages.emplace(key, SCutMessage{std::move(m), partner});
            return;
        }
        const bool deleted = m->Deleted;
        AddRowMessage(ConversationOf(partner, deleted), m.release());
        return;
    }
    SWxChatFriend* conversation = ConversationOf(partner, r.Deleted);
    AddRowMessage(conversation, BuildMessage(r, *partner, Senders));
}

void CWxSMS::AddRowMessage(SWxChatFriend* conversation, SWxChatSMS* m)
{
    if (!m) return;
    AddTo(conversation, m);
    if (AtFtsTime(m->CreateTime)) ToIndex[conversation].push_back(m);
}

bool CWxSMS::ShowsWordsOfText(int32_t type)
{
    // An emoticon shows a fixed text, a red packet its kind: nothing of a cut document.
    return type != WXMSG_EMOTICON && type != WXMSG_RED_PACKET;
}

SWxChatFriend* CWxSMS::AddToConversation(SWxChatSMS* m, SWxContact* partner)
{
    SWxChatFriend* conversation = ConversationOf(partner, m->Deleted);
    AddTo(conversation, m);
    return conversation;
}

void CWxSMS::AddTo(SWxChatFriend* conversation, SWxChatSMS* m)
{
    if (m->Deleted) conversation->Deleted = true;
    conversation->Messages.AddTail(m);
    if (conversation != LastTouched) {
        Touched.insert(conversation);
        LastTouched = conversation;
    }
}

void CWxSMS::ClearSeenTexts()
{
    SeenFirst = decltype(SeenFirst)();
    FtsSeen = decltype(FtsSeen)();
    SeenTexts = decltype(SeenTexts)();
    SeenWords = decltype(SeenWords)();
}

template <typename F>
void CWxSMS::SeenTextsOf(SWxChatSMS& m, const SWxContact* partner, F add)
{
    const bool damaged = DamagedMessages.count(&m) != 0;
    auto text = [&](char kind, std::string_view text) {
        if (damaged) text = text.substr(0, wxtext::SoundLength(text));
        // Only a damaged message is given other words while the index is there: the text of a whole
        // one that is normalised already is looked at where it is.
        std::string_view words = text;
        if (damaged || !wxtext::IsNormalizedText(text)) {
            // Normalised words are never longer than the text: they fit in the room the block has left.
            constexpr size_t kBlock = 64 * 1024;
            if (SeenWords.empty() || SeenWords.back().capacity() - SeenWords.back().size() < text.size())
                SeenWords.emplace_back().reserve(std::max(kBlock, text.size()));
            std::string& block = SeenWords.back();
            const size_t at = block.size();
            wxtext::AppendNormalizedText(text, block);
            words = std::string_view(block).substr(at);
            if (kind == 'T' && (words.empty() || (damaged && words.size() < kLeastDamagedStart))) {
                block.resize(at);
                return;
            }
        }
        add(DuplicateKey(m.CreateTime, kind), SSeenText{partner, words, &m, damaged});
    };
    switch (m.Type) {
    case WXMSG_TEXT: text('T', m.Content); break;
    case WXMSG_LINK:
        text('T', m.Details().Url);
        text('T', m.Details().UrlTitle);
        break;
    case WXMSG_RED_PACKET: text('R', ""); break;
    default: break;
    }
}

template <typename F>
void CWxSMS::ForEachToIndex(F visit)
{
    // Only messages at the time of some carved text can be repeated by one: those of this parse
    // were noted as they were added. In the order of the conversations, then of their messages
    // (those there before this parse first).
    for (SWxChatFriend* c = Results.First<SWxChatFriend>(); c; c = c->Next) {
        if (!c->Contact || c->Contact->AccountIndex != AccountIndex) continue;
        auto old = OldTails.find(c);
        if (old != OldTails.end() && old->second) {
            for (SWxChatSMS* m = c->Messages.GetHead(); m; m = m->Next) {
                if (AtFtsTime(m->CreateTime)) visit(*m, c->Contact);
                if (m == old->second) break;
            }
        }
        auto added = ToIndex.find(c);
        if (added == ToIndex.end()) continue;
        for (SWxChatSMS* m : added->second) visit(*m, c->Contact);
    }
    for (auto& [m, cut] : CutMessages)
        if (AtFtsTime(m->CreateTime)) visit(*cut.Message, cut.Partner);
}

void CWxSMS::IndexForFtsDuplicates()
{
    if (FtsTimes.empty()) return;
    // At most one text per message, two of a link: the array is made once, at the size asked.
    size_t most = 0;
    ForEachToIndex([&](const SWxChatSMS& m, const SWxContact*) {
        most += m.Type == WXMSG_LINK ? 2 : m.Type == WXMSG_TEXT || m.Type == WXMSG_RED_PACKET ? 1 : 0;
    });
    SeenFirst.reserve(most);
    ForEachToIndex([&](SWxChatSMS& m, const SWxContact* partner) {
        SeenTextsOf(m, partner, [&](const DuplicateKey& key, SSeenText text) {
            text.Order = static_cast<uint32_t>(SeenFirst.size());
            SeenFirst.push_back({key, text});
        });
    });
    std::sort(SeenFirst.begin(), SeenFirst.end(), [](const SSeenEntry& a, const SSeenEntry& b) {
        return std::tie(a.Key, a.Text.Order) < std::tie(b.Key, b.Text.Order);
    });
}

void CWxSMS::WordsFromLiveIndex()
{
    // A cut text message that no carved copy gave back takes the words of the one live text of the
    // search index at its time, of its partner, that begins with its sound start.
    struct SCut {
        SWxChatSMS* Message;
        SWxContact* Partner;
        std::string Start;  // normalised
        std::string Words;  // the index text found
        bool Several = false;
        int Table = -1;  // the content table its partner's row of the user table names
        bool Open = true;
    };
    std::unordered_map<int64_t, std::vector<SCut>> byTime;
    for (const auto& [m, cut] : CutMessages) {
        if (m->Type != WXMSG_TEXT || !cut.Partner) continue;
        std::string start =
            wxtext::NormalizeText(std::string_view(m->Content).substr(0, wxtext::SoundLength(m->Content)));
        if (start.size() >= kLeastDamagedStart)
            byTime[m->CreateTime].push_back({cut.Message.get(), cut.Partner, std::move(start), {}});
    }
    if (byTime.empty() || FtsDbPath.empty()) return;
    CReadOnlyDb db(FtsDbPath);
    db.LimitPageCache(kLiveReadCacheKiB);  // each content table is read through, without an index
    {
        CStatement table(db, "select tableid from " + QuoteIdentifier(kFtsUsers) + " where UsrName = ?");
        for (auto& [time, cuts] : byTime)
            for (SCut& c : cuts) {
                const std::string& name = c.Partner->UserName;
                if (!table.IsReady() || name.empty()) continue;
                sqlite3_stmt* s = table.Handle();
                sqlite3_reset(s);
                sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
                if (table.Step() && sqlite3_column_type(s, 0) == SQLITE_INTEGER) {
                    const int64_t t = sqlite3_column_int64(s, 0);
                    if (t >= 0 && t < kFtsContentTables) c.Table = static_cast<int>(t);
                }
            }
    }
    std::string key, userName;
    // The texts at the times of the open messages that table t may give: first those whose
    // partner's row names t, then (others) those of every other table.
    auto read = [&](int t, bool others) {
        auto asks = [&](const SCut& c) { return c.Open && (c.Table == t) != others; };
        std::string times;
        for (const auto& [time, cuts] : byTime)
            if (std::any_of(cuts.begin(), cuts.end(), asks)) times += (times.empty() ? "" : ",") + std::to_string(time);
        if (times.empty()) return;
        CStatement stmt(db, "select c0usernameid,c2CreateTime,c3Message from " + QuoteIdentifier(FtsContentTable(t)) +
                                " where c2CreateTime in (" + times + ")");
        if (!stmt.IsReady()) return;
        sqlite3_stmt* s = stmt.Handle();
        while (stmt.Step()) {
            auto at = byTime.find(sqlite3_column_int64(s, 1));
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            if (at == byTime.end() || !text || sqlite3_column_type(s, 0) != SQLITE_INTEGER) continue;
            SWxContact* partner = FtsUserContact(static_cast<int32_t>(sqlite3_column_int64(s, 0)), key, userName);
            if (!partner) {
                auto placeholder = Placeholders.find(key);
                partner = placeholder == Placeholders.end() ? nullptr : placeholder->second;
            }
            const std::string words = wxtext::NormalizeText(text);
            for (SCut& c : at->second) {
                if (!asks(c) || c.Partner != partner || !SameStart(c.Start, words)) continue;
                if (!c.Words.empty() && c.Words != text) c.Several = true;
                c.Words = text;
            }
        }
    };
    // A user's texts lie in the content table its row of the user table names: that one is read
    // first, the other tables only for the messages it gave nothing.
    for (int t = 0; t < kFtsContentTables && !StopRequested(); ++t) read(t, false);
    for (auto& [time, cuts] : byTime)
        for (SCut& c : cuts) c.Open = c.Words.empty();
    for (int t = 0; t < kFtsContentTables && !StopRequested(); ++t) read(t, true);
    // A text gives its words to one message only, and to none when a message shown has them.
    auto shown = [&](const SCut& c) {
        auto conversation = Conversations.find(c.Partner);
        if (conversation == Conversations.end()) return false;
        const std::string words = wxtext::NormalizeText(c.Words);
        for (const SWxChatSMS* m = conversation->second->Messages.GetHead(); m; m = m->Next)
            if (m->CreateTime == c.Message->CreateTime && m->Type == WXMSG_TEXT &&
                wxtext::NormalizeText(m->Content) == words)
                return true;
        return false;
    };
    for (auto& [time, cuts] : byTime)
        for (SCut& c : cuts) {
            bool shared = false;
            for (const SCut& o : cuts) shared = shared || (&o != &c && o.Partner == c.Partner && o.Words == c.Words);
            if (c.Words.empty() || c.Several || shared || shown(c)) continue;
            auto cut = CutMessages.find(c.Message);
            DamagedMessages.erase(c.Message);
            c.Message->Content = c.Words;
            AddToConversation(cut->second.Message.release(), cut->second.Partner);
            CutMessages.erase(cut);
        }
}

std::string_view SWxFtsRow::ComparedWords(std::string& made) const
{
    if (Normalized) return Message;
    made = wxtext::NormalizeText(Damaged ? std::string_view(Message).substr(0, wxtext::SoundLength(Message))
                                         : std::string_view(Message));
    return made;
}

const CWxSMS::SSeenText* CWxSMS::IsFtsDuplicate(const SWxFtsRow& r, const SWxContact* scope) const
{
    const bool redPacket = r.Type == WXMSG_RED_PACKET;
    const DuplicateKey key(r.CreateTime, redPacket ? 'R' : 'T');
    // A whole text repeats a message of the same words; a damaged one (text or message) the
    // other when that begins with its sound start.
    std::string made;
    std::string_view words;  // of a damaged text its sound start's
    bool compared = false;
    auto repeats = [&](const SSeenText& seen) {
        if (scope && seen.Partner != scope) return false;
        if (redPacket) return true;
        if (!compared) {
            words = r.ComparedWords(made);
            compared = true;
        }
        const std::string_view seenWords = seen.Words;
        if (!seen.Damaged && !r.Damaged) return seenWords == words;
        if (!seen.Damaged) return SameStart(words, seenWords);
        if (!r.Damaged) return SameStart(seenWords, words);
        return SameStart(words, seenWords) || SameStart(seenWords, words);
    };
    // The texts of the key in the order indexed: the array's, then the chain's.
    auto first = std::lower_bound(SeenFirst.begin(), SeenFirst.end(), key,
                                  [](const SSeenEntry& e, const DuplicateKey& k) { return e.Key < k; });
    for (; first != SeenFirst.end() && first->Key == key; ++first)
        if (repeats(first->Text)) return &first->Text;
    auto chain = FtsSeen.find(key);
    if (chain == FtsSeen.end()) return nullptr;
    for (size_t i = chain->second.First; i != kNoSeenText; i = SeenTexts[i].Next)
        if (repeats(SeenTexts[i].Text)) return &SeenTexts[i].Text;
    return nullptr;
}

void CWxSMS::AddFtsMessage(const SWxFtsRow& r)
{
    std::string key, userName;
    SWxContact* partner = FtsUserContact(r.UserNameId, key, userName);
    // A text of a partner that is no contact may stand in any conversation of the account.
    if (const SSeenText* seen = IsFtsDuplicate(r, partner)) {
        // A whole index text gives a damaged text message its words back.
        if (seen->Damaged && !r.Damaged && r.Type == WXMSG_TEXT && seen->Message && seen->Message->Type == WXMSG_TEXT &&
            DamagedMessages.erase(seen->Message)) {
            seen->Message->Content = r.Message;
            auto cut = CutMessages.find(seen->Message);
            if (cut != CutMessages.end()) {
                AddToConversation(cut->second.Message.release(), cut->second.Partner);
                CutMessages.erase(cut);
            }
        }
        return;
    }
    // A cut text repeats no message: only the beginning of one, which is not shown as if whole.
    if (r.Damaged && r.Type == WXMSG_TEXT) return;
    if (!partner) partner = Placeholder(key, userName);
    SWxChatFriend* conversation = ConversationOf(partner, true);
    SWxChatSMS* m = BuildFtsMessage(r, *partner);
    if (!m) return;
    conversation->Deleted = true;
    conversation->Messages.AddTail(m);
    Touched.insert(conversation);
    SeenTextsOf(*m, partner, [this](const DuplicateKey& key, const SSeenText& text) {
        const size_t index = SeenTexts.size();
        SeenTexts.push_back({text});
        auto [chain, added] = FtsSeen.try_emplace(key, SSeenChain{index, index});
        if (!added) {
            SeenTexts[chain->second.Last].Next = index;
            chain->second.Last = index;
        }
    });
}
