#pragma once
// Opening files of a backup for reading. A backup is untrusted: a name may stand for a FIFO, a
// device or a folder, and a plain open of a FIFO waits for a writer for ever. These opens never
// wait: the file is opened without blocking, checked to be a regular file, and only then read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// A descriptor of path for reading (close it with ::close), or -1 when path is missing, is not a
// regular file (symbolic links are followed) or cannot be opened.
int OpenRegularFileFd(const std::string& path);

// The same as a FILE stream (binary reading); null on the same conditions.
FilePtr OpenRegularFile(const std::string& path);

// True when path names a regular file (symbolic links followed).
bool IsRegularFilePath(const std::string& path);

// Reads length bytes at offset of the descriptor into out; bytes past the end of the file read as
// zeros. False on a read error.
bool ReadZeroFilled(int fd, uint64_t offset, uint8_t* out, size_t length);

// The first offset of [offset, end) from which the file of descriptor fd may hold bytes other than
// zero: end where [offset, end) lies in a hole of the file (a run of a sparse file never written,
// which reads as zeros), offset where the system does not tell. Moves the descriptor's position
// (for files read by positioned reads, or repositioned after).
uint64_t DataFrom(int fd, uint64_t offset, uint64_t end);
