/*
 * Copies a scan result into a media record, finds the stored file behind it and turns its time
 * into a day key. Day keys are compared as numbers, so that the newest day sorts first and the
 * unknown day last.
 */
#include "NSFileData.h"

#include "backup/StoredFile.h"

NSFileData NSFileData::From(const NSDeletedFile& file)
{
    NSFileData data;
    data.FileName = file.FileName;
    data.BackUpPath = file.BackUpPath;
    data.SHA1 = file.SHA1;
    data.mtime = file.mtime;
    data.atime = file.atime;
    data.ctime = file.ctime;
    data.Suffix = file.Suffix;
    return data;
}

QString NSFileData::StoredPath() const
{
    if (BackUpPath.isEmpty() || SHA1.isEmpty()) return QString();
    return QString::fromStdString(ResolveStoredFile(BackUpPath.toStdString(), SHA1.toStdString()));
}

QString NSFileData::StoredPathOfKey(const QString& key)
{
    // Undoes StoredKey: a null character cannot occur in a path, so the first one marks the
    // border.
    const qsizetype split = key.indexOf(QChar(0));
    if (split < 0) return QString();
    NSFileData f;
    f.BackUpPath = key.left(split);
    f.SHA1 = key.mid(split + 1);
    return f.StoredPath();
}

QString DayKeyOf(const QDate& day)
{
    if (!day.isValid()) return QString();
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString getTimeKey(const NSFileData& file)
{
    if (!file.mtime.isValid()) return QString();
    // Converted before the date is taken, since 23:30 UTC is already the next day two hours
    // further east.
    return DayKeyOf(file.mtime.toLocalTime().date());
}

namespace {

// The key's digits read as one number ("2016-05-01" -> 20160501); -1 when it has none.
long long DayNumber(const QString& key)
{
    long long n = 0;
    bool any = false;
    for (QChar c : key) {
        if (c == QLatin1Char('-')) continue;
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
        // wrong value.
        if (!c.isDigit() || c.unicode() > 0x7F) break;
        any = true;
        n = n * 10 + (c.unicode() - '0');
        // Stops long before overflow: n never grows past 12 digits, while a date needs 8.
        if (n > 99999999999LL) break;
    }
    return any ? n : -1;
}

}  // namespace

bool DayKeyBefore(const QString& a, const QString& b)
{
    const long long na = DayNumber(a);
    const long long nb = DayNumber(b);
    // 20160502 > 20160501 puts the later day first, and the -1 of a key without digits is below
    // them all.
    if (na != nb) return na > nb;
    return a > b;  // only for keys that are not well formed: some fixed order
}

bool IsWeChatVoiceSuffix(const QString& suffix)
{
    return suffix == QLatin1String("*.aud;") || suffix == QLatin1String("*.AUD;");
}
