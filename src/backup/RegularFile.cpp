/*
 * Opens a path first and judges its type afterwards through the descriptor, so the check and the
 * later reads concern the same file even if the path is replaced in between. OpenRegularFile
 * builds on that descriptor, while IsRegularFilePath asks by path alone and holds nothing open.
 * ReadZeroFilled and DataFrom work on a descriptor that stays the caller's.
 */
#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularFileFd(const std::string& path)
{
    // c_str() ends at the first NUL, so a name with one inside would open a shorter path than the
    // one given.
    if (path.empty() || path.find('\0') != std::string::npos) return -1;
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

FilePtr OpenRegularFile(const std::string& path)
{
    const int fd = OpenRegularFileFd(path);
    if (fd < 0) return FilePtr(nullptr, &std::fclose);
    FILE* f = ::fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds; after a failure it must be closed
    // here or it leaks.
    if (!f) ::close(fd);
    return FilePtr(f, &std::fclose);
}

bool IsRegularFilePath(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadZeroFilled(int fd, uint64_t offset, uint8_t* out, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    std::memset(out + done, 0, length - done);
    return true;
}

uint64_t DataFrom(int fd, uint64_t offset, uint64_t end)
{
    if (fd < 0 || offset >= end) return offset;
    const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    // Other failures give offset, which claims no hole, so the caller reads the range instead of
    // skipping data.
    if (data < 0) return errno == ENXIO ? end : offset;  // ENXIO: a hole up to the end of the file
    return static_cast<uint64_t>(data) < end ? static_cast<uint64_t>(data) : end;
}
