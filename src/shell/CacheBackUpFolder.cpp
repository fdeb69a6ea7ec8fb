/*
 * Deletes a folder tree from the bottom up, working through open directory descriptors and entry
 * names, so a folder swapped for a link on the way is not followed. A failure on one entry is
 * remembered while the others are still removed.
 */
#include "CacheBackUpFolder.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Empties the folder open as `fd` (which this takes over); true when it is empty afterwards.
bool EmptyFolder(int fd, int depth)
{
    // On success the stream owns fd and closedir closes it; on failure it must be closed here.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // Names are gathered first, so that removals do not disturb the directory reading.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    bool ok = true;
    const int dirFd = dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished meanwhile counts as removed.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The top folder has depth 1, so a folder at depth 64 is still emptied, but a
            // subfolder in it stays and the result is false.
            if (depth >= kCacheRemovalMaxDepth) {
                ok = false;
                continue;
            }
            const int child = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !EmptyFolder(child, depth + 1) || unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
                ok = false;
            }
        } else if (unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            ok = false;  // links, files, sockets, fifos: removed by name, never opened
        }
    }
    closedir(dir);
    return ok;
}

}  // namespace

bool RemoveCacheBackUpFolder(const QString& folder)
{
    if (folder.isEmpty()) return true;
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (lstat(path.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(path.constData()) == 0;  // a link goes as a link
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool emptied = EmptyFolder(fd, 1);
    return rmdir(path.constData()) == 0 && emptied;
}
