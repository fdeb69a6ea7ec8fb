#pragma once
// The tests' way into the carving engine: COpenCarver, a parser of no category
// (recovery/CCommonInterFace.h) whose parser operations are public, its carver (CCarver,
// recovery/Carver.h) too, for tests that drive the engine directly: the carver's single tries at
// one offset, its page buffer and scratch are its public operations.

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
