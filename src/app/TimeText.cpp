#include "TimeText.h"

#include <QDateTime>

namespace {

// 9999-12-31 23:59:59 UTC.
constexpr qint64 kLastSecond = 253402300799;
// 1900-01-01 00:00 at UTC+14: the first second an event may have.
constexpr qint64 kFirstEventSecond = -2209039200;

QString PatternText(TimePattern pattern) {
  switch (pattern) {
    case TimePattern::SlashSeconds: return QStringLiteral("yyyy/MM/dd HH:mm:ss");
    case TimePattern::DashSeconds: return QStringLiteral("yyyy-MM-dd HH:mm:ss");
    case TimePattern::DashMinutes: return QStringLiteral("yyyy-MM-dd HH:mm");
    case TimePattern::Day: return QStringLiteral("yyyy-MM-dd");
  }
  return QString();
}

QString TimeText(qint64 unixSeconds, TimePattern pattern) {
  const QDateTime time = QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::LocalTime);
  if (!time.isValid()) return QString();
  return time.toString(PatternText(pattern));
}

}  // namespace

QString LocalTimeText(qint64 unixSeconds, TimePattern pattern) {
  if (unixSeconds <= 0 || unixSeconds > kLastSecond) return QString();
  return TimeText(unixSeconds, pattern);
}

QString EventTimeText(qint64 unixSeconds, TimePattern pattern) {
  if (unixSeconds == 0 || unixSeconds < kFirstEventSecond || unixSeconds > kLastSecond) return QString();
  return TimeText(unixSeconds, pattern);
}

QString SlashDateText(const QDate& date) {
  return date.toString(QStringLiteral("yyyy/MM/dd"));
}
