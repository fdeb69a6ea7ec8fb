/*
 * Checks that a name has the form of a stored name before any path is built from it, then looks
 * for the file under the backup folder. With "/" allowed only as the third character, an accepted
 * name cannot climb out of that folder.
 */
#include "StoredFile.h"

#include <cctype>
#include <string_view>

#include "RegularFile.h"
#include "StringExtensions.h"

bool IsStoredName(const std::string& name)
{
    if (name.size() == 40) return MyExtensions::IsHexDigits(name, 40);
    if (name.size() == 43 && name[2] == '/') {
        if (!MyExtensions::IsHexDigits(std::string_view(name).substr(3), 40)) return false;
        // Matching digits already checked also proves the prefix hexadecimal; case may differ, so
        // "3D/3d0d..." passes.
        return std::tolower(static_cast<unsigned char>(name[0])) == std::tolower(static_cast<unsigned char>(name[3])) &&
               std::tolower(static_cast<unsigned char>(name[1])) == std::tolower(static_cast<unsigned char>(name[4]));
    }
    return false;
}

std::string ResolveStoredFile(const std::string& backupFolder, const std::string& storedName)
{
    if (backupFolder.empty() || !IsStoredName(storedName)) return {};
    std::string base = backupFolder;
    if (base.back() != '/') base += '/';
    std::string exact = base + storedName;
    if (IsRegularFilePath(exact)) return exact;
    std::string lower = storedName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string low = base + lower;
    if (IsRegularFilePath(low)) return low;
    return {};
}

std::string StoredNameOf(const std::string& fileId, int version)
{
    // Version 10 turns "3d0d..." into "3d/3d0d..."; an ID too short for a prefix comes back
    // unchanged.
    if (version < 10 || fileId.size() < 2) return fileId;
    return fileId.substr(0, 2) + "/" + fileId;
}
