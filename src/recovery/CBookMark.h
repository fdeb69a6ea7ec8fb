#pragma once
// CBookMark: the Safari bookmarks of a backup. Live bookmarks come from "Bookmarks.db" by SQL
// (leaves only: num_children = 0, in the order of their id); deleted ones are carved from the
// pages of the table "bookmarks". Each bookmark reaches the store's Records<SBookMark> once (same
// title and address: the first one delivered wins): the deleted ones at the head, the one carved
// last first, then the live ones in id order.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <tuple>
#include <vector>

#include "CCategoryParser.h"
#include "backup/RecordListOps.h"

// One Safari bookmark (a leaf of the bookmarks table).
struct SBookMark {
    bool Deleted = false;  // carved from the raw pages
    std::string Title;
    std::string Url;
    SBookMark* Prev = nullptr;
    SBookMark* Next = nullptr;
};

class CBookMark : public CCategoryParser {
public:
    CBookMark(const SParserContext& context, CScanResults& results);
    ~CBookMark() override;

    SParseReport Parse() override;
    // The live read: every leaf bookmark with a text address (a NULL title reads as "").
    bool ReadBookMarks();
    // The carving pass of the table "bookmarks".
    bool ParseDeleted();
    // Carved rows with a whole address and a whole title, or none (NULL: "", as the live read
    // takes it), become deleted bookmarks of the working list.
    bool AddDeletedRecords() override;
    // Puts a copy of the record into the engine's list unless one with the same title and
    // address is there.
    void Deliver(const SBookMark* record);

    // The plausibility rules of a carved bookmark row.
    static std::vector<SColumnRule> ColumnRules();
    // The options of the pass that carves the bookmarks table.
    static SCarveOptions CarveOptions();

    // Working list: live bookmarks in query order, then carved ones.
    CRecordList<SBookMark> BookMarks;

protected:
    // Drops, as soon as it is carved, a row that makes no bookmark or repeats a live one.
    bool KeepCarvedRow(const SCarvedRow& row, const SCarvedCell& cell) override;

private:
    // Title and address of every live bookmark while the pages are carved (views of BookMarks).
    std::unordered_set<std::tuple<std::string_view, std::string_view>, SKeyHash> LiveKeys;
    int UrlColumn = -2, TitleColumn = -2;  // -2: not looked up in this pass yet
public:
    using SKey = std::tuple<std::string_view, std::string_view>;  // title, address

private:
    // The engine's list with the bookmarks delivered so far (made at the first delivery: bookmarks
    // already there count as delivered), keyed by title and address (views of its records).
    std::unique_ptr<CRecordMerger<SBookMark, SKey (*)(const SBookMark&)>> Delivered;
};
