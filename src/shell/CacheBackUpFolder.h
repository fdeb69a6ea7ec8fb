#pragma once
// The removal of the folder into which device backups are made ("backup" in the application's
// cache folder), when the application ends.
//
// Exactly that folder goes, with everything in it, and nothing outside it: a symbolic link inside
// it is removed as a link, never followed, and when the folder itself is a link only the link is
// removed. Nested folders deeper than kMaxDepth are left in place.

#include <QString>

inline constexpr int kCacheRemovalMaxDepth = 64;

// True when nothing is left at the path (also when there was nothing).
bool RemoveCacheBackUpFolder(const QString& folder);
