/*
 * Turns a length in seconds into clock text and a video's natural size into a window size, keeping
 * no state between calls. Both time texts share one conversion to whole seconds, so an unusable
 * length reads as zero in either.
 */
#include "MediaPreviewRules.h"

#include <cmath>

#include "MediaImage.h"

namespace {

QString Two(long long n) { return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n); }

long long WholeSeconds(double seconds)
{
    // Casting NaN or infinity to an integer is undefined, so they are turned away before the cast
    // below.
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    if (seconds > 1e12) return 0;  // no real recording lasts that long: an unreadable length
    return static_cast<long long>(seconds);
}

}  // namespace

QString AudioTimeText(double seconds)
{
    const long long n = WholeSeconds(seconds);
    const long long rest = n % 3600;
    return QStringLiteral("%1:%2:%3").arg(Two(n / 3600), Two(rest / 60), Two(rest % 60));
}

QString VideoTimeText(double seconds)
{
    const long long n = WholeSeconds(seconds);
    const long long rest = n % 3600;
    if (n >= 3600) return QStringLiteral("%1:%2:%3").arg(Two(n / 3600), Two(rest / 60), Two(rest % 60));
    return QStringLiteral("%1:%2").arg(Two(rest / 60), Two(rest % 60));
}

QSize VideoWindowSize(const QSize& natural, const QSize& available)
{
    if (natural.width() <= 0 || natural.height() <= 0) return kVideoWindowDefault;
    const int scale = (natural.width() > 1080 || natural.height() > 720) ? 2 : 1;
    // Halving drops fractions, so a side of 1 would become 0: 1 x 2000 gives 1 x 1000.
    QSize size(std::max(1, natural.width() / scale), std::max(1, natural.height() / scale));
    if (available.isValid()) size = FitDown(size, available);
    return size;
}
