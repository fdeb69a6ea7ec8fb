#include "WholeFileWriter.h"

#include <QFileInfo>

#include <cstdio>

WholeFileWriter::WholeFileWriter(const QString& path) : path_(path) {
  const QFileInfo info(path);
  temp_.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
  temp_.setAutoRemove(true);
}

bool WholeFileWriter::Open() {
  failed_ = path_.isEmpty() || QFileInfo(path_).isDir() || !temp_.open();
  return !failed_;
}

bool WholeFileWriter::Write(const char* data, qint64 size) {
  if (failed_ || !temp_.isOpen()) return false;
  if (size > 0 && temp_.write(data, size) != size) failed_ = true;
  return !failed_;
}

bool WholeFileWriter::WriteAt(qint64 position, const char* data, qint64 size) {
  if (failed_ || !temp_.isOpen()) return false;
  const qint64 end = temp_.pos();
  if (!temp_.seek(position) || temp_.write(data, size) != size || !temp_.seek(std::max(end, position + size))) {
    failed_ = true;
  }
  return !failed_;
}

bool WholeFileWriter::Commit() {
  if (failed_ || !temp_.isOpen()) return false;
  if (!temp_.flush()) {
    failed_ = true;
    return false;
  }
  const QString tempPath = temp_.fileName();
  temp_.close();
  if (temp_.error() != QFileDevice::NoError) {
    failed_ = true;
    return false;
  }
  // rename(2) replaces the target in one step. The temporary file object then removes nothing.
  if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path_).constData()) != 0) {
    failed_ = true;
    return false;
  }
  temp_.setAutoRemove(false);
  return true;
}
