/*
 * Fills numbered placeholders in a pattern or lists them. Both functions run the same scanner with
 * their own callbacks, so they agree on what counts as a placeholder.
 */
#include "TextFormat.h"

namespace {

// Walks the pattern; calls literal(ch) for every plain character and arg(n) for every "%n".
template <class Literal, class Arg>
void ScanPattern(const QString& pattern, Literal literal, Arg arg)
{
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        // A "%" at the very end has no next character and is plain text, as is the one in "%0".
        // Only one digit is read: "%12" is argument 1 followed by "2".
        if (c == QLatin1Char('%') && i + 1 < n) {
            const QChar next = pattern.at(i + 1);
            if (next == QLatin1Char('%')) {
                // Both signs are consumed, so "%%1" gives the text "%1".
                literal(c);
                ++i;
                continue;
            }
            if (next >= QLatin1Char('1') && next <= QLatin1Char('9')) {
                arg(next.unicode() - u'0');
                ++i;
                continue;
            }
        }
        literal(c);
    }
}

}  // namespace

QString FormatTextList(const QString& pattern, const QStringList& args)
{
    QString out;
    out.reserve(pattern.size());
    ScanPattern(
        pattern, [&](QChar c) { out += c; },
        [&](int number) {
            if (number <= args.size()) out += args.at(number - 1);
        });
    return out;
}

QList<int> TextPlaceholders(const QString& pattern)
{
    QList<int> numbers;
    ScanPattern(
        pattern, [](QChar) {}, [&](int number) { numbers.append(number); });
    return numbers;
}
