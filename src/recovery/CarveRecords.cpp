// The carving engine's decoding of one record: a cell at one offset (with its overflow chain), its
// serial types, and the row built from its values and judged by the column rules.

#include "CarvingInline.h"
#include "backup/PageDecoding.h"

int CCarver::DecodeCell(uint64_t page, uint32_t offset, bool roomTest, SCarvedRow** row, SCarvedCell& cell, bool judged,
                        SLaterEvidence* later)
{
    *row = nullptr;
    if (later) *later = {};
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    if (ColumnCount <= 0 || PageBuffer.size() != PageSize) return CARVE_END;
    if (roomTest && offset + n > PageSize) return CARVE_END;
    if (offset >= PageSize) return Refuse(CARVE_NEXT, ERefusal::LeadUnreadable, page, offset);

    const uint8_t* p = PageBuffer.data() + offset;
    const uint64_t avail = PageSize - offset;
    uint64_t payload = 0, rowId = 0, headerLen = 0;
    int a = GetVarint(p, static_cast<int>(avail), payload);
    if (a < 0) return Refuse(CARVE_NEXT, ERefusal::LeadUnreadable, page, offset, offset);
    int b = GetVarint(p + a, static_cast<int>(avail - a), rowId);
    if (b < 0) return Refuse(CARVE_NEXT, ERefusal::LeadUnreadable, page, offset, offset);
    const uint64_t lead = static_cast<uint64_t>(a + b);
    const uint8_t* h = p + lead;
    uint64_t hAvail = avail - lead;
    const auto headerAt = static_cast<uint32_t>(offset + lead);
    // A payload larger than a cell may keep on its page continues on overflow pages: its header
    // lies in the part the page keeps.
    const bool overflow = payload > PageSize - ReservedBytes - 35 && ReservedBytes + 35 < PageSize;
    SOverflowFrame frame;
    int c = 0;
    if (overflow) {
        if (!OverflowFrame(offset, payload, lead, frame))
            return Refuse(CARVE_NEXT, ERefusal::OverflowFrame, page, offset);
        hAvail = frame.Local;
        headerLen = frame.HeaderLen;
        c = frame.LengthBytes;
    } else {
        // The payload must lie whole in the page and hold its header: the header's length and one
        // serial type per column (a record of NULLs and the constants 0 and 1 holds nothing more).
        if (payload == 0 || payload > avail - lead || payload < n + 1)
            return Refuse(CARVE_NEXT, ERefusal::PayloadOutsidePage, page, offset, offset);
        c = GetVarint(h, static_cast<int>(hAvail), headerLen);
        if (c < 0 || headerLen > payload) return Refuse(CARVE_NEXT, ERefusal::HeaderUnreadable, page, offset, headerAt);
    }
    uint64_t pos = static_cast<uint64_t>(c);
    uint64_t content = 0;
    if (ChainsReady && !judged && !overflow) {
        // Every failure of the column loop answers CARVE_NEXT, so the chain's outcome decides.
        const size_t at = static_cast<size_t>(h - PageBuffer.data()) + pos;
        const SChainEnd e = ChainAt(at, static_cast<uint32_t>(n));
        const uint64_t headerEnd = e.End - static_cast<uint64_t>(h - PageBuffer.data());
        if (!e.Ok || headerEnd != headerLen || headerLen + e.Sum != payload)
            return Refuse(CARVE_NEXT, ERefusal::ChainRefused, page, offset, headerAt);
    }
    // A kind that a rule never accepts refuses the row as the builder would (ParseCells' tests
    // judged the kinds of a candidate they passed).
    if (!ChainsReady || overflow) {
        if (!ReadSerialTypes(h, hAvail, 0, pos, content, headerLen, payload - headerLen, UINT64_MAX, true))
            return Refuse(CARVE_NEXT, ERefusal::ChainRefused, page, offset, headerAt);
    } else if (judged ? !ReadJudgedTypes<false>(h, hAvail, 0, pos, content, payload - headerLen)
                      : !ReadJudgedTypes<true>(h, hAvail, 0, pos, content, payload - headerLen)) {
        return Refuse(CARVE_NEXT, ERefusal::ChainRefused, page, offset, headerAt);
    }
    // The header holds its own length and exactly one serial type per declared column, and the
    // contents fill the payload.
    if (pos != headerLen || headerLen + content != payload)
        return Refuse(CARVE_NEXT, ERefusal::LengthsDisagree, page, offset, headerAt);

    auto end = static_cast<uint32_t>(offset + lead + (overflow ? frame.Local + 4 : payload));
    if (overflow) {
        if (!ReadOverflowChain(page, h, frame.Local, payload, frame.PagesNeeded))
            return Refuse(CARVE_NEXT, ERefusal::OverflowChain, page, offset, end - 4);
        *row = BuildRecord(page, OverflowBytes.data() + headerLen, payload - headerLen, ColumnCount);
    } else {
        const auto values = static_cast<uint32_t>(offset + lead + headerLen);
        const uint64_t length = payload - static_cast<uint64_t>(c);
        SLaterEvidence taken;
        if (later) {
            pagemodel::CPageView& view = PageView(page);
            const bool written = view.WrittenOver(offset, end);
            const uint32_t referenced =
                written ? view.FirstReferencedByte(offset, values, end, Options.LaterWrite) : pagemodel::kNone;
            taken = view.FirstForeignByteOfCell(values, end, written, referenced, Options.LaterWrite);
        }
        if (!taken) {
            *row = BuildRecord(page, h + headerLen, length, ColumnCount);
        } else {
            // (A cell whose bytes the page wrote later and which keeps no part is refused by ParseCell
            // whatever it reads.)
            *row = BuildRecordBefore(page, h + headerLen, length, ColumnCount, taken.At - values);
            *later = taken;
        }
    }
    cell.Flag = 0;
    cell.Page = static_cast<uint32_t>(page);
    cell.Offset = offset;
    cell.EndOffset = end - 1;
    cell.RowId = static_cast<int32_t>(static_cast<uint32_t>(rowId));
    cell.Row = *row;
    return CARVE_MOVED;
}

bool CCarver::OverflowFrame(uint32_t offset, uint64_t payload, uint64_t lead, SOverflowFrame& frame) const
{
    const uint64_t n = static_cast<uint64_t>(ColumnCount);
    const uint64_t avail = PageSize - offset;
    const uint64_t u = PageSize - ReservedBytes;
    if (u < 480 || payload > kMaxOverflowPayload) return false;  // SQLite's least usable size is 480
    frame.Local = btreepage::SPayloadSplit(u, true).Local(payload);
    // The local part and the first overflow page number lie in the page.
    if (frame.Local < n + 1 || lead + frame.Local + 4 > avail) return false;
    // More overflow pages than the file holds: no such chain.
    frame.PagesNeeded = (payload - frame.Local + (u - 4) - 1) / (u - 4);
    if (frame.PagesNeeded == 0 || frame.PagesNeeded >= PageCount) return false;
    // The record header lies in the local part.
    frame.LengthBytes = GetVarint(PageBuffer.data() + offset + lead, static_cast<int>(frame.Local), frame.HeaderLen);
    return frame.LengthBytes >= 0 && frame.HeaderLen <= frame.Local;
}

bool CCarver::ReadOverflowChain(uint64_t page, const uint8_t* local, uint64_t localSize, uint64_t payload,
                                uint64_t pagesNeeded)
{
    // The chain: each page holds the next page number (0 on the last) and U - 4 payload bytes.
    // Any page out of range, seen twice, or a chain longer or shorter than the payload needs
    // refuses the row: its pages were reused.
    const uint64_t u = PageSize - ReservedBytes;
    std::vector<uint8_t>& bytes = OverflowBytes;
    bytes.assign(local, local + localSize);
    bytes.reserve(payload);
    uint64_t next = rawbytes::BigEndian(local + localSize, 4);
    std::unordered_set<uint64_t>& seen = OverflowSeen;
    seen.clear();
    OverflowPage.resize(PageSize);
    while (bytes.size() < payload) {
        if (next == 0 || next > PageCount || next == page || seen.size() >= pagesNeeded) return false;
        if (!seen.insert(next).second) return false;
        // With a sound map of the file: a page the live database uses now (or a trunk of its free
        // list, whose first bytes it rewrote) holds no part of a deleted payload.
        if (ChainMap && ChainMap->Sound && !ChainPageFree(*ChainMap, next, page)) return false;
        if (!ReadAt((next - 1) * PageSize, OverflowPage.data(), PageSize)) return false;
        const uint64_t take = std::min<uint64_t>(payload - bytes.size(), u - 4);
        bytes.insert(bytes.end(), OverflowPage.begin() + 4, OverflowPage.begin() + 4 + static_cast<ptrdiff_t>(take));
        next = rawbytes::BigEndian(OverflowPage.data(), 4);
    }
    return next == 0;
}

bool CCarver::ReadSerialTypes(const uint8_t* base, uint64_t avail, int first, uint64_t& pos, uint64_t& content,
                              uint64_t maxPos, uint64_t maxContent, uint64_t maxTotal, bool checkKinds)
{
    checkKinds = checkKinds && TableHasRules;
    for (int i = first; i < ColumnCount; ++i) {
        if (pos >= avail) return RefuseByte(false, ERefusal::SerialTypeUnreadable, TakenPage, base + pos);
        uint64_t serial = 0;
        int m = GetVarint(base + pos, static_cast<int>(avail - pos), serial);
        if (m < 0) return RefuseByte(false, ERefusal::SerialTypeUnreadable, TakenPage, base + pos);
        if (serial == 10 || serial == 11) return RefuseByte(false, ERefusal::ReservedSerialType, TakenPage, base + pos);
        EValueKind kind;
        uint64_t size = GetSerialTypeSize(serial, kind);
        pos += static_cast<uint64_t>(m);
        // Each size is checked before it is summed, so the sums stay far below 2^64. Passing a
        // limit early only refuses candidates that the final comparison would refuse.
        if (pos > maxPos || size > maxContent || content + size > maxContent || pos + content + size > maxTotal)
            return RefuseByte(false, ERefusal::ValuesPastLimit, TakenPage, base + pos - m);
        if (checkKinds && !((KindMasks[i] >> kind) & 1u))
            return RefuseByte(false, ERefusal::KindNotTaken, TakenPage, base + pos - m);
        content += size;
        ColumnKinds[i] = kind;
        ColumnSizes[i] = size;
    }
    return true;
}

namespace {

// The value of a column of kind `kind` stored in `size` bytes at q: a number in value, a text's or
// blob's bytes in text (a text up to its first NUL, a blob so too unless wholeBlobs). Refuses an
// integer SQLite would have stored narrower (narrowest), or a one-byte 0 or 1 in a record that
// stores them as constants.
[[gnu::always_inline]] inline ERefusal ReadValue(EValueKind kind, const uint8_t* q, uint64_t size, bool signExtend,
                                                 bool wholeBlobs, bool narrowest, bool constants, int64_t& value,
                                                 std::string_view& text)
{
    switch (kind) {
    case KIND_INT8:
    case KIND_INT16:
    case KIND_INT24:
    case KIND_INT32:
    case KIND_INT48:
    case KIND_INT64: {
        // The sizes of one and two bytes (most row ids, counts and indexes) in line.
        const uint64_t u = size == 1 ? q[0] : size == 2 ? rawbytes::BigEndian16(q) : rawbytes::BigEndian(q, size);
        if (narrowest && !rawbytes::NarrowestIntegerSize(u, size)) return ERefusal::IntegerNotNarrowest;
        if (narrowest && constants && size == 1 && u <= 1) return ERefusal::ConstantStoredAsByte;
        if (signExtend && size < 8) {
            const unsigned shift = static_cast<unsigned>(64 - 8 * size);
            value = static_cast<int64_t>(u << shift) >> shift;
        } else {
            value = static_cast<int64_t>(u);
        }
        break;
    }
    case KIND_REAL: value = RealToInteger(q); break;
    case KIND_ONE: value = 1; break;
    case KIND_TEXT: text = {reinterpret_cast<const char*>(q), strnlen(reinterpret_cast<const char*>(q), size)}; break;
    case KIND_BLOB:
        if (wholeBlobs) text = {reinterpret_cast<const char*>(q), size};
        else text = {reinterpret_cast<const char*>(q), strnlen(reinterpret_cast<const char*>(q), size)};
        break;
    default: break;  // NULL, ZERO: 0
    }
    return ERefusal::None;
}

}  // namespace

[[gnu::always_inline]] inline ERefusal CCarver::JudgeValue(const SColumnPlan& plan, EValueKind kind, int64_t& value,
                                                           std::string_view text) const
{
    // The column test as CheckColumnValue runs it; the text is judged where it lies.
    const bool kindTaken = static_cast<uint32_t>(kind) <= KIND_TEXT && ((plan.Kinds >> kind) & 1u);
    switch (plan.Judge) {
    case JUDGE_KINDS:
        if (!kindTaken) return ERefusal::KindRefused;
        break;
    case JUDGE_NOT_ZERO:
        if (!kindTaken || IsTextKind(kind)) return ERefusal::KindRefused;
        if (value == 0) return ERefusal::ZeroRefused;
        break;
    case JUDGE_PLAIN_TEXT:
        // JudgeColumnValue with RuleText's tests.
        if (!kindTaken || !IsTextKind(kind)) return ERefusal::KindRefused;
        if (text.empty() || text[0] == '\0' || (kind == KIND_TEXT && !IsValidUtf8(text))) return ERefusal::TextRefused;
        break;
    case JUDGE_RULE:
        if (!JudgeColumnValue(*plan.Rule, plan.Rule->Tests, kind, value, text)) return ERefusal::RuleRefused;
        break;
    default: break;
    }
    return ERefusal::None;
}

SCarvedRow* CCarver::BuildRecord(uint64_t page, const uint8_t* content, uint64_t length, int present)
{
    const int n = ColumnCount;
    // PrepareColumns made a plan and a scratch entry (kinds and sizes among them) per column.
    if (n <= 0 || ColumnPlans.size() != static_cast<size_t>(n))
        return RefuseByte(nullptr, ERefusal::NoPlan, page, content);
    if (present < 0) present = 0;
    if (present > n) present = n;
    const int first = n - present;

    // Every column is decoded and judged before a row is made. A text stays where it was read
    // (TextOf), or, rewritten by its rule (RewriteColumn), in RowBytes until RowBytes grows no more.
    const SColumnPlan* plans = ColumnPlans.data();
    const int* kinds = ColumnKinds.data();
    const uint64_t* sizes = ColumnSizes.data();
    int64_t* values = ValueScratch.data();
    std::string_view* texts = TextOf.data();
    std::string& rewritten = RowBytes;
    const bool signExtend = Options.SignExtend, wholeBlobs = Options.WholeBlobs;
    const bool narrowest = Options.IntegerWidth == EIntegerWidth::Narrowest;
    bool rewrote = false;
    size_t textBytes = 0;
    const uint8_t* q = content;
    uint64_t left = length;
    // A record that stores 0 or 1 as a constant somewhere stores every 0 and 1 so (its encoder
    // wrote the record format that has them): a one-byte 0 or 1 beside such a constant was not
    // written with it. (A record without one may be of the oldest format, which has none.)
    bool constants = false;
    for (int i = first; narrowest && i < n && !constants; ++i)
        constants = kinds[i] == KIND_ZERO || kinds[i] == KIND_ONE;
    for (int i = first; i < n; ++i) {
        const auto kind = static_cast<EValueKind>(kinds[i]);
        const uint64_t size = sizes[i];
        if (size > left) return RefuseByte(nullptr, ERefusal::ValuePastRecord, page, q);  // never beyond the candidate
        int64_t value = 0;
        std::string_view text;
        ERefusal why = ReadValue(kind, q, size, signExtend, wholeBlobs, narrowest, constants, value, text);
        if (why != ERefusal::None) [[unlikely]]
            return RefuseByte(nullptr, why, page, q);
        q += size;
        left -= size;
        const SColumnPlan& plan = plans[i];
        if (plan.Judge == JUDGE_REWRITE) {
            if (!rewrote) rewritten.clear();
            rewrote = true;
            if (!RewriteColumn(i, kind, value, text, size, textBytes))
                return RefuseByte(nullptr, ERefusal::RuleRefused, page, q - size);
            continue;
        }
        if (plan.Judge != JUDGE_NONE && (why = JudgeValue(plan, kind, value, text)) != ERefusal::None)
            return RefuseByte(nullptr, why, page, q - size);
        if (IsTextKind(kind)) {
            if (OwnTextTest && *OwnTextTest && !(*OwnTextTest)(i, kind, text, static_cast<uint32_t>(size)))
                return RefuseByte(nullptr, ERefusal::TextCutShort, page, q - size);
            texts[i] = text;
            textBytes += text.size() + 1;
        } else {
            values[i] = value;
        }
    }
    if (rewrote && !rewritten.empty())
        for (int i = first; i < n; ++i)
            if (IsTextKind(kinds[i]) && plans[i].Judge == JUDGE_REWRITE)
                texts[i] = std::string_view(rewritten).substr(TextAt[i], static_cast<size_t>(values[i]));
    return MakeRow(page, first, textBytes);
}

SCarvedRow* CCarver::MakeRow(uint64_t page, int first, size_t textBytes)
{
    // Each text followed by a NUL, in column order; its value is where it begins.
    const int n = ColumnCount;
    const int* kinds = ColumnKinds.data();
    SCarvedRow::SArrays a;
    SCarvedRow* row = SCarvedRow::Create(n, textBytes, a, first);  // every column from first on is written below
    row->Valid = 1;
    row->PageNo = static_cast<uint32_t>(page);
    size_t at = 0;
    for (int i = first; i < n; ++i) {
        const int kind = kinds[i];
        a.Types[i] = static_cast<uint8_t>(kind);
        a.Sizes[i] = static_cast<uint32_t>(ColumnSizes[i]);
        if (!IsTextKind(kind)) {
            a.Values[i] = ValueScratch[i];
            continue;
        }
        const std::string_view text = TextOf[i];
        a.Values[i] = static_cast<int64_t>(at);
        if (!text.empty()) std::memcpy(a.Bytes + at, text.data(), text.size());
        at += text.size();
        a.Bytes[at++] = '\0';
    }
    return row;
}

SCarvedRow* CCarver::BuildRecordBefore(uint64_t page, const uint8_t* content, uint64_t length, int present, uint64_t at)
{
    const int n = ColumnCount;
    if (n <= 0 || ColumnPlans.size() != static_cast<size_t>(n) || present < 0 || present > n)
        return RefuseByte(nullptr, ERefusal::NoPlan, page, content);
    // The columns with stored bytes from `at` on are read as not decoded, their plans set aside
    // for the call (a value its serial type holds alone stays the row's).
    std::vector<std::pair<int, EColumnJudge>> aside;
    uint64_t pos = 0;
    for (int i = n - present; i < n; ++i) {
        const uint64_t size = ColumnSizes[static_cast<size_t>(i)];
        if (size > 0 && pos + size > at) {
            SColumnPlan& plan = ColumnPlans[static_cast<size_t>(i)];
            aside.emplace_back(i, plan.Judge);
            plan.Judge = JUDGE_NONE;
            ColumnKinds[static_cast<size_t>(i)] = KIND_NONE;
        }
        pos += size;
    }
    SCarvedRow* row = BuildRecord(page, content, length, present);
    for (const auto& [i, judge] : aside) ColumnPlans[static_cast<size_t>(i)].Judge = judge;
    return row;
}

void CCarver::TellRefusal(ERefusal why, uint64_t page, uint32_t candidate, uint32_t at) const
{
    CarveReporter->Refused({page, candidate, at, why});
}

uint32_t CCarver::OffsetOnPage(const uint8_t* byte) const
{
    const uint8_t* b = PageBuffer.data();
    return byte >= b && byte < b + PageBuffer.size() ? static_cast<uint32_t>(byte - b) : SCarveRefusal::kNoOffset;
}

bool CCarver::RewriteColumn(int i, EValueKind kind, int64_t value, std::string_view text, uint64_t size,
                            size_t& textBytes)
{
    Scratch.assign(text);
    if (!CheckColumnValue(i, kind, value, Scratch, static_cast<uint32_t>(size))) return false;
    if (IsTextKind(kind)) {
        TextAt[i] = static_cast<uint32_t>(RowBytes.size());
        RowBytes.append(Scratch);
        text = {};
        value = static_cast<int64_t>(Scratch.size());
        textBytes += Scratch.size() + 1;
    }
    TextOf[i] = text;
    ValueScratch[i] = value;
    return true;
}

bool CCarver::CheckColumnValue(int column, EValueKind kind, int64_t& value, std::string& text, uint32_t size)
{
    if (column < 0 || static_cast<size_t>(column) >= ColumnByIndex.size()) return false;
    if (OwnTextTest && *OwnTextTest && IsTextKind(kind) && !(*OwnTextTest)(column, kind, text, size)) return false;
    const SColumnRule* rule = static_cast<size_t>(column) < ColumnPlans.size() ? ColumnPlans[column].Rule : nullptr;
    return !rule || ApplyColumnRule(*rule, kind, value, text);
}

// Carved rows: one block each, [row][Values][Sizes][Types][Bytes].

static_assert(sizeof(SCarvedRow) % alignof(int64_t) == 0 && alignof(SCarvedRow) >= alignof(int64_t),
              "the arrays behind a row start aligned");

void* SCarvedRow::operator new(std::size_t size) { return ::operator new(size); }
void* SCarvedRow::operator new(std::size_t size, STail tail) { return ::operator new(size + tail.Bytes); }
void SCarvedRow::operator delete(void* p) noexcept { ::operator delete(p); }
void SCarvedRow::operator delete(void* p, STail) noexcept { ::operator delete(p); }

SCarvedRow* SCarvedRow::Create(int columns, size_t bytes, SArrays& arrays, int filledFrom)
{
    const size_t n = columns > 0 ? static_cast<size_t>(columns) : 0;
    const size_t tail = n * (sizeof(int64_t) + sizeof(uint32_t) + sizeof(uint8_t)) + bytes;
    auto* row = new (STail{tail}) SCarvedRow();
    auto* base = reinterpret_cast<unsigned char*>(row + 1);
    arrays.Values = reinterpret_cast<int64_t*>(base);
    arrays.Sizes = reinterpret_cast<uint32_t*>(base + n * sizeof(int64_t));
    arrays.Types = base + n * (sizeof(int64_t) + sizeof(uint32_t));
    arrays.Bytes = reinterpret_cast<char*>(arrays.Types + n);
    if (filledFrom >= columns) {
        std::memset(base, 0, tail - bytes);
    } else {
        for (int i = 0; i < filledFrom; ++i) {
            arrays.Values[i] = 0;
            arrays.Sizes[i] = 0;
            arrays.Types[i] = KIND_NONE;
        }
    }
    row->ColumnCount = static_cast<int>(n);
    row->Values = arrays.Values;
    row->Sizes = arrays.Sizes;
    row->Types = arrays.Types;
    row->Bytes = std::string_view(arrays.Bytes, bytes);
    return row;
}

const char* SCarvedRow::Text(int i) const
{
    if (!InRange(i) || !IsTextKind(Types[i])) return "";
    auto at = static_cast<size_t>(Values[i]);
    return at < Bytes.size() ? Bytes.data() + at : "";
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
    return Bytes.substr(at, end - at - 1);
}
