#include "CMemo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "FreedMemory.h"
#include "LiveValues.h"
#include "NoteBody.h"
#include "WorkPool.h"
#include "backup/ReadOnlyDb.h"
#include "backup/RecordListOps.h"

namespace {

constexpr int kManifestNotes = 4;

struct SGeneration {
    const char* Folder;
    const char* File;
    const char* NotesTable;
    const char* BodiesTable;
};

const SGeneration kNoteStore = {"/var/mobile/Applications/group.com.apple.notes/", "NoteStore.sqlite",
                                "ZICCLOUDSYNCINGOBJECT", "ZICNOTEDATA"};
const SGeneration kOldNotes = {"/var/mobile/Library/Notes/", "notes.sqlite", "ZNOTE", "ZNOTEBODY"};

// The gzip header the app writes: deflate, no flags, no time, no extra flags, Unix.
constexpr std::string_view kGzipHeader("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);

constexpr uint32_t kNumbersNotNull = KINDS_NUMBER & ~KindBit(KIND_NULL);
constexpr uint32_t kTextOrNull = KindBit(KIND_TEXT) | KindBit(KIND_NULL);

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ZDATA values inflated together: at most this many, or this many stored bytes (the batch's texts
// are held until they are taken).
constexpr size_t kDecodeBatchValues = 256;
constexpr size_t kDecodeBatchBytes = size_t(8) << 20;
// The page cache of the bodies' live read.
constexpr int kBodiesReadCacheKiB = 256;

const uint8_t* BytesOf(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

size_t HashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A text in a record key with its hash made beforehand (on the thread that decoded it): keys
// compare by the text, and hash as the text would.
struct SHashedText {
    std::string_view Text;
    size_t Hash;
    bool operator==(const SHashedText& other) const { return Text == other.Text; }
};

}  // namespace

template <>
struct std::hash<SHashedText> {
    size_t operator()(const SHashedText& t) const noexcept { return t.Hash; }
};

namespace {

// The carving rules of a table of either generation (Core Data stores: SetCoreDataRules adds a
// number rule to each column declared as a number). Every table begins with the store's keys: the
// row's own (the rowid's alias), its entity and its version.
std::vector<SColumnRule> NoteTableRules(std::string_view table)
{
    std::vector<SColumnRule> rules = {RuleRowIdAlias("Z_PK"), RuleNonZero("Z_ENT", kNumbersNotNull),
                                      RuleNonZero("Z_OPT", kNumbersNotNull)};
    auto add = [&rules](std::initializer_list<SColumnRule> more) { rules.insert(rules.end(), more); };
    if (table == "ZICCLOUDSYNCINGOBJECT") {
        add({RuleAppleDate("ZMODIFICATIONDATE1", kNumbersNotNull), RuleFlag("ZMARKEDFORDELETION", kNumbersNotNull),
             RuleNonZero("ZNOTEDATA", kNumbersNotNull), RuleText("ZTITLE1"), RuleKinds("ZSNIPPET", kTextOrNull),
             RuleUuid("ZIDENTIFIER")});
    } else if (table == "ZICNOTEDATA") {
        add({RuleNonZero("ZNOTE", kNumbersNotNull),
             RuleCustom("ZDATA", KindBit(KIND_BLOB), [](EValueKind kind, int64_t&, std::string& bytes) {
                 return kind == KIND_BLOB && bytes.size() > kGzipHeader.size() && StartsWith(bytes, kGzipHeader);
             })});
    } else if (table == "ZNOTE") {
        add({RuleAppleDate("ZCREATIONDATE", kNumbersNotNull),
             RuleCustom("ZMODIFICATIONDATE", KINDS_NUMBER,
                        [](EValueKind kind, int64_t& value, std::string&) {
                            if (kind == KIND_NULL) return true;
                            return IsNumberKind(kind) && ConvertCarvedAppleDate(value);
                        }),
             RuleNonZero("ZBODY", kNumbersNotNull), RuleText("ZTITLE"), RuleKinds("ZSUMMARY", kTextOrNull)});
    } else {
        add({RuleNonZero("ZOWNER", kNumbersNotNull),
             RuleCustom("ZCONTENT", KINDS_TEXT, [](EValueKind kind, int64_t&, std::string& text) {
                 return kind == KIND_TEXT && text.size() > 6 && text.find("<div>") != std::string::npos;
             })});
    }
    return rules;
}

}  // namespace

CMemo::CMemo(const SParserContext& context, CScanResults& results) : CCategoryParser(context, results)
{
    for (const SGeneration* g : {&kNoteStore, &kOldNotes})
        for (const char* table : {g->NotesTable, g->BodiesTable}) SetColumnRules(table, NoteTableRules(table));
}

std::vector<SColumnRule> CMemo::NoteStoreNoteRules() { return NoteTableRules(kNoteStore.NotesTable); }

std::vector<SColumnRule> CMemo::NoteStoreBodyRules() { return NoteTableRules(kNoteStore.BodiesTable); }

std::vector<SColumnRule> CMemo::OldNoteRules() { return NoteTableRules(kOldNotes.NotesTable); }

std::vector<SColumnRule> CMemo::OldBodyRules() { return NoteTableRules(kOldNotes.BodiesTable); }

SCarveOptions CMemo::CarveOptions()
{
    SCarveOptions o;
    o.WholeBlobs = true;  // ZDATA is gzip bytes
    // A free-block row whose later bytes a cell freed after it took keeps the columns before
    // them: a note or body that lacks one it shows is left out (NoteOfRow, KeepCarvedBody).
    // A body keeps the head of its gzip member, which gives its text only where the text
    // inflates whole and sound before the cut.
    o.LaterWrite = ELaterWrite::ColumnsBeforeAndBlobHead;
    return o;
}

size_t NoteTextBudget(uint64_t databaseBytes)
{
    if (databaseBytes > SIZE_MAX / kNoteTextPerDatabaseByte) return SIZE_MAX;
    return std::max(kNoteTextBytesFloor, static_cast<size_t>(databaseBytes) * kNoteTextPerDatabaseByte);
}

SParseReport CMemo::Parse()
{
    Items.RemoveAll();
    Bodies.RemoveAll();
    if (!ChooseDatabase()) return Refused();
    HasLockColumn = false;
    if (NoteStore && !DbPath.empty()) {
        const CReadOnlyDb db(DbPath);
        HasLockColumn = db.IsOpen() && HasColumn(db, kNoteStore.NotesTable, "ZISPASSWORDPROTECTED");
    }
    std::error_code error;
    const uintmax_t size = DbPath.empty() ? 0 : std::filesystem::file_size(DbPath, error);
    TextLeft = NoteTextBudget(error ? 0 : size);
    // Bodies and carving run even when the live notes cannot be read: a damaged database is what
    // recovery is for.
    bool live = false;
    const bool carved = ReadAndCarve(live);
    // The bodies' reads and carving are done: what they freed goes, before the join's tables.
    ReleaseFreedPages();
    JoinBodies();
    DeliverNotes();
    // The packers' open blocks go with their last texts.
    Packers.Close();
    ScratchPackers.Close();
    CarvedTexts.Close();
    LiveSummaries.Close();
    return Finish(live, carved);
}

bool CMemo::ChooseDatabase()
{
    const bool newFirst = Ctx.Version >= 9;
    const SGeneration* order[2] = {newFirst ? &kNoteStore : &kOldNotes, newFirst ? &kOldNotes : &kNoteStore};
    for (const SGeneration* g : order) {
        if (!ResolveDatabase(kManifestNotes, g->Folder, g->File)) return false;
        if (!DbPath.empty() && GetTableRootPage(DbPath, g->NotesTable) > 0) {
            NoteStore = g == &kNoteStore;
            return true;
        }
    }
    // Neither generation is there: the version's own, which reads as empty.
    NoteStore = newFirst;
    return ResolveDatabase(kManifestNotes, order[0]->Folder, order[0]->File);
}

bool CMemo::ReadNotes()
{
    // Column order: own key, body key, time, [deletion mark,] title, summary, [lock].
    const std::string sql =
        NoteStore ? std::string("select Z_PK,ZNOTEDATA,ZMODIFICATIONDATE1,ZMARKEDFORDELETION,ZTITLE1,ZSNIPPET,") +
                        (HasLockColumn ? "ZISPASSWORDPROTECTED" : "0") +
                        " from ZICCLOUDSYNCINGOBJECT where ZNOTEDATA>0 ORDER BY ZMODIFICATIONDATE1 DESC"
                  : "select Z_PK,ZBODY,ZCREATIONDATE,0,ZTITLE,ZSUMMARY,0 from ZNOTE ORDER BY ZCREATIONDATE DESC";
    const char* table = NoteStore ? kNoteStore.NotesTable : kOldNotes.NotesTable;
    const char* clause = NoteStore ? "where ZNOTEDATA>0" : "";
    std::string summary;
    return ReadLiveTable(2, table, clause, sql, [this, &summary](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 1) != SQLITE_INTEGER) return;
        const int64_t body = sqlite3_column_int64(st, 1);
        if (body == 0) return;
        auto item = std::make_unique<SMemoItem>();
        if (!LiveText(st, 4, item->Title) || !LiveText(st, 5, summary)) return;
        item->Content = LiveSummaries.Add(summary);
        item->NoteKey = LiveInteger(st, 0);
        item->BodyId = static_cast<int32_t>(body);
        item->Time = LiveAppleDate(st, 2);
        item->Deleted = LiveInteger(st, 3) != 0;
        item->Locked = LiveInteger(st, 6) != 0;
        Items.AddTail(item.release());
    });
}

// The summaries that the join surely replaces by a live body's text, let go as the bodies are read,
// so that they are not held through the read and the conversion. The join (JoinBodies) gives a note
// not deleted the body it holds by key, and the first such note to take a body takes it whatever
// the budget left: a note whose body key names a live body (the first read with that key: the
// carved ones join behind them), and which is the only note not deleted that may hold that body by
// key (by its body key or its own key, whichever the join finds), takes that body's text in place
// of its summary. A deleted note holding it by key does not take a body a live note holds, nor one
// by title a body some note holds.
class CMemo::CSummariesReplaced {
public:
    explicit CSummariesReplaced(const CRecordList<SMemoItem>& notes)
    {
        for (SMemoItem* m = notes.GetHead(); m; m = m->Next) {
            if (m->Deleted) continue;
            if (m->BodyId > 0) ByBodyKey.push_back({m->BodyId, m});
            if (m->NoteKey > 0) ByOwnKey.push_back({m->NoteKey, m});
        }
        std::sort(ByBodyKey.begin(), ByBodyKey.end());
        std::sort(ByOwnKey.begin(), ByOwnKey.end());
    }

    // A live body joined the list, behind every live body read before it.
    void Joined(const SMemoBody& body)
    {
        if (body.Id <= 0) return;
        const auto [first, last] = std::equal_range(ByBodyKey.begin(), ByBodyKey.end(), SKeyed{body.Id, nullptr});
        if (first == last || first->Seen) return;  // none names its key, or an earlier body has it
        SMemoItem* holder = nullptr;
        size_t holders = 0;
        for (auto it = first; it != last; ++it) {
            it->Seen = true;
            holder = it->Note;
            ++holders;
        }
        const auto [named, namedEnd] = std::equal_range(ByOwnKey.begin(), ByOwnKey.end(), SKeyed{body.NoteId, nullptr});
        for (auto it = named; it != namedEnd; ++it)
            if (it->Note->BodyId != body.Id) ++holders;
        if (holders == 1 && (holder->NoteKey <= 0 || holder->NoteKey == body.NoteId)) holder->Content.clear();
    }

private:
    struct SKeyed {
        int64_t Key;
        SMemoItem* Note;
        bool Seen = false;
        bool operator<(const SKeyed& other) const { return Key < other.Key; }
    };
    std::vector<SKeyed> ByBodyKey, ByOwnKey;
};

bool CMemo::ReadBodies()
{
    const char* sql =
        NoteStore ? "select Z_PK,ZNOTE,ZDATA from ZICNOTEDATA" : "select Z_PK,ZOWNER,ZCONTENT from ZNOTEBODY";
    const char* table = NoteStore ? kNoteStore.BodiesTable : kOldNotes.BodiesTable;
    std::string stored;
    // The rows whose values wait to be inflated (NoteStore), in query order.
    struct SPending {
        int64_t Id, Note;
        std::string Stored;
    };
    std::vector<SPending> pending;
    size_t pendingBytes = 0;
    CWorkPool pool(WorkThreads());
    CSummariesReplaced replaced(Items);
    auto add = [&](int64_t id, int64_t note, std::unique_ptr<SMemoBody> body) {
        if (!TakeText(body->Content.size())) return;
        body->Id = static_cast<int32_t>(id);
        body->NoteId = note;
        replaced.Joined(*body);
        Bodies.AddTail(body.release());
    };
    auto flush = [&] {
        std::vector<std::string_view> values;
        values.reserve(pending.size());
        for (const SPending& p : pending) values.emplace_back(p.Stored);
        std::vector<SDecoded> decoded;
        DecodeAhead(pool, values, false, decoded);
        for (size_t i = 0; i < pending.size(); ++i) {
            auto body = std::make_unique<SMemoBody>();
            size_t inflated;
            bool settled;
            if (!TakeDecoded(values[i], false, decoded[i], body->Content, body->ContentHash, inflated, settled))
                continue;
            add(pending[i].Id, pending[i].Note, std::move(body));
        }
        pending.clear();
        pendingBytes = 0;
    };
    // The rows are read in key order, each page once: a small page cache, since the texts already
    // read are held beside it.
    const bool read = ReadLiveTable(
        6, table, "", sql,
        [&](sqlite3_stmt* st) {
            const int64_t id = LiveInteger(st, 0);
            const int64_t note = LiveInteger(st, 1);
            if (id == 0 || note == 0) return;
            if (!NoteStore) {
                // HTML turns into text in less time than threads take to start: at once.
                if (sqlite3_column_type(st, 2) != SQLITE_TEXT || GetColumnData(st, 2, stored, true) <= 0) return;
                SDecoded html;
                DecodeHtml(stored, false, html);
                auto body = std::make_unique<SMemoBody>();
                body->Content = std::move(html.Text);
                body->ContentHash = html.Hash;
                add(id, note, std::move(body));
                return;
            }
            if (sqlite3_column_type(st, 2) != SQLITE_BLOB || GetColumnData(st, 2, stored, false) <= 0) return;
            pendingBytes += stored.size();
            pending.push_back({id, note, std::move(stored)});
            stored = std::string();
            if (pending.size() >= kDecodeBatchValues || pendingBytes >= kDecodeBatchBytes) flush();
        },
        kBodiesReadCacheKiB);
    flush();
    // The live texts are all read: the open block's pages no text reached go back, and a block made
    // ahead with them, while the pass may go on carving. The carved texts kept come in blocks of
    // their own (CarvedTexts).
    Packers.Close();
    return read;
}

CPackedText CMemo::HoldText(std::string_view text, bool carved) const
{
    return (carved ? ScratchPackers : Packers).Add(text);
}

void CMemo::DecodeAhead(CWorkPool& pool, const std::vector<std::string_view>& values, bool carved,
                        std::vector<SDecoded>& out) const
{
    out.assign(values.size(), SDecoded());
    // The pass inflates no more than one body's cap at a time, whatever its threads: each thread
    // of the pool takes its share of that cap, and a value that inflates past its share is
    // inflated again in its turn, on the one thread that takes the values, under the whole cap.
    const size_t share = std::max<size_t>(kMaxNoteBodyBytes / static_cast<size_t>(std::max(pool.Threads(), 1)), 1);
    const size_t cap = std::min({TextLeft, kMaxNoteBodyBytes, share});
    std::atomic<size_t> held = 0;
    pool.Run(values.size(), [&](size_t i) {
        SDecoded& d = out[i];
        // A text past what the batch may hold is not written: it is inflated again in its turn.
        bool over = false;
        auto take = [&](std::string_view text) {
            if (held.fetch_add(text.size(), std::memory_order_relaxed) + text.size() > TextLeft) {
                over = true;
                return;
            }
            d.Text = HoldText(text, carved);
            d.Hash = HashOf(text);
        };
        d.Ok = DecodeNoteData(BytesOf(values[i]), values[i].size(), take, cap, &d.Inflated);
        d.Cap = cap;
        if (over) d = SDecoded();
    });
}

void CMemo::DecodeHtml(std::string_view value, bool carved, SDecoded& out) const
{
    out.Ok = true;
    out.Intact = !carved || IsIntactNoteText(value);
    const std::string text = HtmlToText(value);
    // A carved HTML body's text waits for the conversion on its own (the pass drops the copies).
    out.Text = carved ? CPackedText(text) : Packers.Add(text);
    out.Hash = HashOf(text);
}

struct CMemo::SHtmlAhead final : SRowWork {
    SDecoded Decoded;
};

void CMemo::PrepareWorkAhead()
{
    HtmlColumnAhead = !NoteStore && TableName == kOldNotes.BodiesTable ? GetColumnIndex("ZCONTENT") : -1;
}

std::unique_ptr<CCommonInterFace::SRowWork> CMemo::WorkOnRowAhead(const SCarvedRow& row, const SCarvedCell&) const
{
    if (HtmlColumnAhead < 0 || !row.HasText(HtmlColumnAhead)) return nullptr;
    auto work = std::make_unique<SHtmlAhead>();
    DecodeHtml(row.Blob(HtmlColumnAhead), true, work->Decoded);
    return work;
}

bool CMemo::IsNotesPass() const { return TableName == kNoteStore.NotesTable || TableName == kOldNotes.NotesTable; }

bool CMemo::KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell)
{
    if (IsNotesPass()) {
        ERefusal why = ERefusal::ParserRefused;
        auto note = NoteOfRow(row, cell, &why);
        if (!note) return DropRow(why);
        CarvedNotes.push_back(std::move(note));
        return false;
    }
    KeepCarvedBody(row, cell);
    return false;
}

void CMemo::KeepCarvedBody(const SCarvedRow& row, const SCarvedCell& cell)
{
    SBodyColumns& c = BodyColumns;
    if (!c.Known) {
        c.Note = GetColumnIndex(NoteStore ? "ZNOTE" : "ZOWNER");
        c.Content = GetColumnIndex(NoteStore ? "ZDATA" : "ZCONTENT");
        c.Known = true;
    }
    if (c.Note < 0 || c.Content < 0) return;
    if (const ERefusal why = LacksShown(row, c.Content, {c.Note, c.Content}); why != ERefusal::None) {
        DropRow(why);
        return;
    }
    SCarvedBody& body = CarvedBodies.emplace_back();
    body.Live = row.Live != 0;
    body.NoteId = row.Value(c.Note);
    if (cell.Flag == 0 && cell.RowId > 0) body.RowId = cell.RowId;
    body.Place = CarvedBodies.size() - 1;
    const std::string_view stored = row.Blob(c.Content);
    if (NoteStore) {
        // The row's bytes while the earlier bodies are searched for the same; a body that is none
        // keeps a copy of its own.
        body.Stored.Bytes = stored;
        body.Hash = HashOf(stored);
    } else {
        SDecoded html;
        if (auto* ahead = dynamic_cast<SHtmlAhead*>(RowWorkAhead)) html = std::move(ahead->Decoded);
        else DecodeHtml(stored, true, html);
        // HTML never holds a NUL: a text cut short of its stored size was overwritten, like one
        // that no longer reads as text.
        body.Damaged = !row.Whole(c.Content) || !html.Intact;
        body.Value = std::move(html.Text);
        body.Hash = html.Hash;
    }
    const auto [original, first] = CarvedOriginals.insert(&body);
    if (first) {
        if (!body.Stored.Bytes.empty()) {
            body.Stored.Held = StoredValues.Add(stored);
            body.Stored.Bytes = body.Stored.Held.view();
        }
        return;
    }
    ++(*original)->Copies;
    body.Copy = true;
    body.Place = (*original)->Place;
    body.Value.clear();
    body.Stored = SStoredValue();
}

size_t CMemo::SCarvedBodyHash::operator()(const SCarvedBody* b) const noexcept
{
    return b->Hash ^ (std::hash<int64_t>{}(b->NoteId) * 0x9E3779B97F4A7C15ULL);
}

bool CMemo::SCarvedBodyEqual::operator()(const SCarvedBody* a, const SCarvedBody* b) const noexcept
{
    return a->NoteId == b->NoteId && a->Bytes() == b->Bytes();
}

void CMemo::DropCarvedBodies()
{
    CarvedOriginals = decltype(CarvedOriginals)();
    CarvedBodies = decltype(CarvedBodies)();
    StoredValues.Close();
}

bool CMemo::TextsIntactThrough(const SCarvedRow& row, int last)
{
    for (int i = 0; i <= last; ++i) {
        if (row.Kind(i) != KIND_TEXT) continue;
        // A copy ends at the first NUL, which text the app writes never holds.
        if (!row.Whole(i) || !IsIntactNoteText(row.Blob(i))) return false;
    }
    return true;
}

std::unique_ptr<SMemoItem> CMemo::NoteOfRow(const SCarvedRow& row, const SCarvedCell& cell, ERefusal* why)
{
    SNoteColumns& c = NoteColumns;
    if (!c.Known) {
        c.Key = GetColumnIndex(NoteStore ? "ZNOTEDATA" : "ZBODY");
        c.Title = GetColumnIndex(NoteStore ? "ZTITLE1" : "ZTITLE");
        c.Summary = GetColumnIndex(NoteStore ? "ZSNIPPET" : "ZSUMMARY");
        c.Time = GetColumnIndex(NoteStore ? "ZMODIFICATIONDATE1" : "ZCREATIONDATE");
        c.Locked = NoteStore ? GetColumnIndex("ZISPASSWORDPROTECTED") : -1;
        c.Known = true;
    }
    if (c.Key < 0 || c.Title < 0 || c.Summary < 0 || c.Time < 0) return nullptr;
    if (const ERefusal lacks = LacksShown(row, c.Title, {c.Key, c.Title, c.Summary, c.Time}); lacks != ERefusal::None) {
        RefusedFor(why, lacks);
        return nullptr;
    }
    // A cell written later into the space a deleted row left takes its end (SQLite hands out a
    // free block's last bytes), and the headers of free blocks are written over rows freed before:
    // from the first value that was written over, the row's bytes are another row's. The values
    // lie in column order, the summary and the title behind the numbers the note reads: a text up
    // to the title that no longer reads as the app writes it means the title may be another
    // note's words, or only the beginning of its own. A title is the note's first line: a line
    // break in it is the first byte of what was written over its end (the high byte of a free
    // block's next offset reads as one). (A live cell is never written over.)
    const std::string_view title = row.Blob(c.Title);
    if (!row.Live && (!TextsIntactThrough(row, c.Title) || title.find_first_of("\n\r") != std::string_view::npos)) {
        RefusedFor(why, ERefusal::ShownTextWrittenOver);
        return nullptr;
    }
    auto item = std::make_unique<SMemoItem>();
    item->Deleted = !row.Live;
    item->Title = title;
    item->BodyId = static_cast<int32_t>(row.Value(c.Key));
    item->Time = row.Value(c.Time);
    if (row.HasText(c.Summary)) item->Content = CPackedText(row.Text(c.Summary));
    item->Locked = c.Locked >= 0 && row.Decoded({c.Locked}) && row.Value(c.Locked) == 1;
    if (cell.Flag == 0 && cell.RowId > 0) item->NoteKey = cell.RowId;
    return item;
}

bool CMemo::TakeDecoded(std::string_view value, bool carved, SDecoded& decoded, CPackedText& text, size_t& hash,
                        size_t& inflated, bool& settled) const
{
    // Under the cap it has now, or below both that cap and its own, the value inflated as it does
    // under the cap it has now.
    const size_t cap = std::min(TextLeft, kMaxNoteBodyBytes);
    if (decoded.Cap == cap || (decoded.Inflated < decoded.Cap && decoded.Inflated < cap)) {
        inflated = decoded.Inflated;
        settled = decoded.Inflated < cap;
        if (!decoded.Ok) return false;
        text = std::move(decoded.Text);
        hash = decoded.Hash;
        return true;
    }
    auto take = [&](std::string_view found) {
        text = HoldText(found, carved);
        hash = HashOf(found);
    };
    const bool ok = DecodeNoteData(BytesOf(value), value.size(), take, cap, &inflated);
    settled = inflated < cap;
    return ok;
}

bool CMemo::ReadAndCarve(bool& live)
{
    const SCarveOptions options = CarveOptions();
    const SGeneration& g = NoteStore ? kNoteStore : kOldNotes;
    // Each table is read live while its pages are carved: the notes, then the bodies.
    NoteColumns = SNoteColumns();
    CarvedNotes.clear();
    SetCoreDataRules(g.NotesTable, NoteTableRules(g.NotesTable));
    const bool ok = ParseDeletedBeside(g.NotesTable, options, [&] { live = ReadNotes(); });
    CarvedNotes = decltype(CarvedNotes)();
    // The notes pass frees most of what it allocated (the carved rows of a table of two hundred
    // columns; pages read): those pages go before the bodies' texts take pages of their own.
    ReleaseFreedPages();
    BodyColumns = SBodyColumns();
    DropCarvedBodies();
    if (ok) {
        SetCoreDataRules(g.BodiesTable, NoteTableRules(g.BodiesTable));
        ParseDeletedBeside(g.BodiesTable, options, [&] { ReadBodies(); });
    } else ReadBodies();
    DropCarvedBodies();
    HtmlColumnAhead = -1;
    Reset();  // the carved rows are records now
    return ok;
}

void CMemo::DropCarvedRows()
{
    CarvedNotes = decltype(CarvedNotes)();
    NoteColumns = SNoteColumns();
    DropCarvedBodies();
    BodyColumns = SBodyColumns();
}

void CMemo::PassCarvedBesideRead()
{
    // The pass's pages and rows are freed while the bodies' texts are still being read (a read of
    // hundreds of megabytes of texts may outlast the pass): they go back at once instead of after
    // the allocator's delay, which the read would not reach.
    ReleaseFreedPages();
}

bool CMemo::AddDeletedRecords()
{
    if (IsNotesPass()) AddDeletedNotes();
    else AddDeletedBodies();
    return true;
}

void CMemo::AddDeletedNotes()
{
    CRecordMerger items(
        Items, [](const SMemoItem& m) { return std::make_tuple(m.BodyId, m.Time, std::string_view(m.Title)); });
    // As a walk over the carved rows reports it, over the notes made of them.
    const auto total = static_cast<int64_t>(CarvedNotes.size());
    ReportProgress(4, 0, total, false);
    int64_t n = 0;
    for (auto& note : CarvedNotes) {
        if (StopRequested()) break;
        ReportProgress(4, ++n, total, false);
        items.Add(note.release());
    }
    CarvedNotes = decltype(CarvedNotes)();
}

namespace {

// A note's title is its text's first line: a body is a note's only where its first line is the
// note's whole title. ("Note 12" takes no body of "Note 123", whether or not a note of that title
// is known.)
std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

// Which carved bodies a note may still take, told as each joins the bodies' list (in list order),
// so that the text of one no note can take goes before the rest are converted. A note takes a body
// by key (JoinBodies): the first body of the list with the Z_PK it names, else the first that names
// it; a body behind another with its Z_PK and behind another naming its note is found by neither.
// A deleted note may take one by title instead: among the bodies no note holds by key, not
// damaged and not empty, whose first line is its whole title, carved ones before live ones, then
// list order. A carved body behind another of the same kind with the same first line is never the
// one taken.
class CTakenBodies {
public:
    CTakenBodies(const CRecordList<SMemoItem>& notes, const CRecordList<SMemoBody>& bodies)
    {
        for (const SMemoItem* m = notes.GetHead(); m; m = m->Next) {
            if (m->BodyId > 0) BodyIds.Add(m->BodyId);
            if (m->NoteKey > 0) NoteKeys.Add(m->NoteKey);
            if (m->Deleted && !m->Title.empty()) Titles.push_back(m->Title);
        }
        BodyIds.Seal();
        NoteKeys.Seal();
        std::sort(Titles.begin(), Titles.end());
        Titles.erase(std::unique(Titles.begin(), Titles.end()), Titles.end());
        Titles.shrink_to_fit();
        TitlesMet.assign(Titles.size(), 0);
        for (const SMemoBody* b = bodies.GetHead(); b; b = b->Next) Joined(*b);
    }

    // A carved body that joined the list, behind every body before it (which Joined was told
    // about, those dropped since included): whether a note may take it.
    bool MayBeTaken(const SMemoBody& b)
    {
        // One that a note may hold by key is kept, and is no free body for any title.
        if (Joined(b)) return true;
        if (b.Damaged || b.Content.empty()) return false;
        const std::string_view line = FirstLine(b.Content);
        const auto it = std::lower_bound(Titles.begin(), Titles.end(), line);
        if (it == Titles.end() || *it != line) return false;
        // The first of each kind, carved deleted and carved live, may be the best.
        const uint8_t kind = b.Deleted ? 1 : 2;
        uint8_t& met = TitlesMet[static_cast<size_t>(it - Titles.begin())];
        if (met & kind) return false;
        met |= kind;
        return true;
    }

private:
    // The keys the notes name, each with whether a body with that key joined already.
    class CNamedKeys {
    public:
        void Add(int64_t key) { Keys.push_back(key); }
        void Seal()
        {
            std::sort(Keys.begin(), Keys.end());
            Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());
            Keys.shrink_to_fit();
            Met.assign(Keys.size(), false);
        }
        // Whether a note names the key and no body before had it.
        bool First(int64_t key)
        {
            const auto it = std::lower_bound(Keys.begin(), Keys.end(), key);
            if (it == Keys.end() || *it != key) return false;
            const auto at = static_cast<size_t>(it - Keys.begin());
            if (Met[at]) return false;
            Met[at] = true;
            return true;
        }

    private:
        std::vector<int64_t> Keys;
        std::vector<bool> Met;
    };
    // Whether a note may find the body by key: it is the first with a Z_PK a note names, or the
    // first naming a note that has its key.
    bool Joined(const SMemoBody& b)
    {
        const bool byId = b.Id > 0 && BodyIds.First(b.Id);
        const bool byNote = b.NoteId > 0 && NoteKeys.First(b.NoteId);
        return byId || byNote;
    }

    CNamedKeys BodyIds, NoteKeys;          // of the notes
    std::vector<std::string_view> Titles;  // of the deleted notes, sorted, each once
    std::vector<uint8_t> TitlesMet;        // beside them: the kinds of carved body met with it
};

}  // namespace

CMemo::SDecoded& CMemo::NextDecoded(CWorkPool& pool, SDecodeBatch& batch)
{
    if (batch.Taken == batch.Values.size()) {
        batch.Values.clear();
        size_t bytes = 0;
        for (auto c = CarvedBodies.begin();
             c != CarvedBodies.end() && batch.Values.size() < kDecodeBatchValues && bytes < kDecodeBatchBytes; ++c) {
            if (c->Copy) continue;
            batch.Values.push_back(c->Bytes());
            bytes += c->Bytes().size();
        }
        // The blocks of the batch taken go with the last of its texts that waits.
        ScratchPackers.Close();
        DecodeAhead(pool, batch.Values, true, batch.Decoded);
        batch.Taken = 0;
    }
    return batch.Decoded[batch.Taken++];
}

void CMemo::AddDeletedBodies()
{
    CarvedOriginals = decltype(CarvedOriginals)();
    // The pass and the live read are done: what they freed goes before the conversion, which
    // takes its texts outside the heap.
    ReleaseFreedPages();
    // A carved body can repeat only a body of the note it names: the merger needs the keys of the
    // bodies of the notes the carved rows name, not those of every body read live.
    auto keyOf = [](const SMemoBody& b) { return std::make_tuple(b.NoteId, SHashedText{b.Content, b.ContentHash}); };
    // The carved rows naming each note, copies included, not converted yet.
    std::unordered_map<int64_t, size_t> named;
    for (const SCarvedBody& c : CarvedBodies) ++named[c.NoteId];
    std::unordered_set<std::tuple<int64_t, SHashedText>, SKeyHash> seen;
    for (const SMemoBody* b = Bodies.GetHead(); b; b = b->Next)
        if (named.count(b->NoteId)) seen.insert(keyOf(*b));
    CRecordMerger bodies(Bodies, keyOf, std::move(seen));
    // A body no note can take goes with its text, but only once no carved row naming its note is
    // left: until then its key tells a later body with its text as a repeat.
    CTakenBodies takers(Items, Bodies);
    std::unordered_map<int64_t, std::vector<SMemoBody*>> untaken;
    // The values of the bodies from the one being converted on, copies left out, inflated ahead
    // (NoteStore), a batch at a time (the walk takes them in the same order).
    SDecodeBatch batch;
    CWorkPool pool(WorkThreads());
    // What a body with copies came to, by its place, until its last copy is converted (NoteStore):
    // the bytes inflated for it, whether any larger cap gives the same, and the value for a copy
    // that must be decoded again.
    struct SOutcome {
        bool Settled = false;
        size_t Inflated = 0;
        uint32_t Copies = 0;
        SStoredValue Stored;
    };
    std::unordered_map<size_t, SOutcome> outcomes;
    // The body a carved row's value makes (value: its own, or for a copy the earlier body's),
    // into the list unless it repeats one.
    auto convert = [&](SCarvedBody& carved, std::string_view value, SDecoded& ahead) {
        auto body = std::make_unique<SMemoBody>();
        bool made = true;
        size_t inflated = 0;
        bool settled = true;
        if (NoteStore) {
            made = TakeDecoded(value, true, ahead, body->Content, body->ContentHash, inflated, settled);
        } else {
            body->Damaged = carved.Damaged;
            body->Content = std::move(carved.Value);
            body->ContentHash = carved.Hash;
        }
        if (NoteStore && !carved.Copy && carved.Copies > 0)
            outcomes[carved.Place] = {settled, inflated, carved.Copies, carved.Stored};
        const size_t size = body->Content.size();
        if (!made || !TakeText(size)) return;
        body->Id = static_cast<int32_t>(carved.RowId);
        body->Deleted = !carved.Live;
        body->NoteId = carved.NoteId;
        if (bodies.Contains(*body)) {
            GiveBackText(size);
            return;
        }
        // A body a note may take keeps its text packed with the others; one that goes with its
        // note's last carved row keeps it on its own until then.
        const bool mayBeTaken = takers.MayBeTaken(*body);
        if (mayBeTaken) body->Content = CarvedTexts.Add(body->Content);
        SMemoBody* added = body.release();
        bodies.Add(added);
        if (!mayBeTaken) untaken[added->NoteId].push_back(added);
    };
    // A copy makes no body where its value makes what the earlier body's made, that is where the
    // budget left now cannot change that (as for a value inflated ahead, TakeDecoded), and so
    // always in the old generation: no text, or the earlier body's, which is in the list (or
    // repeats one there: a body leaves the list only once no carved row naming its note is left)
    // or which the budget refused. Otherwise it is decoded again.
    auto convertCopy = [&](SCarvedBody& carved) {
        const auto it = outcomes.find(carved.Place);
        if (it == outcomes.end()) return;
        SOutcome& o = it->second;
        if (!o.Settled || o.Inflated >= std::min(TextLeft, kMaxNoteBodyBytes)) {
            SDecoded again;
            convert(carved, o.Stored.Bytes, again);
        }
        if (--o.Copies > 0) return;
        outcomes.erase(it);
    };
    // Each carved body goes once it is converted (a batch inflated ahead reads only those not
    // converted yet), so that their stored values go as the bodies' texts come.
    const auto total = static_cast<int64_t>(CarvedBodies.size());
    ReportProgress(4, 0, total, false);
    int64_t n = 0;
    SDecoded html;
    while (!CarvedBodies.empty() && !StopRequested()) {
        ReportProgress(4, ++n, total, false);
        SCarvedBody& carved = CarvedBodies.front();
        if (carved.Copy) {
            convertCopy(carved);
        } else {
            // Its value is read again only for its copies (from what it came to): the outcome holds
            // it for them, and it goes with the body otherwise.
            convert(carved, carved.Bytes(), NoteStore ? NextDecoded(pool, batch) : html);
        }
        const int64_t note = carved.NoteId;
        CarvedBodies.pop_front();
        if (--named[note] > 0) continue;
        if (const auto it = untaken.find(note); it != untaken.end()) {
            for (SMemoBody* b : it->second) {
                GiveBackText(b->Content.size());
                bodies.Forget(*b);
                Bodies.RemoveAt(b, true);
            }
            untaken.erase(it);
        }
    }
    DropCarvedBodies();
}

std::vector<SMemoBody*> CMemo::BodiesByKey(const std::vector<SMemoBody*>& byOrder)
{
    std::vector<SMemoBody*> joined;
    joined.reserve(static_cast<size_t>(Items.Count));
    // Bodies by their own key and by the note they name, the first in list order first: sorted
    // lists, which hold less than maps while every text is held (and go before the texts are
    // searched).
    struct SKeyed {
        int64_t Key;
        size_t Order;
        bool operator<(const SKeyed& other) const { return Key != other.Key ? Key < other.Key : Order < other.Order; }
    };
    std::vector<SKeyed> byId, byNote;
    size_t ids = 0, notes = 0;
    for (const SMemoBody* b : byOrder) {
        ids += b->Id > 0;
        notes += b->NoteId > 0;
    }
    byId.reserve(ids);
    byNote.reserve(notes);
    for (size_t k = 0; k < byOrder.size(); ++k) {
        if (byOrder[k]->Id > 0) byId.push_back({byOrder[k]->Id, k});
        if (byOrder[k]->NoteId > 0) byNote.push_back({byOrder[k]->NoteId, k});
    }
    std::sort(byId.begin(), byId.end());
    std::sort(byNote.begin(), byNote.end());
    auto find = [&](const std::vector<SKeyed>& keyed, int64_t key) -> SMemoBody* {
        const auto it = std::lower_bound(keyed.begin(), keyed.end(), SKeyed{key, 0});
        return it != keyed.end() && it->Key == key ? byOrder[it->Order] : nullptr;
    };
    auto keyed = [&](const SMemoItem* m) -> SMemoBody* {
        if (m->BodyId > 0) {
            SMemoBody* b = find(byId, m->BodyId);
            if (b && (m->NoteKey <= 0 || b->NoteId == m->NoteKey)) return b;
        }
        return m->NoteKey > 0 ? find(byNote, m->NoteKey) : nullptr;
    };
    for (SMemoItem* m = Items.GetHead(); m; m = m->Next) {
        SMemoBody* b = keyed(m);
        joined.push_back(b);
        if (!b) continue;
        b->Claimed = true;
        b->HeldLive = b->HeldLive || !m->Deleted;
    }
    return joined;
}

void CMemo::JoinBodies()
{
    std::vector<SMemoBody*> byOrder;
    byOrder.reserve(static_cast<size_t>(Bodies.Count));
    for (SMemoBody* b = Bodies.GetHead(); b; b = b->Next) {
        b->Claimed = false;
        b->HeldLive = false;
        b->Takers = 0;
        byOrder.push_back(b);
    }
    // The body each note holds by key, damaged or not: no other note may take it by title.
    std::vector<SMemoBody*> joined = BodiesByKey(byOrder);

    // The bodies no note holds by key, by first line, for the title fallback of deleted notes:
    // a note takes the best of those whose first line is its whole title, carved before live,
    // then in list order.
    struct SCandidate {
        std::string_view Line;
        int Rank;  // 0 carved, 1 live
        size_t Order;
        bool operator<(const SCandidate& other) const
        {
            return std::tie(Line, Rank, Order) < std::tie(other.Line, other.Rank, other.Order);
        }
    };
    auto isFree = [](const SMemoBody* b) { return !b->Claimed && !b->Damaged && !b->Content.empty(); };
    std::vector<SCandidate> free;
    free.reserve(static_cast<size_t>(std::count_if(byOrder.begin(), byOrder.end(), isFree)));
    for (size_t k = 0; k < byOrder.size(); ++k)
        if (isFree(byOrder[k])) free.push_back({FirstLine(byOrder[k]->Content), byOrder[k]->Deleted ? 0 : 1, k});
    std::sort(free.begin(), free.end());
    auto byTitle = [&](std::string_view title) -> SMemoBody* {
        const auto it = std::lower_bound(free.begin(), free.end(), SCandidate{title, 0, 0});
        return it != free.end() && it->Line == title ? byOrder[it->Order] : nullptr;
    };

    // The body each note takes (the searches above read the bodies' texts), then the texts: a
    // body's last taker gets its text moved, the others a copy. The texts no note takes go first,
    // and only the copies take from the budget: the bodies' texts are in it already.
    size_t i = 0;
    for (SMemoItem* m = Items.GetHead(); m; m = m->Next, ++i) {
        SMemoBody*& b = joined[i];
        // A body a live note holds by key is that note's: a deleted one naming the same key is an
        // older row of its Z_PK (a note that had it before, or an earlier state of this one), whose
        // own body, if any is left, is found by its title.
        if (b && (b->Damaged || (m->Deleted && b->HeldLive))) b = nullptr;
        if (!b && m->Deleted && !m->Title.empty()) b = byTitle(m->Title);
        if (b) ++b->Takers;
    }
    free = std::vector<SCandidate>();
    for (SMemoBody* b : byOrder) {
        if (b->Takers == 0) {
            GiveBackText(b->Content.size());
            b->Content.clear();
        }
        b->Takers = 0;
    }
    i = 0;
    for (SMemoItem* m = Items.GetHead(); m; m = m->Next, ++i) {
        SMemoBody*& b = joined[i];
        if (b && b->Takers > 0 && !TakeText(b->Content.size())) b = nullptr;
        if (b) ++b->Takers;
    }
    i = 0;
    for (SMemoItem* m = Items.GetHead(); m; m = m->Next, ++i) {
        SMemoBody* b = joined[i];
        if (!b) continue;
        m->ContentHash = b->ContentHash;
        m->ContentHashed = true;
        // The last taker takes the body's text over, the others share its bytes.
        if (--b->Takers == 0) m->Content = std::move(b->Content);
        else m->Content = b->Content;
    }
    // What the notes did not take goes before the delivery.
    Bodies.RemoveAll();
}

bool CMemo::TakeText(size_t bytes)
{
    if (bytes > TextLeft) return false;
    TextLeft -= bytes;
    return true;
}

void CMemo::GiveBackText(size_t bytes) { TextLeft += bytes; }

void CMemo::DeliverNotes()
{
    // Each working note goes as its record is made, so that the records can take the memory the
    // notes leave. A record's key is its time, title and text; its hash is made here once, from
    // the text's hash where a body brought it (SHashedText hashes as the text would).
    auto keyOf = [](const SMemo& r) {
        return std::make_tuple(r.Time, std::string_view(r.Title), std::string_view(r.Content));
    };
    std::vector<SMemo*> fresh;
    std::vector<size_t> hashes;
    fresh.reserve(static_cast<size_t>(Items.Count));
    hashes.reserve(static_cast<size_t>(Items.Count));
    DeliverAll(Items, [&](SMemoItem* m) {
        auto* r = new SMemo();
        r->Deleted = m->Deleted;
        r->Locked = m->Locked;
        r->Title = std::move(m->Title);
        r->Content = std::move(m->Content);
        r->Time = m->Time;
        const size_t text = m->ContentHashed ? m->ContentHash : HashOf(r->Content);
        hashes.push_back(
            SKeyHash{}(std::make_tuple(r->Time, std::string_view(r->Title), SHashedText{r->Content, text})));
        fresh.push_back(r);
        Items.RemoveAt(m, true);
    });
    MergeOrderedOnce(Results.Records<SMemo>(), fresh, std::move(hashes), keyOf, DeletedFirstNewestFirst(&SMemo::Time));
}
