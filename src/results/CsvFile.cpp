#include "CsvFile.h"

#include "NSLanguageText.h"
#include "SaveTarget.h"
#include "TimeText.h"

namespace {

constexpr qsizetype kBufferBytes = 256 * 1024;

}  // namespace

QString CsvFreeText(const QString& text)
{
    // Each run of line breaks becomes one space, so that the words of two lines stay apart; none
    // is added where the text already has white space beside the break, or at its ends.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) {
            out.append(c == QLatin1Char(',') ? QChar(0xFF0C) : c);
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && (text.at(end) == QLatin1Char('\n') || text.at(end) == QLatin1Char('\r'))) ++end;
        if (!out.isEmpty() && !out.back().isSpace() && end < text.size() && !text.at(end).isSpace())
            out.append(QLatin1Char(' '));
        i = end;
    }
    return out;
}

QString CsvTime(qint64 unixSeconds) { return LocalTimeText(unixSeconds, TimePattern::DashSeconds); }

QString CsvEventTime(qint64 unixSeconds) { return EventTimeText(unixSeconds, TimePattern::DashSeconds); }

QString CsvDeleteMark(bool deleted)
{
    return deleted ? NSLanguageText::SavePCData("Delete") : NSLanguageText::SavePCData("NotDelete");
}

QByteArray CsvField(const QString& field)
{
    QByteArray bytes = field.toUtf8();
    bool quote = false;
    for (char c : bytes) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) return bytes;
    bytes.replace("\"", "\"\"");
    bytes.prepend('"');
    bytes.append('"');
    return bytes;
}

QByteArray CsvLine(const QStringList& fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        line += CsvField(fields[i]);
    }
    line += '\n';
    return line;
}

CsvFile::CsvFile(SaveTarget& target, const QString& folder, const QString& name, const QString& header)
    : Target(target)
{
    Good = Target.OpenNewFile(File, folder, name, QStringLiteral(".csv"));
    if (!Good) {
        Closed = true;
        return;
    }
    if (!header.isEmpty()) Put(header.toUtf8() + '\n');
}

CsvFile::~CsvFile()
{
    if (!Closed) Close();
}

bool CsvFile::Put(const QByteArray& bytes)
{
    if (!Good) return false;
    Buffer += bytes;
    if (Buffer.size() >= kBufferBytes) {
        Good = Target.Write(File, Buffer);
        Buffer.clear();
    }
    return Good;
}

bool CsvFile::WriteRow(const QStringList& fields) { return Put(CsvLine(fields)); }

bool CsvFile::Close()
{
    if (Closed) return Good;
    Closed = true;
    if (Good && !Buffer.isEmpty()) Good = Target.Write(File, Buffer);
    Buffer.clear();
    const bool finished = Target.Finish(File);
    Good = Good && finished;
    return Good;
}
