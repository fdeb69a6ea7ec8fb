#pragma once
// Shared pieces of the record-recovery tests: a carver that records what the engine does, the
// bookmark rows the tests write, and temporary folders.

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CBookMark.h"
#include "CarverInternals.h"
#include "DbBuilder.h"

namespace carvetest {

// A carver with the engine's hooks recorded.
class TestCarver : public COpenCarver {
public:
    SParseReport Parse() override { return {}; }
    bool AddDeletedRecords() override
    {
        ++Conversions;
        return true;
    }
    bool StopRequested() const override { return StopAfterPage >= 0 && LastPage >= StopAfterPage; }
    void ReportProgress(int step, int64_t current, int64_t total, bool done) override
    {
        if (step == CCarverProbe(Carver).Options().ProgressStep) LastPage = current;
    }
    void OnRowCarved(SCarvedRow* row, const SCarvedCell& cell) override { Cells.push_back(cell); }

    // The cell record of a row, null when none.
    const SCarvedCell* CellOf(const SCarvedRow* row) const
    {
        for (const SCarvedCell& c : Cells)
            if (c.Row == row) return &c;
        return nullptr;
    }

    int Conversions = 0;
    int64_t LastPage = 0;
    int64_t StopAfterPage = -1;
    std::vector<SCarvedCell> Cells;
};

// A fresh folder under the test temp dir, removed with its contents at the end of the test.
class TempDir {
public:
    TempDir()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id keeps test runs of several checkouts at once apart.
        Path = std::filesystem::path(testing::TempDir()) / ("iosr_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
    }
    ~TempDir() { std::filesystem::remove_all(Path); }
    std::string File(const std::string& name) const { return (Path / name).string(); }
    std::filesystem::path Path;
};

// A 36-character identifier made from a number.
inline std::string Uuid(int n)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-0000-4000-8000-%012d", n, n);
    return buf;
}

// One bookmark row as the phone writes it (a leaf: num_children 0).
inline int64_t InsertBookmark(DbBuilder& db, const std::string& title, const std::string& url, int n,
                              DbValue id = DbValue())
{
    DbRow row = {{"special_id", 0},          {"parent", 1},   {"type", 0},      {"title", title}, {"url", url},
                 {"num_children", 0},        {"editable", 1}, {"deletable", 1}, {"hidden", 0},    {"order_index", n},
                 {"external_uuid", Uuid(n)}, {"added", 1},    {"deleted", 0}};
    if (id.kind() != DbValue::Kind::Null) row.insert(row.begin(), {"id", id});
    return db.Insert("bookmarks", row);
}

// The rules of the bookmarks table, as the bookmarks parser declares them.
inline std::vector<SColumnRule> BookmarkRules() { return CBookMark::ColumnRules(); }

// Titles of the carved rows, in carving order.
inline std::vector<std::string> CarvedTitles(const CCommonInterFace& c)
{
    std::vector<std::string> out;
    int t = c.CarvedColumnIndex("title");
    for (const SCarvedRow* r = c.CarvedRows().GetHead(); r; r = r->Next) out.push_back(r->Text(t));
    return out;
}

// The offset of the cell of row `rowid` on table leaf `page` of a database file, 0 when none.
inline uint32_t CellOfRow(const std::string& path, uint32_t page, int64_t rowid)
{
    const Blob bytes = dbfile::ReadPage(path, page);
    for (uint16_t o : dbfile::ParsePage(bytes, page).cellOffsets) {
        uint64_t payload = 0, id = 0;
        const int n = CCommonInterFace::GetVarint(bytes.data() + o, 9, payload);
        CCommonInterFace::GetVarint(bytes.data() + o + n, 9, id);
        if (static_cast<int64_t>(id) == rowid) return o;
    }
    return 0;
}

// The pages of the free list (trunk and leaf pages) of a closed database file.
inline std::set<uint32_t> FreeListPages(const std::string& path, std::set<uint32_t>* leavesOnly = nullptr)
{
    std::set<uint32_t> pages;
    Blob first = dbfile::ReadPage(path, 1);
    auto be32 = [](const uint8_t* p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    uint32_t trunk = be32(first.data() + 32);
    while (trunk != 0 && !pages.count(trunk)) {
        pages.insert(trunk);
        Blob t = dbfile::ReadPage(path, trunk);
        uint32_t n = be32(t.data() + 4);
        for (uint32_t i = 0; i < n && 8 + 4 * i + 4 <= t.size(); ++i) {
            uint32_t leaf = be32(t.data() + 8 + 4 * i);
            pages.insert(leaf);
            if (leavesOnly) leavesOnly->insert(leaf);
        }
        trunk = be32(t.data());
    }
    return pages;
}

}  // namespace carvetest
