#pragma once
// The one place that turns a stored name ("3D0D7E..." or "3d/3d0d7e...") into a path on disk.
// Manifests name stored files in upper case while real backups keep them in lower case, and Linux
// file systems tell letter case apart: the exact name is tried first, then the lower-case one.

#include <string>

// backupFolder may or may not end in "/". Returns the path of the existing file, or "" when the
// backup holds no regular file by that name (or the name is not a stored name).
std::string ResolveStoredFile(const std::string& backupFolder, const std::string& storedName);

// True when name is a stored name: 40 hexadecimal digits, optionally preceded by its first two
// digits and "/".
bool IsStoredName(const std::string& name);

// The stored name of a file ID in a backup of that iOS major version: the ID itself before iOS 10,
// "<first two digits>/<ID>" from iOS 10 on.
std::string StoredNameOf(const std::string& fileId, int version);
