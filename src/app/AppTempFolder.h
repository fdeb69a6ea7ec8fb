#pragma once
// The application's private temp folder: one folder per run under the system's temp folder,
// readable by the user alone (mode 0700), made on first use and removed with everything in it when
// the program ends (or by RemoveAll). Work files of previews and conversions (decoded voice, copies
// of videos) go here, never beside a stored file of a backup. Safe from any thread.
//
//   const QString pcm = AppTempFolder::NewFile(".pcm");  // an empty file with a unique name
//   ...
//   AppTempFolder::Remove(pcm);                           // when the preview closes

#include <QString>

namespace AppTempFolder {

// The folder, without a trailing "/"; "" when it cannot be made.
QString Path();

// Makes a new empty file with a unique name ending in suffix (for example ".pcm") inside the
// folder and returns its path; "" when the folder or the file cannot be made.
QString NewFile(const QString& suffix);

// Removes a file that lies directly inside the folder; a path anywhere else is left alone.
// True when the file is gone afterwards.
bool Remove(const QString& path);

// Whether a path names something directly inside the folder.
bool Contains(const QString& path);

// Removes the folder with everything in it; the next use makes a new one.
void RemoveAll();

}  // namespace AppTempFolder
