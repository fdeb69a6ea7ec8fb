/*
 * Cuts long text short for display.
 */
#include "ShownText.h"

QString ShownTextPrefix(QStringView text, qsizetype limit)
{
    if (limit < 0) limit = 0;
    if (text.size() <= limit) return text.toString();
    qsizetype cut = limit;
    // With limit 1, a leading surrogate pair leaves only the ellipsis.
    if (cut > 0 && text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate()) --cut;
    return text.left(cut).toString() + QChar(0x2026);
}
