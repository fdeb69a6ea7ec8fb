#pragma once
// The one way a text from the text tables is filled with values.
//
// A pattern names its arguments "%1" to "%9"; "%%" stands for one "%". Any other "%" is an
// ordinary character, so a text never acts as a printf format. The pattern is read once from left
// to right and inserted arguments are never read again, so an argument that itself holds "%1"
// stays as it is. A placeholder without an argument becomes empty; arguments without a
// placeholder are left out.

#include <QString>
#include <QStringList>

#include <concepts>

QString FormatTextList(const QString& pattern, const QStringList& args);

namespace text_format_detail {
inline QString ArgText(const QString& s) { return s; }
inline QString ArgText(const char* s) { return QString::fromUtf8(s); }
template <std::integral T>
QString ArgText(T n)
{
    return QString::number(n);
}
}  // namespace text_format_detail

// FormatText(NSLanguageText::TitleText("SuccessfullyRecovered"), done, total)
template <class... Args>
QString FormatText(const QString& pattern, const Args&... args)
{
    return FormatTextList(pattern, QStringList{text_format_detail::ArgText(args)...});
}

// The numbers n of the "%n" placeholders in a pattern, in the order they appear.
QList<int> TextPlaceholders(const QString& pattern);
