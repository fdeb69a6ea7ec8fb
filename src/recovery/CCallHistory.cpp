#include "CCallHistory.h"

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "backup/RecordListOps.h"
#include "backup/CHelpers.h"

namespace {

constexpr int kCallCategory = 3;  // manifest category of the call history
constexpr const char* kNewFolder = "/var/mobile/Library/CallHistoryDB/";
constexpr const char* kNewFile = "CallHistory.storedata";
constexpr const char* kOldFolder = "/var/wireless/Library/CallHistory/";
constexpr const char* kOldFile = "call_history.db";
constexpr const char* kNewTable = "ZCALLRECORD";
constexpr const char* kOldTable = "call";
constexpr int64_t kOutgoingFlags = 5;  // "call".flags of a call placed from the device

// A double cut toward zero; values without a 64-bit integer (NaN included) give INT64_MIN.
int64_t TruncateReal(double d)
{
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// A number column read live: INTEGER as it is, FLOAT cut to whole seconds. False for other types.
bool ReadNumber(sqlite3_stmt* stmt, int i, int64_t& out)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: out = sqlite3_column_int64(stmt, i); return true;
    case SQLITE_FLOAT: out = TruncateReal(sqlite3_column_double(stmt, i)); return true;
    default: return false;
    }
}

// A carved partner: NULL or an empty TEXT or BLOB for a call without caller ID; else TEXT or BLOB of
// well-formed UTF-8, reduced to its digits in place (an e-mail address of a FaceTime call stays
// the address), still not empty.
SColumnRule AddressRule(const char* column)
{
    return RuleCustom(column, [](EValueKind kind, int64_t&, std::string& text) {
        if (kind == KIND_NULL) return true;
        if (!IsTextKind(kind) || !IsValidUtf8(text)) return false;
        if (text.empty()) return true;
        text = NormalizedHandleId(text);
        return !text.empty();
    });
}

// Whether a carved row holds every column behind its row id, each as its rule accepts it and each
// text whole: no later write took any of its bytes. A call without caller ID has no number to
// tell it by; its other columns must.
bool WholeRow(const SCarvedRow& row)
{
    for (int i = 1; i < row.ColumnCount; ++i) {
        if (row.Kind(i) == KIND_NONE) return false;
        if (row.Kind(i) == KIND_TEXT && !row.Whole(i)) return false;
    }
    return true;
}

// The name a carved row stores with its call: a whole text of sound UTF-8, else none (a name a
// later write took part of is no one's).
std::string CarvedName(const SCarvedRow& row, int column)
{
    if (!IsTextKind(row.Kind(column)) || !row.Whole(column)) return {};
    const std::string_view name = row.Blob(column);
    return SoundTextLength(name) == name.size() ? std::string(name) : std::string();
}

SColumnRule NonZero(SColumnRule rule)
{
    rule.Tests |= TEST_NOT_ZERO;
    return rule;
}

// The rules of the Core Data store's calls (completed from the store's schema: a number rule for
// each other column declared as a number). A call on a whole second has its time stored as an
// integer, any other as a real: both count.
std::vector<SColumnRule> StoreLayoutRules()
{
    std::vector<SColumnRule> rules = {RuleRowIdAlias("Z_PK"), NonZero(RuleAppleDate("ZDATE")), AddressRule("ZADDRESS"),
                                      RuleUuid("ZUNIQUE_ID", KINDS_TEXT_OR_BLOB)};
    AddNumberRules(rules, {"ZDURATION", "ZORIGINATED", "Z_ENT", "Z_OPT", "ZANSWERED", "ZCALLTYPE", "ZREAD"});
    return rules;
}

std::vector<SColumnRule> OldLayoutRules()
{
    std::vector<SColumnRule> rules = {RuleRowIdAlias("ROWID"), NonZero(RuleUnixDate("date", KindBit(KIND_INT32))),
                                      AddressRule("address")};
    AddNumberRules(rules, {"duration", "flags", "id", "read", "assisted", "answered"});
    return rules;
}

}  // namespace

CCallHistory::CCallHistory(const SParserContext& context, CScanResults& results) : CCategoryParser(context, results)
{
    SetColumnRules(kNewTable, CallRecordRules());
    SetColumnRules(kOldTable, OldCallRules());
}

std::vector<SColumnRule> CCallHistory::CallRecordRules() { return StoreLayoutRules(); }

std::vector<SColumnRule> CCallHistory::OldCallRules() { return OldLayoutRules(); }

SCarveOptions CCallHistory::CarveOptions()
{
    // A call's values lie ahead of the texts it does not show: a row written later over those
    // leaves it whole, one written over its values leaves it without them and it gives no call.
    // Its integers are judged by the width SQLite gives them: a duration of 0 in two bytes is a
    // row read from zeros or another cell's bytes, as its time before it may be.
    SCarveOptions options;
    options.LaterWrite = ELaterWrite::ColumnsBefore;
    options.IntegerWidth = EIntegerWidth::Narrowest;
    return options;
}

CCallHistory::~CCallHistory() = default;

SParseReport CCallHistory::Parse()
{
    Calls.RemoveAll();
    // The generation the version names, unless the backup holds only the other one.
    if (!ResolveDatabase(kCallCategory, kOldFolder, kOldFile)) return Refused();
    const std::string oldPath = DbPath;
    ResolveDatabase(kCallCategory, kNewFolder, kNewFile);
    const std::string newPath = DbPath;
    if (Ctx.Version >= 9) NewLayout = !newPath.empty() || oldPath.empty();
    else NewLayout = oldPath.empty() && !newPath.empty();
    DbPath = NewLayout ? newPath : oldPath;

    // A database SQL cannot read may still be carved.
    const bool live = NewLayout ? ReadCalls() : ReadOldCalls();
    const bool carved = ParseDeleted();
    DeliverCalls();
    return Finish(live, carved);
}

void CCallHistory::AddLiveCall(sqlite3_stmt* stmt, int column, bool outgoing, int64_t date, int64_t duration)
{
    auto text = [stmt](int i) {
        std::string out;
        const int type = sqlite3_column_type(stmt, i);
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) GetColumnData(stmt, i, out, true);
        return out;
    };
    auto* call = new SCallItem;
    call->Outgoing = outgoing;
    call->Date = date;
    call->Duration = duration;
    // A number without a digit (NULL, empty, a word in its place) is a call without caller ID.
    call->Phone = NormalizedHandleId(text(column));
    call->Name = text(column + 1);
    Calls.AddTail(call);
}

bool CCallHistory::ReadCalls()
{
    const std::string sql = "select ZORIGINATED,ZDATE,ZDURATION,ZADDRESS," + ColumnsOrNull(kNewTable, {"ZNAME"}) +
                            " from \"ZCALLRECORD\" ORDER BY ZDATE DESC";
    return ReadLiveTable(2, kNewTable, "", sql, [this](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 0) != SQLITE_INTEGER) return;
        const bool outgoing = sqlite3_column_int64(st, 0) != 0;
        // Core Data keeps a time on a whole second as an integer: both kinds are a time.
        int64_t date = 0;
        int64_t duration = 0;
        if (!ReadNumber(st, 1, date) || !ReadNumber(st, 2, duration)) return;
        if (date > 0) date = AppleTimeToUnix(date);
        AddLiveCall(st, 3, outgoing, date, duration);
    });
}

bool CCallHistory::ReadOldCalls()
{
    const std::string sql = "select flags,date,duration,address," + ColumnsOrNull(kOldTable, {"name"}) +
                            " from \"call\" ORDER BY date DESC";
    return ReadLiveTable(2, kOldTable, "", sql, [this](sqlite3_stmt* st) {
        for (int i = 0; i < 3; ++i)
            if (sqlite3_column_type(st, i) != SQLITE_INTEGER) return;
        const bool outgoing = sqlite3_column_int64(st, 0) == kOutgoingFlags;
        const int64_t date = sqlite3_column_int64(st, 1);  // Unix seconds already
        const int64_t duration = sqlite3_column_int64(st, 2);
        AddLiveCall(st, 3, outgoing, date, duration);
    });
}

bool CCallHistory::ParseDeleted() { return NewLayout ? ParseDeletedCalls() : ParseDeletedOldCalls(); }

bool CCallHistory::ParseDeletedCalls()
{
    SetCoreDataRules(kNewTable, CallRecordRules());
    return ParseDeletedWholeAddresses(kNewTable, "ZADDRESS");
}

bool CCallHistory::ParseDeletedOldCalls() { return ParseDeletedWholeAddresses(kOldTable, "address"); }

bool CCallHistory::ParseDeletedWholeAddresses(const char* table, const char* address)
{
    // A call's number or address holds no NUL: one cut short of its stored size was written over
    // from there (a later cell took those bytes), and its first digits are no number of anyone's.
    // The row's other texts, which a call does not show, may be written over. (The column is looked
    // up only for a text cut short; the pass's helper threads read this parser's columns, which stay
    // as they are while it runs.)
    OwnTextTest = [this, address](int i, EValueKind kind, std::string_view text, uint32_t size) {
        return TextNotCutShort(i, kind, text, size) || i != GetColumnIndex(address);
    };
    const bool ok = CCommonInterFace::ParseDeleted(table, CarveOptions());
    OwnTextTest = nullptr;
    return ok;
}

bool CCallHistory::AddDeletedRecords()
{
    if (TableName == kNewTable) return AddDeletedCalls();
    if (TableName == kOldTable) return AddDeletedOldCalls();
    return true;
}

bool CCallHistory::AddDeletedCalls() { return AddCarvedCalls(); }

bool CCallHistory::AddDeletedOldCalls() { return AddCarvedCalls(); }

const CCallHistory::SCallColumns& CCallHistory::ColumnsOfPass()
{
    SCallColumns& c = CallColumns;
    if (c.Table == TableName) return c;
    const bool old = TableName == kOldTable;
    c.Table = TableName;
    c.Address = GetColumnIndex(old ? "address" : "ZADDRESS");
    c.Date = GetColumnIndex(old ? "date" : "ZDATE");
    c.Duration = GetColumnIndex(old ? "duration" : "ZDURATION");
    c.Direction = GetColumnIndex(old ? "flags" : "ZORIGINATED");
    c.Name = GetColumnIndex(old ? "name" : "ZNAME");
    c.Flags = old;
    return c;
}

ERefusal CCallHistory::WhyNoCall(const SCarvedRow& row, const SCallColumns& c)
{
    // A row lacking a column a call shows had its bytes there taken by a later row.
    if (!row.Decoded({c.Address, c.Date, c.Duration, c.Direction})) return ERefusal::ColumnTakenLater;
    if (row.Value(c.Date) == 0) return ERefusal::NoDate;  // Unix seconds after the column rule
    // The column rule leaves a number's digits, or nothing for a call without caller ID, which
    // the row's other columns must tell whole.
    if (!row.HasText(c.Address) && !WholeRow(row)) return ERefusal::ColumnTakenLater;
    return ERefusal::None;
}

bool CCallHistory::KeepCarvedRow(const SCarvedRow& row, const SCarvedCell&)
{
    if (TableName != kNewTable && TableName != kOldTable) return true;
    const SCallColumns& c = ColumnsOfPass();
    if (!c.Known()) return true;
    const ERefusal why = WhyNoCall(row, c);
    return why == ERefusal::None || DropRow(why);
}

bool CCallHistory::AddCarvedCalls()
{
    const SCallColumns& c = ColumnsOfPass();
    if (!c.Known()) return false;

    // A carved row equal in time, direction and number to a call already held is that call.
    CRecordMerger calls(
        Calls, [](const SCallItem& k) { return std::make_tuple(k.Date, k.Outgoing, std::string_view(k.Phone)); });

    ForEachCarvedRow([&](const SCarvedRow* row) {
        if (WhyNoCall(*row, c) != ERefusal::None) return;
        bool outgoing = false;
        if (IsNumberKind(row->Kind(c.Direction))) {
            const auto v = static_cast<int32_t>(row->Value(c.Direction));
            outgoing = c.Flags ? v == kOutgoingFlags : v != 0;
        }
        auto* call = new SCallItem;
        call->Deleted = !row->Live;
        call->Outgoing = outgoing;
        call->Date = row->Value(c.Date);
        call->Duration = row->Value(c.Duration);
        call->Phone = row->Text(c.Address);
        call->Name = CarvedName(*row, c.Name);
        calls.Add(call);
    });
    return true;
}

SCallLog* CCallHistory::MakeLog(const SCallItem& call)
{
    auto* log = new SCallLog;
    log->Deleted = call.Deleted;
    log->Outgoing = call.Outgoing;
    log->Date = call.Date;
    log->Duration = call.Duration;
    log->Phone = call.Phone;
    // The address book's name for the number, else the one the call was stored with.
    if (const char* name = Ctx.FindContactName(call.Phone.c_str())) log->Name = name;
    else log->Name = call.Name;
    return log;
}

void CCallHistory::DeliverOrderedLogs(std::vector<SCallLog*>& fresh)
{
    // Deleted calls first, then live ones; newest first within each; a call goes in front of the
    // calls of its own kind with the same time. A call equal in direction, time, length and number
    // to one already there is left out.
    CRecordMerger(Results.Records<SCallLog>(), [](const SCallLog& r) {
        return std::make_tuple(r.Outgoing, r.Date, r.Duration, std::string_view(r.Phone));
    }).AddOrdered(fresh, DeletedFirstNewestFirst(&SCallLog::Date));
}

void CCallHistory::Deliver(const SCallItem& call)
{
    std::vector<SCallLog*> fresh{MakeLog(call)};
    DeliverOrderedLogs(fresh);
}

void CCallHistory::DeliverCalls()
{
    std::vector<SCallLog*> fresh;
    fresh.reserve(static_cast<size_t>(Calls.Count));
    DeliverAll(Calls, [&](const SCallItem* c) { fresh.push_back(MakeLog(*c)); });
    DeliverOrderedLogs(fresh);
}
