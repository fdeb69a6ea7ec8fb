#pragma once
// Writing saved results into the folder the user chose: the one way every category page makes its
// folders and files there, so that a save never loses or changes anything and every failure is
// known.
//
// Rules kept by everything here:
// - Each save writes new files. An existing file is never opened, appended to or replaced: when
//   the name is taken, " (2)", " (3)", ... is put before the suffix ("12345 (2).csv").
// - A name taken from record content (a conversation key, a phone number, an account, a file name
//   of the backup) goes through SafeFileName: no "/", "\", NUL or control character, never "." or
//   "..", never a hidden name (beginning with "."), at most 200 bytes of UTF-8.
// - Every folder and file made lies inside the chosen folder: a path whose folder does not resolve
//   to the chosen folder or a real folder below it is refused, and a symbolic link is never
//   followed or written through.
// - Every write is checked to its full length, then the file is flushed and closed with a check.
//   A file that failed stays as far as it was written and is reported, not counted as written.
//
// Use on the save thread, one SaveTarget per category save:
//
//   SaveTarget target(folder);                       // the folder the user chose
//   const QString dir = target.UseFolder(target.Root(), NSLanguageText::SavePCData("SMS"));
//   if (!dir.isEmpty()) {
//       CsvFile csv(target, dir, SafeFileName(phone), NSLanguageText::SavePCData("SMSDataStruct"));
//       csv.WriteRow({...});
//       csv.Close();
//   }
//   return target.TakeResult();

#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The outcome of saving one category (or, added up, a whole save).
struct SaveFailure {
    QString Path;    // the folder or file that could not be made or written
    QString Reason;  // the system's words, for the log only (not shown to the person)
};

struct SalvaneSaveResult {
    QStringList FilesWritten;     // every file written completely, in the order written
    QList<SaveFailure> Failures;  // everything that could not be made or written

    bool ok() const { return Failures.isEmpty(); }
    void Fail(const QString& path, const QString& reason) { Failures.append({path, reason}); }
    void Add(const SalvaneSaveResult& other)
    {
        FilesWritten += other.FilesWritten;
        Failures += other.Failures;
    }
};

// A file or folder name made from record content: "/", "\", NUL and control characters become
// "_", a name that begins with "." (".", "..", ".hidden") gets "_" in front so that it is never a
// hidden file nor a link to a folder, the name is cut to at most 200 bytes of
// UTF-8 on a character boundary, and an empty name becomes `fallback` (itself made safe; "_" when
// that is empty too).
QString SafeFileName(const QString& name, const QString& fallback = QString());

class SaveTarget {
public:
    // root: the folder the user chose. It must exist; nothing is made above it.
    explicit SaveTarget(const QString& root);

    QString Root() const { return RootPath; }

    // The folder `name` (made safe) directly inside `parent`, made when missing; an existing real
    // folder of that name is used as it is, so two saves share it (their files get new names).
    // "" when it cannot be made, when something other than a folder (a file, a link) is there, or
    // when parent is not inside the root; the failure is recorded.
    QString UseFolder(const QString& parent, const QString& name);

    // A new folder `name` (made safe) inside `parent`; " (2)", " (3)", ... when the name is taken.
    // For folders named from record content, so that two records never share one by accident.
    // "" and a recorded failure when it cannot be made.
    QString NewFolder(const QString& parent, const QString& name);

    // Opens a new file `name` + `suffix` (name made safe, suffix such as ".csv" kept as given) in
    // `folder` for writing; " (2)", ... when taken. False and a recorded failure when it cannot be
    // made. The file is closed first if it was open.
    bool OpenNewFile(QFile& file, const QString& folder, const QString& name, const QString& suffix);

    // Writes all of data; false (and the failure recorded once per file) when fewer bytes went.
    bool Write(QFile& file, const QByteArray& data);

    // Flushes and closes the file; it counts as written when this and every write succeeded.
    bool Finish(QFile& file);

    // Copies the file at `source` (read-only) into a new file `name` in `folder`; the name is
    // made safe, and its suffix is the part from its last ".". False and a recorded failure when
    // the source cannot be read or the copy cannot be written whole.
    bool CopyFile(const QString& source, const QString& folder, const QString& name);

    // What this target has written and failed so far.
    const SalvaneSaveResult& Result() const { return Outcome; }
    SalvaneSaveResult TakeResult();
    // Records a failure that happened outside the operations above.
    void Fail(const QString& path, const QString& reason) { Outcome.Fail(path, reason); }

private:
    // Whether `folder` is the root or a real folder below it.
    bool Inside(const QString& folder) const;

    QString RootPath;       // as given, without a trailing "/"
    QString CanonicalRoot;  // resolved; "" when the root does not exist
    SalvaneSaveResult Outcome;
    QSet<QString> FailedFiles;  // files with a failed write (one failure recorded per file)
};
