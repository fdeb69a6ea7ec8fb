#include "PageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup/ByteDecoding.h"
#include "backup/CHelpers.h"
#include "backup/RegularFile.h"

namespace {

using rawbytes::BigEndian16;
using rawbytes::BigEndian32;

bool IsValidPageSize(uint64_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

}  // namespace

void CPageFile::Close()
{
    File.reset();
    AheadPages = 0;
    LastPageRead = 0;
    HoleFirst = HoleEnd_ = DataFirst = DataEnd = 0;
}

uint64_t CPageFile::DataFrom(uint64_t offset, uint64_t end) const
{
    // (Only positioned reads read the file: the descriptor's own position is free to move.)
    return File ? ::DataFrom(fileno(File.get()), offset, end) : offset;
}

bool CPageFile::PageInHole(uint64_t page)
{
    if (page >= HoleFirst && page < HoleEnd_) return true;
    if ((page >= DataFirst && page < DataEnd) || !File || PageSize == 0 || page == 0) return false;
    const uint64_t at = (page - 1) * PageSize;
    const int fd = fileno(File.get());
    const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno == ENXIO) {
        HoleFirst = page;
        HoleEnd_ = UINT64_MAX;
        return true;
    }
    if (data >= 0 && static_cast<uint64_t>(data) >= at + PageSize) {
        HoleFirst = page;
        HoleEnd_ = static_cast<uint64_t>(data) / PageSize + 1;  // the page holding the first data byte
        return true;
    }
    // Data within the page (or no answer): the pages up to the one where the next hole begins.
    const off_t hole = data < 0 ? -1 : ::lseek(fd, data, SEEK_HOLE);
    DataFirst = page;
    DataEnd = hole < 0 ? UINT64_MAX : (static_cast<uint64_t>(hole) + PageSize - 1) / PageSize + 1;
    return false;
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
    FilePtr opened = OpenRegularFile(path);  // never waits on a FIFO
    if (!opened) return false;
    FILE* f = opened.release();
    File.reset(f);
    struct stat st {};
    uint8_t header[100] = {0};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || !ReadAt(0, header, sizeof header)) {
        Close();
        return false;
    }
    uint64_t pageSize = BigEndian16(header + 16);
    if (pageSize == 1) pageSize = 65536;
    if (!IsValidPageSize(pageSize)) {
        Close();
        return false;
    }
    PageSize = pageSize;
    ReservedBytes = header[20];
    TextEncoding = BigEndian32(header + 56);
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    PageCount = fileSize / PageSize;
    if (PageCount > kMaxPageCount) PageCount = kMaxPageCount;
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
