#pragma once
// One media file of a results page (a photo, a video, a voice recording or an attachment), copied
// from the scan's NSDeletedFile, and the day it is grouped under.
//
// Day key: "yyyy-MM-dd" of the file's mtime in local time. A file whose time is unknown (a null
// mtime) has the empty key: it is grouped in one "unknown day" that is shown last, never dropped.
// Days are shown newest first (DayKeyBefore).

#include <QDateTime>
#include <QImage>
#include <QString>

#include "bridge/SystemConversions.h"

struct NSFileData {
    QString FileName;         // the name shown and saved: "000007.jpg"
    QString BackUpPath;       // the backup folder that holds the stored file
    QString SHA1;             // the stored file's name inside that folder
    QDateTime mtime;          // the file's day (local midnight); null when unknown
    QDateTime atime;          // carried along
    QDateTime ctime;          // carried along
    bool DeleteMark = false;  // never set: media files are not marked
    QImage thumbnail;         // a picture to show instead of loading the stored one; none by default
    QString Suffix;           // "*.jpg;": the name's part from its first "." as a pattern; "" when none

    // The copy of a scan result: every field but DeleteMark and thumbnail, which keep their start
    // values whatever the scan's record held.
    static NSFileData From(const NSDeletedFile& file);

    // The path of the stored file on disk; "" when the backup holds no such file.
    QString StoredPath() const;
    // A key naming the stored file without looking at the disk (thumbnail cache, repaints).
    QString StoredKey() const { return BackUpPath + QChar(0) + SHA1; }
    // The stored path of such a key; "" as for StoredPath.
    static QString StoredPathOfKey(const QString& key);
};

// The day key of a file; "" when its time is unknown.
QString getTimeKey(const NSFileData& file);
// The day key of a date; "" for a null or invalid date.
QString DayKeyOf(const QDate& day);

// Whether day key a is shown before day key b: newer days first (the key's digits read as one
// number), the unknown day ("" or a key without digits) last.
bool DayKeyBefore(const QString& a, const QString& b);

// Whether a file's Suffix marks a WeChat voice message: exactly "*.aud;" or "*.AUD;".
bool IsWeChatVoiceSuffix(const QString& suffix);
