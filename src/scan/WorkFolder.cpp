/*
 * Builds the paths of the application's cache folder and of one backup's folder inside it as plain
 * strings, without touching the disk.
 */
#include "WorkFolder.h"

#include <cstdlib>

#include "backup/MD5.h"

std::string DefaultWorkFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
        base = std::string(home) + "/.cache";
    } else {
        return {};
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/iosrecover";
}

std::string BackupWorkFolder(const std::string& workFolder, const std::string& backupFolder)
{
    if (workFolder.empty() || backupFolder.empty()) return {};
    std::string path = backupFolder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Without a "/" find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (char& c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) c = '_';
    }
    // The path "/" has no last component and becomes "backup" here; the digest still tells it from
    // a folder really called that.
    if (name.empty() || name == "." || name == "..") name = "backup";
    std::string folder = workFolder;
    if (folder.back() != '/') folder += '/';
    return folder + "scans/" + name + "-" + MD5Hex(path).substr(0, 12) + "/";
}
