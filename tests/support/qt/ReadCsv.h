#pragma once
// Saved CSV files read back the way other programs read them, to hold them against what was saved.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The rows of a CSV file read by RFC 4180: fields split at commas outside quotes, a quoted field
// may hold commas, line breaks and doubled quotes; lines end in LF or CRLF.
inline std::vector<QStringList> ReadCsv(const QByteArray& bytes, std::string& error)
{
    const QString text = QString::fromUtf8(bytes);
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (quoted) {
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == '"') {
            if (!field.isEmpty() || wasQuoted) error = "a quote inside an unquoted field";
            quoted = wasQuoted = true;
        } else if (ch == ',') {
            row << field;
            field.clear();
            wasQuoted = false;
        } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else if (ch == '\n') {
            row << field;
            rows.push_back(row);
            row.clear();
            field.clear();
            wasQuoted = false;
        } else {
            if (wasQuoted) error = "text after a closing quote";
            field += ch;
        }
    }
    if (quoted) error = "a quoted field is not closed";
    if (!field.isEmpty() || !row.isEmpty() || wasQuoted) {
        row << field;
        rows.push_back(row);
    }
    return rows;
}
