#pragma once
// The carving set-up of each table family: the table carved, its column rules (and how the file's
// schema completes them), its pass's options and the parser's own text test. The parsers and
// scan_bench --explain carve with the same set-up, so what --explain tells of a page is what the
// scan decided there. A table may be carved by more than one family.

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
    // The parser's own passes over the table, run on the file at path in place of the whole-file
    // pass the fields above make (null: that pass), told to listener (readLive: the live read by
    // LiveClause takes every row); e.g. a pass over the table's leaves alone, or passes resting on
    // what earlier ones found. False when the table cannot be carved.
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
