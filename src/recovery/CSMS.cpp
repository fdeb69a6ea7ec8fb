#include "CSMS.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backup/CHelpers.h"
#include "CSMSHandel.h"
#include "backup/ReadOnlyDb.h"
#include "backup/RecordListOps.h"
#include "SMSConversations.h"
#include "TypedStream.h"

namespace {

// Above this a stored date cannot be seconds (it would lie thousands of years ahead): it counts
// nanoseconds.
constexpr int64_t kNanosecondDates = 100000000000LL;

// How far before a message's date its read and delivered times may lie (the sender's clock).
constexpr int64_t kDateLeeway = 86400;

// The manifest category of the message database.
constexpr int kManifestCategory = 1;

// Progress steps of the SMS category (3, the carved pages, is the carving engine's).
enum : int {
    STEP_MESSAGES = 2,
    STEP_CARVED_ROWS = 4,
    STEP_DELIVERY = 5,
    STEP_HANDLES = 6,
};

// The first date a message of the handle layout may have (the first phones with this message
// store came in 2007): 2007-01-01 00:00 at UTC+14. Its dates count from 2001, so a date that a
// free block's header ("00 00" and its size) wrote over reads as the first days of 2001.
constexpr int64_t kFirstHandleLayoutDate = 1167559200;

bool InCarvedDateWindow(int64_t unixTime, int64_t earliest = kEarliestCarvedDate)
{
    return unixTime != 0 && unixTime >= earliest && unixTime <= static_cast<int64_t>(std::time(nullptr));
}

// Carved dates are 4- to 8-byte integers.
bool IsWideInteger(EValueKind kind) { return kind == KIND_INT32 || kind == KIND_INT48 || kind == KIND_INT64; }

// A number whose low 32 bits are above 0 / are 0 or 1 (the tables' integer columns; row ids
// count from 1).
SColumnRule RulePositive32(const char* column)
{
    return RuleCustom(column, [](EValueKind kind, int64_t& value, std::string&) {
        return IsNumberKind(kind) && static_cast<int32_t>(value) > 0;
    });
}

SColumnRule RuleFlag32(const char* column)
{
    return RuleCustom(column, [](EValueKind kind, int64_t& value, std::string&) {
        const auto v = static_cast<int32_t>(value);
        return IsNumberKind(kind) && (v == 0 || v == 1);
    });
}

// A date beside the message's own ("date_read", "date_delivered"), which may be unset (NULL or
// 0): when it is a date at all (an integer of 4 bytes or more) it lies in the handle layout's date
// window; a text or a real is never stored there. One that does not hold was read from bytes
// written over (the header of another cell, as a rebuilt page leaves it), and so was the row's
// date behind which it is stored.
SColumnRule RuleSideDate(const char* column)
{
    return RuleCustom(column, [](EValueKind kind, int64_t& value, std::string&) {
        if (IsTextKind(kind) || kind == KIND_REAL) return false;
        return !IsWideInteger(kind) || InCarvedDateWindow(SMSDateToUnix(value), kFirstHandleLayoutDate);
    });
}

bool HasTable(const CReadOnlyDb& db, const char* table)
{
    CStatement stmt(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
    if (!stmt.IsReady()) return false;
    sqlite3_bind_text(stmt.Handle(), 1, table, -1, SQLITE_STATIC);
    return stmt.Step();
}

}  // namespace

std::string SMSMessageText(std::string_view text, std::string_view attributedBody)
{
    if (!text.empty()) return std::string(text);
    std::string archived;
    if (!attributedBody.empty()) AttributedStringText(attributedBody, archived);
    return archived;
}

int64_t SMSDateToUnix(int64_t stored)
{
    if (stored > kNanosecondDates) stored /= 1000000000;
    return stored > 0 ? AppleTimeToUnix(stored) : stored;
}

CSMS::CSMS(const SParserContext& context, CScanResults& results) : CCategoryParser(context, results)
{
    // The texts of a message row never hold a NUL.
    OwnTextTest = TextNotCutShort;
}

CSMS::~CSMS()
{
    Handel.reset();
    Messages.RemoveAll();
    Handles.RemoveAll();
}

CSMS::ELayout CSMS::ChooseLayout(const std::string& path, int version)
{
    const ELayout byVersion = version < 5 ? ELayout::Old : ELayout::Handle;
    CReadOnlyDb db(path);
    if (!db.IsOpen()) return byVersion;
    const bool handleLayout = HasTable(db, "handle");
    const bool oldLayout = HasColumn(db, "message", "address") && HasColumn(db, "message", "flags");
    if (handleLayout != oldLayout) return handleLayout ? ELayout::Handle : ELayout::Old;
    return byVersion;
}

SParseReport CSMS::Parse()
{
    Handel.reset();
    Messages.RemoveAll();
    Handles.RemoveAll();
    HandleByRowId.clear();
    if (!ResolveDatabase(kManifestCategory, "/var/mobile/Library/SMS/", "sms.db")) return Refused();

    PrepareMessages(Ctx.Version);
    bool live = false;
    const bool carved = ParseDeleted(live);
    // Then the carved ones, behind the live ones.
    NameHandlesByChats();
    DeliverMessages(LiveDelivered, LiveDelivered + Messages.Count);
    Conversations->Finish(WorkThreads());  // the conversations' messages in order
    Conversations.reset();
    return Finish(live, carved);
}

void CSMS::PrepareMessages(int version)
{
    Layout = ChooseLayout(DbPath, version);
    {
        CReadOnlyDb db(DbPath);
        HasAttributedBody = Layout == ELayout::Handle && db.IsOpen() && HasColumn(db, "message", "attributedBody");
        HasGuid = Layout == ELayout::Handle && db.IsOpen() && HasColumn(db, "message", "guid");
    }
    // The partners' numbers also when the messages cannot be read by SQL: the carving pass then
    // gives the live messages from their cells.
    if (Layout == ELayout::Handle) ReadHandles();
    // The messages are read (and delivered) while their table is carved. Carving runs even when
    // the live read fails: a damaged database is the case it exists for.
    Conversations = std::make_unique<CSMSConversations>(
        Results.Records<SSMSHead>(), [this](const char* phone) { return Ctx.FindContactName(phone); });
    LiveDelivered = 0;
}

bool CSMS::CarveForListener(const std::string& path, const std::string& table, bool, ICarveReporter* listener)
{
    // (The file alone tells the layout, as the family's hooks read it: a file that leaves it to the
    // version is read as of the handle layout.)
    const SParserContext context;
    CScanResults results;
    CSMS sms(context, results);
    sms.DbPath = path;
    sms.CarveThreads = 1;
    sms.PrepareMessages(5);
    std::optional<COneTableListener> only;
    if (listener) only.emplace(*listener, table);
    sms.CarveReporter = listener ? &*only : nullptr;
    bool live = false;
    const bool carved = sms.ParseDeleted(live);
    sms.CloseFile();
    return carved;
}

// ---------------------------------------------------------------------------------------------
// Live rows
// ---------------------------------------------------------------------------------------------

bool CSMS::ReadMessages(SLiveMessages& out)
{
    std::string text, body, guid;
    LiveGuids.clear();
    struct SSorted {
        std::vector<size_t>& Hashes;
        ~SSorted() { std::sort(Hashes.begin(), Hashes.end()); }  // for the carved rows' look-ups
    } sorted{LiveGuids};
    const int guidColumn = HasAttributedBody ? 5 : 4;
    // The rows are read in the table's own order and put in the order of "handle_id" here (rows of
    // one partner as the table holds them): sorting by SQL walks an index and looks each row up in
    // the table, which costs several times the read itself.
    const std::string sql = std::string("select handle_id,date,is_from_me,text") +
                            (HasAttributedBody ? ",attributedBody" : "") + (HasGuid ? ",guid" : "") + " from message";
    std::deque<SLiveMessage> read;  // in blocks: nothing is copied as it grows
    const bool ok = ReadLiveTable(STEP_MESSAGES, "message", "", sql, [&](sqlite3_stmt* s) {
        // Every live row's identifier, whether or not it makes a message.
        if (HasGuid && GetColumnData(s, guidColumn, guid, false) > 0)
            LiveGuids.push_back(std::hash<std::string_view>()(guid));
        // handle_id, date and is_from_me must be integers; the text must be there, in "text" or
        // archived in "attributedBody".
        for (int c = 0; c < 3; ++c)
            if (sqlite3_column_type(s, c) != SQLITE_INTEGER) return;
        const auto handleId = static_cast<int32_t>(sqlite3_column_int64(s, 0));
        if (handleId == 0) return;
        if (GetColumnData(s, 3, text, true) < 0) text.clear();
        if (text.empty() && HasAttributedBody) {
            if (sqlite3_column_type(s, 4) != SQLITE_BLOB) return;
            GetColumnData(s, 4, body, false);
            text = SMSMessageText("", body);
        }
        if (text.empty()) return;
        auto item = std::make_unique<SSMSItem>();
        item->Date = SMSDateToUnix(sqlite3_column_int64(s, 1));
        item->FromMe = sqlite3_column_int64(s, 2) != 0;
        item->Text = text;
        read.push_back({sqlite3_column_int64(s, 0), std::move(item)});
    });
    // Also the rows read before an error ended the read.
    InHandleOrder(read, out.Read);
    return ok;
}

void CSMS::InHandleOrder(std::deque<SLiveMessage>& read, std::vector<SLiveMessage>& out)
{
    // What a stable sort by "handle_id" gives, placed by counting: partners are few and rows many,
    // and the rows are written once, into a vector of their number.
    std::unordered_map<int64_t, size_t> place;  // each partner's number of rows, then its next place
    auto placeOf = [&, last = int64_t(0), at = static_cast<size_t*>(nullptr)](int64_t handleId) mutable -> size_t& {
        if (!at || handleId != last) {
            at = &place[handleId];  // (the map's values stay where they are as it grows)
            last = handleId;
        }
        return *at;
    };
    for (const SLiveMessage& m : read) ++placeOf(m.HandleId);
    std::vector<std::pair<int64_t, size_t*>> handles;
    handles.reserve(place.size());
    for (auto& [handleId, count] : place) handles.emplace_back(handleId, &count);
    std::sort(handles.begin(), handles.end());
    size_t next = 0;
    for (const auto& [handleId, count] : handles) next += std::exchange(*count, next);
    out.clear();
    out.resize(read.size());
    for (SLiveMessage& m : read) out[placeOf(m.HandleId)++] = std::move(m);
}

bool CSMS::ReadOldMessages(SLiveMessages& out)
{
    std::string address, text;
    return ReadLiveTable(STEP_MESSAGES, "message", "", "select date,flags,address,text from message ORDER BY address",
                         [&](sqlite3_stmt* s) {
                             if (sqlite3_column_type(s, 0) != SQLITE_INTEGER ||
                                 sqlite3_column_type(s, 1) != SQLITE_INTEGER)
                                 return;
                             const int addressType = sqlite3_column_type(s, 2);
                             if (addressType != SQLITE_TEXT && addressType != SQLITE_BLOB) return;
                             GetColumnData(s, 2, address, true);
                             if (GetColumnData(s, 3, text, true) < 0 || text.empty()) return;
                             auto item = std::make_unique<SSMSItem>();
                             item->Date = sqlite3_column_int64(s, 0);  // Unix seconds already
                             item->FromMe = sqlite3_column_int64(s, 1) == 3;
                             item->Text = text;
                             out.Read.push_back({0, std::move(item)});
                             out.Phones.push_back(NormalizedHandleId(address));
                         });
}

void CSMS::AppendHandle(SSMSHandle* handle)
{
    Handles.AddTail(handle);
    HandleByRowId.emplace(handle->RowId, handle);  // the first one wins
}

bool CSMS::ReadHandles()
{
    std::string id;
    return ReadLiveTable(STEP_HANDLES, "handle", "", "select ROWID,id from handle", [&](sqlite3_stmt* s) {
        if (sqlite3_column_type(s, 0) != SQLITE_INTEGER) return;
        const auto rowId = static_cast<int32_t>(sqlite3_column_int64(s, 0));
        if (rowId == 0) return;
        const int idType = sqlite3_column_type(s, 1);
        if (idType != SQLITE_TEXT && idType != SQLITE_BLOB) return;
        GetColumnData(s, 1, id, true);
        id = NormalizedHandleId(id);
        if (id.empty()) return;
        auto* h = new SSMSHandle();
        h->RowId = rowId;
        h->Id = id;
        AppendHandle(h);
    });
}

void CSMS::AddHandle(int32_t rowId, const std::string& id)
{
    if (HandleByRowId.count(rowId)) return;
    auto* h = new SSMSHandle();
    h->Deleted = true;
    h->RowId = rowId;
    h->Id = id;
    AppendHandle(h);
}

// ---------------------------------------------------------------------------------------------
// Deleted rows
// ---------------------------------------------------------------------------------------------

void CSMS::NameHandlesByChats()
{
    if (!Handel) return;
    // A join row read from a free block puts a message whose partner nothing named yet, and that no
    // join row with its own header put in a chat, in its chat where it holds the message's own date.
    std::set<int64_t> unjoinedMessages;
    for (const SSMSMessage* m = Messages.GetHead(); m; m = m->Next)
        if (m->Deleted && m->RowId > 0 && m->HandleId > 0 && !HandleByRowId.count(m->HandleId) &&
            !Handel->Chats.MessageChats.count(m->RowId))
            unjoinedMessages.insert(m->RowId);
    Handel->FreedJoinsOf(unjoinedMessages);
    for (const SSMSMessage* m = Messages.GetHead(); m; m = m->Next)
        if (unjoinedMessages.count(m->RowId)) Handel->Chats.ConfirmFreedJoins(m->RowId, m->Date, SMSDateToUnix);
    const CSMSChats& chats = Handel->Chats;
    // A message of a one-to-one chat is written with handle_id its partner's handle, whoever sent
    // it: the chat's identifier and service name that handle.
    // So does the one-to-one chat whose join rows, one of them whole, name that handle alone
    // (CSMSChats::WholeNamesOf), where the message's own join was not kept.
    std::map<int32_t, std::set<CSMSChats::SHandleName>> named;
    for (const SSMSMessage* m = Messages.GetHead(); m; m = m->Next) {
        if (!m->Deleted || m->HandleId <= 0 || HandleByRowId.count(m->HandleId)) continue;
        const std::set<CSMSChats::SHandleName>* name = m->RowId > 0 ? chats.NameOfMessage(m->RowId) : nullptr;
        if (name) named[m->HandleId].insert(name->begin(), name->end());
        else if (chats.WholeNamesOf(m->HandleId).size() == 1) named[m->HandleId];
    }
    for (const auto& [handleId, names] : named) {
        // Every message and every join row must agree.
        const std::set<CSMSChats::SHandleName>& joined = chats.NamesOf(handleId);
        const std::set<CSMSChats::SHandleName>& name = names.empty() ? joined : names;
        if (name.size() != 1 || (!joined.empty() && joined != name)) continue;
        AddHandle(handleId, name.begin()->first);
    }
    // A message whose chat has its handle's row id: an entry of a free index leaf that names that
    // row id names its partner, whether the leaf was the handle index's or the chats' (EitherAddressOf).
    // A message whose join row was not kept (its chat is none of the one-to-one chats found) is
    // put in that chat by the join's bytes, whole or freed, where they hold the message's row id
    // and date beside it (CSMSHandel::JoinsHeld).
    std::map<int32_t, std::set<std::string>> either;
    std::map<std::pair<int64_t, int64_t>, int64_t> unjoined;  // (handle id, message id) -> date
    for (const SSMSMessage* m = Messages.GetHead(); m; m = m->Next) {
        if (!m->Deleted || m->RowId <= 0 || m->HandleId <= 0 || HandleByRowId.count(m->HandleId)) continue;
        if (const std::string* id = chats.EitherAddressOf(m->RowId, m->HandleId)) either[m->HandleId].insert(*id);
        else if (chats.EitherAddress(m->HandleId) && !chats.MessageChats.count(m->RowId))
            unjoined.emplace(std::make_pair(int64_t{m->HandleId}, m->RowId), m->Date);
    }
    for (const auto& [chat, message] : Handel->JoinsHeld(unjoined))
        either[static_cast<int32_t>(chat)].insert(*chats.EitherAddress(static_cast<int32_t>(chat)));
    for (const auto& [handleId, ids] : either) {
        const std::set<CSMSChats::SHandleName>& joined = chats.NamesOf(handleId);
        if (ids.size() != 1 || (!joined.empty() && (joined.size() != 1 || joined.begin()->first != *ids.begin())))
            continue;
        AddHandle(handleId, *ids.begin());
    }
}

bool CSMS::ParseDeletedHandles()
{
    if (Handel) return false;
    Handel = std::make_unique<CSMSHandel>(this, DbPath, UnreadTables);
    Handel->CarveReporter = CarveReporter;  // its passes are told as the messages' are
    return static_cast<bool>(Handel->Parse());
}

std::vector<SColumnRule> CSMS::MessageRules() { return {RuleRowIdAlias("ROWID")}; }

void CSMS::AddLayoutRules(std::vector<SColumnRule>& rules, ELayout layout, bool attributedBody)
{
    if (layout == ELayout::Old) {
        const std::vector<SColumnRule> old = {
            RuleCustom("date",
                       [](EValueKind kind, int64_t& value, std::string&) {
                           return IsWideInteger(kind) && InCarvedDateWindow(value);  // Unix seconds
                       }),
            RuleText("text"),
            RulePhone("address"),
            RuleNumber("flags"),
            RulePositive32("group_id"),
            RuleFlag32("read"),
            RuleKinds("country", KindBit(KIND_TEXT) | KindBit(KIND_NULL)),
        };
        rules.insert(rules.end(), old.begin(), old.end());
        AddNumberRules(rules,
                       {"replace", "association_id", "height", "UIFlags", "version", "madrid_version", "madrid_type",
                        "madrid_flags", "madrid_error", "is_madrid", "madrid_date_read", "madrid_date_delivered"});
        return;
    }
    // With "attributedBody" the text may be only there: "text" may then be NULL or empty (the row
    // needs one of the two, which the conversion tests).
    SColumnRule text = RuleText("text");
    if (attributedBody) {
        text.Kinds |= KindBit(KIND_NULL);
        text.Tests &= ~TEST_NOT_EMPTY;
    }
    const std::vector<SColumnRule> handle = {
        RuleCustom("date",
                   [](EValueKind kind, int64_t& value, std::string&) {
                       if (!IsWideInteger(kind)) return false;
                       const int64_t unixTime = SMSDateToUnix(value);
                       if (!InCarvedDateWindow(unixTime, kFirstHandleLayoutDate)) return false;
                       value = unixTime;
                       return true;
                   }),
        text,
        RuleKinds("attributedBody", KindBit(KIND_BLOB) | KindBit(KIND_NULL)),
        RuleSideDate("date_read"),
        RuleSideDate("date_delivered"),
        RulePositive32("handle_id"),
        RuleFlag32("is_from_me"),
        RuleKinds("service", KINDS_TEXT),
        RuleUuid("guid", KINDS_TEXT_OR_BLOB),
    };
    rules.insert(rules.end(), handle.begin(), handle.end());
    // The app's integer columns: ids, flags, states, counts and dates.
    AddNumberRules(rules, {"replace",
                           "version",
                           "type",
                           "error",
                           "is_delivered",
                           "is_finished",
                           "is_emote",
                           "is_empty",
                           "is_delayed",
                           "is_auto_reply",
                           "is_prepared",
                           "is_read",
                           "is_system_message",
                           "is_sent",
                           "has_dd_results",
                           "is_service_message",
                           "is_forward",
                           "was_downgraded",
                           "is_archive",
                           "cache_has_attachments",
                           "was_data_detected",
                           "was_deduplicated",
                           "is_audio_message",
                           "is_played",
                           "date_played",
                           "item_type",
                           "other_handle",
                           "group_action_type",
                           "share_status",
                           "share_direction",
                           "is_expirable",
                           "expire_state",
                           "message_action_type",
                           "message_source",
                           "associated_message_type",
                           "associated_message_range_location",
                           "associated_message_range_length",
                           "time_expressive_send_played",
                           "ck_sync_state",
                           "sr_ck_sync_state",
                           "is_corrupt"});
}

SCarveOptions CSMS::MessageOptions(bool attributedBody)
{
    SCarveOptions options;
    options.WholeBlobs = attributedBody;  // the archive of a text holds NUL bytes
    // A stale row whose bytes a later cell took behind the columns a message shows keeps those
    // columns (CarvedMessage leaves out a row lacking one).
    options.LaterWrite = ELaterWrite::ColumnsBefore;
    // Where a message written later (whose cell whole by its own header, or freed cell, begins
    // among a row's values) took the row's tail, whatever block holds it, the policy keeps only the
    // row's columns before it: it was read with that message's date and partner otherwise, beside
    // its intact copy elsewhere.
    // Messages are added one by one where others were deleted: the pointer array grows over them.
    options.UnderPointers = EUnderPointers::Read;
    return options;
}

SCarveOptions CSMS::CarveOptions() { return MessageOptions(false); }

namespace {

// What the columns "message" declares show: the layout (the old one where the table has "address"
// and "flags") and whether texts may be archived in "attributedBody" (the handle layout's column).
std::pair<CSMS::ELayout, bool> DeclaredLayout(const CRecordList<SColumnDef>& declared)
{
    bool address = false, flags = false, body = false;
    for (const SColumnDef* c = declared.GetHead(); c; c = c->Next) {
        address = address || c->Name == "address";
        flags = flags || c->Name == "flags";
        body = body || c->Name == "attributedBody";
    }
    const CSMS::ELayout layout = address && flags ? CSMS::ELayout::Old : CSMS::ELayout::Handle;
    return {layout, layout == CSMS::ELayout::Handle && body};
}

}  // namespace

void CSMS::CompleteMessageRules(std::vector<SColumnRule>& rules, const CRecordList<SColumnDef>& declared)
{
    const auto [layout, attributedBody] = DeclaredLayout(declared);
    AddLayoutRules(rules, layout, attributedBody);
}

void CSMS::CompleteMessageOptions(SCarveOptions& options, const CRecordList<SColumnDef>& declared)
{
    options = MessageOptions(DeclaredLayout(declared).second);
}

bool CSMS::ParseDeleted(bool& live)
{
    if (Layout == ELayout::Handle) ParseDeletedHandles();
    std::vector<SColumnRule> rules = MessageRules();
    AddLayoutRules(rules, Layout, HasAttributedBody);
    SetColumnRules("message", std::move(rules));
    Carved = SCarvedColumns();
    CarvedMessages.RemoveAll();
    CarvedOutOfOrder = false;
    const SCarveOptions options = MessageOptions(HasAttributedBody);
    // The live read fills LiveGuids, which the carving leaves alone, and delivers its messages:
    // carved copies of live messages are told after it (AddDeletedMessages, and the
    // conversations). The messages read are released on the thread that read them, once
    // delivered.
    const bool ok = ParseDeletedBeside("message", options, [&] {
        SLiveMessages read;
        live = Layout == ELayout::Old ? ReadOldMessages(read) : ReadMessages(read);
        LiveDelivered = static_cast<int64_t>(read.Read.size());
        DeliverLiveMessages(read);
    });
    CarvedMessages.RemoveAll();  // what a stopped pass carved
    return ok;
}

void CSMS::DropCarvedRows() { CarvedMessages.RemoveAll(); }

bool CSMS::DropCarvedRowsOf(const std::vector<uint64_t>& pages)
{
    for (SSMSMessage* m = CarvedMessages.GetHead(); m;)
        m = std::binary_search(pages.begin(), pages.end(), uint64_t{m->CarvedPlace}) ? CarvedMessages.RemoveAt(m, true)
                                                                                     : m->Next;
    CarvedOutOfOrder = true;
    return true;
}

bool CSMS::AddDeletedRecords() { return AddDeletedMessages(Layout == ELayout::Old); }

bool CSMS::FindCarvedColumns()
{
    const bool old = Layout == ELayout::Old;
    Carved.Text = GetColumnIndex("text");
    Carved.Date = GetColumnIndex("date");
    Carved.Partner = GetColumnIndex(old ? "address" : "handle_id");
    Carved.FromMe = GetColumnIndex(old ? "flags" : "is_from_me");
    Carved.Body = HasAttributedBody ? GetColumnIndex("attributedBody") : -1;
    Carved.Guid = old ? -1 : GetColumnIndex("guid");
    Carved.Read = old ? -1 : GetColumnIndex("date_read");
    Carved.Delivered = old ? -1 : GetColumnIndex("date_delivered");
    Carved.Found = Carved.Text >= 0 && Carved.Date >= 0 && Carved.Partner >= 0 && Carved.FromMe >= 0;
    Carved.Known = true;
    return Carved.Found;
}

// The message of a carved row, its strings viewing the row; false when the row makes none.
bool CSMS::CarvedMessage(const SCarvedRow& row, int32_t& handleId, std::string_view& phone, bool& fromMe, int64_t& date,
                         std::string_view& text, std::string& scratch, std::optional<size_t>& guid, ERefusal* why) const
{
    guid.reset();
    handleId = 0;
    phone = {};
    // A column another cell's bytes took (left undecoded) gives no message.
    if (!row.Decoded({Carved.Partner, Carved.FromMe, Carved.Date})) return RefusedFor(why, ERefusal::ColumnTakenLater);
    if (Layout == ELayout::Old) {
        if (!row.HasText(Carved.Partner)) return RefusedFor(why, ERefusal::NoPartner);
        phone = row.Text(Carved.Partner);  // reduced to its digits by the column rule
        fromMe = IsNumberKind(row.Kind(Carved.FromMe)) && row.Value(Carved.FromMe) == 3;
    } else {
        handleId = IsNumberKind(row.Kind(Carved.Partner)) ? static_cast<int32_t>(row.Value(Carved.Partner)) : 0;
        if (handleId == 0) return RefusedFor(why, ERefusal::NoPartner);
        fromMe = IsNumberKind(row.Kind(Carved.FromMe)) && row.Value(Carved.FromMe) != 0;
    }
    date = IsNumberKind(row.Kind(Carved.Date)) ? row.Value(Carved.Date) : 0;
    if (date == 0) return RefusedFor(why, ERefusal::NoDate);
    // Read and delivered dates (integers of 4 bytes or more) come after the message's date (a
    // day's leeway for the sender's clock): one before it was read from bytes another cell wrote
    // over the row, and so, likely, was the date.
    for (int column : {Carved.Read, Carved.Delivered}) {
        const int64_t stored = column >= 0 && IsWideInteger(row.Kind(column)) ? row.Value(column) : 0;
        if (stored != 0 && SMSDateToUnix(stored) < date - kDateLeeway) return RefusedFor(why, ERefusal::ReadBeforeSent);
    }
    // Its identifier: a row with a live message's is a copy of that message (told once the live
    // messages are read).
    if (Carved.Guid >= 0 && row.HasText(Carved.Guid)) guid = std::hash<std::string_view>()(row.Blob(Carved.Guid));
    if (row.HasText(Carved.Text)) {
        text = row.Text(Carved.Text);
        return true;
    }
    // A carved archive must hold its text whole: one whose text is cut or holds bytes that are no
    // text was read from a partly overwritten cell (as a carved "text" must be well-formed).
    if (row.Kind(Carved.Body) != KIND_BLOB) return RefusedFor(why, ERefusal::NoText);
    if (AttributedStringText(row.Blob(Carved.Body), scratch) != ETypedText::Whole)
        return RefusedFor(why, ERefusal::TextNotWhole);
    text = scratch;
    return !text.empty() || RefusedFor(why, ERefusal::NoText);
}

namespace {

struct SMessageAhead final : CCommonInterFace::SRowWork {
    std::unique_ptr<SSMSMessage> Message;
    ERefusal Why = ERefusal::None;  // why the row makes none
};

}  // namespace

void CSMS::PrepareWorkAhead()
{
    if (TableName == "message" && !Carved.Known) FindCarvedColumns();
}

std::unique_ptr<CCommonInterFace::SRowWork> CSMS::WorkOnRowAhead(const SCarvedRow& row, const SCarvedCell&) const
{
    // (Carved stays unchanged while the pages are carved.)
    if (TableName != "message" || !Carved.Known || !Carved.Found) return nullptr;
    auto work = std::make_unique<SMessageAhead>();
    std::string scratch;
    work->Message.reset(MessageOf(row, scratch, &work->Why));
    if (work->Message) work->Message->Item.Made = std::make_unique<SSMSItem>();
    return work;
}

bool CSMS::KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell)
{
    if (TableName != "message") return true;
    if (!Carved.Known) FindCarvedColumns();
    if (!Carved.Found) return true;  // the conversion gives up on this table: nothing to judge
    // A row that makes no message would be left out by the conversion; any other becomes its
    // message now, and the row goes.
    SSMSMessage* m = nullptr;
    ERefusal why = ERefusal::None;
    if (auto* ahead = dynamic_cast<SMessageAhead*>(RowWorkAhead)) {
        m = ahead->Message.release();
        why = ahead->Why;
    } else {
        m = MessageOf(row, TextScratch, &why);
    }
    if (!m) return DropRow(why);
    m->CarvedPlace = CarvedPlace(cell);
    m->CarvedAt = cell.Offset;
    m->RowId = cell.Flag == 0 && cell.RowId > 0 ? cell.RowId : 0;
    CarvedMessages.AddTail(m);
    return false;
}

SSMSMessage* CSMS::MessageOf(const SCarvedRow& row, std::string& scratch, ERefusal* why) const
{
    int32_t handleId;
    std::string_view phone, text;
    bool fromMe;
    int64_t date;
    std::optional<size_t> guid;
    if (!CarvedMessage(row, handleId, phone, fromMe, date, text, scratch, guid, why)) return nullptr;
    auto* m = new SSMSMessage();
    m->HasGuid = guid.has_value();
    m->GuidHash = guid.value_or(0);
    m->Deleted = !row.Live;
    m->HandleId = handleId;
    m->Phone = phone;
    m->FromMe = fromMe;
    m->Date = date;
    m->Text = text;
    return m;
}

bool CSMS::AddDeletedMessages(bool)
{
    if (!FindCarvedColumns()) return false;
    // A carved message with a live message's identifier is a copy of that message (a stale copy a
    // rebalance left, read with other values where later bytes took its place). Copies of a
    // message by partner, direction, date and text are left to the conversations, which keep the
    // first delivered: the live one, else the first carved.
    auto isLiveCopy = [&](const SSMSMessage& m) {
        if (!m.HasGuid || !std::binary_search(LiveGuids.begin(), LiveGuids.end(), m.GuidHash)) return false;
        TellDropped(m.CarvedPlace, m.CarvedAt, ERefusal::LiveCopy);
        return true;
    };
    if (CarvedOutOfOrder) {
        // Pages carved again took their rows behind the rest: each goes back to its place.
        std::vector<SSMSMessage*> inOrder;
        inOrder.reserve(static_cast<size_t>(CarvedMessages.Count));
        while (SSMSMessage* m = CarvedMessages.GetHead()) {
            CarvedMessages.RemoveAt(m, false);
            inOrder.push_back(m);
        }
        std::stable_sort(inOrder.begin(), inOrder.end(),
                         [](const SSMSMessage* a, const SSMSMessage* b) { return a->CarvedPlace < b->CarvedPlace; });
        for (SSMSMessage* m : inOrder) CarvedMessages.AddTail(m);
        CarvedOutOfOrder = false;
    }
    // The rows left in Rows (KeepCarvedRow takes them all unless a derived carver keeps some),
    // then the messages KeepCarvedRow made, in carving order.
    const int64_t total = static_cast<int64_t>(Rows.Count) + CarvedMessages.Count;
    int64_t n = ForEachCarvedRow({.Step = STEP_CARVED_ROWS, .Total = total}, [&](const SCarvedRow* row) {
        SSMSMessage* m = MessageOf(*row, TextScratch);
        if (m && isLiveCopy(*m)) delete m;
        else if (m) Messages.AddTail(m);
    });
    while (SSMSMessage* m = CarvedMessages.GetHead()) {
        if (StopRequested()) break;
        ReportProgress(STEP_CARVED_ROWS, ++n, total, false);
        CarvedMessages.RemoveAt(m, false);
        if (isLiveCopy(*m)) delete m;
        else Messages.AddTail(m);
    }
    CarvedMessages.RemoveAll();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Naming and delivery
// ---------------------------------------------------------------------------------------------

const std::string* CSMS::PartnerOf(int32_t handleId, const SSMSHandle*& handle) const
{
    if (handleId == 0) return nullptr;
    if (!handle || handle->RowId != handleId) {
        auto it = HandleByRowId.find(handleId);
        handle = it != HandleByRowId.end() ? it->second : nullptr;
    }
    return handle ? &handle->Id : nullptr;
}

void CSMS::DeliverMessage(SSMSMessage& m, const SSMSHandle*& handle)
{
    if (const std::string* phone = PartnerOf(m.HandleId, handle)) m.Phone = *phone;
    Conversations->Deliver(std::move(m));
}

void CSMS::DeliverLiveMessages(SLiveMessages& read)
{
    Conversations->Reserve(read.Read.size());
    const SSMSHandle* handle = nullptr;  // the handle of the last message's partner
    for (size_t i = 0; i < read.Read.size(); ++i) {
        const auto handleId = static_cast<int32_t>(read.Read[i].HandleId);
        const std::string* phone = PartnerOf(handleId, handle);
        const std::string_view partner = phone ? *phone : i < read.Phones.size() ? read.Phones[i] : std::string_view();
        Conversations->Deliver(partner, handleId, std::move(read.Read[i].Item));
    }
}

void CSMS::DeliverMessages(int64_t done, int64_t total)
{
    ReportProgress(STEP_DELIVERY, done, total, false);
    Conversations->Reserve(static_cast<size_t>(Messages.Count));
    const SSMSHandle* handle = nullptr;  // the handle of the last message's partner
    for (SSMSMessage* m = Messages.GetHead(); m; m = m->Next) {
        ReportProgress(STEP_DELIVERY, ++done, total, false);
        DeliverMessage(*m, handle);
    }
    Messages.RemoveAll();  // their texts went to the conversations
}
