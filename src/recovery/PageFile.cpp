#include "PageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup/ByteDecoding.h"
#include "backup/CHelpers.h"
#include "backup/PageDecoding.h"
#include "backup/RegularFile.h"

using rawbytes::BigEndian32;

void CPageFile::Close()
{
    File.reset();
    AheadPages = 0;
    LastPageRead = 0;
    Runs.clear();
    RunPages = 0;
}

uint64_t CPageFile::NextDataPage(uint64_t page) const
{
    // The first run that ends after page.
    const auto run = std::upper_bound(Runs.begin(), Runs.end(), page,
                                      [](uint64_t p, const std::pair<uint64_t, uint64_t>& r) { return p < r.second; });
    return run == Runs.end() ? PageCount + 1 : std::max(page, run->first);
}

void CPageFile::FindDataRuns()
{
    Runs.clear();
    RunPages = 0;
    if (!File || PageSize == 0 || PageCount == 0) return;
    const int fd = fileno(File.get());
    const uint64_t end = PageCount * PageSize;  // (bytes behind the last whole page make no page)
    // Pages [first, last), joined to the run before where they meet it.
    auto add = [&](uint64_t first, uint64_t last) {
        if (!Runs.empty() && Runs.back().second >= first) Runs.back().second = std::max(Runs.back().second, last);
        else Runs.emplace_back(first, last);
    };
    for (uint64_t at = 0; at < end;) {
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if ((data < 0 && errno == ENXIO) || (data >= 0 && static_cast<uint64_t>(data) >= end))
            break;  // a hole up to the end of the file
        // Where the system does not tell, the rest of the file holds data.
        const off_t hole = data < 0 ? -1 : ::lseek(fd, data, SEEK_HOLE);
        if (hole <= data) {
            add(at / PageSize + 1, PageCount + 1);
            break;
        }
        const uint64_t stop = std::min(static_cast<uint64_t>(hole), end);
        add(static_cast<uint64_t>(data) / PageSize + 1, (stop + PageSize - 1) / PageSize + 1);
        at = stop;
    }
    for (const auto& [first, last] : Runs) RunPages += last - first;
}

bool CPageFile::ReadAt(uint64_t offset, void* buffer, size_t length)
{
    return File && ReadUpTo(offset, buffer, length) == length;
}

size_t CPageFile::ReadUpTo(uint64_t offset, void* buffer, size_t length)
{
    if (!File) return 0;
    const int fd = fileno(File.get());
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool CPageFile::Open(const std::string& path)
{
    if (File || path.empty()) return false;
    File = OpenRegularFile(path);  // never waits on a FIFO
    if (!File) return false;
    struct stat st {};
    uint8_t header[100] = {0};
    const bool read = ::fstat(fileno(File.get()), &st) == 0 && S_ISREG(st.st_mode) && ReadAt(0, header, sizeof header);
    const uint32_t pageSize = btreepage::HeaderPageSize(header);
    if (!read || pageSize == 0) {
        Close();
        return false;
    }
    PageSize = pageSize;
    ReservedBytes = header[20];
    TextEncoding = BigEndian32(header + 56);
    PageCount = std::min(static_cast<uint64_t>(st.st_size) / PageSize, kMaxPageCount);
    FindDataRuns();
    return true;
}

bool CPageFile::ReadPage(uint64_t page, std::vector<uint8_t>& out)
{
    if (!File || PageSize == 0) return false;
    // Every byte is read or zeroed below, so the buffer is not cleared first.
    out.resize(PageSize);
    if (page == 0 || page > kMaxPageCount) {
        std::memset(out.data(), 0, PageSize);
        return false;
    }
    // Pages read one after another (the carving passes' order) are read ahead in runs: one read of
    // the file per run instead of one per page.
    const bool next = page == LastPageRead + 1;
    LastPageRead = page;
    if (next && page - AheadFirst >= AheadPages && page <= PageCount)
        ReadPagesAhead(page, static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(1, kAheadBytes / PageSize),
                                                                    PageCount - page + 1)));
    if (page - AheadFirst < AheadPages) {
        std::memcpy(out.data(), AheadBytes.data() + (page - AheadFirst) * PageSize, PageSize);
        return true;
    }
    const size_t done = ReadUpTo((page - 1) * PageSize, out.data(), PageSize);
    if (done == PageSize) return true;
    std::memset(out.data() + done, 0, PageSize - done);
    return false;
}

size_t CPageFile::ReadPageRun(uint64_t first, size_t count, uint8_t* out)
{
    if (!File || PageSize == 0 || first == 0 || first > kMaxPageCount) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, kMaxPageCount - first + 1));
    const size_t done = ReadUpTo((first - 1) * PageSize, out, count * PageSize);
    return done / PageSize;
}

void CPageFile::ReadPagesAhead(uint64_t first, size_t count)
{
    AheadPages = 0;
    if (count == 0 || !File || PageSize == 0) return;
    if (AheadBytes.size() < count * PageSize) AheadBytes.resize(count * PageSize);
    AheadFirst = first;
    AheadPages = ReadPageRun(first, count, AheadBytes.data());
}
