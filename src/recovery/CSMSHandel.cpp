#include "CSMSHandel.h"

#include <algorithm>
#include <string_view>

#include "backup/CHelpers.h"
#include "CSMS.h"
#include "backup/ReadOnlyDb.h"

namespace {

constexpr int kStepCarving = 3;

// The services whose handles are carved.
bool IsCarvedService(std::string_view s) { return s == "SMS" || s == "iMessage"; }

}  // namespace

CSMSHandel::CSMSHandel(CSMS* parent, std::string path, std::set<std::pair<std::string, std::string>> unreadTables)
    : Parent(parent)
{
    DbPath = std::move(path);
    SchemaFromPages = true;  // the live cells of an unread handle table are carved as live
    UnreadTables = std::move(unreadTables);
    SetColumnRules("handle", {
                                 RuleRowIdAlias("ROWID"),
                                 RuleCustom("id",
                                            [](EValueKind kind, int64_t&, std::string& text) {
                                                if (kind != KIND_TEXT || text.empty() || !IsValidUtf8(text))
                                                    return false;
                                                text = NormalizedHandleId(text);
                                                return !text.empty();
                                            }),
                                 RuleCustom("service",
                                            [](EValueKind kind, int64_t&, std::string& text) {
                                                return kind == KIND_TEXT && IsCarvedService(text);
                                            }),
                                 RuleCustom("uncanonicalized_id",
                                            [](EValueKind kind, int64_t&, std::string& text) {
                                                return kind == KIND_NULL || (kind == KIND_TEXT && IsDigitString(text));
                                            }),
                                 RuleKinds("country", KINDS_TEXT),
                             });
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
    Cells.clear();
    CellOfRow.clear();

    SCarveOptions options;
    options.ProgressStep = kStepCarving;
    options.ExactFitOnly = true;
    options.StepOverCells = true;
    options.SkipKnownCells = true;
    // When SQL could not read the handles, the live cells are carved too (marked live), so that
    // the messages still find their partners.
    const bool liveUnread = UnreadTables.count({DbPath, "handle"}) != 0;
    if (!BeginCarve("handle", options)) return notCarved;
    bool stopped = false;
    const bool found = CarveLeafPages(
        "handle", kStepCarving,
        [this, liveUnread](uint64_t page) {
            PageCells.clear();
            PageOffsets.clear();
            NextFree.resize(PageSize + 1);
            for (uint32_t i = 0; i <= PageSize; ++i) NextFree[i] = i;
            std::vector<uint64_t> pointers;
            GetCellPointers(page, pointers);
            if (!liveUnread)
                for (uint64_t p : pointers) RecordLiveCell(page, static_cast<uint32_t>(p));
            ParseCells(page);
            ParseFreeBlocks(page);
            EndPage();
        },
        stopped);
    if (!found || stopped) {
        CloseFile();
        return found ? SParseReport{} : notCarved;
    }
    DeliverHandles();
    CloseFile();
    return {};
}

void CSMSHandel::RecordLiveCell(uint64_t page, uint32_t offset)
{
    if (offset >= PageSize || PageBytes().size() != PageSize) return;
    const uint8_t* p = PageBytes().data() + offset;
    const uint64_t avail = PageSize - offset;
    uint64_t payload = 0, rowId = 0;
    const int a = GetVarint(p, static_cast<int>(avail), payload);
    if (a < 0) return;
    const int b = GetVarint(p + a, static_cast<int>(avail - a), rowId);
    if (b < 0) return;
    const uint64_t lead = static_cast<uint64_t>(a + b);
    if (payload == 0 || payload > avail - lead) return;
    SCarvedCell cell;
    cell.Flag = 0;
    cell.Page = static_cast<uint32_t>(page);
    cell.Offset = offset;
    cell.EndOffset = static_cast<uint32_t>(offset + lead + payload - 1);
    cell.RowId = static_cast<int32_t>(static_cast<uint32_t>(rowId));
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
    // Mark the cell's bytes as known: a free-block row ends one byte before its EndOffset.
    const uint64_t last = std::min<uint64_t>(cell.Flag ? cell.EndOffset - 1 : cell.EndOffset, PageSize - 1);
    for (uint32_t i = FindFree(cell.Offset); i <= last && i < PageSize; i = FindFree(i + 1)) NextFree[i] = i + 1;
    return true;
}

uint32_t CSMSHandel::SkipKnownCells(uint64_t /*page*/, uint32_t offset) { return FindFree(offset); }

void CSMSHandel::OnRowCarved(SCarvedRow* row, const SCarvedCell& cell)
{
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
    // Slot b follows slot a (the next higher row id) directly below it on the same page.
    auto backToBack = [&](size_t a, size_t b) {
        return slots[a].Page != slots[b].Page || slots[b].End == slots[a].Offset;
    };
    int64_t lo = 0;
    size_t runStart = 0;
    auto settle = [&](size_t begin, size_t end, int64_t hi) {
        const size_t length = end - begin;
        if (length == 0 || hi - lo - 1 != static_cast<int64_t>(length)) return;
        for (size_t i = begin; i < end; ++i)
            if (slots[i].Blocked) return;
        const size_t first = begin > 0 ? begin - 1 : begin;
        const size_t last = end < slots.size() ? end : end - 1;
        for (size_t i = first; i < last; ++i)
            if (!backToBack(i, i + 1)) return;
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
    for (size_t begin = 0; begin < Cells.size();) {
        size_t end = begin;
        while (end < Cells.size() && Cells[end].Page == Cells[begin].Page) ++end;
        for (size_t i = end; i > begin; --i) order.push_back(i - 1);
        begin = end;
    }
    std::vector<SRowIdSlot> slots;
    slots.reserve(order.size());
    std::unordered_set<int32_t> taken;
    for (size_t i : order) {
        const SCarvedCell& c = Cells[i];
        SRowIdSlot s;
        s.RowId = c.RowId > 0 ? c.RowId : 0;
        s.Blocked = c.Flag == 0 && c.RowId <= 0;  // its own header, but no usable row id
        s.Page = c.Page;
        s.Offset = c.Offset;
        s.End = c.Flag ? c.EndOffset : c.EndOffset + 1;
        slots.push_back(s);
        if (c.RowId > 0) taken.insert(c.RowId);
    }
    for (const SSMSHandle* h = Parent->Handles.GetHead(); h; h = h->Next) taken.insert(h->RowId);
    const int64_t seq = ReadSequence();
    FillRowIds(slots, seq > 0 ? seq + 1 : 0, taken);
    for (size_t k = 0; k < order.size(); ++k) {
        SCarvedCell& c = Cells[order[k]];
        if (c.Flag == 1) c.RowId = slots[k].RowId;
    }
}

bool CSMSHandel::DeliverHandles()
{
    if (!Parent) return false;
    FillRowIds();
    const int cId = GetColumnIndex("id");
    if (cId < 0) return false;
    ForEachCarvedRow({.Step = kStepCarving}, [&](const SCarvedRow* row) {
        if (!row->HasText(cId)) return;
        auto it = CellOfRow.find(row);
        if (it == CellOfRow.end() || Cells[it->second].RowId == 0) return;
        Parent->AddHandle(Cells[it->second].RowId, row->Text(cId));
    });
    return true;
}
