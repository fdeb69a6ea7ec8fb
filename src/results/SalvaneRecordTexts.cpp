/*
 * Turns raw call lengths, call kinds and possibly empty texts into display strings or text keys.
 */
#include "SalvaneRecordTexts.h"

#include "app/NSLanguageText.h"

namespace {

QString TwoDigits(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

QString CallDurationText(qint64 seconds)
{
    if (seconds < 0) seconds = 0;
    // For 3725 s the parts are 1, 62 % 60 = 2 and 5, giving "01:02:05".
    return TwoDigits(seconds / 3600) + QLatin1Char(':') + TwoDigits(seconds / 60 % 60) + QLatin1Char(':') +
           TwoDigits(seconds % 60);
}

const char* CallKindKey(qint32 nType) { return nType == 0 ? "CallLogType1" : "CallLogType2"; }

QString TextOrUnknown(const QString& text) { return text.isEmpty() ? NSLanguageText::TitleText("Unknown") : text; }
