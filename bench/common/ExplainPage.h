#pragma once
// scan_bench --explain: the carver's decisions about the free-block rows of one page of a database
// file, each beside what the page model (recovery/PageModel.h) says of the same bytes.

#include <cstdint>
#include <cstdio>

// One line per decision of the page: offset, decision, reason, the row's values, the first byte
// the carver holds a later write took, and the model's first foreign byte with its evidence.
// page 0: every leaf page of every table, with only the lines where the two differ and a summary.
// Answers the exit code (0, or 1 when the file or page cannot be read).
int ExplainPage(const char* dbPath, uint64_t page, std::FILE* out);
