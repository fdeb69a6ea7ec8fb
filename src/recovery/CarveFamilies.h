#pragma once
// The carving set-up of the table families whose parsers state it in functions of their own: the
// table carved, its column rules (and how the file's schema completes them), the options of its
// pass and the parser's own text test. The
// parsers carve with these functions, and scan_bench --explain carves each table with the same
// ones, so that what it tells of a page is what the scan decided there. A table may be carved by
// more than one family (the calendar's items hold events and reminders).

#include <string>
#include <vector>

#include "CarveOptions.h"
#include "CarveReport.h"
#include "ColumnRules.h"
#include "SqlReader.h"
#include "backup/CRecordList.h"

struct SCarveFamily {
    const char* Name;   // the family, as --explain names it
    const char* Table;  // the table its pass carves
    // The table's column rules (null: none but what CompleteRules adds).
    std::vector<SColumnRule> (*Rules)();
    SCarveOptions (*Options)();
    // The parser's own text test: none (null), CCommonInterFace::TextNotCutShort for every text
    // (""), or for the texts of the column of that name alone.
    const char* NoNulIn = nullptr;
    // The clause of the parser's live read of the table: a read that takes a row and reaches the
    // end marks the table read live, and the pass then leaves its live cells out. Null: the parser
    // reads no row of the table live.
    const char* LiveClause = "";
    // Completes Rules from the table's columns as the file declares them, as the parser does before
    // its pass (a Core Data store's number columns), or null: Rules are the table's whole rules.
    void (*CompleteRules)(std::vector<SColumnRule>& rules, const CRecordList<SColumnDef>& declared) = nullptr;
    // Completes Options from the table's columns likewise (whether the messages' blobs hold archived
    // texts), or null: Options are the pass's whole options.
    void (*CompleteOptions)(SCarveOptions& options, const CRecordList<SColumnDef>& declared) = nullptr;
    // The parser's own passes over the table, where it does not carve it with the one whole-file pass
    // the fields above make: a pass over the table's leaves alone (the handles, the chats), or passes
    // resting on what the parser found before them (a later pass carves the pages an earlier one and
    // other tables name). Run on the file at path, told to listener (readLive: the live read by
    // LiveClause takes every row), in place of that pass. False when the table cannot be carved.
    // Null: that pass.
    bool (*ParserPasses)(const std::string& path, const std::string& table, bool readLive,
                         ICarveReporter* listener) = nullptr;
    // A column the table must declare for the family to carve it, where another file may hold a
    // table of the same name (null: the name decides).
    const char* Column = nullptr;
};

// Every family the table knows.
const std::vector<SCarveFamily>& CarveFamilies();
// The families that carve table (none: the table has no family here).
std::vector<const SCarveFamily*> CarveFamiliesOf(const std::string& table);
