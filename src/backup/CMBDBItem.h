#pragma once
// One manifest entry of a backup: its domain and relative path, the device path the file had on
// the phone, the file ID under which the backup stores it, its size and three times.

#include <cstdint>
#include <string>

struct CMBDBItem {
    std::string Domain;
    std::string RelativePath;
    std::string DevicePath;  // "" for a domain the domain table does not know
    std::string FileID;      // 40 upper-case hexadecimal digits
    int64_t Size = 0;
    int32_t mtime = 0;
    int32_t atime = 0;
    int32_t ctime = 0;

    CMBDBItem(std::string domain, std::string relativePath, int64_t size, int32_t mtime, int32_t atime, int32_t ctime);

    static std::string GetFileID(std::string domain, std::string relativePath);
    static std::string GetDevicePath(std::string domain, std::string relativePath);
};
