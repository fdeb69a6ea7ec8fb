/*
 * Turns names from record content into safe single path components and makes new folders and files
 * with them below one root. Every folder or file made starts with a check that its parent lies
 * inside the root. A file then passes through opening, any number of writes and a finish, and only
 * the finish lists it as written. A set of failed paths links these steps, so that a broken file
 * is reported once and never counted as written.
 */
#include "SaveTarget.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// The limit covers the name alone; number and suffix come on top. With " (100000)" and an ASCII
// suffix of 16 characters that makes 200 + 9 + 16 = 225 bytes, within the 255 that common file
// systems allow.
constexpr int kMaxNameBytes = 200;
constexpr int kMaxNumbered = 100000;  // " (2)" .. " (100000)"
constexpr qint64 kCopyChunk = 1 << 20;

bool IsUnsafe(char32_t c)
{
    return c == U'/' || c == U'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

int Utf8Length(char32_t c)
{
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

// name: a whole name, or (suffix) the part from the last "." on.
QString Cleaned(const QString& name, bool suffix = false)
{
    QString out;
    // One more for the "_" that may go in front.
    out.reserve(name.size() + 1);
    int bytes = 0;
    // A name that begins with "." ("." and ".." included) would be a hidden file or a folder link.
    if (!suffix && name.startsWith(QLatin1Char('.'))) {
        out += QLatin1Char('_');
        bytes = 1;
    }
    // Going by code points keeps a surrogate pair whole when the name is cut. With 199 bytes used,
    // a character of 3 bytes would make 202, so the name ends at 199.
    for (char32_t c : name.toUcs4()) {
        if (IsUnsafe(c) || (c >= 0xD800 && c <= 0xDFFF)) c = U'_';  // lone surrogates as well
        const int n = Utf8Length(c);
        if (bytes + n > kMaxNameBytes) break;
        bytes += n;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// lstat: whether anything (a dangling link included) is at the path.
bool Occupied(const QString& path)
{
    // Any lstat error counts as free, not just a missing entry; the attempt to create the file
    // then reports the real cause.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString Numbered(const QString& name, int n, const QString& suffix)
{
    if (n == 1) return name + suffix;
    return name + QStringLiteral(" (%1)").arg(n) + suffix;
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString SafeFileName(const QString& name, const QString& fallback)
{
    QString out = Cleaned(name);
    if (out.isEmpty()) out = Cleaned(fallback);
    if (out.isEmpty()) out = QStringLiteral("_");
    return out;
}

SaveTarget::SaveTarget(const QString& root) : RootPath(root)
{
    while (RootPath.size() > 1 && RootPath.endsWith(QLatin1Char('/'))) RootPath.chop(1);
    // Resolved once, here: every later check compares with this path. It is empty when the folder
    // does not exist, and then Inside refuses everything.
    CanonicalRoot = QFileInfo(RootPath).canonicalFilePath();
}

SalvaneSaveResult SaveTarget::TakeResult()
{
    SalvaneSaveResult out = std::move(Outcome);
    // A moved-from result has no guaranteed content, so it is set to empty before the target is
    // used again.
    Outcome = {};
    FailedFiles.clear();
    return out;
}

bool SaveTarget::Inside(const QString& folder) const
{
    if (CanonicalRoot.isEmpty()) return false;
    const QFileInfo info(folder);
    if (!info.isDir()) return false;
    const QString resolved = info.canonicalFilePath();
    // Equality is accepted before the link test below, so the chosen folder may itself be a link.
    if (resolved == CanonicalRoot) return true;
    // The closing "/" keeps "/a/bc" from passing as a folder below "/a/b". The root "/" already
    // ends with one, and "//" would match no path.
    const QString prefix = CanonicalRoot.endsWith(QLatin1Char('/')) ? CanonicalRoot : CanonicalRoot + QLatin1Char('/');
    return resolved.startsWith(prefix) && !info.isSymLink();
}

QString SaveTarget::UseFolder(const QString& parent, const QString& name)
{
    const QString path = parent + QLatin1Char('/') + SafeFileName(name);
    if (!Inside(parent)) {
        Fail(path, QStringLiteral("the folder is not inside the chosen folder or does not exist"));
        return QString();
    }
    // Two rounds are enough for the usual race: mkdir finds the name taken, and the second look
    // decides whether a real folder is there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QFileInfo info(path);
        // Tested before exists() and isDir(), which follow links: a dangling link would look like
        // a free name and a link to a folder like a real one.
        if (info.isSymLink()) {
            Fail(path, QStringLiteral("a link is in the place of the folder"));
            return QString();
        }
        if (info.exists()) {
            if (info.isDir()) return path;
            Fail(path, QStringLiteral("something other than a folder is in its place"));
            return QString();
        }
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) return path;
        // Kept at once, because later calls may overwrite errno.
        const int error = errno;
        if (error != EEXIST) {
            Fail(path, ErrnoText(error));
            return QString();
        }
        // Made by someone else in between: look again.
    }
    Fail(path, ErrnoText(EEXIST));
    return QString();
}

QString SaveTarget::NewFolder(const QString& parent, const QString& name)
{
    const QString safe = SafeFileName(name);
    if (!Inside(parent)) {
        Fail(parent + QLatin1Char('/') + safe,
             QStringLiteral("the folder is not inside the chosen folder or does not exist"));
        return QString();
    }
    for (int n = 1; n <= kMaxNumbered; ++n) {
        const QString path = parent + QLatin1Char('/') + Numbered(safe, n, QString());
        // mkdir both tests and takes the name in one step. Anything already there, a file or link
        // included, gives EEXIST and leads to the next number.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) return path;
        const int error = errno;
        if (error != EEXIST) {
            Fail(path, ErrnoText(error));
            return QString();
        }
    }
    Fail(parent + QLatin1Char('/') + safe, QStringLiteral("no free name"));
    return QString();
}

bool SaveTarget::OpenNewFile(QFile& file, const QString& folder, const QString& name, const QString& suffix)
{
    if (file.isOpen()) file.close();
    const QString safe = SafeFileName(name);
    if (!Inside(folder)) {
        Fail(folder + QLatin1Char('/') + safe + suffix,
             QStringLiteral("the folder is not inside the chosen folder or does not exist"));
        return false;
    }
    for (int n = 1; n <= kMaxNumbered; ++n) {
        const QString path = folder + QLatin1Char('/') + Numbered(safe, n, suffix);
        if (Occupied(path)) continue;
        file.setFileName(path);
        // NewOnly: made here or not at all (never an existing file, never through a link).
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // The same path may have failed earlier in this save and been removed since; a
            // leftover entry would make Write refuse the new file.
            FailedFiles.remove(path);
            return true;
        }
        if (Occupied(path)) continue;  // taken in between
        Fail(path, file.errorString());
        return false;
    }
    Fail(folder + QLatin1Char('/') + safe + suffix, QStringLiteral("no free name"));
    return false;
}

bool SaveTarget::Write(QFile& file, const QByteArray& data)
{
    // After one failed write the rest is refused without a second record, so no later data lands
    // behind a gap.
    if (FailedFiles.contains(file.fileName())) return false;
    if (file.isOpen() && file.write(data) == data.size()) return true;
    FailedFiles.insert(file.fileName());
    Fail(file.fileName(), file.isOpen() ? file.errorString() : QStringLiteral("the file is not open"));
    return false;
}

bool SaveTarget::Finish(QFile& file)
{
    if (!file.isOpen()) return false;
    const QString path = file.fileName();
    bool ok = file.flush();
    // Taken before close(), which can reset the file's error state.
    const QString flushError = file.errorString();
    file.close();
    ok = ok && file.error() == QFileDevice::NoError;
    // Checked only after closing, so a failed file gives up its handle too; its failure is already
    // recorded.
    if (FailedFiles.contains(path)) return false;
    if (!ok) {
        FailedFiles.insert(path);
        Fail(path, flushError.isEmpty() ? file.errorString() : flushError);
        return false;
    }
    Outcome.FilesWritten.append(path);
    return true;
}

bool SaveTarget::CopyFile(const QString& source, const QString& folder, const QString& name)
{
    QString base = name;
    QString suffix;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "IMG.0001.jpg" splits into "IMG.0001" and ".jpg". A leading or final dot, or a suffix of
    // more than 16 characters with its dot, leaves the name whole, and a number then goes at its
    // end.
    if (dot > 0 && dot < name.size() - 1 && name.size() - dot <= 16) {
        base = name.left(dot);
        suffix = Cleaned(name.mid(dot), true);
    }
    QFile in(source);
    // Opened before the target is made, so that an unreadable source leaves no empty file behind.
    if (!in.open(QIODevice::ReadOnly)) {
        Fail(source, in.errorString());
        return false;
    }
    QFile out;
    if (!OpenNewFile(out, folder, base, suffix)) return false;
    while (true) {
        const QByteArray chunk = in.read(kCopyChunk);
        // An empty chunk means either the end or a read error; the error state and atEnd() tell
        // them apart.
        if (chunk.isEmpty()) {
            if (in.error() != QFileDevice::NoError || !in.atEnd()) {
                Fail(source, in.errorString());
                // Marks the partial copy as failed, so that Finish closes it without listing it or
                // recording a second failure.
                FailedFiles.insert(out.fileName());
                Finish(out);
                return false;
            }
            break;
        }
        if (!Write(out, chunk)) {
            Finish(out);
            return false;
        }
    }
    return Finish(out);
}
