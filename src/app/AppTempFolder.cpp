/*
 * Hands out one private folder and the files in it, with the folder and its mutex held in a
 * function-local static. Path and NewFile create the folder through PathLocked, and RemoveAll
 * drops it under the same lock. Remove relies on Contains, which takes the lock through Path; the
 * mutex is not recursive, so neither may be called with it held.
 */
#include "AppTempFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>
#include <mutex>

namespace {

struct Folder {
    std::mutex lock;
    std::unique_ptr<QTemporaryDir> dir;  // removed with its content when destroyed
};

Folder& TheFolder()
{
    static Folder folder;  // destroyed at the program's end, which removes the folder
    return folder;
}

// With the lock held: the folder, made when missing.
QString PathLocked(Folder& f)
{
    // A failed attempt leaves the pointer null, so the next call tries again.
    if (!f.dir || !f.dir->isValid()) {
        f.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/iosrecover-XXXXXX"));
        if (!f.dir->isValid()) {
            f.dir.reset();
            return QString();
        }
    }
    return f.dir->path();
}

// Resolves the parent and not the path itself, so a symbolic link counts by where it lies, not by
// where it points.
QString CanonicalParent(const QString& path) { return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath(); }

}  // namespace

namespace AppTempFolder {

QString Path()
{
    Folder& f = TheFolder();
    std::lock_guard guard(f.lock);
    return PathLocked(f);
}

QString NewFile(const QString& suffix)
{
    Folder& f = TheFolder();
    std::lock_guard guard(f.lock);
    const QString folder = PathLocked(f);
    if (folder.isEmpty()) return QString();
    // Only the suffix's own characters: a "/" or ".." cannot lead out of the folder.
    QString clean;
    for (const QChar c : suffix) {
        if (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-')) {
            clean += c;
        }
    }
    clean.replace(QStringLiteral(".."), QStringLiteral("."));
    QTemporaryFile file(folder + QStringLiteral("/XXXXXXXX") + clean);
    // Otherwise the destructor would delete the file as its name is returned.
    file.setAutoRemove(false);
    if (!file.open()) return QString();
    return file.fileName();
}

bool Contains(const QString& path)
{
    if (path.isEmpty()) return false;
    const QString folder = Path();
    if (folder.isEmpty()) return false;
    return CanonicalParent(path) == QFileInfo(folder).canonicalFilePath() &&
           QFileInfo(path).fileName() != QStringLiteral("..") && QFileInfo(path).fileName() != QStringLiteral(".");
}

bool Remove(const QString& path)
{
    if (!Contains(path)) return false;
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, which still has to be removed.
    if (!info.exists() && !info.isSymLink()) return true;
    // A real folder is refused; a link to a folder goes on to be removed as a link.
    if (info.isDir() && !info.isSymLink()) return false;
    return QFile::remove(path);
}

void RemoveAll()
{
    Folder& f = TheFolder();
    std::lock_guard guard(f.lock);
    f.dir.reset();
}

}  // namespace AppTempFolder
