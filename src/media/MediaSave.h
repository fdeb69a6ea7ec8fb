#pragma once
// Saving media files into the folder the user chose: one folder named by the page's "SavePCData"
// text, every file copied as stored under its FileName, following the save rules of SaveTarget.h
// (a name that exists is never replaced: "000001 (2).jpg"; every write checked; failures named).
//
// WeChat voice messages of the attachment pages (Suffix "*.aud;" or "*.AUD;") are converted:
// - SILK-coded ("#!SILK_V3" within the first ten bytes): an MP3 file, the name's ".aud" becoming
//   ".mp3" (".AUD" -> ".MP3"). When the conversion fails, the stored voice is copied unchanged
//   under its own name and the failure is reported, so that nothing is lost.
// - otherwise AMR audio stored without its header: an ".amr" (".AMR") file of "#!AMR\n" and the
//   stored bytes (the header is put only once).
// - a voice that cannot be read, or is empty, is not written and counts as a failure.
// - a file above the largest voice message (kMaxVoiceFileSize) is copied as stored.
//
// Any thread (the save thread); the files are copies, nothing of a page is touched.

#include <QList>
#include <QString>

#include "NSFileData.h"
#include "results/SaveTarget.h"

// Saves `files` into the folder `folderName` inside `root`; nothing is made when `files` is empty.
// convertVoice: the attachment pages' voice conversion above; otherwise every file is copied.
SalvaneSaveResult SaveMediaFiles(const QString& root, const QString& folderName, const QList<NSFileData>& files,
                                 bool convertVoice);
