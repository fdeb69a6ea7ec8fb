// The carving engine's reading of what a page wrote after a row: later cells, block headers and
// rows among a row's bytes, and the part of the row that stays its own.

#include "CarvingInline.h"
#include "PageModel.h"

SCarvedRow* CCarver::PartBeforeLaterRow(const SCarvedRow& row, uint64_t offset, uint64_t end, uint64_t contents,
                                        uint64_t at)
{
    auto refuse = [&](ERefusal why) {
        return Refuse<SCarvedRow*>(nullptr, why, row.PageNo, SCarveRefusal::kNoOffset, static_cast<uint32_t>(at));
    };
    const bool before = KeepsColumnsBefore(Options.LaterWrite);
    if (before && contents != 0) return ColumnsBefore(row, contents, at);
    if (Options.LaterWrite != ELaterWrite::CutText)
        return refuse(before ? ERefusal::NothingKeptBefore : ERefusal::PolicyKeepsNone);
    // The last non-empty text cut at `at`: `at` must lie inside it past its first byte and every
    // other stored value.
    const int n = row.ColumnCount;
    if (PageBuffer.size() < PageSize || end > PageSize) return refuse(ERefusal::NothingKeptBefore);
    // Back from the end: where the contents begin, behind the serial types, and where the last one
    // of a text kind does.
    uint64_t start = end, lastAt = 0;
    int last = -1;
    for (int i = n - 1; i >= 0; --i) {
        if (row.Sizes[i] > start) return refuse(ERefusal::NothingKeptBefore);
        start -= row.Sizes[i];
        if (last < 0 && row.Sizes[i] > 0 && IsTextKind(row.Kind(i))) {
            last = i;
            lastAt = start;
        }
    }
    // Contents beyond the block: no row kept whole.
    if (start < offset + 5) return refuse(ERefusal::NothingKeptBefore);
    // A blob cut short is no value of its own; a text keeps the bytes before the cell.
    if (last < 0 || row.Kind(last) != KIND_TEXT || at <= lastAt || at >= lastAt + row.Sizes[last])
        return refuse(ERefusal::NoTextToCut);
    const char* q = reinterpret_cast<const char*>(PageBuffer.data() + lastAt);
    std::string text(q, strnlen(q, at - lastAt));
    int64_t value = 0;
    if (text.empty() || !CheckColumnValue(last, KIND_TEXT, value, text, row.Sizes[last]))
        return refuse(ERefusal::CutTextRefused);
    // Behind the text only the values its serial types hold (NULL, 0, 1, an empty text) are the
    // row's own: every stored byte there is the later cell's.
    return CopyOwnColumns(
        row, [&](int i) { return i <= last || row.Sizes[i] == 0; },
        [&](int i) { return i == last ? std::string_view(text) : row.Blob(i); });
}

void CCarver::ReportPassShape() const
{
    if (CarveReporter) CarveReporter->PassShape(RecordShape());
}

SCarvedRow* CCarver::ColumnsBefore(const SCarvedRow& row, uint64_t start, uint64_t at)
{
    auto refuse = [&] {
        return Refuse<SCarvedRow*>(nullptr, ERefusal::NothingKeptBefore, row.PageNo, SCarveRefusal::kNoOffset,
                                   static_cast<uint32_t>(at));
    };
    // Serial types written over, or contents that go on to overflow pages (start 0).
    if (start == 0 || at < start) return refuse();
    // A value held by its serial type alone (NULL, 0, 1, an empty text) stays the row's own; so
    // does the head of a blob `at` lies inside, where the pass asks for it.
    std::vector<bool> own;
    int cut = -1;
    size_t head = 0;
    OwnColumnsBefore(row, start, at, Options.LaterWrite == ELaterWrite::ColumnsBeforeAndBlobHead, own, cut, head);
    SCarvedRow* kept = CopyOwnColumns(
        row, [&](int i) { return own[static_cast<size_t>(i)]; },
        [&](int i) { return i == cut ? row.Blob(i).substr(0, head) : row.Blob(i); });
    // Where every stored value lay from `at` on, no record is left.
    if (kept && !KeepsAStoredValue(*kept)) {
        delete kept;
        return refuse();
    }
    return kept;
}

bool CCarver::SViewReadings::WholeCellAt(uint32_t start, uint32_t end)
{
    SCarvedRow* row = nullptr;
    SCarvedCell cell;
    const bool whole = C.DecodeCell(Page, start, false, &row, cell) == CARVE_MOVED && row && cell.EndOffset + 1 == end;
    delete row;
    return whole;
}

bool CCarver::ChainBlockAt(uint64_t page, uint32_t at) { return PageView(page).ChainBlockAt(at); }

uint32_t CCarver::LaterRowAt(uint64_t page, uint32_t first, uint32_t below, uint64_t end)
{
    SViewReadings readings(*this, page);
    return PageView(page).LaterRowOver(first, below, end, readings);
}

bool CCarver::ReadsFreedRowAt(uint64_t page, uint32_t s, bool overflow)
{
    // Own scratch: the caller may be reading a row of its own from ColumnKinds and ColumnSizes.
    struct SOwnReading {
        CCarver& C;
        ICarveReporter* Listener;
        std::vector<int> Kinds;
        std::vector<uint64_t> Sizes;
        explicit SOwnReading(CCarver& c)
            : C(c),
              Listener(std::exchange(c.CarveReporter, nullptr)),
              Kinds(c.ColumnKinds.size()),
              Sizes(c.ColumnSizes.size())
        {
            C.ColumnKinds.swap(Kinds);
            C.ColumnSizes.swap(Sizes);
        }
        ~SOwnReading()
        {
            C.CarveReporter = Listener;
            C.ColumnKinds.swap(Kinds);
            C.ColumnSizes.swap(Sizes);
        }
    } own(*this);
    SFreedRowQuery q;
    for (uint32_t skip = 0; skip < 14 && !q.Found; ++skip) {
        uint32_t at = s;
        if ((overflow ? ParseFreeBlock(page, at, skip, &q) : FreeBlockForms(page, at, skip, false, &q)) !=
            CARVE_MORE_SKIP)
            break;
    }
    return q.Found;
}

const char* LaterWriteReason(pagemodel::EEvidence kind, ELaterOutcome outcome)
{
    // What says a later write took the bytes, by kind, and each outcome's reason for it
    // (ELaterOutcome's order).
    using pagemodel::EEvidence;
    static constexpr size_t kKinds = static_cast<size_t>(EEvidence::LeadAcross) + 1;
    static const std::array<std::array<std::string, 4>, kKinds> reasons = [] {
        std::array<std::array<std::string, 4>, kKinds> r;
        for (size_t k = 0; k < r.size(); ++k) {
            std::string what = "a later write";
            switch (static_cast<EEvidence>(k)) {
            case EEvidence::Referenced: what = "referenced bytes"; break;
            case EEvidence::BlockEnd: what = "its block's end"; break;
            case EEvidence::LaterCell: what = "a later cell's lead"; break;
            case EEvidence::BlockHeader: what = "later block header"; break;
            case EEvidence::TakenFromBlockEnd: what = "a cell taken from its block's end"; break;
            case EEvidence::LaterRow: what = "a later row"; break;
            case EEvidence::BlockOverLead: what = "the end of the block over its lead"; break;
            case EEvidence::LeadAcross: what = "a later lead over its last text"; break;
            case EEvidence::PointerArray: break;
            }
            r[k] = {what + " from its first stored value", what + " over its lead or serial types",
                    what + ", nothing kept before it", "the part before " + what};
        }
        return r;
    }();
    return reasons[static_cast<size_t>(kind)][static_cast<size_t>(outcome)].c_str();
}
