// The carving engine of CCommonInterFace: the pass, the page drivers, the cell and free-block
// decoders and the row builder that every parser shares (see CCommonInterFace.h).

#include <cmath>
#include <cstring>

#include "CCommonInterFace.h"

namespace {

uint32_t Be16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

// The stop flag is asked at the first try of a page and then every this many tries.
constexpr unsigned kStopPollMask = 255;

uint64_t ReadBigEndian(const uint8_t* p, uint64_t n)
{
    uint64_t v = 0;
    for (uint64_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

int64_t RealToInteger(const uint8_t* p)
{
    uint64_t bits = ReadBigEndian(p, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Doubles without a 64-bit integer equivalent (NaN included) give -2^63.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

}  // namespace

void CCommonInterFace::SetColumnRules(const std::string& table, std::vector<SColumnRule> rules)
{
    RulesByTable[table] = std::move(rules);
}

void CCommonInterFace::PrepareColumns(const SCarveOptions& options)
{
    Options = options;
    ColumnCount = Columns.Count;
    ColumnKinds.assign(static_cast<size_t>(ColumnCount), KIND_NONE);
    ColumnSizes.assign(static_cast<size_t>(ColumnCount), 0);
    if (ColumnByIndex.size() != static_cast<size_t>(ColumnCount)) {
        ColumnByIndex.clear();
        for (const SColumnDef* c = Columns.GetHead(); c; c = c->Next) ColumnByIndex.push_back(c);
    }
    RuleByIndex.assign(static_cast<size_t>(ColumnCount), nullptr);
    auto it = RulesByTable.find(TableName);
    TableHasRules = it != RulesByTable.end();
    if (!TableHasRules) return;
    for (int i = 0; i < ColumnCount; ++i) {
        for (const SColumnRule& rule : it->second) {
            if (rule.Column == ColumnByIndex[i]->Name) {
                RuleByIndex[i] = &rule;
                break;
            }
        }
    }
}

bool CCommonInterFace::BeginCarve(const std::string& table, const SCarveOptions& options)
{
    Reset();
    TableName = table;
    Options = options;
    if (!OpenFile(DbPath)) return false;
    ReportProgress(options.ProgressStep, 0, static_cast<int32_t>(PageCount), false);
    if (GetTableColumns(DbPath, table) <= 0) {
        CloseFile();
        return false;
    }
    PrepareColumns(options);
    return true;
}

bool CCommonInterFace::ParseDeleted(const std::string& table, const SCarveOptions& options)
{
    if (!BeginCarve(table, options)) return false;
    for (uint64_t page = 1; page <= PageCount; ++page) {
        if (StopRequested()) {
            CloseFile();
            return true;
        }
        ReportProgress(options.ProgressStep, static_cast<int64_t>(page), static_cast<int64_t>(PageCount), false);
        CarvePage(page);
    }
    if (StopRequested()) {  // a stop within the last page
        CloseFile();
        return true;
    }
    AddDeletedRecords();
    CloseFile();
    return true;
}

bool CCommonInterFace::CarvePage(uint64_t page)
{
    if (!ReadPage(page)) return false;
    ParseCells(page);
    if (Options.FreeBlocks) ParseFreeBlocks(page);
    return true;
}

bool CCommonInterFace::ParseCells(uint64_t page)
{
    uint32_t offset = 0;
    for (unsigned tries = 0;; ++tries) {
        if ((tries & kStopPollMask) == 0 && StopRequested()) break;
        if (Options.SkipKnownCells) offset = SkipKnownCells(page, offset);
        int r = ParseCell(page, offset);
        if (r == CARVE_NEXT) ++offset;
        else if (r != CARVE_MOVED) break;
    }
    return true;
}

bool CCommonInterFace::ParseFreeBlocks(uint64_t page)
{
    uint32_t offset = 0;
    uint32_t skip = 0;
    for (unsigned tries = 0;; ++tries) {
        if ((tries & kStopPollMask) == 0 && StopRequested()) break;
        int r = ParseFreeBlock(page, offset, skip);
        if (r == CARVE_NEXT) {
            ++offset;
            skip = 0;
        } else if (r == CARVE_MOVED) {
            skip = 0;
        } else if (r == CARVE_MORE_SKIP) {
            ++skip;
        } else {
            break;
        }
    }
    return true;
}

int CCommonInterFace::ParseCell(uint64_t page, uint32_t& offset)
{
    SCarvedRow* row = nullptr;
    SCarvedCell cell;
    int r = DecodeCell(page, offset, true, &row, cell);
    if (r != CARVE_MOVED) return r;
    if (!row) return CARVE_NEXT;
    Rows.AddTail(row);
    cell.Row = row;
    OnRowCarved(row, cell);
    if (Options.StepOverCells) {
        offset = cell.EndOffset + 1;
        return CARVE_MOVED;
    }
    return CARVE_NEXT;
}

int CCommonInterFace::DecodeCell(uint64_t page, uint32_t offset, bool roomTest, SCarvedRow** row, SCarvedCell& cell)
{
    *row = nullptr;
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    if (ColumnCount <= 0 || PageBuffer.size() != PageSize) return CARVE_END;
    if (roomTest && offset + n > PageSize) return CARVE_END;
    if (offset >= PageSize) return CARVE_NEXT;

    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    uint64_t payload = 0, rowId = 0, headerLen = 0;
    int a = GetVarint(p, static_cast<int>(avail), payload);
    if (a < 0) return CARVE_NEXT;
    int b = GetVarint(p + a, static_cast<int>(avail - a), rowId);
    if (b < 0) return CARVE_NEXT;
    const uint64_t lead = static_cast<uint64_t>(a + b);
    // The payload must lie whole in the page and hold at least one byte per column.
    if (payload == 0 || payload > avail - lead || payload < lead + n) return CARVE_NEXT;

    const uint8_t* h = p + lead;
    const uint64_t hAvail = avail - lead;
    int c = GetVarint(h, static_cast<int>(hAvail), headerLen);
    if (c < 0 || headerLen > payload) return CARVE_NEXT;
    uint64_t pos = static_cast<uint64_t>(c);
    uint64_t content = 0;
    if (!ReadSerialTypes(h, hAvail, 0, pos, content, headerLen, payload - headerLen, UINT64_MAX)) return CARVE_NEXT;
    // The header holds its own length and exactly one serial type per declared column, and the
    // contents fill the payload.
    if (pos != headerLen || headerLen + content != payload) return CARVE_NEXT;

    *row = BuildRecord(page, h + headerLen, payload - static_cast<uint64_t>(c), ColumnCount);
    cell.Flag = 0;
    cell.Page = static_cast<uint32_t>(page);
    cell.Offset = offset;
    cell.EndOffset = static_cast<uint32_t>(offset + lead + payload - 1);
    cell.RowId = static_cast<int32_t>(static_cast<uint32_t>(rowId));
    cell.Row = *row;
    return CARVE_MOVED;
}

bool CCommonInterFace::ReadSerialTypes(const uint8_t* base, uint64_t avail, int first, uint64_t& pos,
                                       uint64_t& content, uint64_t maxPos, uint64_t maxContent, uint64_t maxTotal)
{
    for (int i = first; i < ColumnCount; ++i) {
        if (pos >= avail) return false;
        uint64_t serial = 0;
        int m = GetVarint(base + pos, static_cast<int>(avail - pos), serial);
        if (m < 0 || serial == 10 || serial == 11) return false;
        EValueKind kind;
        uint64_t size = GetSerialTypeSize(serial, kind);
        pos += static_cast<uint64_t>(m);
        // Each size is checked before it is summed, so the sums stay far below 2^64. Passing a
        // limit early only refuses candidates that the final comparison would refuse.
        if (pos > maxPos || size > maxContent || content + size > maxContent || pos + content + size > maxTotal)
            return false;
        content += size;
        ColumnKinds[i] = kind;
        ColumnSizes[i] = size;
    }
    return true;
}

int CCommonInterFace::ParseFreeBlock(uint64_t page, uint32_t& offset, uint32_t skip)
{
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    if (skip >= 14) return CARVE_NEXT;
    if (ColumnCount <= 0 || PageBuffer.size() != PageSize) return CARVE_END;
    if (offset + n + 3 > PageSize) return CARVE_END;

    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    const uint64_t blockSize = Be16(p + 2);
    if (blockSize == 0 || blockSize > avail || blockSize < n + 3) return CARVE_NEXT;

    // The four bytes of the free-block header and `skip` more bytes hid the payload length, the
    // rowid, the header length and column 0's serial type; the serial types of columns 1.. follow.
    ColumnKinds[0] = KIND_NONE;
    ColumnSizes[0] = 0;
    uint64_t pos = 4 + static_cast<uint64_t>(skip);
    uint64_t content = 0;
    if (!ReadSerialTypes(p, avail, 1, pos, content, UINT64_MAX, blockSize, blockSize)) return CARVE_MORE_SKIP;
    const uint64_t used = pos + content;
    if (used > blockSize) return CARVE_MORE_SKIP;
    if (used < blockSize && Options.ExactFitOnly) return CARVE_MORE_SKIP;

    SCarvedRow* row = BuildRecord(page, p + pos, blockSize, ColumnCount - 1);
    if (!row) return used == blockSize ? CARVE_NEXT : CARVE_MORE_SKIP;
    Rows.AddTail(row);
    SCarvedCell cell;
    cell.Flag = 1;
    cell.Page = static_cast<uint32_t>(page);
    cell.Offset = offset;
    cell.EndOffset = static_cast<uint32_t>(offset + blockSize);
    cell.Row = row;
    OnRowCarved(row, cell);
    if (used < blockSize) return CARVE_NEXT;
    offset = static_cast<uint32_t>(offset + used);
    return CARVE_MOVED;
}

SCarvedRow* CCommonInterFace::BuildRecord(uint64_t page, const uint8_t* content, uint64_t length, int present)
{
    const int n = ColumnCount;
    if (n <= 0 || static_cast<int>(ColumnKinds.size()) < n || static_cast<int>(ColumnSizes.size()) < n) return nullptr;
    if (present < 0) present = 0;
    if (present > n) present = n;
    const int first = n - present;

    auto row = std::make_unique<SCarvedRow>();
    row->Valid = 1;
    row->PageNo = static_cast<uint32_t>(page);
    row->ColumnCount = n;
    row->Values.assign(static_cast<size_t>(n), 0);
    row->Types.assign(static_cast<size_t>(n), KIND_NONE);
    row->Sizes.assign(static_cast<size_t>(n), 0);

    const uint8_t* q = content;
    uint64_t left = length;
    for (int i = first; i < n; ++i) {
        const auto kind = static_cast<EValueKind>(ColumnKinds[i]);
        const uint64_t size = ColumnSizes[i];
        if (size > left) return nullptr;  // never beyond the candidate
        row->Types[i] = static_cast<uint8_t>(kind);
        row->Sizes[i] = static_cast<uint32_t>(size);
        int64_t value = 0;
        Scratch.clear();
        switch (kind) {
        case KIND_INT8:
        case KIND_INT16:
        case KIND_INT24:
        case KIND_INT32:
        case KIND_INT48:
        case KIND_INT64: {
            uint64_t u = ReadBigEndian(q, size);
            if (Options.SignExtend && size < 8) {
                const unsigned shift = static_cast<unsigned>(64 - 8 * size);
                value = static_cast<int64_t>(u << shift) >> shift;
            } else {
                value = static_cast<int64_t>(u);
            }
            break;
        }
        case KIND_REAL: value = RealToInteger(q); break;
        case KIND_ONE: value = 1; break;
        case KIND_TEXT: Scratch.assign(reinterpret_cast<const char*>(q), strnlen(reinterpret_cast<const char*>(q), size)); break;
        case KIND_BLOB:
            if (Options.WholeBlobs) Scratch.assign(reinterpret_cast<const char*>(q), size);
            else Scratch.assign(reinterpret_cast<const char*>(q), strnlen(reinterpret_cast<const char*>(q), size));
            break;
        default: break;  // NULL, ZERO: 0
        }
        if (!CheckColumnValue(i, kind, value, Scratch, static_cast<uint32_t>(size))) return nullptr;
        if (IsTextKind(kind)) {
            row->Values[i] = static_cast<int64_t>(row->Bytes.size());
            row->Bytes.append(Scratch);
            row->Bytes.push_back('\0');
        } else {
            row->Values[i] = value;
        }
        q += size;
        left -= size;
    }
    return row.release();
}

bool CCommonInterFace::CheckColumnValue(int column, EValueKind kind, int64_t& value, std::string& text, uint32_t size)
{
    if (column < 0 || static_cast<size_t>(column) >= ColumnByIndex.size()) return false;
    if (!TableHasRules) return true;
    const SColumnRule* rule = static_cast<size_t>(column) < RuleByIndex.size() ? RuleByIndex[column] : nullptr;
    return !rule || ApplyColumnRule(*rule, kind, value, text);
}

const char* SCarvedRow::Text(int i) const
{
    if (!InRange(i) || !IsTextKind(Types[i])) return "";
    auto at = static_cast<size_t>(Values[i]);
    return at < Bytes.size() ? Bytes.c_str() + at : "";
}

std::string_view SCarvedRow::Blob(int i) const
{
    if (!InRange(i) || !IsTextKind(Types[i])) return {};
    auto at = static_cast<size_t>(Values[i]);
    if (at >= Bytes.size()) return {};
    size_t end = Bytes.size();
    // The copy ends at the NUL the builder put after it: the next copy starts behind that NUL.
    for (int j = i + 1; j < ColumnCount; ++j) {
        if (IsTextKind(Types[j])) {
            end = static_cast<size_t>(Values[j]);
            break;
        }
    }
    return std::string_view(Bytes).substr(at, end - at - 1);
}
