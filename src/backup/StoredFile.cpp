#include "StoredFile.h"

#include <cctype>

#include "RegularFile.h"

namespace {

bool IsHex40(const std::string& s, size_t from)
{
    if (s.size() - from != 40) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

}  // namespace

bool IsStoredName(const std::string& name)
{
    if (name.size() == 40) return IsHex40(name, 0);
    if (name.size() == 43 && name[2] == '/') {
        if (!IsHex40(name, 3)) return false;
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
    if (version < 10 || fileId.size() < 2) return fileId;
    return fileId.substr(0, 2) + "/" + fileId;
}
