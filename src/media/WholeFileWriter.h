#pragma once
// Writes a new file whole or not at all: the bytes go to a temporary file in the target's folder,
// which takes the target's name (replacing a file of that name) only when every write succeeded.
// On failure, or when the writer is dropped without Commit, the temporary file is removed and the
// target is as it was. The data is not forced to the disk (no fsync): a conversion of a thousand
// voice messages must not wait for the disk a thousand times.

#include <QString>
#include <QTemporaryFile>

class WholeFileWriter {
 public:
  explicit WholeFileWriter(const QString& path);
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
  QTemporaryFile temp_;
  bool failed_ = false;
};
