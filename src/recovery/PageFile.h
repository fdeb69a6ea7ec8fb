#pragma once
// CPageFile: one SQLite database file read page by page below the library, with positioned reads
// (pages read in order are read ahead in runs). The holes of a sparse file are found once when it
// is opened, so that a pass steps over them.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/PageColumn.h"

// The page map (CCarver::MapPages): what the live database makes of each page 1..PageCount (entry 0
// unused), walked from page 1, the root pages of the schema's tables and indexes, and the free
// list; pages reached by no walk stay UNKNOWN. Root[p]: the root page of the tree that holds a tree
// or overflow page (0 for any other); OverflowUsed[p]: the bytes of an overflow page its payload
// fills. Walks keep a visited set and stay within 1..PageCount and kMaxTreeDepth levels. A carved
// chain may run over free pages (not trunks), pages of no known use, or the overflow pages its own
// cell's page holds (ChainPageFree). Sound: every walk met only pages in range, never a page twice,
// b-tree pages wherever a child was expected and overflow chains as long as their payloads. Each
// part holds its values in runs of pages (CPageColumn): a map grows with the pages in use, not
// with the file.
struct SPageMap {
    enum EUse : uint8_t { UNKNOWN = 0, FREE = 1, TREE = 2, OVERFLOW = 3 };
    CPageColumn<uint8_t> Use;
    CPageColumn<uint32_t> OverflowUsed;
    CPageColumn<uint32_t> Root;
    CPageColumn<uint32_t> Holder;  // an overflow page: the tree page whose cell begins its chain
    CPageColumn<uint8_t> Trunk;    // 1 for a trunk page of the free list
    bool Sound = true;
};

class CPageFile {
public:
    // SQLite never has more pages than this.
    static constexpr uint64_t kMaxPageCount = 0xFFFFFFFEull;
    // The pages a read of pages one after another reads ahead, in bytes.
    static constexpr uint64_t kAheadBytes = 64 * 1024;

    // Opens path and reads its header. False when a file is already open, the file cannot be
    // opened (or is no regular file), is shorter than 100 bytes, or its page size is not a power
    // of two from 512 to 65536 (the file is closed then).
    bool Open(const std::string& path);
    void Close();
    explicit operator bool() const { return static_cast<bool>(File); }

    // The header's values (0 while no file is open).
    uint64_t PageSize = 0;
    uint64_t PageCount = 0;
    uint32_t ReservedBytes = 0;  // unused bytes at the end of every page (file header byte 20)
    uint32_t TextEncoding = 0;

    // Reads page (1..PageCount) into out, PageSize bytes. False for page 0, a page past the end
    // (all zero) or a short read (the bytes not read are zero). A page read right after the one
    // before it has the pages behind it read ahead (ReadPagesAhead, up to kAheadBytes).
    bool ReadPage(uint64_t page, std::vector<uint8_t>& out);
    // Reads count pages from first on into out (count * PageSize bytes) with as few reads as the
    // system allows; the number of pages read whole, from first on (a short file ends them early;
    // the bytes after them are undefined). 0 without a file, for page 0 or a page past the largest
    // page number.
    size_t ReadPageRun(uint64_t first, size_t count, uint8_t* out);
    // Reads the pages [first, first + count) in one run: ReadPage copies them from there (one
    // read of the file instead of one per page) until the next call or the file is closed; count
    // 0 lets them go.
    void ReadPagesAhead(uint64_t first, size_t count);
    // Reads length bytes at offset into buffer; false without a file or when fewer were read.
    bool ReadAt(uint64_t offset, void* buffer, size_t length);
    // Reads up to length bytes at offset into buffer: the bytes read, fewer where the file ends or
    // a read fails (0 without a file).
    size_t ReadUpTo(uint64_t offset, void* buffer, size_t length);
    // The pages that hold data, as the system told them at opening: runs [first, end) of pages
    // 1..PageCount, in order, none empty or touching the next (one run of all pages where the
    // system does not tell). Every other page lies in a hole: zeros, no cell, row or header.
    const std::vector<std::pair<uint64_t, uint64_t>>& DataRuns() const { return Runs; }
    // The pages the runs hold.
    uint64_t DataPages() const { return RunPages; }
    // The first page from page on that holds data; PageCount + 1 when none. Safe on several threads.
    uint64_t NextDataPage(uint64_t page) const;
    // Whether page (1..PageCount) lies wholly in a hole of the file.
    bool PageInHole(uint64_t page) const { return page >= 1 && page <= PageCount && NextDataPage(page) != page; }

private:
    std::unique_ptr<FILE, int (*)(FILE*)> File{nullptr, &std::fclose};
    // The pages ReadPagesAhead read: AheadPages whole pages from AheadFirst; the page ReadPage
    // read last.
    std::vector<uint8_t> AheadBytes;
    uint64_t AheadFirst = 0;
    size_t AheadPages = 0;
    uint64_t LastPageRead = 0;
    std::vector<std::pair<uint64_t, uint64_t>> Runs;  // DataRuns
    uint64_t RunPages = 0;
    void FindDataRuns();
};
