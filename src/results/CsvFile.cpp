/*
 * Builds CSV text and writes it through a SaveTarget in large blocks. Rows gather in Buffer, and
 * Good turns false at the first failure and stays so, after which rows are refused. A true from
 * WriteRow may mean only buffered, so the final verdict is Close's.
 */
#include "CsvFile.h"

#include "SaveTarget.h"
#include "app/NSLanguageText.h"
#include "app/TimeText.h"

namespace {

constexpr qsizetype kBufferBytes = 256 * 1024;

}  // namespace

QString CsvTime(qint64 unixSeconds, bool floating)
{
    return LocalTimeText(unixSeconds, TimePattern::DashSeconds, floating);
}

QString CsvEventTime(qint64 unixSeconds, bool floating)
{
    return EventTimeText(unixSeconds, TimePattern::DashSeconds, floating);
}

QString CsvDeleteMark(bool deleted)
{
    return deleted ? NSLanguageText::SavePCData("Delete") : NSLanguageText::SavePCData("NotDelete");
}

QByteArray CsvField(const QString& field)
{
    QByteArray bytes = field.toUtf8();
    bool quote = false;
    // Scanning bytes is enough: in UTF-8 no byte of a multi-byte character equals one of these
    // ASCII marks.
    for (char c : bytes) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) return bytes;
    // Inner quotes are doubled before the outer ones go on, so a"b becomes "a""b".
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

CsvFile::CsvFile(SaveTarget& target, const QString& folder, const QString& name, const QString& header) : Target(target)
{
    Good = Target.OpenNewFile(File, folder, name, QStringLiteral(".csv"));
    if (!Good) {
        // Nothing was opened, so neither Close nor the destructor may finish the file.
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
    // Finish runs even after a failed write, and its own failure also counts.
    const bool finished = Target.Finish(File);
    Good = Good && finished;
    return Good;
}
