#pragma once
// The one CSV writer of the application: every page that saves records as text writes through it.
//
// A file is UTF-8 without a byte-order mark, lines end in "\n", and the first line is the header:
// the page's "SavePCData" text "<Name>DataStruct", written as it is. Each row's fields are joined
// by ","; a field that holds ",", '"', "\r" or "\n" is put in double quotes with every '"' doubled
// (RFC 4180), any other field is written as it is. So every text is saved exactly as recovered: a
// name "a,b" stays one column, a message keeps its line breaks ("\r\n" and "\n" as they were)
// inside its quoted field, and a missing text is an empty field.
//
// The field helpers give the shared forms:
// - CsvTime: "yyyy-MM-dd HH:mm:ss", 24-hour, in the user's time zone (a floating time as
//   written, TimeText.h); "" for no date (0 or below).
//   CsvEventTime: the same for calendar events, which reach back to 1900 (times below 0 lie
//   before 1970); "" only for 0.
// - CsvDeleteMark: the "SavePCData" text "Delete" for a deleted record, else "NotDelete".
//
// Each CsvFile is a new file (SaveTarget.h): saving twice gives "Calendar.csv" and
// "Calendar (2).csv", never a file with two headers. Every write is checked; after a failed write
// nothing more is written to the file, and the failure is in the target's result.
//
//   SaveTarget target(folder);
//   CsvFile csv(target, target.Root(), NSLanguageText::SavePCData(fileKey),
//               NSLanguageText::SavePCData(headerKey));
//   for (const Record& r : selected)
//       csv.WriteRow({r.Title, r.Address, CsvDeleteMark(r.bDelete)});
//   csv.Close();
//   return target.TakeResult();

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

class SaveTarget;

// The record time as a CSV field; "" for no date.
QString CsvTime(qint64 unixSeconds, bool floating = false);
// A calendar event's time as a CSV field, from 1900 on; "" for no date (0).
QString CsvEventTime(qint64 unixSeconds, bool floating = false);
// "Delete" or "NotDelete" in the edition's words.
QString CsvDeleteMark(bool deleted);
// One field as written: quoted when it holds ",", '"', "\r" or "\n".
QByteArray CsvField(const QString& field);
// One whole line: the fields joined by "," and ended by "\n".
QByteArray CsvLine(const QStringList& fields);

class CsvFile {
public:
    // Opens the new file "<name>.csv" (name made safe, " (2)" when taken) in `folder`, which must be
    // the target's root or a folder the target made, and writes the header line (none when header
    // is empty). ok() is false when the file could not be made.
    CsvFile(SaveTarget& target, const QString& folder, const QString& name, const QString& header);
    ~CsvFile();  // closes the file (as Close) when still open
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    // Whether every write so far went whole.
    bool ok() const { return Good; }
    QString Path() const { return File.fileName(); }

    // Writes one row; false once a write has failed (then nothing more is written).
    bool WriteRow(const QStringList& fields);

    // Flushes and closes; true when the whole file was written. The file is then in the target's
    // FilesWritten, else in its Failures.
    bool Close();

private:
    bool Put(const QByteArray& bytes);

    SaveTarget& Target;
    QFile File;
    QByteArray Buffer;  // rows gathered before one checked write
    bool Good = false;
    bool Closed = false;
};
