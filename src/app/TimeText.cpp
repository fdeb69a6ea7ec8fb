/*
 * Checks that a count of Unix seconds is in range and turns it into text in one of four fixed
 * patterns, in local time or, for a floating time, in UTC. LocalTimeText and EventTimeText differ
 * only in the lower bound they accept and then share TimeText. LocalTimeTexts formats through the
 * C library and falls back to LocalTimeText where that gives no usable result, so its printf
 * formats must stay in step with PatternText.
 */
#include "TimeText.h"

#include <QDateTime>

#include <cstdio>
#include <ctime>

namespace {

// 9999-12-31 23:59:59 UTC.
constexpr qint64 kLastSecond = 253402300799;
// 1900-01-01 00:00 at UTC+14: the first second an event may have.
constexpr qint64 kFirstEventSecond = -2209039200;

QString PatternText(TimePattern pattern)
{
    switch (pattern) {
    case TimePattern::SlashSeconds: return QStringLiteral("yyyy/MM/dd HH:mm:ss");
    case TimePattern::DashSeconds: return QStringLiteral("yyyy-MM-dd HH:mm:ss");
    case TimePattern::DashMinutes: return QStringLiteral("yyyy-MM-dd HH:mm");
    case TimePattern::Day: return QStringLiteral("yyyy-MM-dd");
    }
    return QString();
}

QString TimeText(qint64 unixSeconds, TimePattern pattern, bool floating)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(unixSeconds, floating ? Qt::UTC : Qt::LocalTime);
    if (!time.isValid()) return QString();
    return time.toString(PatternText(pattern));
}

}  // namespace

QString LocalTimeText(qint64 unixSeconds, TimePattern pattern, bool floating)
{
    if (unixSeconds <= 0 || unixSeconds > kLastSecond) return QString();
    return TimeText(unixSeconds, pattern, floating);
}

// localtime_r need not load the zone settings itself, so they are loaded here, before the first
// conversion.
LocalTimeTexts::LocalTimeTexts(TimePattern pattern) : pattern_(pattern) { tzset(); }

QString LocalTimeTexts::operator()(qint64 unixSeconds) const
{
    if (unixSeconds <= 0 || unixSeconds > kLastSecond) return QString();
    // Qt's local time is the system's (localtime_r after tzset), read here without the look at the
    // zone per call. A leap second (in a zone that counts them) Qt does not take: LocalTimeText.
    const time_t seconds = time_t(unixSeconds);
    tm local{};
    if (!localtime_r(&seconds, &local) || local.tm_sec > 59) return LocalTimeText(unixSeconds, pattern_);
    // tm counts years from 1900 and months from 0: 2024-03-05 arrives as 124, 2 and 5.
    const int y = local.tm_year + 1900, mo = local.tm_mon + 1, d = local.tm_mday;
    const int h = local.tm_hour, mi = local.tm_min, sec = local.tm_sec;
    char text[48];
    int length = 0;
    switch (pattern_) {
    case TimePattern::SlashSeconds:
        length = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", y, mo, d, h, mi, sec);
        break;
    case TimePattern::DashSeconds:
        length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, sec);
        break;
    case TimePattern::DashMinutes:
        length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
        break;
    case TimePattern::Day: length = std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d); break;
    }
    // snprintf returns the length it wanted, so 48 or more means the text was cut; length is still
    // 0 when pattern_ matched no case.
    if (length <= 0 || length >= int(sizeof text)) return LocalTimeText(unixSeconds, pattern_);
    return QString::fromLatin1(text, length);
}

QString EventTimeText(qint64 unixSeconds, TimePattern pattern, bool floating)
{
    // Only 0 itself means no date here: -86400 passes and reads 1969-12-31 when floating.
    if (unixSeconds == 0 || unixSeconds < kFirstEventSecond || unixSeconds > kLastSecond) return QString();
    return TimeText(unixSeconds, pattern, floating);
}

QString SlashDateText(const QDate& date) { return date.toString(QStringLiteral("yyyy/MM/dd")); }
