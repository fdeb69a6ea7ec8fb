/*
 * Keeps a hidden sibling of the target as the working file and renames it over the target at the
 * end. Calls go Open, then Write and WriteAt, then Commit; once failed_ is set the later steps
 * refuse, so the result of Commit alone tells whether everything was written. made_ says whether
 * the destructor still has a file to remove.
 */
#include "WholeFileWriter.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

// Names tried for the temporary file before giving up.
constexpr int kTempNameTries = 64;

QString TempNameFor(const QString& path)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i) {
        // The - 1 leaves out the string's closing zero, so one of the 62 characters is drawn.
        suffix += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
    }
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + suffix;
}

}  // namespace

WholeFileWriter::WholeFileWriter(const QString& path) : path_(path) {}

WholeFileWriter::~WholeFileWriter()
{
    if (!made_) return;
    temp_.close();
    temp_.remove();
}

bool WholeFileWriter::Open()
{
    failed_ = true;
    if (path_.isEmpty() || QFileInfo(path_).isDir() || made_) return false;
    for (int i = 0; i < kTempNameTries; ++i) {
        temp_.setFileName(TempNameFor(path_));
        // NewOnly: a new file (O_EXCL), made with the mode the umask gives; never through a link.
        if (temp_.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
            made_ = true;
            failed_ = false;
            return true;
        }
        // A name already taken, even by a dangling link, is worth another try; with nothing there,
        // a different name would not help.
        if (!QFileInfo::exists(temp_.fileName()) && !QFileInfo(temp_.fileName()).isSymLink()) return false;
    }
    return false;
}

bool WholeFileWriter::Write(const char* data, qint64 size)
{
    if (failed_ || !temp_.isOpen()) return false;
    if (size > 0 && temp_.write(data, size) != size) failed_ = true;
    return !failed_;
}

bool WholeFileWriter::WriteAt(qint64 position, const char* data, qint64 size)
{
    if (failed_ || !temp_.isOpen()) return false;
    const qint64 end = temp_.pos();
    // Goes back to the furthest end: with 1000 bytes written, 44 bytes at position 0 leave the
    // next Write at 1000.
    if (!temp_.seek(position) || temp_.write(data, size) != size || !temp_.seek(std::max(end, position + size))) {
        failed_ = true;
    }
    return !failed_;
}

bool WholeFileWriter::Commit()
{
    if (failed_ || !temp_.isOpen()) return false;
    if (!temp_.flush()) {
        failed_ = true;
        return false;
    }
    const QString tempPath = temp_.fileName();
    temp_.close();
    // An error of the close itself shows only here, and must stop the rename.
    if (temp_.error() != QFileDevice::NoError) {
        failed_ = true;
        return false;
    }
    // rename(2) replaces the target in one step; the temporary file is then gone.
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path_).constData()) != 0) {
        // made_ stays true, so the destructor removes the temporary file.
        failed_ = true;
        return false;
    }
    made_ = false;
    return true;
}
