#pragma once
// The tests' way into the carving engine: COpenCarver, a parser of no category
// (recovery/CCommonInterFace.h) whose parser operations are public, and CCarverProbe, the one
// way past the carver's (CCarver, recovery/Carver.h) public part: the single tries at one offset
// on hand-made page bytes, the page buffer and scratch they read, and the chain tables, for the
// tests that check one decision or one table where a pass over a file cannot single it out.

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

    using CCommonInterFace::Carver;
    using CCommonInterFace::ChainMap;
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
    using CCommonInterFace::Reset;

    using CCommonInterFace::GetColumnIndex;
    using CCommonInterFace::GetRecordCount;
    using CCommonInterFace::GetTableColumns;
    using CCommonInterFace::GetTableList;
    using CCommonInterFace::GetTableRootPage;

    using CCommonInterFace::BeginCarve;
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

// The carver's internals a test may reach (CCarver befriends this class and no other outside the
// engine); each is told in recovery/Carver.h.
class CCarverProbe {
public:
    explicit CCarverProbe(CCarver& c) : C(c) {}

    // The page bytes the single tries read, the options of the pass, the candidate's scratch and
    // the file's text encoding.
    std::vector<uint8_t>& PageBuffer() const { return C.PageBuffer; }
    SCarveOptions& Options() const { return C.Options; }
    std::vector<int>& ColumnKinds() const { return C.ColumnKinds; }
    std::vector<uint64_t>& ColumnSizes() const { return C.ColumnSizes; }
    uint32_t TextEncoding() const { return C.File.TextEncoding; }
    void ReadPagesAhead(uint64_t first, size_t count) const { C.File.ReadPagesAhead(first, count); }

    // A page carved whole, or the page in the page buffer.
    bool CarvePage(uint64_t page) const { return C.CarvePage(page); }
    bool CarveReadPage(uint64_t page) const { return C.CarveReadPage(page); }
    void CarveRowsUnderCellPointers(uint64_t page, bool tables) const { C.CarveRowsUnderCellPointers(page, tables); }
    uint64_t SetKnownBytes(uint64_t page, std::vector<std::pair<uint32_t, uint32_t>>& ranges) const
    {
        return C.SetKnownBytes(page, ranges);
    }
    const std::vector<std::pair<uint32_t, uint32_t>>& KnownRanges() const { return C.Known; }

    // Single tries at one offset, and the row built from the scratch.
    int ParseCell(uint64_t page, uint32_t& offset) const { return C.ParseCell(page, offset); }
    int ParseFreeBlock(uint64_t page, uint32_t& offset, uint32_t skip) const
    {
        return C.ParseFreeBlock(page, offset, skip);
    }
    int DecodeCell(uint64_t page, uint32_t offset, bool roomTest, SCarvedRow** row, SCarvedCell& cell) const
    {
        return C.DecodeCell(page, offset, roomTest, row, cell);
    }
    SCarvedRow* BuildRecord(uint64_t page, const uint8_t* content, uint64_t length, int present) const
    {
        return C.BuildRecord(page, content, length, present);
    }

    // The page view, bound to the page in the page buffer.
    void MarkLaterBytes(uint64_t page) const { C.MarkLaterBytes(page); }
    pagemodel::CPageView& View() const { return C.View; }

    // The chain tables of the page in the page buffer, and the walk they stand for.
    bool BuildChainTables(uint64_t page) const
    {
        C.BuildChains(page);
        return C.ChainsReady;
    }
    bool KindsFit(size_t at, int first) const { return C.KindsFit(at, first); }
    CCarver::SChainEnd ChainAt(size_t at, uint32_t m) const { return C.ChainAt(at, m); }
    CCarver::SChainEnd ChainWalk(size_t at, uint32_t m) const { return C.ChainWalk(at, m); }
    const CCarver::SSerialIndex& SerialIndex() const { return C.Index; }

private:
    CCarver& C;
};

// The probe of a test parser's carver.
inline CCarverProbe Probe(COpenCarver& c) { return CCarverProbe(c.Carver); }
