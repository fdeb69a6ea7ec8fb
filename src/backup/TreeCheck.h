#pragma once
// Raw checks of an SQLite file's b-trees, made before SQL reads them.
//
// SQLite follows a tree's child pointers as the pages give them. In a damaged or forged file whose
// interior pages repeat one child two or three levels deep, a table of five rows reads as millions
// (and as many gigabytes); a child that points back up the tree makes a read that does not end in
// any time that matters. So a tree is walked here first, with raw reads of its interior pages and
// of the first byte of each child: every page must lie within the file, no page may be reached
// twice (a cycle or a repeated child), and the tree may be no deeper than kMaxDepth levels. A tree
// that fails is left alone by SQL; the carving pass still reads its pages.
//
// Other damage (a page of another kind where a child should be, a cell count past the page) is
// left to SQLite, which stops with an error there. Overflow chains are not walked: SQLite reads
// no more of a chain than the payload it reads, which the file's own length bounds.

#include <cstdint>
#include <string>
#include <vector>

#include "PageColumn.h"

class CTreeCheck {
public:
    // SQLite's own cursors go no deeper than 20 levels.
    static constexpr int kMaxDepth = 32;

    CTreeCheck() = default;
    ~CTreeCheck();
    CTreeCheck(const CTreeCheck&) = delete;
    CTreeCheck& operator=(const CTreeCheck&) = delete;

    // Opens path for raw reading: a regular file only, opened without ever waiting (a FIFO is
    // refused). False when it is missing, no regular file or cannot be read.
    bool Open(const std::string& path);
    bool IsOpen() const { return Fd >= 0; }

    // Whether the tree with that root page may be read by SQL. True for a file whose header SQLite
    // does not take (it refuses the file itself) and for an empty file; false for a root outside
    // the file and for a tree that fails a check above.
    bool TreeIsSound(uint64_t root);

    uint64_t PageCount() const { return Pages; }
    // Whether the file's header text alone is damaged (HeaderTextAloneDamaged): SQLite takes the
    // file only with its text restored.
    bool HeaderTextRestored() const { return TextRestored; }

private:
    // Reads length bytes at offset of the file; bytes past its end read as zeros.
    bool ReadAt(uint64_t offset, uint8_t* out, size_t length) const;

    int Fd = -1;
    bool Database = false;  // the header is a database header SQLite can take
    bool TextRestored = false;
    uint32_t PageSize = 0;
    uint64_t Pages = 0;  // pages in the file, the last one perhaps partial
    std::vector<uint8_t> Page;
    CPageSet Seen;  // the pages the walk of one tree reached (a file's length may be mostly a hole)
};
