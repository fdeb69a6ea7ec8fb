#pragma once
// Writes a new file whole or not at all: the bytes go to a temporary file in the target's folder,
// which takes the target's name (replacing a file of that name) only when every write succeeded.
// On failure, or when the writer is dropped without Commit, the temporary file is removed and the
// target is as it was. The data is not forced to the disk (no fsync): a conversion of a thousand
// voice messages must not wait for the disk a thousand times.
//
// The temporary file is made as any new file is (read and write for all, less the process's
// umask), so the file that takes the target's name has the mode of the other files saved beside
// it; it is never an existing file nor a link (made with O_EXCL).

#include <QFile>
#include <QString>

class WholeFileWriter {
public:
    explicit WholeFileWriter(const QString& path);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Opens the temporary file; false when the folder cannot take it.
    bool Open();
    // Writes all bytes; false (and every later call fails) on a short or failed write.
    bool Write(const char* data, qint64 size);
    // Writes at a position of the file (for a header filled in at the end).
    bool WriteAt(qint64 position, const char* data, qint64 size);
    // Closes the temporary file and gives it the target's name; false leaves the target as it was.
    bool Commit();

private:
    QString path_;
    QFile temp_;
    bool made_ = false;  // the temporary file exists and is this writer's to remove
    bool failed_ = false;
};
