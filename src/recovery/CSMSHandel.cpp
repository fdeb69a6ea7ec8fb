#include "CSMSHandel.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

#include "backup/ByteDecoding.h"
#include "backup/CHelpers.h"
#include "backup/PageDecoding.h"
#include "CSMS.h"
#include "FreedPageOwner.h"
#include "backup/ReadOnlyDb.h"
#include "PageModel.h"

namespace {

constexpr int kStepCarving = 3;

// The most pages of the handle index that are searched for the row ids of carved handles.
constexpr size_t kMaxIndexPages = 512;

// A handle's "service" is the name of the messaging service ("SMS", "iMessage", "RCS" ...): a
// word of ASCII letters and digits.
bool IsServiceName(std::string_view s)
{
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (!IsAsciiLetter(c) && (c < '0' || c > '9')) return false;
    return true;
}

// A handle's "id" as the phone stores it: an e-mail address, or a number written with digits and
// the marks people type between them.
bool IsHandleAddress(std::string_view s)
{
    if (IsEmailAddress(s)) return true;
    int digits = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') ++digits;
        else if (!std::strchr("+ -().?", c) || c == 0) return false;
    }
    return digits >= 3;
}

// NULL, or a well-formed text.
SColumnRule RuleNullOrText(const char* column)
{
    return RuleCustom(column, [](EValueKind kind, int64_t&, std::string& text) {
        return kind == KIND_NULL || (kind == KIND_TEXT && IsValidUtf8(text));
    });
}

// A join's id: a positive 32-bit integer.
bool RowIdValue(EValueKind kind, int64_t& value, std::string&)
{
    return kind >= KIND_ONE && kind <= KIND_INT64 && value > 0 && value <= INT32_MAX;
}

// The bytes of a SQLite varint holding v.
uint32_t VarintBytes(uint64_t v)
{
    uint32_t n = 1;
    while (n < 9 && v >= (uint64_t{1} << (7 * n))) ++n;
    return n;
}

// The length of the cell that held a free-block row, its rowid taken as one byte (each further
// byte of the rowid's varint makes it one byte longer): the free block's header lies where the
// cell began, and its payload length, rowid and record header, though lost, follow from the
// columns (column 0, the rowid's alias, stored as NULL). 0 when a column was not decoded.
uint32_t FreedCellLength(const SCarvedRow& row)
{
    uint64_t types = 0, contents = 0;
    for (int i = 0; i < row.ColumnCount; ++i) {
        const EValueKind kind = row.Kind(i);
        uint64_t serial = 0;
        switch (kind) {
        case KIND_NONE:
            if (i != 0) return 0;
            break;  // the rowid's alias
        case KIND_TEXT: serial = uint64_t{row.Sizes[i]} * 2 + 13; break;
        case KIND_BLOB: serial = uint64_t{row.Sizes[i]} * 2 + 12; break;
        default: serial = 1; break;  // every other serial type is one byte
        }
        types += VarintBytes(serial);
        contents += row.Sizes[i];
    }
    // The record header's length counts its own varint.
    uint64_t header = types + 1;
    if (VarintBytes(header) > 1) header = types + VarintBytes(types + 2);
    const uint64_t payload = header + contents;
    const uint64_t length = VarintBytes(payload) + 1 + payload;
    return length < UINT32_MAX ? static_cast<uint32_t>(length) : 0;
}

// The bytes of an integer of serial types 0 to 6.
constexpr uint8_t kIntegerSizes[] = {0, 1, 2, 3, 4, 6, 8};

// The bytes SQLite stores a positive integer in: none for 1 (the constant 1), then 1, 2, 3, 4, 6 or 8.
size_t IntegerBytes(int64_t v)
{
    if (v == 1) return 0;
    for (size_t size : {1, 2, 3, 4, 6})
        if (v < (int64_t{1} << (8 * size - 1))) return size;
    return 8;
}

// Whether the 4 bytes at h are the record header of an entry of the handle index: its length 4,
// then the serial types of a text "id" and a text "service" (the row id's follows).
bool IsEntryHeader(const uint8_t* h)
{
    return h[0] == 4 && h[1] >= 13 && h[1] < 0x80 && (h[1] & 1) && h[2] >= 13 && h[2] < 0x80 && (h[2] & 1);
}

// Whether the varint that ends just before byte h of page b holds length: an entry of an index
// is a cell, its record led by its payload's length (a leaf's cell begins with it; an interior
// page's cell with its child's page number, then it).
bool PayloadLengthEndsAt(const uint8_t* b, size_t h, uint64_t length)
{
    if (length < 0x80) return h >= 1 && b[h - 1] == length;
    return length < 0x4000 && h >= 2 && b[h - 2] == (0x80 | (length >> 7)) && b[h - 1] == (length & 0x7f);
}

// Whether an entry of the handle index, read whole (its payload length, then its record header),
// starts at one of the bytes [begin, end) of page.
bool EntryStartsIn(const std::string& page, size_t begin, size_t end)
{
    const auto* b = reinterpret_cast<const uint8_t*>(page.data());
    for (size_t at = begin; at < end && at + 5 <= page.size(); ++at)
        if (IsEntryHeader(b + at + 1)) return true;
    return false;
}

// Whether the 4 bytes at `at` of page may be a free block's header (pagemodel::BlockHeaderFitsAt).
bool BlockHeaderAt(const std::string& page, size_t at)
{
    return at < page.size() &&
           pagemodel::BlockHeaderFitsAt(reinterpret_cast<const uint8_t*>(page.data()),
                                        static_cast<uint32_t>(page.size()), static_cast<uint32_t>(at), 4);
}

// Whether the block header at `at` names a block the index page held (pagemodel::NamesHeldBlock);
// a page whose header does not read has nothing to confirm it by.
bool NamesHeldBlock(const std::string& page, size_t at)
{
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(page.data()), page.size());
    const pagemodel::SPageNow now = pagemodel::ReadPageNow(bytes, 2, static_cast<uint32_t>(page.size()));
    std::vector<uint32_t> ends;
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    return !now.Valid || pagemodel::NamesHeldBlock(
                             bytes, pagemodel::BlockBoundsOf(now, static_cast<uint32_t>(page.size()), ends, chain),
                             static_cast<uint32_t>(at));
}

// Whether a free block begins at one of the bytes [begin, end) of page: the cell a later write put
// there was freed, and its first four bytes became the block's header, followed by what that cell
// or an older one left: an entry's header read whole, or a freed entry filling the block. A row id in whose bytes such
// a block begins lost its last bytes to that header, unless a block's header follows the row id at once: that block
// explains the bytes behind the row id, and what seemed a header inside it is the row id with them.
bool FreeBlockStartsIn(const std::string& page, size_t begin, size_t end)
{
    if (BlockHeaderAt(page, end)) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(page.data());
    for (size_t at = begin; at < end && at + 9 <= page.size(); ++at) {
        if (!BlockHeaderAt(page, at) || !NamesHeldBlock(page, at)) continue;
        if (IsEntryHeader(b + at + 5)) return true;
        // A freed entry fills its block (but for up to 3 bytes of fragments SQLite joins to it):
        // the row id's serial type, then the id's and the service's text, then the row id.
        const uint8_t type = b[at + 4];
        if (type < 1 || (type > 4 && type != 9)) continue;
        const size_t length = (size_t{b[at + 2]} << 8) | b[at + 3], rowId = type == 9 ? 0 : kIntegerSizes[type];
        if (length < 5 + 4 + rowId + 3) continue;
        const size_t textEnd = at + length - rowId - 3;  // the text reaches at least here
        size_t text = at + 5;
        while (text < textEnd && (b[text] >= 0x80 || (b[text] >= 0x20 && b[text] != 0x7f))) ++text;
        if (text == textEnd) return true;
    }
    return false;
}

// Whether the row id an entry stores in [begin, end) of page is another cell's first bytes.
bool RowIdOverwritten(const std::string& page, size_t begin, size_t end)
{
    return EntryStartsIn(page, begin, end) || FreeBlockStartsIn(page, begin, end);
}

}  // namespace

CSMSHandel::CSMSHandel(CSMS* parent, std::string path, std::set<std::pair<std::string, std::string>> unreadTables)
    : Parent(parent)
{
    DbPath = std::move(path);
    SchemaFromPages = true;  // the live cells of an unread handle table are carved as live
    UnreadTables = std::move(unreadTables);
    SetColumnRules("handle", HandleRules());
    SetColumnRules("chat", ChatRules());
    SetColumnRules("chat_handle_join", HandleJoinRules());
    SetColumnRules("chat_message_join", MessageJoinRules());
}

std::vector<SColumnRule> CSMSHandel::HandleRules()
{
    return {
        RuleRowIdAlias("ROWID"),
        // (Kept as stored: the handle index is searched for it.)
        RuleCustom("id",
                   [](EValueKind kind, int64_t&, std::string& text) {
                       return kind == KIND_TEXT && !text.empty() && IsValidUtf8(text) &&
                              !NormalizedHandleId(text).empty();
                   }),
        RuleCustom("service", [](EValueKind kind, int64_t&,
                                 std::string& text) { return kind == KIND_TEXT && IsServiceName(text); }),
        RuleNullOrText("uncanonicalized_id"),
        RuleNullOrText("person_centric_id"),
        RuleKinds("country", KINDS_TEXT),
    };
}

std::vector<SColumnRule> CSMSHandel::ChatRules()
{
    // Only the columns that are read are judged.
    return {
        RuleRowIdAlias("ROWID"),
        RuleCustom("guid", [](EValueKind kind, int64_t&,
                              std::string& text) { return kind == KIND_TEXT && !text.empty() && IsValidUtf8(text); }),
        RuleKinds("style", KINDS_NUMBER),
        RuleNullOrText("chat_identifier"),
        RuleCustom("service_name",
                   [](EValueKind kind, int64_t&, std::string& text) {
                       return kind == KIND_NULL || (kind == KIND_TEXT && IsServiceName(text));
                   }),
    };
}

std::vector<SColumnRule> CSMSHandel::HandleJoinRules()
{
    return {RuleCustom("chat_id", RowIdValue), RuleCustom("handle_id", RowIdValue)};
}

std::vector<SColumnRule> CSMSHandel::MessageJoinRules()
{
    return {RuleCustom("chat_id", RowIdValue), RuleCustom("message_id", RowIdValue)};
}

SCarveOptions CSMSHandel::HandleOptions()
{
    SCarveOptions options;
    options.ProgressStep = kStepCarving;
    // Every reading the drivers find, in a block of any length, behind a block header or in the room
    // before the cells; the bytes of a cell or row taken are not read again: a handle is a few short
    // texts, and readings askew inside a taken handle's bytes pass its rules too.
    options.KnownBytes = EKnownBytes::Skipped;
    return options;
}

SCarveOptions CSMSHandel::ChatOptions()
{
    SCarveOptions options;
    options.ProgressStep = kStepCarving;
    return options;
}

SCarveOptions CSMSHandel::MessageJoinOptions()
{
    // Column 0 of a message's join is its chat: a free-block row names it only where its serial
    // type survived the block header (a row id of two bytes leaves it), as the handles' joins.
    return HandleJoinOptions();
}

SCarveOptions CSMSHandel::HandleJoinOptions()
{
    // Column 0 of a handle's join holds data: a free-block row keeps it only where its serial type
    // survived the block header (otherwise it is not decoded, and the row names no chat).
    SCarveOptions options = ChatOptions();
    options.Column0 = EColumn0::ReadFirst;
    return options;
}

bool CSMSHandel::CarveForListener(const std::string& path, const std::string& table, bool readLive,
                                  ICarveReporter* listener)
{
    // The handles' live cells are carved (as live) where SQL does not read the table, as the parse
    // is told by its read; no other table of the pass is read by SQL.
    std::set<std::pair<std::string, std::string>> unread;
    if (table == "handle" && !readLive) unread.emplace(path, table);
    CSMSHandel carver(nullptr, path, std::move(unread));
    carver.CarveReporter = listener;
    bool carved = true;
    if (table == "handle") {
        bool stopped = false;
        carved = carver.CarveHandles(stopped);
    } else {
        // (Every scan reads the messages' joins from their cells; their free blocks only where a
        // deleted message asks for its chat, FreedJoinsOf.)
        carver.CarveChatTable(
            table, [](const SCarvedRow&, int32_t) {}, table != "chat_message_join");
    }
    carver.CloseFile();
    return carved;
}

CSMSHandel::~CSMSHandel() = default;

bool CSMSHandel::StopRequested() const { return Parent && Parent->StopRequested(); }

void CSMSHandel::ReportProgress(int step, int64_t current, int64_t total, bool done)
{
    if (Parent) Parent->ReportProgress(step, current, total, done);
}

SParseReport CSMSHandel::Parse()
{
    if (!Parent) return SParseReport::Refuse("no message parser");
    const SParseReport notCarved = SParseReport::Of(true, "", false, "the table \"handle\" could not be carved");
    ReadChats();
    if (StopRequested()) return {};
    bool stopped = false;
    const bool found = CarveHandles(stopped);
    if (!found || stopped) {
        CloseFile();
        return found ? SParseReport{} : notCarved;
    }
    ReadHandleIndex();
    DeliverHandles();
    CloseFile();
    if (!StopRequested()) ReadFreedHandleJoins();
    if (!StopRequested()) ReadMessageJoins();
    return {};
}

bool CSMSHandel::CarveHandles(bool& stopped)
{
    Cells.clear();
    CellOfRow.clear();
    // When SQL could not read the handles, the live cells are carved too (marked live), so that
    // the messages still find their partners.
    const bool liveUnread = UnreadTables.count({DbPath, "handle"}) != 0;
    if (!BeginCarve("handle", HandleOptions())) return false;
    // Carves the page into PageCells; pointers: the cells its pointers name (a leaf's).
    std::vector<uint64_t> pointers;
    auto carveCells = [&](uint64_t page, bool leaf, bool liveCells) {
        PageCells.clear();
        PageOffsets.clear();
        NextFree.resize(PageSize + 1);
        for (uint32_t i = 0; i <= PageSize; ++i) NextFree[i] = i;
        pointers.clear();
        if (leaf) GetCellPointers(page, pointers);
        if (liveCells)
            for (uint64_t p : pointers) RecordLiveCell(page, static_cast<uint32_t>(p));
        ParseCells(page);
        ParseFreeBlocks(page);
    };
    auto carvePage = [&](uint64_t page, bool leaf, bool liveCells) {
        carveCells(page, leaf, liveCells);
        EndPage();
    };
    const bool found = CarveLeafPages(
        "handle", kStepCarving, [&](uint64_t page) { carvePage(page, true, !liveUnread); }, stopped);
    // The table's first rows were written to its root page, which became an interior page when
    // they no longer fitted: SQLite moved them to a new leaf and left their bytes behind the root's
    // few cells, where rows deleted since the move may still be whole (with their own row ids).
    StaleRootPage = 0;
    const int64_t root = found && !stopped ? GetTableRootPage(DbPath, "handle") : 0;
    if (root > 0 && GetPageType(static_cast<uint64_t>(root)) == 0x05 && ReadPage(static_cast<uint64_t>(root))) {
        StaleRootPage = static_cast<uint32_t>(root);
        carvePage(static_cast<uint64_t>(root), false, false);
    }
    // A leaf the table gave back when it shrank (its rows moved to a sibling or deleted) went to
    // the free list as it was: its cells are whole rows of the table, those deleted before with
    // their row id lost to a block header. Such a page is carved as the table's leaves are, when
    // every cell its pointers name reads as a handle row.
    FreedPages.clear();
    // (A handle row: the row id's alias stored as NULL, then its text "id".)
    auto handleShape = [](const std::vector<uint64_t>& types) {
        return types.size() >= 3 && types[0] == 0 && types[1] >= 13 && (types[1] & 1);
    };
    AcceptFreedPage = [&](uint64_t page, bool rows) {
        if (!rows) {
            PageCells.clear();
            PageOffsets.clear();
            return;
        }
        FreedPages.insert(static_cast<uint32_t>(page));
        EndPage();
    };
    if (found && !stopped && !CarveFreedLeaves(handleShape, [&](uint64_t page) { carveCells(page, true, false); }))
        stopped = true;
    return found;
}

std::vector<uint64_t> CSMSHandel::FreeListLeaves()
{
    std::vector<uint64_t> leaves;
    std::vector<uint8_t> buf;
    std::unordered_set<uint64_t> trunks;
    Carver.WalkFreeList(
        buf, [&](uint64_t trunk) { return trunks.insert(trunk).second && trunks.size() <= PageCount; },
        [&](uint64_t, const uint8_t* bytes) {
            const uint64_t count = std::min<uint64_t>(rawbytes::BigEndian32(bytes + 4), (PageSize - 8) / 4);
            for (uint64_t i = 0; i < count; ++i) {
                const uint64_t leaf = rawbytes::BigEndian32(bytes + 8 + 4 * i);
                if (leaf >= 2 && leaf <= PageCount) leaves.push_back(leaf);
            }
        });
    std::sort(leaves.begin(), leaves.end());
    leaves.erase(std::unique(leaves.begin(), leaves.end()), leaves.end());
    return leaves;
}

bool CSMSHandel::PointerCellsFit(const std::function<bool(const std::vector<uint64_t>&)>& shape) const
{
    // Each cell's record: no more columns than the table has, its serial types of the table's
    // shape. (A page without cells is judged by what its carving gives.)
    const std::vector<uint8_t>& b = PageBytes();
    btreepage::SPageHeader h;
    if (b.size() != PageSize || PageSize < 512 || !btreepage::ReadHeader(b.data(), PageSize, 0, h) || !h.PointersFit)
        return false;
    const btreepage::SPayloadSplit split(PageSize, true);
    std::vector<uint64_t> types;
    for (uint32_t i = 0; i < h.Cells; ++i) {
        const uint32_t offset = btreepage::CellPointer(b.data(), h, i);
        btreepage::SCell cell;
        if (offset < 8 || offset >= PageSize ||
            !btreepage::ReadCell<btreepage::LEAF_TABLE>(b.data(), PageSize, split, offset, cell))
            return false;
        uint64_t header = 0;
        uint64_t at = cell.PayloadAt;
        int n = GetVarint(b.data() + at, static_cast<int>(PageSize - at), header);
        if (n < 0 || header > PageSize - cell.PayloadAt) return false;
        at += static_cast<uint64_t>(n);
        types.clear();
        while (at < cell.PayloadAt + header) {
            uint64_t t = 0;
            n = GetVarint(b.data() + at, static_cast<int>(PageSize - at), t);
            if (n < 0) return false;
            at += static_cast<uint64_t>(n);
            types.push_back(t);
        }
        if (types.empty() || types.size() > static_cast<size_t>(Columns.Count) || !shape(types)) return false;
    }
    return true;
}

bool CSMSHandel::CarveFreedLeaves(const std::function<bool(const std::vector<uint64_t>&)>& shape,
                                  const std::function<void(uint64_t)>& carve)
{
    bool stopped = false;
    for (uint64_t page : FreeListLeaves()) {
        if ((stopped = StopRequested())) break;
        if (GetPageType(page) != 13 || !ReadPage(page) || !PointerCellsFit(shape)) continue;
        std::vector<uint64_t> pointers;
        GetCellPointers(page, pointers);
        FreedRows.clear();
        CollectFreedRows = true;
        carve(page);
        CollectFreedRows = false;
        // Every cell the pointers name is a row of the table, and the page gave one at least.
        bool rows = !FreedRows.empty();
        for (uint64_t p : pointers)
            rows = rows && std::any_of(FreedRows.begin(), FreedRows.end(),
                                       [&](const SCarvedCell& c) { return c.Offset == p && c.Flag == 0; });
        AcceptFreedPage(page, rows);
    }
    FreedRows.clear();
    return !stopped;
}

void CSMSHandel::CarveChatTable(const std::string& table, const std::function<void(const SCarvedRow&, int32_t)>& take,
                                bool freeBlocks)
{
    ChatRowIds.clear();
    const SCarveOptions options = table == "chat_handle_join"    ? HandleJoinOptions()
                                  : table == "chat_message_join" ? MessageJoinOptions()
                                                                 : ChatOptions();
    if (!BeginCarve(table, options)) return;
    CarvingChats = true;
    bool stopped = false;
    CarveLeafPages(
        table, kStepCarving,
        [&](uint64_t page) {
            ParseCells(page);
            if (freeBlocks) ParseFreeBlocks(page);
        },
        stopped);
    // The leaves the chats and the messages' joins gave back when they shrank, as the handles'
    // (the handles' joins are not read there: the attachments' joins have their shape).
    std::unordered_set<const SCarvedRow*> dropped;
    AcceptFreedPage = [&](uint64_t, bool rows) {
        if (!rows)
            for (const SCarvedCell& c : FreedRows) dropped.insert(c.Row);
    };
    if (!stopped && table == "chat")
        stopped = !CarveFreedLeaves(
            [](const std::vector<uint64_t>& types) {
                return types.size() >= 3 && types[0] == 0 && types[1] >= 13 && (types[1] & 1);
            },
            [&](uint64_t page) {
                ParseCells(page);
                ParseFreeBlocks(page);
            });
    // In the older layout the messages' joins are two ids (chat_id, message_id), as the handles'
    // (chat_id, handle_id) and the attachments' (message_id, attachment_id) are: a leaf of that
    // shape is the messages' only where its rows prove it (FreedMessageJoinsProven). Read as
    // theirs, an attachments' leaf would put message <attachment_id> in chat <message_id>, and a
    // handles' leaf message <handle_id> in chat <chat_id>: another partner's chat.
    std::unique_ptr<CReadOnlyDb> db;
    if (table == "chat_message_join" && Columns.Count == 2) {
        db = std::make_unique<CReadOnlyDb>(DbPath);
        AcceptFreedPage = [&](uint64_t, bool rows) {
            if (rows && db->IsOpen() && FreedMessageJoinsProven(*db)) return;
            for (const SCarvedCell& c : FreedRows) dropped.insert(c.Row);
        };
    }
    if (!stopped && table == "chat_message_join")
        stopped = !CarveFreedLeaves(
            [&](const std::vector<uint64_t>& types) {
                return types.size() == static_cast<size_t>(Columns.Count) &&
                       std::all_of(types.begin(), types.end(), [](uint64_t t) { return (t >= 1 && t <= 6) || t == 9; });
            },
            [&](uint64_t page) {
                if (HandleJoinPages.count(page)) return;
                ParseCells(page);
                if (freeBlocks) ParseFreeBlocks(page);
            });
    CarvingChats = false;
    if (stopped) return;
    ForEachCarvedRow({.Step = kStepCarving}, [&](const SCarvedRow* row) {
        if (dropped.count(row)) return;
        auto it = ChatRowIds.find(row);
        take(*row, it == ChatRowIds.end() ? 0 : it->second);
    });
    ChatRowIds.clear();
}

void CSMSHandel::ReadChats()
{
    Chats = CSMSChats();
    // The one-to-one chats (style 45) whose identifier is a handle id, by their row id where their
    // own cell kept it; those that lost it are looked up in the index on (chat_identifier,
    // service_name), whose freed entries keep the row id (IndexRowIdsOf).
    std::set<std::pair<std::string, std::string>> lostRowIds;  // identifier and service as stored
    std::map<std::string, CSMSChats::SHandleName> lostGuids;   // guid -> the handle its chat names
    std::map<int32_t, std::string> knownGuids;                 // row id -> guid, of the chats read whole
    CarveChatTable("chat", [&](const SCarvedRow& row, int32_t rowId) {
        const int cStyle = GetColumnIndex("style"), cId = GetColumnIndex("chat_identifier"),
                  cService = GetColumnIndex("service_name"), cGuid = GetColumnIndex("guid");
        const bool hasGuid = cGuid >= 0 && row.HasText(cGuid) && *row.Text(cGuid) != 0;
        if (hasGuid && rowId > 0) knownGuids.emplace(rowId, row.Text(cGuid));
        if (cStyle < 0 || cId < 0 || cService < 0 || !IsNumberKind(row.Kind(cStyle)) || row.Value(cStyle) != 45 ||
            !row.HasText(cId) || !row.HasText(cService))
            return;
        const std::string id = NormalizedHandleId(row.Text(cId));
        if (id.empty()) return;
        if (rowId > 0) {
            Chats.OneToOne[rowId].insert({id, row.Text(cService)});
            return;
        }
        lostRowIds.emplace(row.Text(cId), row.Text(cService));
        // (Only where the row reads as one chat: its guid is its service's, then "-", then its
        // identifier.)
        if (hasGuid && row.Text(cGuid) == std::string(row.Text(cService)) + ";-;" + row.Text(cId))
            lostGuids.emplace(row.Text(cGuid), CSMSChats::SHandleName{id, row.Text(cService)});
    });
    if (StopRequested()) return;
    if (!lostRowIds.empty()) {
        const std::vector<std::string> pages = ReadIndexPages("chat", {"chat_identifier", "service_name"});
        for (const auto& [stored, service] : lostRowIds)
            for (int32_t rowId : IndexRowIdsOf(pages, stored, service))
                Chats.OneToOne[rowId].insert({NormalizedHandleId(stored), service});
    }
    // A chat's guid is unique, and its entry of the guid index names its row id (never given
    // again): the one row id the whole entries give that guid is the chat's, where no chat read
    // is named by it yet.
    if (!lostGuids.empty() && !StopRequested())
        for (const auto& [guid, rowId] : GuidIndexRowIds(std::move(knownGuids))) {
            auto chat = lostGuids.find(guid);
            if (chat != lostGuids.end() && !Chats.OneToOne.count(rowId)) {
                Chats.OneToOne[rowId].insert(chat->second);
                Chats.ByGuid.insert(rowId);
            }
        }
    CloseFile();
    // The join rows whose two ids were read, chat -> handle, of the one-to-one chats found (no
    // other is used).
    CarveChatTable("chat_handle_join", [&](const SCarvedRow& row, int32_t rowId) {
        int64_t chat = 0, handle = 0;
        if (!JoinIds(row, "handle_id", chat, handle) || !Chats.OneToOne.count(chat)) return;
        Chats.Joins[chat].insert(handle);
        if (rowId > 0) Chats.WholeJoins.insert(chat);
    });
    CloseFile();
    Chats.Settle();
}

std::set<std::pair<int64_t, int64_t>>
CSMSHandel::JoinsHeld(const std::map<std::pair<int64_t, int64_t>, int64_t>& candidates)
{
    std::set<std::pair<int64_t, int64_t>> held;
    if (candidates.empty() || !BeginCarve("chat_message_join", ChatOptions())) return held;
    std::vector<uint64_t> pages;
    const int64_t root = GetTableRootPage(DbPath, "chat_message_join");
    if (root > 0) GetLeafPages(static_cast<uint64_t>(root), pages);
    const std::vector<uint64_t> freed = FreeListLeaves();
    pages.insert(pages.end(), freed.begin(), freed.end());
    auto integer = [](const uint8_t* p, size_t size) {
        uint64_t v = 0;
        for (size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
        return v;
    };
    for (uint64_t page : pages) {
        if (StopRequested() || !ReadPage(page) || PageBytes().size() != PageSize) continue;
        const uint8_t* b = PageBytes().data();
        // at: the message id's serial type, followed by the date's (6, an 8-byte integer). The
        // chat id's serial type before them may be the block header's last byte; the chat id's
        // bytes are as many as SQLite takes for its value (none for 1, stored as the constant 1).
        for (size_t at = 0; at + 2 <= PageSize; ++at) {
            const uint8_t messageType = b[at];
            if (b[at + 1] != 6 || !((messageType >= 1 && messageType <= 4) || messageType == 9)) continue;
            const size_t messageSize = messageType == 9 ? 0 : kIntegerSizes[messageType];
            const size_t values = at + 2;
            for (size_t chatSize = 0; chatSize <= 4; ++chatSize) {
                if (values + chatSize + messageSize + 8 > PageSize) break;
                const auto chat = chatSize == 0 ? int64_t{1} : static_cast<int64_t>(integer(b + values, chatSize));
                if (IntegerBytes(chat) != chatSize) continue;
                const auto message =
                    messageType == 9 ? int64_t{1} : static_cast<int64_t>(integer(b + values + chatSize, messageSize));
                auto it = candidates.find({chat, message});
                if (it == candidates.end()) continue;
                const auto stored = static_cast<int64_t>(integer(b + values + chatSize + messageSize, 8));
                if (stored != 0 && SMSDateToUnix(stored) == it->second) held.insert(it->first);
            }
        }
    }
    CloseFile();
    return held;
}

namespace {

// The live rows of a join table of two columns (a and b) that a freed leaf's readings name by
// their row id, or by their two ids, as that table's known rows (row id -> "a b"); none where the
// table is not there or has other columns (its cells then have another shape).
freedpage::CKnownRows LiveJoinRows(const CReadOnlyDb& db, const std::string& table, const char* a, const char* b,
                                   const std::vector<std::tuple<int32_t, int64_t, int64_t>>& readings)
{
    std::map<int32_t, std::string> rows;
    {
        CStatement columns(db, "SELECT count(*) FROM pragma_table_info(?1)");
        if (!columns.IsReady()) return {};
        sqlite3_bind_text(columns.Handle(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (!columns.Step() || sqlite3_column_int64(columns.Handle(), 0) != 2) return {};
    }
    CStatement find(db, "SELECT ROWID, " + std::string(a) + ", " + b + " FROM " + table + " WHERE ROWID = ?1 OR (" + a +
                            " = ?2 AND " + b + " = ?3)");
    if (!find.IsReady()) return {};
    for (const auto& [rowId, x, y] : readings) {
        sqlite3_reset(find.Handle());
        sqlite3_bind_int64(find.Handle(), 1, rowId);
        sqlite3_bind_int64(find.Handle(), 2, x);
        sqlite3_bind_int64(find.Handle(), 3, y);
        while (find.Step())
            rows.emplace(static_cast<int32_t>(sqlite3_column_int64(find.Handle(), 0)),
                         std::to_string(sqlite3_column_int64(find.Handle(), 1)) + " " +
                             std::to_string(sqlite3_column_int64(find.Handle(), 2)));
    }
    return freedpage::CKnownRows(std::move(rows));
}

}  // namespace

bool CSMSHandel::FreedMessageJoinsProven(const CReadOnlyDb& db) const
{
    // The rows of the leaf that kept their row id, read as the messages' joins (chat, message), as
    // the attachments' (message, attachment) and as the handles' (chat, handle): each reading is
    // judged by the live rows of its table, by row id and by its two ids.
    std::map<int32_t, std::set<std::string>> byRowId;
    std::vector<std::tuple<int32_t, int64_t, int64_t>> readings;
    for (const SCarvedCell& c : FreedRows) {
        int64_t chat = 0, message = 0;
        if (c.Flag != 0 || c.RowId <= 0 || !c.Row || !JoinIds(*c.Row, "message_id", chat, message)) continue;
        byRowId[c.RowId].insert(std::to_string(chat) + " " + std::to_string(message));
        readings.emplace_back(c.RowId, chat, message);
    }
    auto fit = [&](const char* table, const char* a, const char* b) {
        return freedpage::FitOf(byRowId, LiveJoinRows(db, table, a, b, readings));
    };
    // (The other tables are asked only where the messages' joins agree.)
    const freedpage::EFit own = fit("chat_message_join", "chat_id", "message_id");
    return own == freedpage::EFit::Agrees &&
           freedpage::ProvenOwner(own, {fit("message_attachment_join", "message_id", "attachment_id"),
                                        fit("chat_handle_join", "chat_id", "handle_id")});
}

void CSMSHandel::ReadFreedHandleJoins()
{
    // A free leaf of two small integers per cell may have been a leaf of "chat_handle_join", of
    // "message_attachment_join" or (in the older layout) of "chat_message_join": the shape does not
    // tell. The handles' joins are known where a one-to-one chat names a handle known by its row
    // id (its identifier is that handle's id): such a chat joins that handle and no other. A leaf
    // is carved as the handles' joins where its rows agree with those chats (or, where they name
    // none, with the table's live rows, by row id) and contradict none, and no other join table's
    // live rows agree with it (ProvenOwner).
    HandleJoinPages.clear();
    std::map<std::string, std::set<int32_t>> handlesOf;  // address -> known handle row ids
    for (const auto& [rowId, id] : KnownHandles) handlesOf[id].insert(rowId);
    std::map<int32_t, std::string> chatHandles;
    for (const auto& [chat, names] : Chats.OneToOne) {
        if (names.size() != 1 || chat <= 0 || chat > INT32_MAX) continue;
        auto handles = handlesOf.find(names.begin()->first);
        if (handles != handlesOf.end() && handles->second.size() == 1)
            chatHandles.emplace(static_cast<int32_t>(chat), std::to_string(*handles->second.begin()));
    }
    if (chatHandles.empty()) return;
    const freedpage::CKnownRows knownChats(std::move(chatHandles), false);
    CReadOnlyDb db(DbPath);
    if (!db.IsOpen() || !BeginCarve("chat_handle_join", HandleJoinOptions())) return;
    std::unordered_set<const SCarvedRow*> taken;
    CarvingChats = true;
    AcceptFreedPage = [&](uint64_t page, bool rows) {
        if (!rows) return;
        std::map<int32_t, std::set<std::string>> byChat, byRowId;
        std::vector<std::tuple<int32_t, int64_t, int64_t>> readings;
        for (const SCarvedCell& c : FreedRows) {
            int64_t chat = 0, handle = 0;
            if (c.Flag != 0 || c.RowId <= 0 || !c.Row || !JoinIds(*c.Row, "handle_id", chat, handle)) continue;
            byChat[static_cast<int32_t>(chat)].insert(std::to_string(handle));
            byRowId[c.RowId].insert(std::to_string(chat) + " " + std::to_string(handle));
            readings.emplace_back(c.RowId, chat, handle);
        }
        freedpage::EFit own = freedpage::FitOf(byChat, knownChats);
        if (own == freedpage::EFit::Silent)
            own = freedpage::FitOf(byRowId, LiveJoinRows(db, "chat_handle_join", "chat_id", "handle_id", readings));
        if (!freedpage::ProvenOwner(
                own,
                {freedpage::FitOf(byRowId,
                                  LiveJoinRows(db, "message_attachment_join", "message_id", "attachment_id", readings)),
                 freedpage::FitOf(byRowId, LiveJoinRows(db, "chat_message_join", "chat_id", "message_id", readings))}))
            return;
        HandleJoinPages.insert(page);
        for (const SCarvedCell& c : FreedRows) taken.insert(c.Row);
    };
    const bool carved = CarveFreedLeaves(
        [&](const std::vector<uint64_t>& types) {
            return types.size() == 2 &&
                   std::all_of(types.begin(), types.end(), [](uint64_t t) { return (t >= 1 && t <= 6) || t == 9; });
        },
        [&](uint64_t page) { ParseCells(page); });
    CarvingChats = false;
    if (carved)
        ForEachCarvedRow({.Step = kStepCarving}, [&](const SCarvedRow* row) {
            int64_t chat = 0, handle = 0;
            auto rowId = ChatRowIds.find(row);
            if (!taken.count(row) || rowId == ChatRowIds.end() || rowId->second <= 0 ||
                !JoinIds(*row, "handle_id", chat, handle) || !Chats.OneToOne.count(chat))
                return;
            Chats.Joins[chat].insert(handle);
            Chats.WholeJoins.insert(chat);
        });
    ChatRowIds.clear();
    CloseFile();
    Chats.Settle();
}

bool CSMSHandel::JoinIds(const SCarvedRow& row, const char* other, int64_t& chat, int64_t& id) const
{
    const int cChat = GetColumnIndex("chat_id"), cOther = GetColumnIndex(other);
    if (cChat < 0 || cOther < 0 || row.Kind(cChat) < KIND_ONE || row.Kind(cChat) > KIND_INT64 ||
        row.Kind(cOther) < KIND_ONE || row.Kind(cOther) > KIND_INT64)
        return false;
    chat = row.Value(cChat);
    id = row.Value(cOther);
    return true;
}

void CSMSHandel::ReadMessageJoins()
{
    // A message's join is taken as it stands only with its own cell header (a stale cell, or one
    // inside a block that cells freed beside it joined): its record is three small integers, and a
    // reading of a free block (whose header took its lead, often with chat_id's serial type) may
    // take other bytes for them (FreedJoinsOf). Only the joins of the one-to-one chats found are
    // kept (a phone's joins are as many as its messages; a join of another chat is looked up by
    // its bytes, JoinsHeld).
    CarveChatTable(
        "chat_message_join",
        [&](const SCarvedRow& row, int32_t rowId) {
            int64_t chat = 0, message = 0;
            if (rowId <= 0 || !JoinIds(row, "message_id", chat, message)) return;
            if (Chats.OneToOne.count(chat)) Chats.MessageChats[message].insert(chat);
        },
        false);
    CloseFile();
}

void CSMSHandel::FreedJoinsOf(const std::set<int64_t>& messages)
{
    // The joins read from free blocks, of the one-to-one chats found, each kept with its date for
    // its message to confirm (CSMSChats::FreedMessageJoins). Read only when a message asks: reading
    // every free block of a table as large as the messages is not free.
    if (messages.empty() || Chats.OneToOne.empty()) return;
    CarveChatTable("chat_message_join", [&](const SCarvedRow& row, int32_t rowId) {
        int64_t chat = 0, message = 0;
        if (rowId > 0 || !JoinIds(row, "message_id", chat, message) || !messages.count(message) ||
            !Chats.OneToOne.count(chat))
            return;
        const int cDate = GetColumnIndex("message_date");
        if (cDate >= 0 && row.Kind(cDate) >= KIND_ONE && row.Kind(cDate) <= KIND_INT64 && row.Value(cDate) != 0)
            Chats.FreedMessageJoins[message].emplace(chat, row.Value(cDate));
    });
    CloseFile();
}

void CSMSHandel::RecordLiveCell(uint64_t page, uint32_t offset)
{
    btreepage::SCell c;
    if (offset >= PageSize || PageBytes().size() != PageSize ||
        !btreepage::ReadCell<btreepage::LEAF_TABLE>(PageBytes().data(), PageSize,
                                                    btreepage::SPayloadSplit(PageSize, true), offset, c))
        return;
    if (c.Payload == 0 || c.Payload > PageSize - c.PayloadAt) return;
    SCarvedCell cell;
    cell.Flag = 0;
    cell.Page = static_cast<uint32_t>(page);
    cell.Offset = offset;
    cell.EndOffset = static_cast<uint32_t>(c.PayloadAt + c.Payload - 1);
    cell.RowId = static_cast<int32_t>(static_cast<uint32_t>(c.RowId));
    InsertCell(cell);
}

uint32_t CSMSHandel::FindFree(uint32_t offset)
{
    if (offset >= NextFree.size()) return offset;
    uint32_t root = offset;
    while (NextFree[root] != root) root = NextFree[root];
    while (NextFree[offset] != root) {
        const uint32_t next = NextFree[offset];
        NextFree[offset] = root;
        offset = next;
    }
    return root;
}

bool CSMSHandel::InsertCell(const SCarvedCell& cell)
{
    if (!PageOffsets.insert(cell.Offset).second) return false;
    PageCells.push_back(cell);
    // Mark the cell's bytes as known: a free-block row's cell ends where its values end (its block
    // may go on: cells freed next to it joined it), at most one byte before its EndOffset.
    uint64_t last = cell.EndOffset;
    if (cell.Flag) {
        const uint32_t length = cell.Row ? FreedCellLength(*cell.Row) : 0;
        last = length > 0 ? std::min<uint64_t>(uint64_t{cell.Offset} + length, cell.EndOffset) - 1 : cell.EndOffset - 1;
    }
    last = std::min<uint64_t>(last, PageSize - 1);
    for (uint32_t i = FindFree(cell.Offset); i <= last && i < PageSize; i = FindFree(i + 1)) NextFree[i] = i + 1;
    return true;
}

uint32_t CSMSHandel::SkipKnownCells(uint64_t /*page*/, uint32_t offset) { return FindFree(offset); }

void CSMSHandel::OnRowCarved(SCarvedRow* row, const SCarvedCell& cell)
{
    if (CollectFreedRows) {
        FreedRows.push_back(cell);
        FreedRows.back().Row = row;
    }
    if (CarvingChats) {
        ChatRowIds[row] = cell.Flag == 0 && cell.RowId > 0 ? cell.RowId : 0;
        return;
    }
    SCarvedCell c = cell;
    c.Row = row;
    if (c.Flag) c.RowId = 0;  // a free block keeps no row id
    InsertCell(c);
}

void CSMSHandel::EndPage()
{
    std::stable_sort(PageCells.begin(), PageCells.end(),
                     [](const SCarvedCell& a, const SCarvedCell& b) { return a.Offset < b.Offset; });
    for (const SCarvedCell& c : PageCells) {
        if (c.Row) CellOfRow.emplace(c.Row, Cells.size());
        Cells.push_back(c);
    }
    PageCells.clear();
    PageOffsets.clear();
}

std::set<std::string, std::less<>> CSMSHandel::LiveServices()
{
    std::set<std::string, std::less<>> services;
    CReadOnlyDb db(DbPath);
    CStatement stmt(db, "SELECT DISTINCT service FROM handle");
    while (stmt.Step()) {
        const unsigned char* text = sqlite3_column_text(stmt.Handle(), 0);
        if (text && IsServiceName(reinterpret_cast<const char*>(text)))
            services.emplace(reinterpret_cast<const char*>(text));
    }
    return services;
}

int64_t CSMSHandel::ReadSequence()
{
    CReadOnlyDb db(DbPath);
    CStatement stmt(db, "SELECT seq FROM sqlite_sequence WHERE name='handle'");
    if (!stmt.Step() || sqlite3_column_type(stmt.Handle(), 0) != SQLITE_INTEGER) return 0;
    const int64_t seq = sqlite3_column_int64(stmt.Handle(), 0);
    return seq > 0 && seq < INT32_MAX ? seq : 0;
}

void CSMSHandel::FillRowIds(std::vector<SRowIdSlot>& slots, int64_t upperBound,
                            const std::unordered_set<int32_t>& taken)
{
    // Slot b follows slot a (the next higher row id) directly below it on the same page; ids: the
    // row ids the two would have.
    auto endOf = [&](size_t i, int64_t id) {
        const SRowIdSlot& s = slots[i];
        return s.EndGrowsWithRowId ? s.End + VarintBytes(static_cast<uint64_t>(id)) - 1 : s.End;
    };
    auto backToBack = [&](size_t a, size_t b, int64_t idB) {
        return slots[a].Page != slots[b].Page || endOf(b, idB) == slots[a].Offset;
    };
    // SQLite writes a cell into the first free block that holds it before it takes the room above
    // the cells (an insert into the table's last leaf, and a balance moving cells in from a
    // sibling, alike), so a later row of the same length may lie in the room of a freed one: a
    // cell between two known neighbours then has more than one answer. A live cell out of the
    // appended order with a neighbour (its offset above the neighbour's and its id higher, or
    // below and lower) shows that the page took such a write after that neighbour's, and the run
    // beside that neighbour is not named.
    std::map<uint32_t, std::vector<const SRowIdSlot*>> liveCells;  // by page
    for (const SRowIdSlot& k : slots)
        if (k.Live && k.RowId > 0) liveCells[k.Page].push_back(&k);
    auto writtenAfter = [&](const SRowIdSlot& n) {
        auto page = liveCells.find(n.Page);
        if (page == liveCells.end()) return false;
        for (const SRowIdSlot* k : page->second)
            if (k->Offset != n.Offset && (k->Offset < n.Offset) != (k->RowId > n.RowId)) return true;
        return false;
    };
    int64_t lo = 0;
    size_t runStart = 0;
    auto settle = [&](size_t begin, size_t end, int64_t hi) {
        const size_t length = end - begin;
        if (length == 0 || hi - lo - 1 != static_cast<int64_t>(length)) return;
        for (size_t i = begin; i < end; ++i)
            if (slots[i].Blocked) return;
        if (begin > 0 && slots[begin - 1].Page == slots[begin].Page && writtenAfter(slots[begin - 1])) return;
        if (end < slots.size() && slots[end].Page == slots[end - 1].Page && writtenAfter(slots[end])) return;
        const size_t first = begin > 0 ? begin - 1 : begin;
        const size_t last = end < slots.size() ? end : end - 1;
        // The id slot i would have (known, or lo + 1 + its place in the run).
        auto idOf = [&](size_t i) {
            return i >= begin && i < end ? lo + 1 + static_cast<int64_t>(i - begin) : int64_t{slots[i].RowId};
        };
        for (size_t i = first; i < last; ++i)
            if (!backToBack(i, i + 1, idOf(i + 1))) return;
        for (int64_t v = lo + 1; v < hi; ++v)
            if (taken.count(static_cast<int32_t>(v))) return;
        for (size_t i = begin; i < end; ++i)
            slots[i].RowId = static_cast<int32_t>(lo + 1 + static_cast<int64_t>(i - begin));
    };
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].RowId == 0) continue;
        settle(runStart, i, slots[i].RowId);
        lo = slots[i].RowId;
        runStart = i + 1;
    }
    if (upperBound > 0) settle(runStart, slots.size(), upperBound);
}

void CSMSHandel::FillRowIds()
{
    // On a leaf page rows are written from the page's end towards its start, so within a page the
    // row ids rise as the offsets fall, and they rise from one leaf page to the next.
    std::vector<size_t> order;
    order.reserve(Cells.size());
    // (The rows left on an interior root page keep the ids they were read with: they are not in
    // the order of the leaves. So do those of a leaf the table gave back: the balances that
    // emptied it moved cells of its siblings in, out of the order of their ids.)
    std::unordered_set<int32_t> taken;
    for (size_t begin = 0; begin < Cells.size();) {
        size_t end = begin;
        while (end < Cells.size() && Cells[end].Page == Cells[begin].Page) ++end;
        const bool stale = Cells[begin].Page == StaleRootPage || FreedPages.count(Cells[begin].Page);
        for (size_t i = end; i > begin; --i) {
            if (!stale) order.push_back(i - 1);
            if (Cells[i - 1].RowId > 0) taken.insert(Cells[i - 1].RowId);
        }
        begin = end;
    }
    for (const SSMSHandle* h = Parent->Handles.GetHead(); h; h = h->Next) taken.insert(h->RowId);
    auto infer = [&](const std::vector<size_t>& cells, int64_t upperBound) {
        std::vector<SRowIdSlot> slots;
        slots.reserve(cells.size());
        for (size_t i : cells) {
            const SCarvedCell& c = Cells[i];
            SRowIdSlot s;
            s.RowId = c.RowId > 0 ? c.RowId : 0;
            s.Blocked = c.Flag == 0 && c.RowId <= 0;  // its own header, but no usable row id
            s.Live = c.Flag == 0 && !c.Row;
            s.Page = c.Page;
            s.Offset = c.Offset;
            if (c.Flag == 0) {
                s.End = c.EndOffset + 1;
            } else {
                // A free-block row's cell ends where its values end, whatever the block's size.
                const uint32_t length = c.Row ? FreedCellLength(*c.Row) : 0;
                s.End = length > 0 ? c.Offset + length : c.EndOffset;
                s.EndGrowsWithRowId = length > 0;
            }
            slots.push_back(s);
        }
        FillRowIds(slots, upperBound, taken);
        for (size_t k = 0; k < cells.size(); ++k) {
            SCarvedCell& c = Cells[cells[k]];
            if (c.Flag != 1) continue;
            c.RowId = slots[k].RowId;
            if (c.RowId > 0) taken.insert(c.RowId);
        }
    };
    const int64_t seq = ReadSequence();
    infer(order, seq > 0 ? seq + 1 : 0);
}

std::vector<std::string> CSMSHandel::ReadIndexPages(const std::string& table, const std::vector<std::string>& columns)
{
    std::vector<int64_t> roots;
    {
        CReadOnlyDb db(DbPath);
        CStatement list(db, "SELECT name, rootpage FROM sqlite_master WHERE type='index' AND tbl_name=?1");
        if (!list.IsReady()) return {};
        sqlite3_bind_text(list.Handle(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (list.Step()) {
            const unsigned char* name = sqlite3_column_text(list.Handle(), 0);
            if (!name || sqlite3_column_type(list.Handle(), 1) != SQLITE_INTEGER) continue;
            CStatement info(db, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
            if (!info.IsReady()) continue;
            sqlite3_bind_text(info.Handle(), 1, reinterpret_cast<const char*>(name), -1, SQLITE_TRANSIENT);
            std::vector<std::string> named;
            while (info.Step()) {
                const unsigned char* c = sqlite3_column_text(info.Handle(), 0);
                named.emplace_back(c ? reinterpret_cast<const char*>(c) : "");
            }
            if (named == columns) roots.push_back(sqlite3_column_int64(list.Handle(), 1));
        }
    }
    if (roots.size() != 1 || roots[0] <= 0 || static_cast<uint64_t>(roots[0]) > PageCount) return {};
    // Its leaves, and its root when that is an interior page (its leaf days left entries there).
    std::vector<uint64_t> pages;
    const auto root = static_cast<uint64_t>(roots[0]);
    GetLeafPages(root, pages);
    if (GetPageType(root) == 0x02) pages.push_back(root);
    // A phone's partners and chats fill a few pages of it; an index of more is no such index, and
    // each carved row would search all of it.
    if (pages.size() > kMaxIndexPages) return {};
    std::vector<std::string> bytes;
    for (uint64_t page : pages) {
        if (!ReadPage(page) || PageBytes().size() != PageSize) continue;
        bytes.emplace_back(reinterpret_cast<const char*>(PageBytes().data()), PageSize);
    }
    return bytes;
}

void CSMSHandel::ReadHandleIndex()
{
    // The index SQLite keeps for UNIQUE (id, service): its first two columns are those.
    IndexPages = ReadIndexPages("handle", {"id", "service"});
    IndexEntries.clear();
    for (auto& [rowId, ids] : WholeIndexEntries(IndexPages, IndexServices)) IndexEntries[rowId] = std::move(ids);
}

std::map<int32_t, std::set<std::string>> CSMSHandel::WholeIndexEntries(const std::vector<std::string>& pages,
                                                                       std::set<std::string, std::less<>>& services)
{
    // The entries whose cell survived whole: the payload's length, the record header (its length
    // 4, then the serial types of a text "id", a text "service" and an integer row id, each one
    // byte), the id, the service and the row id.
    std::map<int32_t, std::set<std::string>> entries;
    services.clear();
    for (const std::string& bytes : pages) {
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        for (size_t h = 0; h + 4 <= bytes.size(); ++h) {
            if (!IsEntryHeader(b + h)) continue;
            const size_t idLength = (b[h + 1] - 13) / 2, serviceLength = (b[h + 2] - 13) / 2;
            const size_t body = h + 4;
            if (body + idLength + serviceLength > bytes.size()) continue;
            const std::string_view id(bytes.data() + body, idLength),
                service(bytes.data() + body + idLength, serviceLength);
            int64_t rowId = 0;
            const uint8_t rowIdType = b[h + 3];
            const size_t rowIdSize = rowIdType <= 6 ? kIntegerSizes[rowIdType] : 0;
            if (!PayloadLengthEndsAt(b, h, 4 + idLength + serviceLength + rowIdSize) || !IsServiceName(service) ||
                !IsValidUtf8(id) || NormalizedHandleId(id).empty() ||
                !IndexRowIdAt(bytes, body + idLength + serviceLength, rowIdType, rowId))
                continue;
            entries[static_cast<int32_t>(rowId)].insert(NormalizedHandleId(id));
            services.emplace(service);
        }
    }
    return entries;
}

std::map<int32_t, std::set<std::string>> CSMSHandel::WholeTextEntries(const std::string& page)
{
    // The cells the page's pointers name (an index leaf's or interior page's, as the page stood when
    // last written): each is whole, where bytes outside them may be a stale entry whose end a later
    // cell took. An entry of an index on one text column: the payload's length, the record header
    // (its length 3, or 4 where the text's serial type takes two bytes; the text's serial type; the
    // row id's), the text and the row id.
    std::map<int32_t, std::set<std::string>> entries;
    const auto* b = reinterpret_cast<const uint8_t*>(page.data());
    if (page.size() < 512 || (b[0] != 0x0a && b[0] != 0x02)) return entries;
    const size_t pointers = b[0] == 0x0a ? 8 : 12, count = (size_t{b[3]} << 8) | b[4];
    for (size_t i = 0; i < count && pointers + 2 * i + 2 <= page.size(); ++i) {
        size_t h = (size_t{b[pointers + 2 * i]} << 8) | b[pointers + 2 * i + 1];
        h += b[0] == 0x02 ? 4 : 0;  // an interior cell leads with its child's page number
        h += h < page.size() && b[h] >= 0x80 ? 2 : 1;
        if (h + 4 > page.size()) continue;
        const size_t header = b[h];
        uint64_t textType = 0;
        if (header == 3 && b[h + 1] < 0x80) textType = b[h + 1];
        else if (header == 4 && (b[h + 1] & 0x80) && b[h + 2] < 0x80)
            textType = (uint64_t{b[h + 1] & 0x7fu} << 7) | b[h + 2];
        if (textType < 13 || !(textType & 1)) continue;
        const uint8_t rowIdType = b[h + header - 1];
        const size_t textLength = (textType - 13) / 2, text = h + header;
        const size_t rowIdSize = rowIdType <= 6 ? kIntegerSizes[rowIdType] : 0;
        int64_t rowId = 0;
        if (text + textLength > page.size() || !PayloadLengthEndsAt(b, h, header + textLength + rowIdSize) ||
            !IndexRowIdAt(page, text + textLength, rowIdType, rowId))
            continue;
        const std::string key = page.substr(text, textLength);
        if (IsValidUtf8(key)) entries[static_cast<int32_t>(rowId)].insert(key);
    }
    return entries;
}

std::map<std::string, int32_t> CSMSHandel::GuidIndexRowIds(std::map<int32_t, std::string> known)
{
    int64_t sequence = 0;
    {
        CReadOnlyDb db(DbPath);
        CStatement live(db, "SELECT ROWID, guid FROM chat");
        while (live.IsReady() && live.Step()) {
            const unsigned char* guid = sqlite3_column_text(live.Handle(), 1);
            const int64_t rowId = sqlite3_column_int64(live.Handle(), 0);
            if (guid && rowId > 0 && rowId <= INT32_MAX)
                known[static_cast<int32_t>(rowId)] = reinterpret_cast<const char*>(guid);
        }
        CStatement seq(db, "SELECT seq FROM sqlite_sequence WHERE name='chat'");
        if (seq.IsReady() && seq.Step()) sequence = sqlite3_column_int64(seq.Handle(), 0);
    }
    // The index's own pages, and the free-list leaves of an index proven to be its: their whole
    // entries name known chats by their guids, and none a known chat by another text (an index on
    // another text of the chats, or on the messages' guids, has this shape too).
    std::vector<std::string> pages = ReadIndexPages("chat", {"guid"});
    const freedpage::CKnownRows knownRows(known);
    for (uint64_t leaf : FreeListLeaves()) {
        if (StopRequested() || !ReadPage(leaf) || PageBytes().size() != PageSize || PageBytes()[0] != 0x0a) continue;
        std::string bytes(reinterpret_cast<const char*>(PageBytes().data()), PageSize);
        if (freedpage::FitOf(WholeTextEntries(bytes), knownRows) == freedpage::EFit::Agrees)
            pages.push_back(std::move(bytes));
    }
    std::map<int32_t, std::set<std::string>> guidsOf;
    for (const std::string& page : pages)
        for (auto& [rowId, keys] : WholeTextEntries(page)) guidsOf[rowId].insert(keys.begin(), keys.end());
    return ChatRowIdsByGuid(guidsOf, known, sequence);
}

std::map<std::string, int32_t> CSMSHandel::ChatRowIdsByGuid(const std::map<int32_t, std::set<std::string>>& entries,
                                                            const std::map<int32_t, std::string>& known,
                                                            int64_t sequence)
{
    // A guid that two row ids claim (two entries, or an entry and a known chat) has none; a row id
    // that two guids claim, that a known chat holds with another guid, or above the highest ever
    // given, names none.
    std::map<std::string, std::set<int32_t>> rowIdsOf;
    for (const auto& [rowId, guids] : entries)
        for (const std::string& guid : guids) rowIdsOf[guid].insert(rowId);
    for (const auto& [rowId, guid] : known) {
        auto ids = rowIdsOf.find(guid);
        if (ids != rowIdsOf.end()) ids->second.insert(rowId);
    }
    std::map<std::string, int32_t> rowIds;
    for (const auto& [guid, ids] : rowIdsOf) {
        const int32_t rowId = *ids.begin();
        auto chat = known.find(rowId);
        if (ids.size() != 1 || entries.at(rowId).size() != 1 || (chat != known.end() && chat->second != guid) ||
            (sequence > 0 && rowId > sequence))
            continue;
        rowIds.emplace(guid, rowId);
    }
    return rowIds;
}

std::set<std::string, std::less<>> CSMSHandel::ServicesToLookUp(const std::set<std::string, std::less<>>& stated,
                                                                const std::set<std::string, std::less<>>& carved)
{
    std::set<std::string, std::less<>> services = stated;
    for (const std::string& service : carved)
        if (std::none_of(stated.begin(), stated.end(), [&](const std::string& s) {
                return s.size() > service.size() && s.find(service) != std::string::npos;
            }))
            services.insert(service);
    return services;
}

bool CSMSHandel::IndexRowIdAt(const std::string& bytes, size_t at, uint8_t serialType, int64_t& rowId)
{
    if (serialType == 9) {  // the constant 1
        rowId = 1;
        return true;
    }
    if (serialType < 1 || serialType > 6 || at + kIntegerSizes[serialType] > bytes.size()) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < kIntegerSizes[serialType]; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    // (Row ids are positive: the top bit of the stored integer is clear.)
    if ((v >> (8 * kIntegerSizes[serialType] - 1)) != 0 || v == 0 || v > INT32_MAX) return false;
    rowId = static_cast<int64_t>(v);
    return true;
}

std::set<int32_t> CSMSHandel::IndexRowIdsOf(const std::vector<std::string>& pages, std::string_view id,
                                            std::string_view service)
{
    // A freed entry lost its first four bytes (its payload length, header length and the serial
    // types of "id" and "service") to the block header; the row id's serial type and the values
    // stay: the id's bytes, the service's, then the row id.
    // SQLite gives the end of a free block to a cell that does not fill it (the cell goes where the
    // block ends), so a later entry may have taken a freed entry's last bytes: a row id in whose
    // bytes an entry read whole begins is that entry's length, not a row id, and one in whose
    // bytes a free block begins (that later entry freed in turn) is the block's header.
    std::set<int32_t> ids;
    std::string needle(id);
    needle += service;
    for (const std::string& bytes : pages)
        for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) {
            int64_t rowId = 0;
            if (at < 1) continue;
            const auto serialType = static_cast<uint8_t>(bytes[at - 1]);
            const size_t value = at + needle.size();
            if (!IndexRowIdAt(bytes, value, serialType, rowId)) continue;
            if (serialType <= 6 && RowIdOverwritten(bytes, value, value + kIntegerSizes[serialType])) continue;
            ids.insert(static_cast<int32_t>(rowId));
        }
    return ids;
}

bool CSMSHandel::IndexNamesOther(int32_t rowId, const std::string& id,
                                 const std::set<std::string, std::less<>>& services) const
{
    auto entry = IndexEntries.find(rowId);
    if (entry != IndexEntries.end()) return !entry->second.count(id);
    // A freed entry: the row id's serial type, the id, the service and the row id, the id's
    // length unknown. Each service followed by this row id is tried with every length of id in
    // front of it that a serial type for this row id precedes.
    std::string value;  // the row id as SQLite stores it, with its serial type
    uint8_t serialType = 9;
    if (rowId != 1) {
        const int bytes = rowId < 0x80 ? 1 : rowId < 0x8000 ? 2 : rowId < 0x800000 ? 3 : 4;
        serialType = static_cast<uint8_t>(bytes);
        for (int i = bytes - 1; i >= 0; --i) value += static_cast<char>((rowId >> (8 * i)) & 0xFF);
    }
    bool other = false;
    for (const std::string& service : services) {
        const std::string needle = service + value;
        for (const std::string& bytes : IndexPages)
            for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1))
                for (size_t length = 1; length <= 64 && length < at; ++length) {
                    if (static_cast<uint8_t>(bytes[at - length - 1]) != serialType) continue;
                    const std::string_view named(bytes.data() + at - length, length);
                    if (!IsValidUtf8(named)) continue;
                    const std::string normalized = NormalizedHandleId(named);
                    if (normalized == id) return false;
                    // (Only an id of its own kind: the digits of a number, or an address.)
                    if (!normalized.empty() && (IsEmailAddress(named) || IsPhoneNumber(named))) other = true;
                }
    }
    return other;
}

bool CSMSHandel::DeliverHandles()
{
    if (!Parent) return false;
    const int cId = GetColumnIndex("id"), cService = GetColumnIndex("service");
    if (cId < 0 || cService < 0) return false;
    // A free-block row has lost its row id. The entries of the handle index that name its id and
    // service tell it, however the page was reused; where they name one, that is the row's id
    // for the inference of its neighbours' too.
    std::unordered_map<const SCarvedRow*, std::set<int32_t>> fromIndex;
    std::unordered_map<const SCarvedRow*, int32_t> fromChats;
    for (SCarvedCell& c : Cells) {
        if (c.Flag != 1 || !c.Row || !c.Row->HasText(cId) || !c.Row->HasText(cService)) continue;
        std::set<int32_t> ids = IndexRowIdsOf(IndexPages, c.Row->Text(cId), c.Row->Text(cService));
        if (ids.empty()) {
            // No entry names it: a one-to-one chat that names this handle, and no other, may.
            const std::set<int32_t> named = Chats.RowIdsOf(NormalizedHandleId(c.Row->Text(cId)), c.Row->Text(cService));
            if (named.size() == 1) {
                c.RowId = *named.begin();
                fromChats.emplace(c.Row, c.RowId);
            }
            continue;
        }
        if (ids.size() == 1) c.RowId = *ids.begin();
        fromIndex.emplace(c.Row, std::move(ids));
    }
    FillRowIds();
    // The services the carved rows name (the index's entries are looked up by them), and the row
    // ids of the handles carved from cells that kept their own header.
    std::set<std::string, std::less<>> services;
    std::map<CSMSChats::SHandleName, std::set<int32_t>> ownRowIds;
    for (const SCarvedCell& c : Cells) {
        if (!c.Row || !c.Row->HasText(cService)) continue;
        services.emplace(c.Row->Text(cService));
        if (c.Flag == 0 && c.RowId > 0 && c.Row->HasText(cId))
            ownRowIds[{NormalizedHandleId(c.Row->Text(cId)), std::string(c.Row->Text(cService))}].insert(c.RowId);
    }
    ForEachCarvedRow({.Step = kStepCarving}, [&](const SCarvedRow* row) {
        if (!row->HasText(cId)) return;
        auto it = CellOfRow.find(row);
        if (it == CellOfRow.end()) return;
        const std::string id = NormalizedHandleId(row->Text(cId));
        auto named = fromIndex.find(row);
        if (named != fromIndex.end()) {
            // The index's row ids only (a row the phone wrote again under a new id has both).
            for (int32_t rowId : named->second) Parent->AddHandle(rowId, id);
            return;
        }
        auto chat = fromChats.find(row);
        if (chat != fromChats.end()) {
            Parent->AddHandle(chat->second, id);
            return;
        }
        const int32_t rowId = Cells[it->second].RowId;
        if (rowId == 0) return;
        // A row id inferred from the neighbours that an entry of the index or a chat gives another
        // handle belongs to that one: this row took the place of the row it was inferred for.
        if (Cells[it->second].Flag == 1) {
            if (IndexNamesOther(rowId, id, services)) return;
            const std::set<CSMSChats::SHandleName>& named = Chats.NamesOf(rowId);
            const CSMSChats::SHandleName own(id, row->HasText(cService) ? row->Text(cService) : "");
            if (!named.empty() && (named.size() > 1 || *named.begin() != own)) return;
            // A cell that kept its own header holds this handle under another row id: the row is a
            // copy of that handle (a later row that took the freed room of the one its place
            // names, whose cell a balance also wrote to another page), not the row its place names.
            // (Where the index or the chats name such a row, they name the copy's id.)
            auto copies = ownRowIds.find(own);
            if (copies != ownRowIds.end() && !copies->second.count(rowId)) return;
        }
        Parent->AddHandle(rowId, id);
    });
    // A handle no carved row names keeps its entry in the index, whole or freed: where the
    // entries that name a row id name one address, that is the handle's (a row id is never given
    // to another handle). The live and carved handles came first and win.
    // The services looked up (ServicesToLookUp): those the file states, of the live handles and of
    // the entries of the index read whole, and those of carved rows that kept their own header.
    std::set<std::string, std::less<>> stated = LiveServices(), own;
    stated.insert(IndexServices.begin(), IndexServices.end());
    for (const SCarvedCell& c : Cells)
        if (c.Flag == 0 && c.Row && c.Row->HasText(cService)) own.emplace(c.Row->Text(cService));
    stated = ServicesToLookUp(stated, own);
    std::map<int32_t, std::set<std::string>> named = IndexedHandles(IndexPages, stated);
    // The index's leaves it gave back when it shrank lie on the free list, their entries in place;
    // so do those of the index on the chats' (identifier, service), whose entries have the same
    // shape and hold the chats' row ids. A free index leaf is the handle index's when its entries
    // agree with the handles known by their row id (read live, or carved with their own); one
    // that may be either index's (its entries contradict the known rows of one of the two at
    // most) names a row id that is both a message's handle and its chat (CSMS::NameHandlesByChats).
    std::map<int32_t, std::string> known, knownChats;
    for (const SSMSHandle* h = Parent->Handles.GetHead(); h; h = h->Next) known.emplace(h->RowId, h->Id);
    for (const SCarvedCell& c : Cells)
        if (c.Flag == 0 && c.RowId > 0 && c.Row && c.Row->HasText(cId))
            known.emplace(c.RowId, NormalizedHandleId(c.Row->Text(cId)));
    for (const auto& [chat, names] : Chats.OneToOne)
        if (names.size() == 1 && chat > 0 && chat <= INT32_MAX)
            knownChats.emplace(static_cast<int32_t>(chat), names.begin()->first);
    KnownHandles = known;
    for (const auto& [rowId, ids] : IndexEntries)
        if (ids.size() == 1) KnownHandles.emplace(rowId, *ids.begin());
    const freedpage::CKnownRows knownHandles(std::move(known)), knownChatRows(std::move(knownChats));
    Chats.EitherIndex.clear();
    for (uint64_t page : FreeListLeaves()) {
        if (StopRequested()) break;
        if (GetPageType(page) != 10 || !ReadPage(page)) continue;
        const std::vector<std::string> bytes = {std::string(PageBytes().begin(), PageBytes().end())};
        const std::map<int32_t, std::set<std::string>> entries = IndexedHandles(bytes, stated);
        const freedpage::EFit handles = freedpage::FitOf(entries, knownHandles);
        auto& into = handles == freedpage::EFit::Agrees ? named : Chats.EitherIndex;
        if (handles != freedpage::EFit::Agrees && !freedpage::MayBelong(handles) &&
            !freedpage::MayBelong(freedpage::FitOf(entries, knownChatRows)))
            continue;
        for (const auto& [rowId, ids] : entries) into[rowId].insert(ids.begin(), ids.end());
    }
    for (const auto& [rowId, ids] : named) {
        if (ids.size() == 1) Parent->AddHandle(rowId, *ids.begin());
    }
    return true;
}

std::map<int32_t, std::set<std::string>> CSMSHandel::IndexedHandles(const std::vector<std::string>& pages,
                                                                    const std::set<std::string, std::less<>>& services)
{
    // An entry, whole or freed, ends in the row id's serial type, the id, the service and the row
    // id (a freed one lost the bytes in front to its block header). Each service is looked up; the
    // id is what lies between a serial type of the row id behind the service and the service.
    std::map<int32_t, std::set<std::string>> named;
    for (const std::string& service : services)
        for (const std::string& bytes : pages)
            for (size_t at = bytes.find(service); at != std::string::npos; at = bytes.find(service, at + 1))
                for (size_t length = 1; length <= 64 && length < at; ++length) {
                    const auto serialType = static_cast<uint8_t>(bytes[at - length - 1]);
                    if (serialType != 9 && (serialType < 1 || serialType > 4)) continue;
                    const std::string_view id(bytes.data() + at - length, length);
                    const size_t value = at + service.size();
                    int64_t rowId = 0;
                    if (!IsValidUtf8(id) || !IsHandleAddress(id) || NormalizedHandleId(id).empty() ||
                        !IndexRowIdAt(bytes, value, serialType, rowId))
                        continue;
                    // A row id in whose bytes a later cell begins (read whole, or freed) is that cell's.
                    if (serialType <= 6 && RowIdOverwritten(bytes, value, value + kIntegerSizes[serialType])) continue;
                    named[static_cast<int32_t>(rowId)].insert(NormalizedHandleId(id));
                }
    return named;
}
