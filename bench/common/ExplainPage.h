#pragma once
// scan_bench --explain: the carver's decisions about the candidate rows of one page of a database
// file (cells, freed cells in free blocks, rows under the cell pointers), as the engine made them:
// the page view's answer (recovery/PageView.h) and the family's policy. Each table is carved as the scan carves it:
// with its family's column rules, options and text test (recovery/CarveFamilies.h), in a whole pass
// over the file; a table of no family with default options and no column rules, on its own leaves.

#include <cstdint>
#include <cstdio>

// One line per row of the page: table, family, page, offset, which reading, decision, reason, the
// row's values and the first byte the engine holds a later write took (its reason names the
// evidence); then why the builder refused it (a refused decision), the other readings
// that gave the same row, and what the parser did with the row (kept, or dropped and why). Then the
// readings refused before any decision (one per first byte) and the free blocks of the page no
// decision or reading told of, each with its reason; then a summary per family, reading and
// decision (counting every reading).
// page 0: every page, the summary only.
// Answers the exit code (0, or 1 when the file cannot be read, or the page is no table's leaf and
// no pass decided anything there).
int ExplainPage(const char* dbPath, uint64_t page, std::FILE* out);
