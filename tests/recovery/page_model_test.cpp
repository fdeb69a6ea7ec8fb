// The page history (recovery/PageModel.h): each part on hand-made pages, then each kind of
// evidence on pages SQLite itself wrote from plain statements.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "CarveTestUtil.h"
#include "DbBuilder.h"
#include "recovery/PageModel.h"
#include "recovery/PageView.h"

using namespace pagemodel;
using carvetest::TempDir;

namespace {

void Put16(Blob& page, uint32_t at, uint32_t v)
{
    page[at] = static_cast<uint8_t>(v >> 8);
    page[at + 1] = static_cast<uint8_t>(v);
}

void Put(Blob& page, uint32_t at, const Blob& bytes) { std::copy(bytes.begin(), bytes.end(), page.begin() + at); }

// A 1024-byte table leaf (page 2) with these live cells from the page's end down.
Blob Leaf(const std::vector<Blob>& cells, uint32_t& contentStart)
{
    Blob page(1024, 0);
    page[0] = 13;
    Put16(page, 3, static_cast<uint32_t>(cells.size()));
    uint32_t at = 1024;
    for (size_t i = 0; i < cells.size(); ++i) {
        at -= static_cast<uint32_t>(cells[i].size());
        Put(page, at, cells[i]);
        Put16(page, static_cast<uint32_t>(8 + 2 * i), at);
    }
    Put16(page, 5, at);
    contentStart = at;
    return page;
}

// Binds the view to a table leaf (page 2) as the carver's drivers leave it before asking: holding
// what the page references now (its header with the pointer array and the cells that array names,
// as ReadPageNow reads them, and its chain's block headers), and the cells the cell driver read:
// those named, and `more` besides (whole stale cells).
void BindAsDrivers(CPageView& view, const Blob& page, uint32_t usable, const SRecordShape& shape,
                   std::vector<uint32_t> more = {})
{
    view.Bind(2, page, page.size(), usable, shape);
    const SPageNow now = ReadPageNow(page, 2, usable);
    view.TakeReferenced([&](std::vector<std::pair<uint32_t, uint32_t>>& cells) {
        cells.assign(1, {now.Header.Begin, std::max(now.Header.End, now.Pointers.End)});
        for (const SSpan& c : now.Cells) {
            cells.emplace_back(c.Begin, c.End);
            more.push_back(c.Begin);
        }
        return now.Valid;
    });
    std::sort(more.begin(), more.end());
    view.StartCellsRead(2);
    for (const uint32_t c : more) view.CellRead(c);
}

// A freed cell at `at`: its first four bytes a block header (next, size), linked first in the chain.
void Free(Blob& page, uint32_t at, uint32_t size, uint32_t next = 0)
{
    Put16(page, at, next);
    Put16(page, at + 2, size);
    Put16(page, 1, at);
}

}  // namespace

TEST(PageModel, PageNowHasItsCellsChainFragmentsAndGap)
{
    uint32_t content = 0;
    const Blob a = dbfile::TableLeafCell(1, {nullptr, 7, "first row"});
    const Blob b = dbfile::TableLeafCell(2, {nullptr, 8, "second"});
    Blob page = Leaf({a, b}, content);
    // Two blocks below the content start would be corrupt: one inside, over bytes no cell keeps,
    // with a fragment of two bytes behind it.
    Put16(page, 5, content - 40);
    const uint32_t block = content - 40;
    Free(page, block, 38);
    page[7] = 2;
    const SPageNow now = ReadPageNow(page, 2, 1024);
    ASSERT_TRUE(now.Valid);
    EXPECT_EQ(now.Header, (SSpan{0, 8}));
    EXPECT_EQ(now.Pointers, (SSpan{8, 12}));
    EXPECT_EQ(now.Gap, (SSpan{12, block}));
    ASSERT_EQ(now.Cells.size(), 2u);
    EXPECT_EQ(now.Cells[0], (SSpan{1024 - static_cast<uint32_t>(a.size()), 1024}));
    EXPECT_EQ(now.Cells[1], (SSpan{content, content + static_cast<uint32_t>(b.size())}));
    ASSERT_EQ(now.Blocks.size(), 1u);
    EXPECT_EQ(now.Blocks[0], (SSpan{block, block + 38}));
    ASSERT_EQ(now.FragmentSpans.size(), 1u);
    EXPECT_EQ(now.FragmentSpans[0], (SSpan{block + 38, content}));
    EXPECT_FALSE(now.ChainBroken);

    // A chain that loops back or runs past the page stops where it goes wrong.
    Free(page, block, 38, block);
    EXPECT_TRUE(ReadPageNow(page, 2, 1024).ChainBroken);
    Free(page, block, 2000);
    EXPECT_TRUE(ReadPageNow(page, 2, 1024).Blocks.empty());
    // Not a b-tree page, or one whose pointer array passes the page: no page now.
    page[0] = 7;
    EXPECT_FALSE(ReadPageNow(page, 2, 1024).Valid);
    page[0] = 13;
    Put16(page, 3, 600);
    EXPECT_FALSE(ReadPageNow(page, 2, 1024).Valid);
}

TEST(PageModel, CellExtentByPageType)
{
    struct Case {
        const char* name;
        uint8_t type;
        Blob cell;
        uint32_t size;  // 0: no cell
    };
    const Blob small = dbfile::TableLeafCell(3, {nullptr, "abc"});
    Blob interior = {0, 0, 0, 9};
    const Blob rowid = dbfile::Varint(300);
    interior.insert(interior.end(), rowid.begin(), rowid.end());
    // A payload of 2000 bytes on a 1024-byte page keeps minLocal + (2000 - minLocal) % 1020 bytes here.
    Blob big = dbfile::Varint(2000);
    big.push_back(1);
    const uint32_t minLocal = (1024 - 12) * 32 / 255 - 23;
    const uint32_t local = minLocal + (2000 - minLocal) % 1020;
    const Case cases[] = {
        {"small leaf cell", 13, small, static_cast<uint32_t>(small.size())},
        {"overflowing leaf cell", 13, big, static_cast<uint32_t>(big.size()) + local + 4},
        {"interior table cell", 5, interior, 6},
        {"never under four bytes", 13, {2, 1, 0}, 4},
        {"lead past the page", 13, {0xFF, 0xFF}, 0},
    };
    for (const Case& k : cases) {
        Blob page(1024, 0);
        const uint32_t at = k.size == 0 ? 1022 : 20;
        Put(page, at, k.cell);
        const SSpan s = CellExtent(page, k.type, 1024, at);
        EXPECT_EQ(s.End - s.Begin, k.size) << k.name;
    }
}

TEST(PageModel, RecordReadsItsHeaderAndValueSpans)
{
    Blob page(256, 0);
    const Blob record = dbfile::Record({nullptr, 300, "hello"});  // header 4 bytes: 4, 0, 2, 23
    Put(page, 100, record);
    SCandidate c;
    ASSERT_TRUE(ReadRecordAt(page, 100, 256, 3, c));
    EXPECT_EQ(c.Header, (SSpan{100, 104}));
    ASSERT_EQ(c.Values.size(), 3u);
    EXPECT_EQ(c.Values[0], (SSpan{104, 104}));
    EXPECT_EQ(c.Values[1], (SSpan{104, 106}));
    EXPECT_EQ(c.Values[2], (SSpan{106, 111}));
    EXPECT_FALSE(ReadRecordAt(page, 100, 256, 2, c)) << "the column count is asked";
    EXPECT_FALSE(ReadRecordAt(page, 100, 110, 3, c)) << "values past the limit";
    page[102] = 10;  // a serial type SQLite never writes
    EXPECT_FALSE(ReadRecordAt(page, 100, 256, 3, c));
}

TEST(PageModel, StalePointersRunBehindTheArray)
{
    uint32_t content = 0;
    Blob page = Leaf({dbfile::TableLeafCell(1, {nullptr, "x"})}, content);
    // Two words of dropped cells behind the one pointer, then one that points before itself.
    Put16(page, 10, 900);
    Put16(page, 12, 700);
    Put16(page, 14, 8);
    const SNewer s = StalePointers(page, ReadPageNow(page, 2, 1024));
    EXPECT_EQ(s.Kind, EEvidence::PointerArray);
    EXPECT_EQ(s.Bytes, (SSpan{10, 14}));
}

// Behind four bytes that read as a block header SQLite never writes, the stale pointers are the
// words that repeat the header's (copies of one offset that dropped cells left), within the
// stale words' span; a word that points forward but repeats neither is a freed cell's serial
// types ("00 25": NULL, then a text of 12 bytes).
TEST(PageModel, StalePointersBehindAHeaderRepeatItsWords)
{
    struct SCase {
        const char* Name;
        std::vector<uint32_t> Words;  // from the pointer array's end (10) on
        uint32_t At;                  // the header's first byte
        uint32_t Stale;               // StalePointersBehind
    } const cases[] = {
        {"copies of one offset", {900, 900, 900, 900}, 10, 4},
        {"copies, then a record's serial types", {213, 213, 0x0025, 0x1300}, 10, 0},
        {"copies, then another pointer", {213, 213, 213, 700}, 10, 2},
        {"at most 14 bytes", std::vector<uint32_t>(12, 900), 10, 14},
        {"a header naming a block behind its own", {600, 20, 600, 20}, 10, 0},
        {"a header whose words are no stale pointers", {900, 900, 900, 4, 4, 4}, 16, 0},
        {"read from the middle of a word", {0x0303, 0x0303, 0x0303, 0x0303}, 11, 2},
    };
    for (const SCase& c : cases) {
        uint32_t content = 0;
        Blob page = Leaf({dbfile::TableLeafCell(1, {nullptr, "x"})}, content);
        for (size_t i = 0; i < c.Words.size(); ++i) Put16(page, static_cast<uint32_t>(10 + 2 * i), c.Words[i]);
        const SNewer stale = StalePointers(page, ReadPageLayout(page, 2, 1024));
        EXPECT_EQ(StalePointersBehind(page, stale.Bytes, c.At), c.Stale) << c.Name;
    }
}

// A former leaf made a trunk of the free list: the next trunk and the leaf count over its header,
// the listed leaves over its pointers; a leaf taken off the list since leaves its page number behind
// the list. Words behind the list that name no page of the file (the leaf's own pointers, a zero,
// page 1, a page past the last) end the stale ones; a count the usable bytes cannot hold is no trunk.
TEST(PageModel, TrunkPageOfTheFreeList)
{
    struct SCase {
        const char* Name;
        uint32_t Usable;
        std::vector<uint32_t> Words;  // from byte 0 on: next trunk, leaf count, leaves, what lies behind
        bool Valid;
        SSpan List, StaleLeaves;
    } const cases[] = {
        {"a new trunk over the leaf's header", 1024, {0, 0}, true, {0, 8}, {8, 8}},
        {"two leaves, one taken since", 1024, {5, 2, 7, 9, 9}, true, {0, 16}, {16, 20}},
        {"three taken since", 1024, {0, 1, 9, 7, 9, 40}, true, {0, 12}, {12, 24}},
        {"behind the list page 1", 1024, {0, 1, 9, 1, 9}, true, {0, 12}, {12, 12}},
        {"behind the list a page past the file", 1024, {0, 1, 9, 41}, true, {0, 12}, {12, 12}},
        {"as many leaves as the page holds", 1024, {0, 254}, true, {0, 1024}, {1024, 1024}},
        {"more than the page holds", 1024, {0, 255}, false, {}, {}},
        {"more than the usable bytes hold", 1000, {0, 249}, false, {}, {}},
        {"no usable bytes for the count", 4, {0, 0}, false, {}, {}},
    };
    for (const SCase& c : cases) {
        uint32_t content = 0;
        Blob page = Leaf({dbfile::TableLeafCell(1, {nullptr, "gone text"})}, content);
        for (size_t i = 0; i < c.Words.size(); ++i) {
            const auto at = static_cast<uint32_t>(4 * i);
            Put16(page, at, c.Words[i] >> 16);
            Put16(page, at + 2, c.Words[i] & 0xFFFF);
        }
        const STrunkPage t = ReadTrunkPage(page, c.Usable, 40);
        EXPECT_EQ(t.Valid, c.Valid) << c.Name;
        if (!c.Valid) continue;
        EXPECT_EQ(t.Leaves, c.Words[1]) << c.Name;
        EXPECT_EQ(t.List, c.List) << c.Name;
        EXPECT_EQ(t.StaleLeaves, c.StaleLeaves) << c.Name;
    }
    EXPECT_FALSE(ReadTrunkPage(Blob(512, 0), 1024, 40).Valid) << "fewer bytes than the usable ones";
}

// A block header in the gap over a freed cell of two columns (an integer, a text): the cell's
// whole record header behind the header's four bytes, after the rest of its lead.
TEST(PageModel, WholeRecordBehindAGapHeader)
{
    const std::array<uint32_t, 2> intsOnly{~0u, 1u << KIND_INT8};
    struct SCase {
        const char* Name;
        Blob Behind;  // the bytes behind the header's four
        uint32_t Limit;
        bool IntsOnly;
        bool Whole;
    };
    const Blob record{0x03, 0x01, 0x17, 0x07, 'h', 'e', 'l', 'l', 'o'};
    auto after = [&](Blob lead) {
        lead.insert(lead.end(), record.begin(), record.end());
        return lead;
    };
    const SCase cases[] = {
        {"the lead within the header", record, 132, false, true},
        {"the rowid's last byte between", after({0x05}), 132, false, true},
        {"two rowid bytes between", after({0x81, 0x05}), 132, false, true},
        {"a rowid byte that ends before another", after({0x05, 0x05}), 132, false, false},
        {"a kind the column does not take", record, 132, true, false},
        {"values past the limit", record, 110, false, false},
        {"a header length past its serial types",
         {0x04, 0x01, 0x17, 0x00, 0x07, 'h', 'e', 'l', 'l', 'o'},
         132,
         false,
         false},
    };
    for (const SCase& c : cases) {
        Blob page(1024, 0);
        Put(page, 100, {0x00, 0x00, 0x00, 0x20});
        Put(page, 104, c.Behind);
        SRecordShape shape;
        shape.Columns = 2;
        if (c.IntsOnly) shape.KindMasks = intsOnly;
        EXPECT_EQ(WholeRecordBehindHeader(page, 100, 132, c.Limit, shape), c.Whole) << c.Name;
    }
    // Bytes past the page stay unread.
    const Blob tail{0x00, 0x00, 0x00, 0x20, 0x03};
    EXPECT_FALSE(WholeRecordBehindHeader(tail, 0, 32, 32, SRecordShape{2, {}}));
}

namespace {

// Whether the page view holds the four bytes at `at` the block header of a cell of the table freed
// after a row whose values lie there (asked of those bytes of the row alone, on a table leaf).
bool LaterHeaderAt(const Blob& page, uint32_t at, const SRecordShape& shape)
{
    const auto size = static_cast<uint32_t>(page.size());
    CPageView view;
    BindAsDrivers(view, page, size, shape);
    return view.LaterBlockHeaderAt(at, at + 1, kNone) == at;
}

}  // namespace

// Four bytes in front of a cell in use that read as a block header ending where that cell does:
// the record behind them is the live cell's (written after whatever those bytes were), not a freed
// cell's, so they are no block header SQLite wrote. A freed cell of its own behind them is one.
TEST(PageModel, BlockHeaderNeedsTheFreedCellsOwnRecordBehindIt)
{
    const Blob live = dbfile::TableLeafCell(9, {nullptr, 5, std::string(30, 'l')});
    for (const bool cellInUse : {true, false}) {
        uint32_t content = 0;
        Blob page = Leaf({dbfile::TableLeafCell(1, {nullptr, 1, "top"}), live}, content);
        const uint32_t at = content - 4;
        Put16(page, at, 0);
        Put16(page, at + 2, static_cast<uint32_t>(live.size()) + 4);
        if (!cellInUse) {
            Put16(page, 3, 1);  // the cell freed: its bytes stale behind the header, the content start above
            Put16(page, 5, content + static_cast<uint32_t>(live.size()));
        }
        EXPECT_EQ(LaterHeaderAt(page, at, SRecordShape{3, {}}), !cellInUse)
            << (cellInUse ? "in front of a cell in use" : "over a freed cell");
    }
}

// Four bytes in the gap that read as a block header naming the chain's block, with a freed cell's
// serial types behind them: a stale row's last byte (3) and then the lead of a cell whole by its own
// bytes (payload 64, row id 1, a record header of 4 and 60 bytes of values). freeSpace writes a
// header at a freed cell's first byte, so a header there would have taken that lead: the bytes are
// the cell's, no header. Where the lead is not whole (its payload length not its record's), the
// header stands.
TEST(PageModel, AWholeCellsLeadInsideFourBytesIsNoBlockHeader)
{
    for (const bool whole : {true, false}) {
        Blob page(1024, 0);
        page[0] = 13;
        const Blob low = dbfile::TableLeafCell(7, {nullptr, 5, std::string(150, 'a')});
        const Blob high = dbfile::TableLeafCell(8, {nullptr, 6, std::string(100, 'b')});
        const uint32_t block = 0x0340;  // the chain's block: 3, then the payload length 0x40
        const auto highAt = static_cast<uint32_t>(1024 - high.size());
        const auto lowAt = static_cast<uint32_t>(block - low.size());
        Put(page, highAt, high);
        Put(page, lowAt, low);
        Free(page, block, highAt - block);
        Put16(page, 3, 2);
        Put16(page, 5, lowAt);
        Put16(page, 8, lowAt);
        Put16(page, 10, highAt);
        const uint32_t at = 200;
        // 3, then the cell: 0x40 0x01, its record header 04 01 47 49 (an integer, texts of 29 and 30).
        Blob bytes = {3, 0x40, 0x01, 0x04, 0x01, 0x47, static_cast<uint8_t>(whole ? 0x49 : 0x47), 9};
        bytes.insert(bytes.end(), 29, 'x');
        bytes.insert(bytes.end(), 30, 'y');
        Put(page, at, bytes);
        const SPageNow now = ReadPageNow(page, 2, 1024);
        ASSERT_TRUE(now.Gap.Contains(at));
        ASSERT_EQ(now.Blocks.size(), 1u);
        EXPECT_EQ(LaterHeaderAt(page, at, SRecordShape{3, {}}), !whole)
            << (whole ? "a whole cell's lead" : "no whole lead");
    }
}

// A freed cell of a twelve-column table (a lead of four bytes: payload length and rowid of two
// each; its record header of 14 bytes from at + 4) whose serial types a later write cut at `cut`:
// a cell or block written there since, or a cell taken from its block's end, or the block header
// of a cell taken from its block later still and freed.
TEST(PageModel, FreedCellCutByALaterWrite)
{
    DbParams values{nullptr};
    for (int i = 1; i <= 10; ++i) values.push_back(int64_t{i});
    values.push_back(std::string(120, 't'));
    const Blob row = dbfile::TableLeafCell(300, values);
    uint32_t content = 0;
    Blob base = Leaf({dbfile::TableLeafCell(1, {nullptr, 1, "live"})}, content);
    const uint32_t at = content - static_cast<uint32_t>(row.size()), stop = content;
    Put(base, at, row);
    Free(base, at, stop - at);
    ASSERT_EQ(base[at + 4], 14) << "the record header's length behind the lead";
    std::array<uint32_t, 12> textAt3;
    textAt3.fill(~0u);
    textAt3[3] = 1u << KIND_TEXT;
    struct Case {
        const char* Name;
        uint32_t Cut;
        bool CellEndsAtStop;  // the cell at cut ends where the block does (taken from its end)
        bool Text3;           // column 3 takes text only
        bool Found;           // the freed cell's types read as cut there
    };
    const Case cases[] = {
        {"nine serial types before the cut", at + 15, false, false, true},
        {"the cut inside the last serial type", at + 17, false, false, true},
        {"six serial types before the cut", at + 12, false, false, false},
        {"six before a cell taken from the block's end", at + 12, true, false, true},
        {"a kind the column does not take", at + 15, false, true, false},
        {"the same before a cell taken from the block's end", at + 15, true, true, false},
        {"the cut behind the record header", at + 18, false, false, false},
    };
    for (const Case& k : cases) {
        SRecordShape shape{12, {}};
        if (k.Text3) shape.KindMasks = textAt3;
        EXPECT_EQ(FreedCellCutAt(base, at, stop, k.Cut, k.CellEndsAtStop ? stop : kNone, shape), k.Found) << k.Name;
    }
    // A cell taken later still from the row's own block and freed: its block header among the
    // serial types, its block ending where the row's does or where a block of the page may end.
    struct Stacked {
        const char* Name;
        uint32_t At;
        uint32_t End;
        bool Found;
    };
    const Stacked stacked[] = {
        {"ending where the row's block ends", at + 15, stop, true},
        {"ending where nothing ends", at + 15, stop - 7, false},
        {"with three serial types before it", at + 9, stop, false},
    };
    for (const Stacked& k : stacked) {
        Blob page = base;
        Put16(page, k.At, 0);
        Put16(page, k.At + 2, k.End - k.At);
        std::vector<uint32_t> ends;
        std::vector<std::pair<uint32_t, uint32_t>> chain;
        const SBlockBounds bounds = BlockBoundsOf(ReadPageNow(page, 2, 1024), 1024, ends, chain);
        EXPECT_EQ(FreedCellUnderStackedBlock(page, bounds, SRecordShape{12, {}}, at, stop), k.Found) << k.Name;
    }
}

// A freed row (rowid of three bytes) under a block header SQLite wrote over its lead, its block
// shrunk to 40 bytes by a cell taken from its end; a reading begun in front of that header finds
// the block's end from the header whose lost lead fits the row's serial types.
TEST(PageModel, BlockOverALostLead)
{
    const uint32_t at = 600, types = at + 6, typesEnd = at + 9;  // behind the header length and column 0
    struct Case {
        const char* what;
        uint32_t next, size;
        uint8_t headerLength;
        uint32_t blockEnd;
    };
    const Case cases[] = {
        {"the shrunk block", 0, 40, 5, at + 40},
        {"naming a block behind its own", 700, 40, 5, at + 40},
        {"naming a block in front of its own", 500, 40, 5, kNone},
        {"a block ending on the serial types", 0, 6, 5, kNone},
        {"a block past the usable end", 0, 500, 5, kNone},
        {"a header length other than the serial types'", 0, 40, 6, kNone},
    };
    for (const Case& k : cases) {
        Blob page(1024, 0);
        Put(page, at, dbfile::TableLeafCell(1000000, {nullptr, 42, std::string(60, 'r')}));
        ASSERT_EQ(page[at + 4], 5) << "the header length behind the lead";
        Put16(page, at, k.next);
        Put16(page, at + 2, k.size);
        page[at + 4] = k.headerLength;
        EXPECT_EQ(LostLeadFits(page, at, types, typesEnd), k.headerLength == 5) << k.what;
        EXPECT_EQ(BlockOverLead(page, 1000, at - 10, types, typesEnd), k.blockEnd) << k.what;
        EXPECT_EQ(BlockOverLead(page, 1000, at, types, typesEnd), kNone) << k.what << ": a header at the reading's own";
    }
    // Too few lead bytes survived to tell; bytes past the page are not read.
    Blob page(1024, 0);
    EXPECT_TRUE(LostLeadFits(page, at, at + 4, at + 8));
    EXPECT_EQ(BlockOverLead(std::span<const uint8_t>(page).first(at), 1000, at - 10, at + 6, at + 9), kNone);
}

// A freed row in a block of the chain, with what later writes left over its bytes.
namespace {

// The carver's readers as the view asks them, answering as told (a hand-made page has no carver).
struct SToldReadings : IPageReadings {
    bool Whole = false, Freed = false;
    bool WholeCellAt(uint32_t, uint32_t) override { return Whole; }
    bool FreedRowAt(uint32_t, bool) override { return Freed; }
};

// A row of three columns as a free-block reading decodes it: column 0 lost with the lead, a
// 1-byte integer, then a text of `text` bytes.
std::unique_ptr<SCarvedRow> FreedRowRead(uint32_t text)
{
    SCarvedRow::SArrays a{};
    SCarvedRow* row = SCarvedRow::Create(3, text + 1, a, 0);
    row->Valid = 1;
    const uint8_t kinds[3] = {KIND_NONE, KIND_INT8, KIND_TEXT};
    const uint32_t sizes[3] = {0, 1, text};
    for (int i = 0; i < 3; ++i) {
        a.Types[i] = kinds[i];
        a.Sizes[i] = sizes[i];
        a.Values[i] = 0;
    }
    std::fill_n(a.Bytes, text, 'r');
    a.Bytes[text] = '\0';
    return std::unique_ptr<SCarvedRow>(row);
}

}  // namespace

TEST(PageView, FirstForeignByteOnHandMadePages)
{
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 42, std::string(60, 'r')});
    const uint32_t at = 600, size = static_cast<uint32_t>(row.size());
    // The block header took the payload length, rowid, header length and column 0's type: the
    // types of columns 1 (one byte) and 2 (two) follow.
    const uint32_t values = at + 4 + 3;
    struct Case {
        const char* name;
        std::function<void(Blob&, uint32_t)> write;  // page, content start
        uint32_t foreign;                            // kNone: none
        EEvidence kind;
        uint32_t wholeCell = kNone;  // a whole cell the carver read there
    };
    const Case cases[] = {
        {"untouched", [](Blob&, uint32_t) {}, kNone, EEvidence::Referenced},
        {"a later freed cell's block header among the values",
         [&](Blob& p, uint32_t content) {
             // Merged into one block up to the live cell; the later block ended there too.
             Free(p, at, content - at);
             Put(p, values + 30, dbfile::TableLeafCell(9, {nullptr, 5, "later"}));
             Put16(p, values + 30, 0);
             Put16(p, values + 32, content - (values + 30));
         },
         values + 30, EEvidence::BlockHeader},
        {"bytes that read as a block header with no record behind",
         [&](Blob& p, uint32_t content) {
             Free(p, at, content - at);
             Put16(p, values + 30, 0);
             Put16(p, values + 32, content - (values + 30));
             std::fill_n(p.begin() + values + 34, 24, 0xFF);  // no serial type reads from there
         },
         kNone, EEvidence::Referenced},
        {"a whole later cell among the values",
         [&](Blob& p, uint32_t) {
             Put(p, values + 20, dbfile::TableLeafCell(77, {nullptr, 3, "later"}));
         },
         values + 20, EEvidence::LaterRow, values + 20},
    };
    // (Where the row's block ends inside its values, or a cell in use was taken from its end, the
    // carver's reading tells it: CellTakenFromTheBlockEnd below.)
    const std::unique_ptr<SCarvedRow> read = FreedRowRead(60);
    for (const Case& k : cases) {
        uint32_t content = 0;
        Blob page = Leaf({dbfile::TableLeafCell(1, {nullptr, 1, "live"})}, content);
        Put(page, at, row);
        Free(page, at, size);
        k.write(page, content);
        const uint32_t block = (uint32_t(page[at + 2]) << 8) | page[at + 3];
        const SFreeBlockReading reading{at, block, size, read.get(), values, {}, kNone, kNone};
        CPageView view;
        BindAsDrivers(view, page, 1024, SRecordShape{3, {}},
                      k.wholeCell == kNone ? std::vector<uint32_t>{} : std::vector{k.wholeCell});
        SToldReadings readings;
        readings.Whole = true;
        const SEvidenceAt f = view.FirstForeignByte(reading, ELaterWrite::ColumnsBefore, readings).First();
        EXPECT_EQ(f.At, k.foreign) << k.name;
        if (f) {
            EXPECT_EQ(f.Kind, k.kind) << k.name;
        }
    }
}

// The page view's one question of a freed row, on the hand-made page where a cell freed after the
// row left its block header among the row's values (freeSpace wrote it at that cell's first byte,
// and the block ends where the live cell begins). The pass's LaterWrite says which evidence is
// looked for: among a freed row's values the header counts under the policies that keep the
// columns before a later write, and is not looked for under Refuse; among a stale cell's values it
// counts under Refuse too (whose pass looks for no later row there), not under the policies that
// find such a freed cell by its row; a header over the row's lost lead or serial types, whatever
// the policy, leaves no record.
TEST(PageView, TheLaterWritePolicySaysWhichEvidenceIsAsked)
{
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 42, std::string(60, 'r')});
    const uint32_t at = 600, size = static_cast<uint32_t>(row.size()), values = at + 4 + 3;
    uint32_t content = 0;
    Blob page = Leaf({dbfile::TableLeafCell(1, {nullptr, 1, "live"})}, content);
    Put(page, at, row);
    Free(page, at, content - at);
    const uint32_t later = values + 30;
    Put(page, later, dbfile::TableLeafCell(9, {nullptr, 5, "later"}));
    Put16(page, later, 0);
    Put16(page, later + 2, content - later);
    const std::unique_ptr<SCarvedRow> read = FreedRowRead(60);
    const SFreeBlockReading reading{at, content - at, size, read.get(), values, {}, kNone, kNone};
    SToldReadings readings;
    struct Case {
        ELaterWrite policy;
        uint32_t header;      // kNone: not looked for
        uint32_t cellHeader;  // of the stale-cell question
    };
    const Case cases[] = {
        {ELaterWrite::Refuse, kNone, later},
        {ELaterWrite::RefuseAnyLaterRow, kNone, kNone},
        {ELaterWrite::CutText, kNone, kNone},
        {ELaterWrite::ColumnsBefore, later, later},
        {ELaterWrite::ColumnsBeforeAndBlobHead, later, later},
    };
    for (const Case& k : cases) {
        CPageView view;
        view.Bind(2, page, 1024, 1024, SRecordShape{3, {}});
        const SForeignBytes w = view.FirstForeignByte(reading, k.policy, readings);
        const auto name = static_cast<int>(k.policy);
        EXPECT_EQ(w.Header.At, k.header) << name;
        EXPECT_FALSE(w.OverTypes) << name;
        EXPECT_TRUE(w.OnChain) << name << ": the row runs to its chain block's end";
        if (k.header != kNone) {
            EXPECT_EQ(w.Header.Kind, EEvidence::BlockHeader) << name;
            EXPECT_EQ(w.KeepBefore, later) << name;
            EXPECT_EQ(w.First().At, later) << name;
        }
        // The same header asked of the stale-cell question.
        EXPECT_EQ(view.FirstForeignByteOfCell(values, at + size, false, kNone, k.policy).At, k.cellHeader) << name;
    }
    // A reading built before referenced bytes (Built) looks for the header whatever the policy, from
    // its lost lead on: one over its serial types leaves no record.
    Blob over = page;
    Put16(over, later, 1);  // (no longer a header SQLite wrote: it names a block in front of its own)
    const uint32_t types = at + 5;
    Put(over, types, dbfile::TableLeafCell(9, {nullptr, 5, "later"}));
    Put16(over, types, 0);
    Put16(over, types + 2, content - types);
    CPageView view;
    view.Bind(2, over, 1024, 1024, SRecordShape{3, {}});
    SFreeBlockReading built = reading;
    built.Built = {at + size - 1, EEvidence::Referenced};
    const SForeignBytes w = view.FirstForeignByte(built, ELaterWrite::Refuse, readings);
    EXPECT_EQ(w.Header.At, types);
    EXPECT_TRUE(w.OverTypes);
}

// Hostile pages: whatever the bytes and the readings' answers, the view reads inside the page and
// names bytes of the candidate only.
TEST(PageView, HostileBytesStayInsideThePage)
{
    std::mt19937 random(70);
    for (int round = 0; round < 2000; ++round) {
        const uint32_t size = round % 3 == 0 ? 512 : 1024, usable = round % 7 == 0 ? size - 64 : size;
        Blob page(size);
        for (uint8_t& b : page) b = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 16);
        page[0] = static_cast<uint8_t>(std::array<int, 4>{2, 5, 10, 13}[random() % 4]);
        page[3] = 0;
        page[4] = static_cast<uint8_t>(random() % 40);
        const uint32_t text = 1 + static_cast<uint32_t>(random() % 80);
        const std::unique_ptr<SCarvedRow> read = FreedRowRead(text);
        const uint32_t used = 4 + 2 + 1 + text;  // header, serial types, integer, text
        const auto at = static_cast<uint32_t>(8 + random() % (size - used - 8));
        const uint32_t block = used + static_cast<uint32_t>(random() % (size - at - used + 1));
        SFreeBlockReading reading{at, block, used, read.get(), at + 6, {}, kNone, kNone};
        if (random() % 4 == 0)
            reading.Built = {at + 6 + static_cast<uint32_t>(random() % (used - 6)), EEvidence::Referenced};
        if (random() % 4 == 0) reading.OwnEnd = at + 6 + static_cast<uint32_t>(random() % (used - 6));
        if (random() % 4 == 0) reading.LeadBlockEnd = at + static_cast<uint32_t>(random() % (size - at));
        const uint32_t pointed = at + static_cast<uint32_t>(random() % used);
        SToldReadings readings;
        readings.Whole = random() % 2;
        readings.Freed = random() % 2;
        CPageView view;
        const uint64_t pageNo = round % 5 == 0 ? 1 : 2;
        view.Bind(pageNo, page, size, usable, SRecordShape{3, {}});
        // What the page references now: its header and one cell the pointer array names (the
        // chain as the random bytes make it).
        view.TakeReferenced([&](std::vector<std::pair<uint32_t, uint32_t>>& read) {
            read = {{0, 8}, {pointed, std::min(pointed + 20, size)}};
            return true;
        });
        view.StartCellsRead(pageNo);
        view.CellRead(pointed);
        const auto policy = static_cast<ELaterWrite>(random() % 5);
        const SForeignBytes w = view.FirstForeignByte(reading, policy, readings);
        for (const SEvidenceAt e : {w.Header, w.Cell})
            if (e && e.Kind != EEvidence::BlockOverLead) {
                EXPECT_GE(e.At, at) << round;
                EXPECT_LT(e.At, at + block) << round;
            }
        const uint32_t first = at + static_cast<uint32_t>(random() % used), end = at + used;
        const uint32_t header = view.LaterBlockHeaderAt(first, end, at + block);
        if (header != kNone) {
            EXPECT_GE(header, first) << round;
            EXPECT_LT(header, end) << round;
        }
        const SEvidenceAt cell = view.FirstForeignByteOfCell(first, end, random() % 2, kNone, policy);
        if (cell) {
            EXPECT_GE(cell.At, first) << round;
        }
        const uint32_t referenced = view.FirstReferencedByte(at, first, end, policy);
        if (referenced != kNone) {
            EXPECT_GE(referenced, first) << round;
            EXPECT_LT(referenced, end) << round;
        }
        const uint32_t row = view.LaterRowOver(first, end, end, readings);
        if (row != kNone) {
            EXPECT_GE(row, first) << round;
            EXPECT_LT(row, end) << round;
        }
        const auto any = static_cast<uint32_t>(random() % (size + 8));
        view.FreedRowAt(any, random() % 2, readings);
        view.ChainBlockAt(any);
        if (any + 4 <= usable) view.FreedInGapAt(any);
    }
}

// On a 64 KiB page nearly any four bytes read as a block header: the next block's offset and a size
// that ends where a block of the chain begins. A freed row (block A) whose last text ends in "te",
// then a 2-byte integer: the four bytes name block 0x7465, where the page never held a block (no
// block of the chain, no cell, not the content area's start), so they outweigh no whole record;
// the same bytes naming a block of the chain, or none, are a later cell's header.
TEST(PageModel, ALargePagesHeaderMustNameABlockSQLiteHeld)
{
    const uint32_t size = 65536, blockA = 10000, blockB = 20000, blockC = 30000, liveAt = 65000;
    struct Case {
        const char* name;
        uint8_t high, low;  // the last two bytes of the text: the header's next block
        bool header;
    };
    const Case cases[] = {
        {"naming no block the page held", 't', 'e', false},
        {"naming a block of the chain", 'u', '0', true},  // 0x7530: block C
        {"naming none", 0, 0, true},
    };
    for (const Case& k : cases) {
        Blob page(size, 0);
        page[0] = 13;
        Put16(page, 3, 1);
        Put16(page, 5, liveAt);
        Put16(page, 8, liveAt);
        Put(page, liveAt, dbfile::TableLeafCell(1, {nullptr, 1, "live"}));
        std::string text = "running happy see call for message for get la";
        text += static_cast<char>(k.high);
        text += static_cast<char>(k.low);
        // The integer is the header's size: the block it claims ends where block B begins.
        Blob row = dbfile::TableLeafCell(300, {nullptr, 5, text, int64_t(0x1234)});
        const auto header = static_cast<uint32_t>(blockA + row.size() - 4);  // the text's last two bytes
        row = dbfile::TableLeafCell(300, {nullptr, 5, text, int64_t(blockB - header)});
        ASSERT_EQ(blockA + row.size() - 4, header);
        Put(page, blockA, row);
        Put16(page, 1, blockA);
        Put16(page, blockA, blockB);
        Put16(page, blockA + 2, 400);
        Put16(page, blockB, blockC);
        Put16(page, blockB + 2, 100);
        Put16(page, blockC, 0);
        Put16(page, blockC + 2, 100);
        const SPageNow now = ReadPageNow(page, 2, size);
        ASSERT_EQ(now.Blocks.size(), 3u) << k.name;
        std::vector<uint32_t> ends;
        std::vector<std::pair<uint32_t, uint32_t>> chain;
        EXPECT_EQ(NamesHeldBlock(page, BlockBoundsOf(now, size, ends, chain), header), k.header) << k.name;
        // Asked of the row's values (behind its lead of four bytes and header of five).
        CPageView view;
        view.Bind(2, page, size, size, SRecordShape{4, {}});
        const uint32_t values = blockA + 4 + 5;
        EXPECT_EQ(view.LaterBlockHeaderAt(values, blockA + static_cast<uint32_t>(row.size()), blockA + 400),
                  k.header ? header : kNone)
            << k.name;
    }
}

// Where a stale row under the cell pointers ends, a cell of the table begins: its payload length,
// rowid and header length fit its serial types, each of a kind the table takes, and their values.
TEST(PageModel, CellLeadOfTheTable)
{
    const Blob cell = dbfile::TableLeafCell(300, {nullptr, 41, "gone text"});  // lead of 3 bytes
    const std::array<uint32_t, 3> intAt1{~0u, 1u << KIND_INT8, ~0u}, textAt1{~0u, 1u << KIND_TEXT, ~0u};
    const uint32_t at = 600;
    struct Case {
        const char* Name;
        std::function<void(Blob&)> Write;
        int Columns;
        const std::array<uint32_t, 3>* Kinds;
        bool Lead;
    };
    const Case cases[] = {
        {"a whole cell", [](Blob&) {}, 3, nullptr, true},
        {"of the table's kinds", [](Blob&) {}, 3, &intAt1, true},
        {"a kind the table does not take", [](Blob&) {}, 3, &textAt1, false},
        {"a column more than its header holds", [](Blob&) {}, 4, nullptr, false},
        {"a payload length that is not its record's", [&](Blob& p) { ++p[at]; }, 3, nullptr, false},
        {"a header length past its serial types", [&](Blob& p) { ++p[at + 3]; }, 3, nullptr, false},
    };
    for (const Case& k : cases) {
        Blob page(1024, 0);
        Put(page, at, cell);
        k.Write(page);
        SRecordShape shape{k.Columns, {}};
        if (k.Kinds) shape.KindMasks = *k.Kinds;
        EXPECT_EQ(CellLeadAt(page, at, shape), k.Lead) << k.Name;
    }
    // Values that would run past the page's end, and a lead cut by it (nothing past it is read).
    Blob end(1024, 0);
    Put(end, 1017, Blob(cell.begin(), cell.begin() + 7));
    EXPECT_FALSE(CellLeadAt(end, 1017, SRecordShape{3, {}}));
    const Blob cut(cell.begin(), cell.begin() + 5);
    EXPECT_FALSE(CellLeadAt(cut, 0, SRecordShape{3, {}}));
}

// Backups are untrusted: any bytes give a page history that stays inside the page (the sanitizer
// builds check the reads), whatever the header claims.
TEST(PageModel, HostileBytesStayInsideThePage)
{
    std::mt19937 random(56);
    for (int round = 0; round < 3000; ++round) {
        Blob page(512);
        for (uint8_t& b : page) b = static_cast<uint8_t>(random() % 4 == 0 ? random() : random() % 16);
        page[0] = static_cast<uint8_t>(std::array<int, 4>{2, 5, 10, 13}[random() % 4]);
        page[3] = 0;  // a few cells, so the chain and the cell area are read
        page[4] = static_cast<uint8_t>(random() % 40);
        const uint32_t usable = round % 7 == 0 ? 300 : 512;
        const SPageNow now = ReadPageNow(page, round % 5 == 0 ? 1 : 2, usable);
        for (const SSpan& c : now.Cells) EXPECT_LE(c.End, usable);
        // What a block's end says, asked of any offsets within the page.
        const auto at = static_cast<uint32_t>(random() % 512), to = static_cast<uint32_t>(random() % 513);
        const uint32_t types = std::max(at, to), typesEnd = std::min<uint32_t>(types + random() % 40, 512);
        const uint32_t blockEnd = BlockOverLead(page, usable, at, types, typesEnd);
        if (blockEnd != kNone) {
            EXPECT_GT(blockEnd, types);
            EXPECT_LE(blockEnd, usable);
        }
        LostLeadFits(page, at, types, typesEnd);
        std::vector<uint32_t> taken;
        CellsTakenFromBlockEnd(page, usable, std::min(at, to), std::max(at, to), SRecordShape{1 + round % 4, {}},
                               taken);
        for (const uint32_t t : taken) {
            EXPECT_GE(t, std::min(at, to) + 4);
            EXPECT_LT(t, std::max(at, to));
        }
        // The leads later cells left, at any offsets too.
        const SRecordShape shape{1 + round % 4, {}};
        for (const uint32_t lead : {LeadLeftBefore(page, usable, shape, types, typesEnd, at),
                                    CellLeftBefore(page, usable, shape, types, typesEnd, at)})
            if (lead != kNone) {
                EXPECT_GE(lead, at);
                EXPECT_LT(lead, types);
            }
        const std::vector<std::pair<uint32_t, uint32_t>> referenced{{0, 8}, {std::min(at, to), std::max(at, to)}};
        const uint32_t across = LaterLeadAcross(page, usable, shape, referenced, at, typesEnd, std::min(at, to));
        if (across != kNone) {
            EXPECT_GE(across, at);
            EXPECT_LT(across, typesEnd);
        }
    }
}

// A freed row under the block header SQLite wrote over its first four bytes: readings that lost
// fewer bytes than the rest of its lead are followed by one that keeps its header length (the
// length and column 0's serial type behind the lost bytes, naming where the serial types end). A
// lead of four bytes or less lost its header length to the block header: no reading keeps it.
TEST(PageModel, AReadingOfMoreLostBytesKeepsTheHeaderLength)
{
    struct Case {
        const char* what;
        int64_t rowid;
        uint32_t lead;  // payload length and rowid
    };
    const Case cases[] = {
        {"a rowid of one byte", 5, 2},
        {"a rowid of three bytes", 20000, 4},
        {"a rowid of five bytes", int64_t(1) << 30, 6},
        {"a rowid of nine bytes", -1, 10},
    };
    const uint32_t at = 600;
    for (const Case& k : cases) {
        Blob page(1024, 0);
        const Blob row = dbfile::TableLeafCell(k.rowid, {nullptr, 41, "hi", "x"});
        Put(page, at, row);
        ASSERT_EQ(page[at + k.lead], 5) << k.what << ": the header length behind the lead";
        Free(page, at, static_cast<uint32_t>(row.size()));
        for (uint32_t skip = 0; skip < 14; ++skip)
            EXPECT_EQ(HeaderKeptBehind(page, 4, at, skip), k.lead >= 4 && skip + 3 <= k.lead)
                << k.what << ", " << skip << " lost bytes";
    }
    // The length must name the end of the serial types; a header near the page's end is not read past it.
    Blob page(1024, 0);
    Put(page, at, dbfile::TableLeafCell(20000, {nullptr, 41, "hi", "x"}));
    page[at + 4] = 6;
    EXPECT_FALSE(HeaderKeptBehind(page, 4, at, 0));
    EXPECT_FALSE(HeaderKeptBehind(std::span<const uint8_t>(page).first(at + 8), 4, at, 0));
}

// A reading begun askew, in front of a freed row's record header (its lead read as lost bytes and
// serial types: stale cell pointers over it read as a block header, say), reads that header's
// length and column 0's type as serial types: the header that keeps its length lies among them,
// where the shape takes its serial types.
TEST(PageModel, ARecordHeaderAmongAReadingsSerialTypes)
{
    const uint32_t at = 600, header = at + 2;  // a lead of two bytes, then 05 00 01 11 0f
    std::array<uint32_t, 4> noText{};
    noText.fill(~0u);
    noText[2] = ~(1u << KIND_TEXT);
    struct Case {
        const char* what;
        uint32_t types, typesEnd;
        int columns;
        bool textRefused;  // column 2's rule takes no text
        uint32_t found;
    };
    const Case cases[] = {
        {"the header behind the reading's first byte", at, at + 7, 4, false, header},
        {"as the column rules take it", at, at + 7, 4, true, kNone},
        {"the reading's own header", header, at + 7, 4, false, kNone},
        {"the header behind the reading's serial types", at, header, 4, false, kNone},
        {"a header of fewer serial types than columns", at, at + 7, 5, false, kNone},
    };
    Blob page(1024, 0);
    Put(page, at, dbfile::TableLeafCell(100, {nullptr, 41, "hi", "x"}));
    ASSERT_EQ(page[header], 5);
    for (const Case& k : cases) {
        const SRecordShape shape{k.columns,
                                 k.textRefused ? std::span<const uint32_t>(noText) : std::span<const uint32_t>()};
        EXPECT_EQ(HeaderAmongSerialTypes(page, shape, k.types, k.typesEnd), k.found) << k.what;
    }
    EXPECT_EQ(HeaderAmongSerialTypes(std::span<const uint8_t>(page).first(at + 6), {4, {}}, at, at + 7), kNone);
    // A reading begun further in front and reaching past the record's values (the lead's bytes and
    // the values among its serial types too): the header at every position of a stretch of sixteen.
    for (uint32_t before = 0; before < 32; ++before)
        EXPECT_EQ(HeaderAmongSerialTypes(page, {4, {}}, header - 1 - before, at + 24), header) << before;
}

// A freed row under the block header SQLite wrote over the first four bytes of its lead: the
// readings that keep column 0's serial type are those from its header length (behind the rest of
// the lead) and from column 0's serial type (the length lost too), fitting the block as the shape
// takes their kinds; others fit by chance (the rowid's last byte and the header length read as
// serial types), which decoding them tells. A lead of two bytes lost the header length and column
// 0's type to the block header: no reading keeps them.
TEST(PageModel, ReadingsThatKeepColumnZerosSerialType)
{
    std::array<uint32_t, 4> noText{};
    noText.fill(~0u);
    noText[2] = ~(1u << KIND_TEXT);
    struct Case {
        const char* what;
        int64_t rowid;  // its lead: 2 bytes for 5, 6 for 2^30
        int slack;      // the block's bytes past the row's
        bool textRefused;
        uint32_t skip;     // the reading refused
        uint32_t reading;  // the next that fits
    };
    const int64_t wide = int64_t(1) << 30;
    const Case cases[] = {
        {"its header length two bytes on", wide, 0, false, 0, 2},
        {"column 0's serial type behind it", wide, 0, false, 2, 3},
        {"none further on", wide, 0, false, 3, kNone},
        {"the rowid's last byte and the header length read as serial types", wide, 1, false, 0, 1},
        {"in a larger block", wide, 1, false, 1, 2},
        {"in a smaller block", wide, -1, false, 0, kNone},
        {"as the column rules take it", wide, 0, true, 0, kNone},
        {"a lead of two bytes", 5, 0, false, 0, kNone},
    };
    const uint32_t at = 600;
    for (const Case& k : cases) {
        Blob page(1024, 0);
        const Blob row = dbfile::TableLeafCell(k.rowid, {nullptr, 41, "hi", "x"});
        Put(page, at, row);
        const auto size = static_cast<uint32_t>(static_cast<int>(row.size()) + k.slack);
        Free(page, at, size);
        const SRecordShape shape{4, k.textRefused ? std::span<const uint32_t>(noText) : std::span<const uint32_t>()};
        EXPECT_EQ(WholeReadingAfter(page, shape, at, size, k.skip), k.reading) << k.what;
    }
    // Bytes past the page are not read.
    Blob page(1024, 0);
    Put(page, at, dbfile::TableLeafCell(wide, {nullptr, 41, "hi", "x"}));
    EXPECT_EQ(WholeReadingAfter(std::span<const uint8_t>(page).first(at + 10), {4, {}}, at, 15, 0), kNone);
}

// A table's interior page that was a leaf: one of its own cells (a child page number and a rowid
// of two bytes), freed alone, leaves a block of the cell's size whose header names a block behind
// it that the page holds, a cell or a block of its chain, or another such freed cell that does. A
// size other than the cell's, a named block the page does not hold, or the same bytes on a leaf
// tell nothing.
TEST(PageModel, AFreedCellOfAnInteriorPage)
{
    struct Case {
        const char* what;
        uint8_t type;
        uint32_t next;
        uint8_t rowIdLead;  // the first byte of the rowid's varint (of two bytes when >= 0x80)
        bool secondFreed;   // another freed cell behind it, naming the page's first cell
        uint32_t found;
    };
    const uint32_t at = 700, second = 720;
    const Case cases[] = {
        {"naming a cell", 5, 1000, 0x97, false, at},
        {"naming a block of the chain", 5, 900, 0x97, false, at},
        {"naming a freed cell that names a cell", 5, second, 0x97, true, at},
        {"naming no block", 5, 950, 0x97, false, kNone},
        {"a size not the cell's", 5, 1000, 0x17, false, kNone},
        {"on a leaf", 13, 1000, 0x97, false, kNone},
    };
    auto freedCell = [](Blob& page, uint32_t s, uint32_t next, uint8_t lead) {
        Put16(page, s, next);
        Put(page, s + 2, {0, 6, lead, 0x36});
    };
    for (const Case& k : cases) {
        Blob page(1024, 0);
        page[0] = k.type;
        Put16(page, 3, 2);
        Put16(page, 5, 1000);
        Put16(page, 12, 1000);
        Put16(page, 14, 1006);
        Put(page, 1000, {0, 0, 0, 3, 0x97, 0x36, 0, 0, 0, 4, 0x98, 0x01});
        Free(page, 900, 20);
        freedCell(page, at, k.next, k.rowIdLead);
        if (k.secondFreed) freedCell(page, second, 1000, 0x97);
        EXPECT_EQ(FreedInteriorCellAt(page, 2, 1024, 600, 800), k.found) << k.what;
        EXPECT_EQ(FreedInteriorCellAt(page, 2, 1024, at + 1, 800), k.secondFreed ? second : kNone) << k.what;
        EXPECT_EQ(FreedInteriorCellAt(std::span<const uint8_t>(page).first(512), 2, 1024, 600, 800), kNone);
    }
}

// A record cut by a later block header at `at`: the integer right in front of the header is the
// record's own where it is stored as SQLite stores its value; in more bytes than it needs, or as a
// one-byte 0 or 1 in a record that stores those as constants (serial types 8 and 9), it is an
// earlier write's byte the header did not cover, and the record's columns end before it.
TEST(PageModel, StrayIntegerBeforeALaterBlockHeader)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> kinds;
        std::vector<uint32_t> sizes;
        Blob values;     // behind them the later header
        uint32_t stray;  // from the values' start; kNone: none
    };
    const std::vector<uint8_t> withOne{KIND_NONE, KIND_INT8, KIND_ONE, KIND_INT8};
    const std::vector<uint8_t> withNull{KIND_NONE, KIND_INT8, KIND_NULL, KIND_INT8};
    const std::vector<uint8_t> textThenInt16{KIND_NONE, KIND_TEXT, KIND_INT16};
    const Case cases[] = {
        {"its own 8 beside a constant", withOne, {0, 1, 0, 1}, {42, 8}, kNone},
        {"a 0 beside a constant", withOne, {0, 1, 0, 1}, {42, 0}, 1},
        {"a 1 beside a constant", withOne, {0, 1, 0, 1}, {42, 1}, 1},
        {"a 0 in a record of no constant", withNull, {0, 1, 0, 1}, {42, 0}, kNone},
        {"two bytes for a value one holds", textThenInt16, {0, 2, 2}, {'h', 'i', 0, 5}, 2},
        {"two bytes for a negative value one holds", textThenInt16, {0, 2, 2}, {'h', 'i', 0xff, 0xf0}, 2},
        {"two bytes it needs", textThenInt16, {0, 2, 2}, {'h', 'i', 1, 0}, kNone},
        {"a text in front of the header", {KIND_NONE, KIND_INT16, KIND_TEXT}, {0, 2, 2}, {0, 5, 'h', 'i'}, kNone},
    };
    const uint32_t values = 500;
    for (const Case& k : cases) {
        Blob page(1024, 0);
        Put(page, values, k.values);
        const auto at = static_cast<uint32_t>(values + k.values.size());
        EXPECT_EQ(StrayIntegerBefore(page, k.kinds, k.sizes, values, at), k.stray == kNone ? at : values + k.stray)
            << k.what;
    }
}

// ---- scenarios: what SQLite writes for plain statements (secure_delete off) ----

namespace {

struct Scenario {
    TempDir dir;
    DbBuilder db = DbBuilder::FromSql(dir.File("t.db"), "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, s TEXT)",
                                      {.pageSize = 1024});
    Blob Page;

    void Insert(int64_t id, char c, size_t length)
    {
        db.Insert("t", {{"id", id}, {"n", 7}, {"s", std::string(length, c)}});
    }
    void Delete(int64_t id) { db.Delete("t", "id = ?", {id}); }
    // Row id inserted and deleted again: where its cell was.
    uint32_t InsertFreed(int64_t id, char c, size_t length)
    {
        Insert(id, c, length);
        const uint32_t at = CellOf(id);
        Delete(id);
        return at;
    }
    // The offset of row id's cell on the table's leaf (page 2) as the file holds it now.
    uint32_t CellOf(int64_t id)
    {
        const uint32_t at = carvetest::CellOfRow(db.Path(), 2, id);
        EXPECT_NE(at, 0u) << "no cell of row " << id;
        return at;
    }
    // Rows 1..3, 50, 200 and 50 bytes of text; row 2 deleted: where its cell was.
    uint32_t FreeMiddleRow()
    {
        Insert(1, 'a', 50);
        Insert(2, 'b', 200);
        Insert(3, 'c', 50);
        const uint32_t at = CellOf(2);
        Delete(2);
        return at;
    }
    // The leaf as it is now (Page: its bytes).
    SPageNow Now()
    {
        db.Close();
        Page = dbfile::ReadPage(db.Path(), 2);
        return ReadPageNow(Page, 2, 1024);
    }
    // What the carving pass of the table decides on the reading of `page` from `offset` (its block
    // header or cell), under the policy that keeps the columns before a later write; null: nothing
    // kept or cut there.
    // (nKinds: the kinds column n takes.)
    std::optional<SCarveDecision> DecisionOn(uint32_t offset, uint64_t page = 2, uint32_t nKinds = KindBit(KIND_INT8))
    {
        db.Close();
        struct Recorder : ICarveReporter {
            std::vector<SCarveDecision> Seen;
            void Report(const SCarveDecision& d) override { Seen.push_back(d); }
        } heard;
        carvetest::TestCarver c;
        c.DbPath = db.Path();
        c.CarveThreads = 1;
        c.CarveReporter = &heard;
        c.SetColumnRules("t", {RuleKinds("id", KindBit(KIND_NULL)), RuleKinds("n", nKinds), RuleText("s")});
        SCarveOptions options;
        options.LaterWrite = ELaterWrite::ColumnsBefore;
        EXPECT_TRUE(c.ParseDeleted("t", options));
        for (const SCarveDecision& d : heard.Seen)
            if (d.Page == page && d.Offset == offset && d.Decision != ECarveDecision::Refused) return d;
        return std::nullopt;
    }
};

// The freed row read from `freed` (its text of 200 bytes) keeps the columns before `later`, the
// first byte of a later cell among its values, the evidence named.
void ExpectCutAt(Scenario& s, uint32_t freed, uint32_t later, EEvidence evidence, uint64_t page = 2)
{
    const std::optional<SCarveDecision> d = s.DecisionOn(freed, page);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Decision, ECarveDecision::Cut);
    EXPECT_EQ(d->LaterAt, later);
    EXPECT_STREQ(d->Reason, LaterWriteReason(evidence, ELaterOutcome::Cut));
}

}  // namespace

// A row's cell is taken from the end of the freed block (pageFindSlot): the freed row behind the
// block's header runs past the block's end into it.
TEST(PageModelScenario, CellTakenFromTheBlockEnd)
{
    Scenario s;
    const uint32_t freed = s.FreeMiddleRow();
    s.Insert(4, 'd', 100);
    const uint32_t taken = s.CellOf(4);
    const SPageNow now = s.Now();
    ASSERT_EQ(now.Blocks.size(), 1u);
    EXPECT_EQ(now.Blocks[0], (SSpan{freed, taken}));
    // The freed row: payload length (2 bytes), rowid, header length, column 0's type under the
    // block header, then the types of n and s (1 and 2 bytes), then its values to freed + 209.
    const uint32_t types = freed + 5, values = freed + 8, end = freed + 209;
    ExpectCutAt(s, freed, taken, EEvidence::BlockEnd);
    // Bytes read from the freed row's serial types on run to the end of its block, and of no other.
    std::vector<uint32_t> ends;
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    const SBlockBounds bounds = BlockBoundsOf(now, 1024, ends, chain);
    EXPECT_EQ(ChainBlockEndedBy(bounds.Chain, types, taken), freed);
    EXPECT_EQ(ChainBlockEndedBy(bounds.Chain, types, end), kNone);
    EXPECT_EQ(ChainBlockEndedBy(bounds.Chain, freed - 1, taken), kNone);
    // The block ends where the cell taken from it begins, a place a block may end now.
    std::vector<uint32_t> shrunk;
    ShrunkBlockEnds(s.Page, 2, 1024, [&](uint32_t e) { shrunk.push_back(e); });
    EXPECT_NE(std::find(shrunk.begin(), shrunk.end(), taken), shrunk.end());
    // Read behind the one byte its lead kept past the header (column 0's serial type: the rowid's
    // NULL), the freed row's serial types lie in the block and its values (an integer, 200 bytes of
    // text) run past the block's end: its own bytes end where the cell taken begins.
    const std::vector<uint32_t> cells{taken};
    const SPastBlockEnd r = ReadingPastBlockEnd(s.Page, {3, {}}, cells, freed, taken - freed, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.Types, types);
    EXPECT_EQ(r.Values, values);
    EXPECT_EQ(r.End, end);
    EXPECT_EQ(r.Own, taken);
}

// A cell taken from a freed row's block and freed again joins the block (freeSpace merges it with
// the block before): its lead and header stay whole among the older row's values.
TEST(PageModelScenario, LaterRecordHeaderAmongTheValues)
{
    Scenario s;
    const uint32_t freed = s.FreeMiddleRow();
    const uint32_t later = s.InsertFreed(4, 'd', 60);
    const SPageNow now = s.Now();
    ASSERT_EQ(now.Blocks.size(), 1u);
    EXPECT_EQ(now.Blocks[0].Begin, freed);
    ExpectCutAt(s, freed, later, EEvidence::TakenFromBlockEnd);
    // Read from the block's end down, it is the cell taken from there.
    std::vector<uint32_t> taken;
    CellsTakenFromBlockEnd(s.Page, 1024, freed, now.Blocks[0].End, SRecordShape{3, {}}, taken);
    EXPECT_EQ(taken, std::vector<uint32_t>{later});
}

// A freed row merged with the free block above it (freeSpace), a cell taken from the merged block's
// end (pageFindSlot) three bytes into the row's values and freed again: its lead stays whole over
// the row's last bytes, its record header behind them. The row's bytes from that lead on are its.
TEST(PageModelScenario, LaterCellWhoseLeadLiesOverTheLastValues)
{
    Scenario s;
    s.Insert(1, 'a', 50);
    s.Insert(2, 'b', 53);  // a cell of 60 bytes
    s.Insert(3, 'c', 92);  // 100
    s.Insert(5, 'e', 50);
    const uint32_t row = s.CellOf(3);
    s.Delete(2);
    s.Delete(3);
    const uint32_t later = s.InsertFreed(4, 'd', 56);  // 63
    ASSERT_EQ(later, row + 100 - 3);
    const SPageNow now = s.Now();
    ASSERT_EQ(now.Blocks.size(), 1u);
    EXPECT_EQ(now.Blocks[0], (SSpan{row, row + 160}));
    ExpectCutAt(s, row, later, EEvidence::TakenFromBlockEnd);
}

// The same leaf grown past its page: SQLite moved its cells to a new child and made it the tree's
// interior root (balance_deeper), writing a new header and the dividers at its end over a few of the
// old bytes only. The old leaf's stale rows stay in its gap, and the later cell still lies among the
// freed row's values.
TEST(PageModelScenario, ALeafMadeAnInteriorPageKeepsItsStaleRows)
{
    Scenario s;
    // (A rowid of two bytes: the freed row's header length survives its block header, as the
    // freed cells of the old leaf's gap are read by it.)
    s.Insert(1, 'a', 50);
    s.Insert(200, 'b', 200);
    s.Insert(3, 'c', 50);
    const uint32_t freed = s.CellOf(200);
    s.Delete(200);
    const uint32_t later = s.InsertFreed(4, 'd', 60);
    for (int id = 10; id < 14; ++id) s.Insert(id, 'e', 300);  // none fits in the freed block
    const SPageNow now = s.Now();
    ASSERT_EQ(now.Type, 5) << "the root is an interior page now";
    ASSERT_TRUE(now.Blocks.empty());
    ExpectCutAt(s, freed, later, EEvidence::LaterRow);
}

// With SQL statements: row 300's cell taken from the end of row 2's freed block and deleted, then a
// smaller row 301 taken from the same end over it (pageFindSlot), 2 bytes shorter (row 300's
// payload length and rowid's first byte stay in front of it) or 8 (its lead and whole header stay).
TEST(PageModelScenario, SmallerCellTakenOverALargerOneFromTheSameBlockEnd)
{
    struct Case {
        const char* what;
        size_t text;  // row 301's text; row 300's is 100 bytes
        bool headerLeft;
    };
    for (const Case& k : {Case{"its payload length and rowid's first byte left", 98, false},
                          Case{"its lead and whole header left", 92, true}}) {
        Scenario s;
        const uint32_t freed = s.FreeMiddleRow();
        s.Insert(300, 'd', 100);
        const uint32_t larger = s.CellOf(300);
        s.Delete(300);
        s.Insert(301, 'e', k.text);
        const uint32_t smaller = s.CellOf(301);
        const SPageNow now = s.Now();
        ASSERT_EQ(smaller, larger + (100 - k.text)) << k.what;
        const uint32_t end = CellExtent(s.Page, 13, 1024, smaller).End;
        ASSERT_EQ(now.Blocks.size(), 1u);
        ASSERT_EQ(now.Blocks[0], (SSpan{freed, smaller})) << k.what;
        const SRecordShape shape{3, {}};
        EXPECT_EQ(LeadLeftBefore(s.Page, 1024, shape, smaller, end, freed + 4), k.headerLeft ? kNone : larger)
            << k.what;
        EXPECT_EQ(CellLeftBefore(s.Page, 1024, shape, smaller, end, freed + 4), k.headerLeft ? larger : kNone)
            << k.what;
    }
}

// Cells taken from a block's end one after another and freed: read from the block's end down, each
// ending where the one above it begins; a byte between two ends the run.
TEST(PageModel, CellsTakenFromTheBlockEndStackDown)
{
    const Blob upper = dbfile::TableLeafCell(300, {nullptr, 3, std::string(40, 'u')});
    const Blob lower = dbfile::TableLeafCell(301, {nullptr, 4, std::string(25, 'w')});
    const uint32_t block = 500, blockEnd = 800;
    const auto upperAt = blockEnd - static_cast<uint32_t>(upper.size());
    for (const uint32_t between : {0u, 1u}) {
        Blob page(1024, 0);
        Put(page, block + 4, dbfile::TableLeafCell(9, {nullptr, 1, std::string(200, 'r')}));
        Put16(page, block, 0);
        Put16(page, block + 2, blockEnd - block);
        Put(page, upperAt, upper);
        const uint32_t lowerAt = upperAt - between - static_cast<uint32_t>(lower.size());
        Put(page, lowerAt, lower);
        std::vector<uint32_t> taken;
        CellsTakenFromBlockEnd(page, 1024, block, blockEnd, SRecordShape{3, {}}, taken);
        const std::vector<uint32_t> expected =
            between == 0 ? std::vector<uint32_t>{upperAt, lowerAt} : std::vector<uint32_t>{upperAt};
        EXPECT_EQ(taken, expected) << between << " bytes between";
        taken.clear();
        CellsTakenFromBlockEnd(page, 1024, block, blockEnd, SRecordShape{4, {}}, taken);
        EXPECT_TRUE(taken.empty()) << "cells of another width";
        CellsTakenFromBlockEnd(std::span<const uint8_t>(page).first(blockEnd - 1), 1024, block, blockEnd,
                               SRecordShape{3, {}}, taken);
        EXPECT_TRUE(taken.empty()) << "a block past the bytes";
    }
}

// The same for cells whose payload length takes one byte or two, of every size up to where its first
// byte changes twice, the block's end at four offsets: each is read from its payload length.
TEST(PageModel, CellsTakenFromTheBlockEndWithTwoByteLengths)
{
    for (size_t text = 100; text < 400; ++text) {
        const Blob upper = dbfile::TableLeafCell(3000, {nullptr, 3, std::string(text, 'u')});
        const Blob lower = dbfile::TableLeafCell(301, {nullptr, 4, std::string(text / 2 + 3, 'w')});
        for (uint32_t shift = 0; shift < 4; ++shift) {
            const uint32_t block = 40 + shift, blockEnd = 4000 - shift;
            Blob page(4096, 0x81);  // bytes that pass as the first of a payload length
            Put16(page, block, 0);
            Put16(page, block + 2, blockEnd - block);
            const auto upperAt = blockEnd - static_cast<uint32_t>(upper.size());
            const auto lowerAt = upperAt - static_cast<uint32_t>(lower.size());
            Put(page, upperAt, upper);
            Put(page, lowerAt, lower);
            std::vector<uint32_t> taken;
            CellsTakenFromBlockEnd(page, 4096, block, blockEnd, SRecordShape{3, {}}, taken);
            EXPECT_EQ(taken, (std::vector<uint32_t>{upperAt, lowerAt})) << text << " bytes of text, shift " << shift;
        }
    }
}

// Cells taken from one block's end at different times share that end: a larger one taken first and
// freed, then a smaller one taken over it, leaves the larger one's lead in front of the smaller
// (its payload length and its rowid's first byte, or its whole lead and the first bytes of its
// header), or its whole lead and header where the smaller took its values whole. Bytes that only
// look so (a length one short, a rowid unlike the smaller cell's, a serial type no column takes)
// are no such lead.
TEST(PageModel, LeadsALargerCellLeftInFrontOfALaterOne)
{
    const uint32_t block = 200, blockEnd = 600;
    // Rowid 300: 0x82 0x2C.
    const Blob tall = dbfile::TableLeafCell(300, {nullptr, 8, "second later"});
    const auto tallAt = blockEnd - static_cast<uint32_t>(tall.size());
    const auto reach = static_cast<uint8_t>(tall.size() - 1);
    const auto past = static_cast<uint8_t>(tall.size() + 3);
    // A payload that the smaller cell's values fill exactly: header 4, a one-byte integer and a text
    // of tall.size() - 1 bytes.
    const auto filled = static_cast<uint8_t>(4 + 1 + tall.size() - 1);
    const auto textType = static_cast<uint8_t>(13 + 2 * (tall.size() - 1));
    const std::array<uint32_t, 3> noText{~0u, ~0u, ~(1u << KIND_TEXT)};
    struct Case {
        const char* what;
        Blob left;  // in front of the smaller cell
        bool textRefused;
        uint32_t lead, cell;  // LeadLeftBefore's and CellLeftBefore's answers, 0: the left bytes' start
    };
    const Case cases[] = {
        {"its payload length and its rowid's first byte", {reach, 0x82}, false, 0, kNone},
        {"a length one short of the block's end", {static_cast<uint8_t>(reach - 1), 0x82}, false, kNone, kNone},
        {"a rowid unlike the smaller cell's", {reach, 0x83}, false, kNone, kNone},
        {"its whole lead and its header's first bytes", {past, 9, 5, 0, 1}, false, 0, kNone},
        {"its header one short of the block's end", {static_cast<uint8_t>(past - 1), 9, 5, 0, 1}, false, kNone, kNone},
        {"its header with serial type 10", {past, 9, 5, 0, 10}, false, kNone, kNone},
        {"its whole lead and header, its values taken", {filled, 9, 4, 0, 1, textType}, false, kNone, 0},
        {"its whole header of a kind the rules refuse", {filled, 9, 4, 0, 1, textType}, true, kNone, kNone},
    };
    for (const Case& k : cases) {
        Blob page(1024, 0);
        Put(page, block, dbfile::TableLeafCell(5, {nullptr, 41, std::string(300, 'o')}));
        Put16(page, block, 0);
        Put16(page, block + 2, blockEnd - block);
        Put(page, tallAt, tall);
        const auto leftAt = tallAt - static_cast<uint32_t>(k.left.size());
        Put(page, leftAt, k.left);
        SRecordShape shape{3, {}};
        if (k.textRefused) shape.KindMasks = noText;
        EXPECT_EQ(LeadLeftBefore(page, 1024, shape, tallAt, blockEnd, block + 4), k.lead == 0 ? leftAt : k.lead)
            << k.what;
        EXPECT_EQ(CellLeftBefore(page, 1024, shape, tallAt, blockEnd, block + 4), k.cell == 0 ? leftAt : k.cell)
            << k.what;
        // Not in front of `lowest`, nor past the bytes.
        EXPECT_EQ(LeadLeftBefore(page, 1024, shape, tallAt, blockEnd, leftAt + 1), kNone) << k.what;
        EXPECT_EQ(CellLeftBefore(page, 1024, shape, tallAt, blockEnd, leftAt + 1), kNone) << k.what;
        EXPECT_EQ(LeadLeftBefore(std::span<const uint8_t>(page).first(blockEnd - 1), 1024, shape, tallAt, blockEnd,
                                 block + 4),
                  kNone)
            << k.what;
    }
}

// A record whose values end in a text, behind which a cell written later begins with no lead of its
// own between: that lead took the text's last bytes. Or a cell taken from the end of the block over
// the record's lead, freed, whose record header a cell in use covers in part (CutHeaderLead): its
// lead reaches the block's end exactly and its serial types before the cell in use are the table's.
// A cell whole from the record's end on, or whole behind a leftover byte (its header three bytes
// behind the end, its lead of its own between), or bytes that only look like such a lead, take
// nothing.
TEST(PageModel, ALaterLeadOverARecordsLastBytes)
{
    const std::string old = "a deleted row's text, long enough";
    const Blob row = dbfile::TableLeafCell(5, {nullptr, 41, old});
    const uint32_t at = 200, first = at + 6;  // the record's values: behind its lead and header of 4
    const uint32_t end = at + static_cast<uint32_t>(row.size());
    const Blob live = dbfile::TableLeafCell(9, {nullptr, 8, "in use"});
    const Blob whole = dbfile::TableLeafCell(7, {nullptr, 8, "abc"});
    const Blob tall = dbfile::TableLeafCell(300, {nullptr, 8, "second later"});
    const auto reach = static_cast<uint8_t>(tall.size() - 1);
    const std::array<uint32_t, 3> noReal{~0u, ~(1u << KIND_REAL), ~0u};
    struct Case {
        const char* what;
        uint32_t blockSize;  // the block over the record's lead (from `at`)
        uint32_t placed;     // where `bytes` begin
        Blob bytes;          // the later write
        bool inUse;          // a cell in use begins at end + 3
        uint32_t expected;
    };
    const Case cases[] = {
        {"a cell whole from the record's end", 600, end, whole, false, kNone},
        {"a cell whole behind a byte no record holds", 600, end + 1, whole, false, kNone},
        {"a cell whose header begins at the record's end", 600, end - 2, whole, false, end - 10},
        {"a cell whose header begins behind its last byte", 600, end - 1, whole, false, end - 9},
        {"a smaller cell behind the record, a larger one's lead in front of it", 600, end - 1, Blob{reach, 0x82}, false,
         end - 1},
        {"a lead reaching the block's end, its header under a cell in use", end + 'A' - at, end - 2,
         Blob{'A', 'B', 4, 0, 1, 10, 10, 10}, true, end - 2},
        {"a lead one short of the block's end", end + 'A' - at, end - 2, Blob{'A' - 1, 'B', 4, 0, 1, 10, 10, 10}, true,
         kNone},
        {"a serial type the table refuses before the cell in use", end + 'A' - at, end - 2,
         Blob{'A', 'B', 4, 0, 7, 10, 10, 10}, true, kNone},
        {"no cell in use over the header", end + 'A' - at, end - 2, Blob{'A', 'B', 4, 0, 1, 10, 10, 10}, false, kNone},
    };
    for (const Case& k : cases) {
        Blob page(1024, 0);
        Put(page, at, row);
        Put16(page, at, 0);
        Put16(page, at + 2, k.blockSize);
        std::vector<std::pair<uint32_t, uint32_t>> referenced{{0, 8}};
        if (k.inUse) {
            Put(page, end + 3, live);
            referenced = {{0, 10}, {end + 3, end + 3 + static_cast<uint32_t>(live.size())}};
        }
        Put(page, k.placed, k.bytes);
        if (k.bytes == Blob{reach, 0x82}) Put(page, end + 1, tall);
        const SRecordShape shape{3, noReal};
        EXPECT_EQ(LaterLeadAcross(page, 1024, shape, referenced, first, end, at), k.expected) << k.what;
        // Not for a record of no values, nor past the bytes.
        EXPECT_EQ(LaterLeadAcross(page, 1024, shape, referenced, end, end, at), kNone) << k.what;
        EXPECT_EQ(
            LaterLeadAcross(std::span<const uint8_t>(page).first(end + 3), 1024, shape, referenced, first, end, at),
            kNone)
            << k.what;
    }
}

// The lowest cell freed goes back to the gap (the content start moves up), its block header
// written all the same; a shorter cell taken from the gap's top and freed the same way leaves its
// header among the first one's values.
TEST(PageModelScenario, LaterBlockHeaderAmongTheValues)
{
    Scenario s;
    s.Insert(1, 'a', 50);
    s.Insert(2, 'b', 50);
    const uint32_t first = s.InsertFreed(3, 'c', 200);
    const uint32_t later = s.InsertFreed(4, 'd', 40);
    const SPageNow now = s.Now();
    EXPECT_TRUE(now.Blocks.empty());
    EXPECT_TRUE(now.Gap.Contains(first));
    ExpectCutAt(s, first, later, EEvidence::BlockHeader);
}

// A leaf holds the cells of one table: bytes among a freed row's text that decode as a record whose
// serial types the table's rules never take (a text where it keeps an integer) are the row's own
// bytes, no later cell; a record of the kinds it takes at the same place is a later cell's.
TEST(PageModelScenario, ALaterCellIsOfTheKindsTheTableTakes)
{
    const Blob textAt1 = dbfile::TableLeafCell(77, {nullptr, "x", "later"});
    const Blob intAt1 = dbfile::TableLeafCell(77, {nullptr, 3, "later"});
    struct Case {
        const char* name;
        const Blob& later;
        uint32_t nKinds;
        bool cut;
    };
    const Case cases[] = {
        {"a text where the table keeps an integer, any kind", textAt1, KINDS_ANY, true},
        {"a text where the table keeps an integer, the table's kinds", textAt1, KindBit(KIND_INT8), false},
        {"an integer there, the table's kinds", intAt1, KindBit(KIND_INT8), true},
    };
    for (const Case& k : cases) {
        Scenario s;
        s.Insert(1, 'a', 50);
        std::string text(20, 'r');
        text.append(k.later.begin(), k.later.end());
        text.append(40, 'r');
        s.db.Insert("t", {{"id", int64_t{2}}, {"n", 7}, {"s", text}});
        const uint32_t freed = s.CellOf(2);
        s.Insert(3, 'c', 50);
        s.Delete(2);
        // Its lead of two bytes, a header of five, the integer, then 20 bytes of its text.
        const uint32_t later = freed + 2 + 5 + 1 + 20;
        const std::optional<SCarveDecision> d = s.DecisionOn(freed, 2, k.nKinds);
        ASSERT_TRUE(d.has_value()) << k.name;
        EXPECT_EQ(d->Decision, k.cut ? ECarveDecision::Cut : ECarveDecision::Kept) << k.name;
        EXPECT_EQ(d->LaterAt, k.cut ? later : UINT32_MAX) << k.name;
    }
}

// Two cells freed from the content start up: the higher one's block ends where a live cell
// begins; the lower one's ends where the higher one began, which nothing marks now, and counts
// where a whole record header follows it.
TEST(PageModelScenario, BlockHeadersInTheGap)
{
    Scenario s;
    s.Insert(1000, 'a', 200);
    s.Insert(1001, 'b', 200);
    s.Insert(1002, 'c', 200);
    const uint32_t higher = s.CellOf(1001), lower = s.CellOf(1002);
    s.Delete(1002);
    s.Delete(1001);
    const SPageNow now = s.Now();
    ASSERT_TRUE(now.Gap.Contains(lower));
    EXPECT_TRUE(LaterHeaderAt(s.Page, higher, SRecordShape{3, {}}));
    EXPECT_TRUE(LaterHeaderAt(s.Page, lower, SRecordShape{3, {}}));
    // Behind the lower header a record of another table's width is no cell of this one.
    EXPECT_FALSE(LaterHeaderAt(s.Page, lower, SRecordShape{5, {}}));
    EXPECT_TRUE(LaterHeaderAt(s.Page, higher, SRecordShape{5, {}}));
}

// Dropping the last rows shortens the pointer array and leaves their pointers behind it.
TEST(PageModelScenario, DroppedPointersStayBehindTheArray)
{
    Scenario s;
    for (int id = 1; id <= 6; ++id) s.Insert(id, 'p', 20);
    s.Delete(6);
    s.Delete(5);
    const SPageNow now = s.Now();
    const SNewer p = StalePointers(s.Page, now);
    EXPECT_EQ(p.Bytes, (SSpan{8 + 2 * 4, 8 + 2 * 6}));
}

// Dropping the first rows moves the array's tail down and leaves copies of the last row's pointer
// behind it: read from the last pointer in use, they are a block header SQLite never writes
// (naming an offset inside its own block) with a copy behind it.
TEST(PageModelScenario, DroppedPointersLeaveCopiesOfTheLast)
{
    Scenario s;
    for (int id = 1; id <= 6; ++id) s.Insert(id, 'p', 20);
    const uint32_t last = s.CellOf(6);
    s.Delete(1);
    s.Delete(2);
    const SPageNow now = s.Now();
    const SNewer p = StalePointers(s.Page, now);
    ASSERT_EQ(p.Bytes, (SSpan{8 + 2 * 4, 8 + 2 * 6}));
    for (uint32_t at = p.Bytes.Begin; at < p.Bytes.End; at += 2)
        EXPECT_EQ((uint32_t(s.Page[at]) << 8 | s.Page[at + 1]), last);
    EXPECT_EQ(StalePointersBehind(s.Page, p.Bytes, p.Bytes.Begin - 2), 2u);
    EXPECT_EQ(StalePointersBehind(s.Page, p.Bytes, p.Bytes.Begin), 0u) << "no word behind the header is stale";
}

// Where a freed cell's block ended when SQLite wrote its header over it, told from the page as it
// is now: the cells above it freed since, the content start moved up past it.
TEST(PageModelScenario, WhereAHeaderInTheGapEnded)
{
    struct Case {
        const char* Name;
        std::function<uint32_t(Scenario&)> Write;  // the header asked about
        bool IntsOnly;                             // the text column takes integers only
        bool Counts;
    };
    // Rows 1..4 of 40 bytes of text; a row of 38 in row 2's cell leaves a 2-byte fragment behind it
    // (pageFindSlot keeps the block's start); rows 4, 3 and then 5 freed from the content start up:
    // row 5's block ends where the content start stops, at the fragment.
    auto endsAtContentStart = [](Scenario& s) {
        for (int id = 1; id <= 4; ++id) s.Insert(id, 'a', 40);
        s.Delete(2);
        s.Insert(5, 'e', 38);
        const uint32_t at = s.CellOf(5);
        s.Delete(4);
        s.Delete(3);
        s.Delete(5);
        return at;
    };
    // Rows 1..5; row 2 freed into the chain, then rows 5 and 4 from the content start up: row 5's
    // header names row 2's block, and its block ends where row 4 was.
    auto namesChainBlock = [](Scenario& s) {
        for (int id = 1; id <= 5; ++id) s.Insert(id, 'a', 40);
        s.Delete(2);
        const uint32_t at = s.CellOf(5);
        s.Delete(5);
        s.Delete(4);
        return at;
    };
    const Case cases[] = {
        {"its block ends at the content start, a fragment behind", endsAtContentStart, false, true},
        {"it names a block the chain holds", namesChainBlock, false, true},
        {"the freed cell's text where the table keeps integers", endsAtContentStart, true, false},
        {"the same, naming a chain block", namesChainBlock, true, false},
    };
    const std::array<uint32_t, 3> intsOnly{~0u, ~0u, 1u << KIND_INT8};
    for (const Case& k : cases) {
        Scenario s;
        const uint32_t at = k.Write(s);
        const SPageNow now = s.Now();
        ASSERT_TRUE(now.Gap.Contains(at)) << k.Name;
        SRecordShape shape{3, {}};
        if (k.IntsOnly) shape.KindMasks = intsOnly;
        EXPECT_EQ(LaterHeaderAt(s.Page, at, shape), k.Counts) << k.Name;
    }
}

// A freed cell whose block was merged into the block in front of it (freeSpace), a cell then taken
// from the merged block's end (pageFindSlot) over its serial types: its block header still stands
// where the cell ends, and counts, the serial types ahead of the cell this table's kinds (too few
// of them to read as the whole record behind the header).
TEST(PageModelScenario, CellTakenFromAMergedBlockCutTheFreedCellsTypes)
{
    for (const bool textAt1 : {false, true}) {
        TempDir dir;
        DbBuilder db = DbBuilder::FromSql(
            dir.File("w.db"), "CREATE TABLE w (id INTEGER PRIMARY KEY, a, b, c, d, e, f TEXT)", {.pageSize = 1024});
        auto insert = [&](int64_t id, size_t length) {
            db.Insert("w",
                      {{"id", id}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", std::string(length, 'x')}});
        };
        for (int64_t id = 1; id <= 4; ++id) insert(id, id == 2 ? 200 : 50);
        const uint32_t at = carvetest::CellOfRow(db.Path(), 2, 2);
        db.Delete("w", "id = ?", {int64_t{2}});
        db.Delete("w", "id = ?", {int64_t{3}});  // merged with row 2's block, which it ends at
        // Row 2's cell: payload length (2 bytes), rowid, header length, the serial types of id
        // (NULL) and a..e (a byte each), then f's (2 bytes): a cell of 209 bytes begins at d's.
        insert(5, 192);
        const uint32_t cut = carvetest::CellOfRow(db.Path(), 2, 5);
        ASSERT_EQ(cut, at + 8);
        db.Close();
        const Blob page = dbfile::ReadPage(db.Path(), 2);
        const SPageNow now = ReadPageNow(page, 2, 1024);
        ASSERT_EQ(now.Blocks.size(), 1u);
        EXPECT_EQ(now.Blocks[0].End, cut);
        const std::array<uint32_t, 7> text1{~0u, 1u << KIND_TEXT, ~0u, ~0u, ~0u, ~0u, ~0u};
        SRecordShape shape{7, {}};
        if (textAt1) shape.KindMasks = text1;
        EXPECT_EQ(LaterHeaderAt(page, at, shape), !textAt1)
            << (textAt1 ? "column 1 takes text only" : "the table's kinds");
    }
}

// The block headers of a page read by stretches (as the carver asks for them) are those read
// whole, and those found byte by byte (where no sixteen positions are sifted at once): on pages
// SQLite wrote and on any bytes.
TEST(PageModel, BlockHeadersReadByStretchesAreThoseOfTheWholePage)
{
    std::vector<Blob> pages;
    {
        Scenario s;
        s.FreeMiddleRow();
        s.Insert(4, 'd', 60);
        s.Delete(3);
        s.Delete(4);
        s.Now();
        pages.push_back(s.Page);
    }
    std::mt19937 random(57);
    for (int round = 0; round < 200; ++round) {
        Blob page(1024);
        for (uint8_t& b : page) b = static_cast<uint8_t>(random() % 3 == 0 ? random() : random() % 8);
        page[0] = 13;
        page[3] = 0;
        page[4] = static_cast<uint8_t>(random() % 20);
        pages.push_back(page);
    }
    auto same = [](const std::vector<SBlockHeader>& a, const std::vector<SBlockHeader>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SBlockHeader& x, const SBlockHeader& y) {
            return x.At == y.At && x.Stop == y.Stop && x.Usable == y.Usable && x.InGap == y.InGap &&
                   x.AtEnd == y.AtEnd && x.EndsChainBlock == y.EndsChainBlock &&
                   x.NamesChainBlock == y.NamesChainBlock && x.NamesHeld == y.NamesHeld &&
                   x.WholeBehind == y.WholeBehind;
        });
    };
    for (size_t i = 0; i < pages.size(); ++i) {
        const Blob& page = pages[i];
        const SPageNow now = ReadPageNow(page, 2, 1000);
        std::vector<uint32_t> ends;
        std::vector<std::pair<uint32_t, uint32_t>> chain;
        const SBlockBounds bounds = BlockBoundsOf(now, 1024, ends, chain);
        const SRecordShape shape{3, {}};
        std::vector<SBlockHeader> whole, stretches, bytes;
        BlockHeadersIn(page, bounds, shape, 0, 1024, whole);
        for (uint32_t at = 0; at < 1024; at += 64) BlockHeadersIn(page, bounds, shape, at, at + 64, stretches);
        for (uint32_t at = 0; at < 1024; ++at) BlockHeadersIn(page, bounds, shape, at, at + 1, bytes);
        EXPECT_TRUE(same(whole, stretches)) << "page " << i;
        EXPECT_TRUE(same(whole, bytes)) << "page " << i;
        for (const SBlockHeader& h : whole) {
            EXPECT_LE(h.Stop, 1024u);
            if (h.Usable) {
                EXPECT_LE(h.Stop, 1000u);
            }
        }
        if (i == 0) {
            EXPECT_FALSE(whole.empty()) << "the freed cells' headers";
        }
    }
}

// SQLite writes no varint that begins with a zero group: a cell read from a lead that does is the
// one behind those bytes, read askew.
TEST(PageModel, LeadAsSQLiteWritesIt)
{
    struct Case {
        const char* Name;
        Blob Lead;
        bool Written;
    };
    for (const Case& k : {Case{"a one-byte length and rowid", {0x0F, 0x03, 0x04}, true},
                          Case{"a two-byte length and rowid", {0x81, 0x10, 0x82, 0x01, 0x04}, true},
                          Case{"a length that begins with a zero group", {0x80, 0x10, 0x03}, false},
                          Case{"a rowid that begins with a zero group", {0x0F, 0x80, 0x03}, false},
                          Case{"a length running to the page's end", {0x81, 0x81, 0x81}, false}}) {
        Blob page(1024, 0);
        const auto at = static_cast<uint32_t>(page.size() - k.Lead.size());
        Put(page, at, k.Lead);
        EXPECT_EQ(LeadAsWritten(page, at), k.Written) << k.Name;
    }
    EXPECT_FALSE(LeadAsWritten(Blob(1024, 0), 1024)) << "past the page";
}

// A later row among a record's bytes: the lowest of the cells read whole whose lead SQLite writes
// and the freed cells whose rows read, the freed ones asked only where a block's size and the next
// block's offset fit the page and in front of a cell found; zero bytes at the record's end tell no
// order.
TEST(PageModel, LaterRowAmongARecordsBytes)
{
    Blob page(1024, 'w');  // text: no size's high byte fits the page
    const uint32_t first = 300, below = 700;
    const uint32_t cell = 500, askew = 400, freed = 600;
    Put(page, cell, {0x0F, 0x05, 0x06});
    Put(page, askew, {0x80, 0x05, 0x06});
    Put(page, freed, {0x00, 0x00});
    Put16(page, freed + 2, 40);
    Put(page, 450, {0x00, 0x00});
    Put16(page, 450 + 2, 40);
    Put16(page, 350 + 2, 40);  // a size that fits, but no next block's offset
    std::vector<uint32_t> asked;
    auto rowAt = [&](uint32_t yes) {
        return [&asked, yes](uint32_t s) {
            asked.push_back(s);
            return s == yes;
        };
    };
    const std::vector<uint32_t> cells{100, askew, cell, 800};
    EXPECT_EQ(LaterRowIn(page, cells, 3, first, below, rowAt(kNone)), cell) << "the cell read whole";
    EXPECT_EQ(asked, std::vector<uint32_t>{450}) << "only where a size and a next offset fit, in front of the cell";
    asked.clear();
    EXPECT_EQ(LaterRowIn(page, cells, 3, first, below, rowAt(450)), 450u) << "a freed row in front of it";
    EXPECT_EQ(LaterRowIn(page, {}, 3, first, below, rowAt(freed)), freed) << "no cell read";
    EXPECT_EQ(LaterRowIn(page, {}, 3, first, freed, rowAt(freed)), kNone) << "behind the record's bytes";
    EXPECT_EQ(LaterRowIn(page, {}, 3, first, 1025, rowAt(freed)), kNone) << "bytes past the page";
    // The freed row's header over nothing but zero bytes at the record's end: they read the same
    // whichever came first.
    std::fill(page.begin() + freed, page.begin() + freed + 8, 0);
    EXPECT_EQ(LaterRowOver(page, {}, 3, first, below, freed + 8, rowAt(freed)), kNone);
    EXPECT_EQ(LaterRowOver(page, {}, 3, first, below, freed + 9, rowAt(freed)), freed);
    EXPECT_EQ(LaterRowOver(page, cells, 3, first, below, freed + 8, rowAt(freed)), cell);
}

// Offsets near the top of their type ask nothing and read nothing: the searches' sums must not wrap
// to offsets inside the page (zero bytes: every position there fits a block header).
TEST(PageModel, SearchesFromOffsetsNearTheirTypesTopReadNothing)
{
    const Blob page(1024, 0);
    for (const uint32_t first : {UINT32_MAX, UINT32_MAX - 15, UINT32_MAX - 33}) {
        SCOPED_TRACE(first);
        bool asked = false;
        const auto rowAt = [&](uint32_t) { return asked = true; };
        LaterRowIn(page, {}, 3, first, 1024, rowAt);
        EXPECT_FALSE(asked);
        EXPECT_EQ(NextBlockHeaderFit(page.data(), 1024, 4, first, UINT32_MAX), UINT32_MAX);
    }
}

// Two rows' cells taken from the end of a freed row's block, the upper one freed since (under a block
// header of its own: the lower one lies between it and the block): both lie among the freed row's
// values, the lower one first.
TEST(PageModelScenario, LaterRowsAmongAFreedRowsValues)
{
    Scenario s;
    const uint32_t freed = s.FreeMiddleRow();
    s.Insert(4, 'd', 60);
    s.Insert(5, 'e', 60);
    const uint32_t upper = s.CellOf(4), lower = s.CellOf(5);
    s.Delete(4);
    const SPageNow now = s.Now();
    const uint32_t values = freed + 8, end = freed + 209;  // the freed row's values
    ASSERT_LT(values, lower);
    ASSERT_LT(lower, upper);
    // The freed one's row as the block headers SQLite wrote tell it.
    std::vector<uint32_t> ends;
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    const SBlockBounds bounds = BlockBoundsOf(now, 1024, ends, chain);
    std::vector<SBlockHeader> headers;
    BlockHeadersIn(s.Page, bounds, SRecordShape{3, {}}, 0, 1024, headers);
    auto freedRow = [&](uint32_t at) {
        for (const SBlockHeader& e : headers)
            if (e.At == at && e.Freed()) return FreedCellBehind(s.Page, at, e.Stop, e.Stop, SRecordShape{3, {}});
        return false;
    };
    EXPECT_EQ(LaterRowIn(s.Page, {}, 3, values, end, freedRow), upper) << "the freed one";
    const std::vector<uint32_t> cells{lower};
    EXPECT_EQ(LaterRowIn(s.Page, cells, 3, values, end, freedRow), lower) << "the cell in use";
    EXPECT_EQ(LaterRowIn(s.Page, cells, 3, lower + 1, end, freedRow), upper) << "behind the cell in use";
    EXPECT_EQ(LaterRowIn(s.Page, cells, 3, values, lower, freedRow), kNone) << "the values before both";
}

// A freed row of three columns (NULL, an integer, a text of 30 bytes) under its block header at
// 600, whose lead (payload length, rowid, header length, column 0's type) the header took whole:
// read from 604, its serial types lie in the block and its values run to 637. A cell taken from
// the block's end since shrank the block; the row's own bytes end there, or at the lead of a cell
// read whole among its values before it.
TEST(PageModel, AReadingPastItsBlocksEnd)
{
    const std::array<uint32_t, 3> intAt2{~0u, ~0u, 1u << KIND_INT8};
    struct SCase {
        const char* Name;
        uint32_t BlockSize, Skip;
        std::vector<uint32_t> Cells;
        std::vector<std::pair<uint32_t, uint8_t>> Bytes;  // written over the page first
        SRecordShape Shape;
        SPastBlockEnd Want;  // Values kNone: no reading
    } const cases[] = {
        {"shrunk to 20 bytes", 20, 0, {}, {}, {3, {}}, {604, 606, 637, 620}},
        {"a later cell among its values", 20, 0, {590, 610, 615}, {}, {3, {}}, {604, 606, 637, 610}},
        {"a cell read at the block's end or behind it", 20, 0, {620, 630}, {}, {3, {}}, {604, 606, 637, 620}},
        {"a lead SQLite never writes", 20, 0, {610}, {{610, 0x80}}, {3, {}}, {604, 606, 637, 620}},
        {"one lost byte more, askew", 20, 1, {}, {}, {3, {}}, {605, 607, 645, 620}},
        {"the last lost byte not ending a varint", 20, 1, {}, {{604, 0x81}}, {3, {}}, {}},
        {"whole in its block", 37, 0, {}, {}, {3, {}}, {}},
        {"serial types past the block's end", 5, 0, {}, {}, {3, {}}, {}},
        {"no room behind the header", 4, 0, {}, {}, {3, {}}, {}},
        {"values past the page", 20, 0, {}, {{605, 0x87}, {606, 0x6B}}, {3, {}}, {}},
        {"a kind the table never takes", 20, 0, {}, {}, {3, intAt2}, {}},
        {"one column", 20, 0, {}, {}, {1, {}}, {}},
    };
    for (const SCase& c : cases) {
        uint32_t content = 0;
        Blob page = Leaf({dbfile::TableLeafCell(1, {nullptr, "x"})}, content);
        Put(page, 600, Blob{0, 0, 0, static_cast<uint8_t>(c.BlockSize), 1, 13 + 2 * 30, 7});
        std::fill(page.begin() + 607, page.begin() + 637, 'a');
        for (const auto& [at, v] : c.Bytes) page[at] = v;
        const SPastBlockEnd r = ReadingPastBlockEnd(page, c.Shape, c.Cells, 600, c.BlockSize, c.Skip);
        EXPECT_EQ(static_cast<bool>(r), c.Want.Values != kNone) << c.Name;
        if (!r || c.Want.Values == kNone) continue;
        EXPECT_EQ(r.Types, c.Want.Types) << c.Name;
        EXPECT_EQ(r.Values, c.Want.Values) << c.Name;
        EXPECT_EQ(r.End, c.Want.End) << c.Name;
        EXPECT_EQ(r.Own, c.Want.Own) << c.Name;
    }
}

// Where a block may end since a cell was taken from its end: where a cell the pointer array names or
// a block of the chain begins, and the content start, below the usable end; the chain as far as
// its offsets rise.
TEST(PageModel, ShrunkBlockEndsAreWhereCellsAndBlocksBegin)
{
    auto ends = [](const Blob& page, uint32_t pageNo, uint32_t usable) {
        std::vector<uint32_t> out;
        ShrunkBlockEnds(page, pageNo, usable, [&](uint32_t e) { out.push_back(e); });
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    uint32_t content = 0;
    Blob page = Leaf({Blob(40, 1), Blob(30, 2)}, content);
    Free(page, 600, 50, 700);
    Put16(page, 702, 20);
    Put16(page, 700, 650);  // the chain runs back: the walk ends
    EXPECT_EQ(ends(page, 2, 1024), (std::vector<uint32_t>{600, 700, content, 1024 - 40}));
    EXPECT_EQ(ends(page, 2, 984), (std::vector<uint32_t>{600, 700, content})) << "below the usable end";
    page[0] = 5;
    EXPECT_TRUE(ends(page, 2, 1024).empty()) << "an interior page";
    // Page 1: the b-tree header behind the file header.
    Blob first(1024, 0);
    first[100] = 13;
    Put16(first, 103, 1);
    Put16(first, 105, 900);
    Put16(first, 108, 900);
    Put16(first, 101, 500);
    Put16(first, 502, 100);
    EXPECT_EQ(ends(first, 1, 1024), (std::vector<uint32_t>{500, 900}));
    EXPECT_TRUE(ends(Blob(first.begin(), first.begin() + 107), 1, 1024).empty()) << "a header past the bytes";
}

// A freed row whose rowid takes five bytes: freeSpace writes the block header over its payload
// length (two bytes) and the rowid's first two, so three lost bytes lie in front of its header
// length. The reading of those keeps the header length: the one the model names after a refused
// reading of fewer lost bytes, and the header a reading begun in front of it finds among its serial
// types.
TEST(PageModelScenario, ReadingsOfAFreedRowWithAWideRowid)
{
    Scenario s;
    const int64_t wide = int64_t(1) << 30;
    s.Insert(1, 'a', 50);
    s.Insert(wide, 'b', 200);
    s.Insert(wide + 1, 'c', 50);
    const uint32_t freed = s.CellOf(wide);
    s.Delete(wide);
    const SPageNow now = s.Now();
    ASSERT_EQ(now.Blocks.size(), 1u);
    ASSERT_EQ(now.Blocks[0].Begin, freed);
    const uint32_t size = now.Blocks[0].End - freed;
    const uint32_t header = freed + 7;  // behind the payload length (2) and the rowid (5)
    ASSERT_EQ(s.Page[header], 5);
    for (uint32_t skip = 0; skip < 14; ++skip)
        EXPECT_EQ(HeaderKeptBehind(s.Page, 3, freed, skip), skip + 2 < header - freed) << skip << " lost bytes";
    // The readings in the order the carver decodes them: among those that read the rowid's last
    // bytes as serial types by chance (their values fit the block too), the row's own.
    std::vector<uint32_t> readings;
    for (uint32_t r = WholeReadingAfter(s.Page, {3, {}}, freed, size, 0); r != kNone;
         r = WholeReadingAfter(s.Page, {3, {}}, freed, size, r))
        readings.push_back(r);
    EXPECT_NE(std::find(readings.begin(), readings.end(), header - freed - 4), readings.end());
    EXPECT_EQ(HeaderAmongSerialTypes(s.Page, {3, {}}, freed + 4, header + 3), header);
}

// The pages of a dropped table go to the free list: the first one freed becomes its trunk, whose
// own writes are the next trunk, the count and the page numbers of the others; a table created
// since takes a leaf off the list (allocateBtreePage: the last page number moved into its slot, the
// count one less) and leaves the last word behind: here the leaf taken was the last one listed
// (the dropped root, freed last), so the word behind the list names the new table's root. Every
// other byte of the trunk is the page's before the drop, rows included.
TEST(PageModelScenario, TrunkOfADroppedTablesPages)
{
    TempDir dir;
    DbBuilder db =
        DbBuilder::FromSql(dir.File("t.db"), "CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT)", {.pageSize = 1024});
    for (int64_t id = 1; id <= 60; ++id)
        db.Insert("t", {{"id", id}, {"s", std::string(100, static_cast<char>('a' + id % 26))}});
    const Blob before = dbfile::ReadFile(db.Path());
    db.Exec("DROP TABLE t");
    db.Exec("CREATE TABLE u (x)");
    const uint32_t taken = db.RootPage("u");
    db.Close();
    const uint32_t pages = dbfile::PageCount(db.Path());
    const Blob first = dbfile::ReadPage(db.Path(), 1);
    auto be32 = [](const uint8_t* p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    const uint32_t trunkNo = be32(first.data() + 32), freePages = be32(first.data() + 36);
    ASSERT_GE(trunkNo, 2u);
    ASSERT_GE(freePages, 4u) << "the table spans a few pages";
    const Blob trunk = dbfile::ReadPage(db.Path(), trunkNo);
    ASSERT_EQ(be32(trunk.data()), 0u) << "one trunk";
    const Blob was(before.begin() + (trunkNo - 1) * 1024, before.begin() + trunkNo * 1024);
    ASSERT_TRUE(was[0] == 13 || was[0] == 5) << "a page of the table before";

    const STrunkPage t = ReadTrunkPage(trunk, 1024, pages);
    ASSERT_TRUE(t.Valid);
    EXPECT_EQ(t.Leaves, freePages - 1);
    EXPECT_EQ(t.List, (SSpan{0, 8 + 4 * t.Leaves}));
    EXPECT_EQ(t.StaleLeaves, (SSpan{t.List.End, t.List.End + 4}));
    EXPECT_EQ(be32(trunk.data() + t.List.End), taken);
    for (uint32_t at = 8; at < t.List.End; at += 4) EXPECT_NE(be32(trunk.data() + at), taken) << "listed at " << at;
    EXPECT_TRUE(std::equal(trunk.begin() + t.StaleLeaves.End, trunk.end(), was.begin() + t.StaleLeaves.End))
        << "the trunk wrote nothing behind its list";
    EXPECT_FALSE(std::equal(trunk.begin(), trunk.begin() + t.StaleLeaves.End, was.begin()));
}
