#pragma once
// The tests' way into the carving engine (recovery/CCommonInterFace.h), which keeps its operations
// for the parsers deriving from it and its internals to itself:
//   - COpenCarver: a carver of no category whose parser operations are public, for tests that
//     drive the engine directly;
//   - SCarverInternals: the engine's friend, a window on what it keeps private (its file, page
//     buffer, scratch and single tries) and on the protected state of a real parser.

#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recovery/CCommonInterFace.h"

class COpenCarver : public CCommonInterFace {
public:
    SParseReport Parse() override { return {}; }

    using CCommonInterFace::CloseFile;
    using CCommonInterFace::GetCellPointers;
    using CCommonInterFace::GetLeafPages;
    using CCommonInterFace::GetLiveCellExtents;
    using CCommonInterFace::GetPageType;
    using CCommonInterFace::MapPages;
    using CCommonInterFace::OpenFile;
    using CCommonInterFace::PagesReadAhead;
    using CCommonInterFace::ReadPage;
    using CCommonInterFace::ReadPageRun;
    using CCommonInterFace::ReadPagesAhead;
    using CCommonInterFace::Reset;

    using CCommonInterFace::GetColumnIndex;
    using CCommonInterFace::GetRecordCount;
    using CCommonInterFace::GetTableColumns;
    using CCommonInterFace::GetTableList;
    using CCommonInterFace::GetTableRootPage;

    using CCommonInterFace::BeginCarve;
    using CCommonInterFace::CarvePage;
    using CCommonInterFace::CarvePass;
    using CCommonInterFace::CarveThreads;
    using CCommonInterFace::ParseCells;
    using CCommonInterFace::ParseDeleted;
    using CCommonInterFace::ParseFreeBlocks;
    using CCommonInterFace::PrepareColumns;
    using CCommonInterFace::SetColumnRules;
    using CCommonInterFace::TablesReadLive;
    using CCommonInterFace::UnreadTables;

    using CCommonInterFace::Columns;
    using CCommonInterFace::DbPath;
    using CCommonInterFace::PageBytes;
    using CCommonInterFace::PageCount;
    using CCommonInterFace::PageSize;
    using CCommonInterFace::Rows;
    using CCommonInterFace::TableName;
    using CCommonInterFace::UseChainTables;
};

struct SCarverInternals {
    // ---- what the engine keeps private ----
    static bool FileOpen(const CCommonInterFace& c) { return c.Carver.FileOpen(); }
    static std::vector<uint8_t>& PageBuffer(CCommonInterFace& c) { return c.Carver.PageBuffer; }
    static SCarveOptions& Options(CCommonInterFace& c) { return c.Carver.Options; }
    static const SCarveOptions& Options(const CCommonInterFace& c) { return c.Carver.Options; }
    static uint32_t TextEncoding(const CCommonInterFace& c) { return c.Carver.TextEncoding; }
    static std::vector<int>& ColumnKinds(CCommonInterFace& c) { return c.Carver.ColumnKinds; }
    static std::vector<uint64_t>& ColumnSizes(CCommonInterFace& c) { return c.Carver.ColumnSizes; }
    static int DecodeCell(CCommonInterFace& c, uint64_t page, uint32_t offset, bool roomTest, SCarvedRow** row,
                          SCarvedCell& cell)
    {
        return c.Carver.DecodeCell(page, offset, roomTest, row, cell);
    }
    static int ParseFreeBlock(CCommonInterFace& c, uint64_t page, uint32_t& offset, uint32_t skip)
    {
        return c.Carver.ParseFreeBlock(page, offset, skip);
    }
    // The reading of rows whose lead the cell pointers (or a trunk's list) took, on the page in
    // PageBuffer (as the first reading of the page); with tables, over the page's chain tables as
    // a pass builds them.
    static void RowsUnderCellPointers(CCommonInterFace& c, uint64_t page, bool tables = false)
    {
        c.Carver.TakenPage = page;
        c.Carver.TakenSpans.clear();
        if (tables) c.Carver.BuildChains(page);
        c.Carver.ParseRowsUnderCellPointers(page);
        c.Carver.ChainsReady = false;
    }
    // The page in PageBuffer carved as a pass carves it (its cells, its free blocks, and the rows
    // under its cell pointers where the options ask).
    static bool CarveReadPage(CCommonInterFace& c, uint64_t page) { return c.Carver.CarveReadPage(page); }
    // One try of the cell driver (with WrittenOver's view of the page from MarkLaterBytes).
    static int ParseCell(CCommonInterFace& c, uint64_t page, uint32_t& offset) { return c.Carver.ParseCell(page, offset); }
    static void MarkLaterBytes(CCommonInterFace& c, uint64_t page) { c.Carver.MarkLaterBytes(page); }
    static bool WrittenOver(const CCommonInterFace& c, uint32_t first, uint32_t end)
    {
        return c.Carver.WrittenOver(first, end);
    }
    // The map of the file that a pass uses to judge overflow chains, for decoding outside a pass.
    static bool UseChainMap(CCommonInterFace& c)
    {
        const CCommonInterFace::SFileMap* map = c.MapOfFile();
        c.ChainMap = map ? &map->Map : nullptr;
        return map != nullptr;
    }
    static uint64_t SetKnownBytes(CCommonInterFace& c, uint64_t page,
                                  std::vector<std::pair<uint32_t, uint32_t>>& ranges)
    {
        return c.Carver.SetKnownBytes(page, ranges);
    }
    static const std::vector<std::pair<uint32_t, uint32_t>>& Known(const CCommonInterFace& c) { return c.Carver.Known; }
    // The chain tables of the page in PageBuffer, and m serial types read from at through them
    // (ChainAt) or varint by varint (ChainWalk): {holds, end, content sum}, end and sum 0 when it
    // does not hold.
    static bool BuildChains(CCommonInterFace& c, uint64_t page)
    {
        c.Carver.BuildChains(page);
        return c.Carver.ChainsReady;
    }
    static std::array<uint32_t, 3> ChainAt(const CCommonInterFace& c, size_t at, uint32_t m, bool walk)
    {
        const CCarver::SChainEnd e = walk ? c.Carver.ChainWalk(at, m) : c.Carver.ChainAt(at, m);
        return e.Ok ? std::array<uint32_t, 3>{1, e.End, e.Sum} : std::array<uint32_t, 3>{0, 0, 0};
    }
    static bool KindsFit(const CCommonInterFace& c, size_t at, int first) { return c.Carver.KindsFit(at, first); }
    // The ranks the chain tables hold for the indexed positions [From, To] (kNoRank between the
    // stretches).
    static std::vector<uint32_t> IndexedRanks(const CCommonInterFace& c)
    {
        const auto& x = c.Carver.Index;
        return std::vector<uint32_t>(x.Rank.begin() + static_cast<ptrdiff_t>(x.From),
                                     x.Rank.begin() + static_cast<ptrdiff_t>(x.To) + 1);
    }
    // The runs the chain tables hold, in order: {the position of its last byte (UINT32_MAX for the
    // closing one of a stretch), its kind, the content size it adds to the totals, whether it
    // counts as broken, whether as longer than nine bytes}.
    static std::vector<std::array<uint64_t, 5>> IndexedRuns(const CCommonInterFace& c)
    {
        using X = CCarver::SSerialIndex;
        std::vector<std::array<uint64_t, 5>> runs;
        const X& x = c.Carver.Index;
        for (size_t k = 0; k < x.Terms; ++k) {
            const uint64_t adds = x.Cum[k + 1] - x.Cum[k];
            runs.push_back({x.Term[k], x.Kind[k], adds & X::kSizeBits,
                            (adds >> X::kBrokenShift) & ((uint64_t(1) << (X::kLongShift - X::kBrokenShift)) - 1),
                            adds >> X::kLongShift});
        }
        return runs;
    }
    static SCarvedRow* BuildRecord(CCommonInterFace& c, uint64_t page, const uint8_t* content, uint64_t length,
                                   int present)
    {
        return c.Carver.BuildRecord(page, content, length, present);
    }

    // ---- a parser's protected state, seen from a test ----
    static const CRecordList<SCarvedRow>& Rows(const CCommonInterFace& c) { return c.Rows; }
    static int ColumnIndex(const CCommonInterFace& c, const std::string& name) { return c.GetColumnIndex(name); }
    static uint64_t PageCount(const CCommonInterFace& c) { return c.PageCount; }
    static int& CarveThreads(CCommonInterFace& c) { return c.CarveThreads; }
};
