#pragma once
// The application's work folder on the reading side: where a scan writes the files it makes
// (contact photos and the like). Plain paths, no Qt: the desktop side hands the engine the same
// folder it uses itself, and the reading side falls back to the same default.
//
// Nothing is ever written into a backup folder; a scan's files go to a folder of their own per
// backup inside the work folder.

#include <string>

// The user's cache folder plus "iosrecover", without a trailing "/": $XDG_CACHE_HOME when it is
// an absolute path, else $HOME/.cache; "" when neither is known. Not created here.
std::string DefaultWorkFolder();

// The folder of one scanned backup inside the work folder, ending in "/":
// "<work>/scans/<name>-<digest>/", where name is the backup folder's last component (bytes other
// than letters, digits, ".", "-" and "_" become "_") and digest the first 12 hexadecimal digits of
// the MD5 of the backup folder's path (without a trailing "/"), so that two backups never share a
// folder. "" when workFolder or backupFolder is empty. Not created here.
std::string BackupWorkFolder(const std::string& workFolder, const std::string& backupFolder);
