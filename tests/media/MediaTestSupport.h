#pragma once
// Helpers of the media tests (and the media gallery and benchmark): a backup folder with stored
// files named as a backup names them, the scan's records of those files, a recording page
// delegate, pictures in a file format.

#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTime>

#include <ostream>
#include <utility>
#include <vector>

#include "results/NSSalvaneCategoryPage.h"
#include "bridge/SystemConversions.h"

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace mediatest {

// A backup folder of the newer layout ("ab/abcdef...") holding stored files.
class StoredFiles {
public:
    StoredFiles() { Dir.setAutoRemove(true); }

    QString Folder() const { return Dir.path() + QLatin1Char('/'); }

    // Stores the bytes and returns the scan's record of the file: FileName, Suffix from its first
    // ".", the day at local midnight (none for an invalid date).
    NSDeletedFile Add(const QString& fileName, const QByteArray& bytes, const QDate& day = QDate(2016, 5, 1))
    {
        const QString id = QStringLiteral("%1").arg(++Counter, 40, 16, QLatin1Char('0'));
        const QString stored = id.left(2) + QLatin1Char('/') + id;
        QDir().mkpath(Dir.filePath(id.left(2)));
        QFile f(Dir.filePath(stored));
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        NSDeletedFile d;
        d.FileName = fileName;
        d.BackUpPath = Folder();
        d.SHA1 = stored;
        const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
        if (dot >= 0) d.Suffix = QLatin1Char('*') + fileName.mid(dot) + QLatin1Char(';');
        if (day.isValid()) d.mtime = d.atime = d.ctime = QDateTime(day, QTime(0, 0));
        return d;
    }

    // A record whose stored file the backup does not hold.
    NSDeletedFile Missing(const QString& fileName, const QDate& day = QDate(2016, 5, 1))
    {
        NSDeletedFile d = Add(fileName, QByteArray(), day);
        QFile::remove(QString::fromStdString(d.BackUpPath.toStdString()) + d.SHA1);
        return d;
    }

    QString PathOf(const NSDeletedFile& d) const { return d.BackUpPath + d.SHA1; }

private:
    QTemporaryDir Dir;
    int Counter = 0;
};

// Records every report of the pages it is the delegate of.
struct Reports : NSSalvaneDataUpdateDelegate {
    std::vector<std::pair<long, unsigned long>> Counts;
    std::vector<std::pair<long, bool>> Selections;
    void UpdateSalvaneFileNum(long category, unsigned long count) override { Counts.emplace_back(category, count); }
    void ViewisAllSelect(long category, bool isSelect) override { Selections.emplace_back(category, isSelect); }
};

// A picture in a file format ("JPG", "PNG").
inline QByteArray Encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace mediatest
