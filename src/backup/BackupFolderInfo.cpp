/*
 * Reads a device's description from the property lists of a backup folder and works out which
 * manifest database the folder uses. The two plist readers fill the same structure from lists with
 * different key names, which SKeys carries into ReadTexts. BackupProductVersion asks
 * Manifest.plist first, then Info.plist. FindBackupManifest chooses the database by a given
 * version, else by that one, else by which file exists.
 */
#include "BackupFolderInfo.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "KeyedArchive.h"
#include "RegularFile.h"

namespace {

// Through the guarded loader, with a tree of about the file's size at the most.
bool LoadPlist(const std::string& path, CKeyedArchive& archive)
{
    return archive.LoadModestFile(path) && PLIST_IS_DICT(archive.Root());
}

// A failed read gives nullopt, not an empty text; BackupProductVersion relies on this to move on
// to the second list.
std::optional<std::string> Text(plist_t dict, const char* key)
{
    std::string value;
    if (!CKeyedArchive::GetString(CKeyedArchive::DictItem(dict, key), value)) return std::nullopt;
    return value;
}

std::optional<int64_t> Date(plist_t dict, const char* key)
{
    int64_t value = 0;
    if (!CKeyedArchive::GetDate(CKeyedArchive::DictItem(dict, key), value)) return std::nullopt;
    return value;
}

// A flag as the lists write it: a boolean, a non-zero integer, or a text beginning with Y, T or a
// digit from 1.
bool Truth(plist_t node)
{
    std::string text;
    if (CKeyedArchive::GetString(node, text)) {
        const char c = text.empty() ? '\0' : text[0];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    // Reals are turned away before GetInt is asked, so 1.0 does not count as set.
    if (PLIST_IS_REAL(node)) return false;
    int64_t value = 0;
    return CKeyedArchive::GetInt(node, value) && value != 0;
}

std::string InFolder(const std::string& folder, const char* name)
{
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

namespace {

// The names under which a list keeps the device's texts.
struct SKeys {
    const char* DeviceName;
    const char* ProductVersion;
    const char* ProductType;
    const char* SerialNumber;
    const char* UniqueDeviceID;
};

void ReadTexts(plist_t dict, const SKeys& keys, SManifestPlist& out)
{
    out.DeviceName = Text(dict, keys.DeviceName);
    out.ProductVersion = Text(dict, keys.ProductVersion);
    out.ProductType = Text(dict, keys.ProductType);
    out.SerialNumber = Text(dict, keys.SerialNumber);
    out.UniqueDeviceID = Text(dict, keys.UniqueDeviceID);
}

}  // namespace

bool ReadManifestPlistFile(const std::string& folder, SManifestPlist& out)
{
    // Cleared before anything can fail, so no values of an earlier read remain;
    // BackupProductVersion passes the same structure to both readers.
    out = SManifestPlist();
    CKeyedArchive archive;
    if (folder.empty() || !LoadPlist(InFolder(folder, "Manifest.plist"), archive)) return false;
    plist_t root = archive.Root();
    out.IsEncrypted = Truth(CKeyedArchive::DictItem(root, "IsEncrypted"));
    plist_t lockdown = CKeyedArchive::DictItem(root, "Lockdown");
    // The device's texts lie one level down, under Lockdown. When that is missing or no
    // dictionary, null is passed on and the read still counts as successful.
    ReadTexts(PLIST_IS_DICT(lockdown) ? lockdown : nullptr,
              {"DeviceName", "ProductVersion", "ProductType", "SerialNumber", "UniqueDeviceID"}, out);
    out.Date = Date(root, "Date");
    return true;
}

bool ReadInfoPlistFile(const std::string& folder, SManifestPlist& out)
{
    out = SManifestPlist();
    CKeyedArchive archive;
    if (folder.empty() || !LoadPlist(InFolder(folder, "Info.plist"), archive)) return false;
    ReadTexts(archive.Root(), {"Device Name", "Product Version", "Product Type", "Serial Number", "Unique Identifier"},
              out);
    out.Date = Date(archive.Root(), "Last Backup Date");
    return true;
}

std::optional<std::string> BackupProductVersion(const std::string& folder)
{
    SManifestPlist m;
    if (ReadManifestPlistFile(folder, m) && m.ProductVersion) return m.ProductVersion;
    if (ReadInfoPlistFile(folder, m) && m.ProductVersion) return m.ProductVersion;
    return std::nullopt;
}

// Skips leading blanks, takes one optional sign and reads digits up to the first other character:
// "15b2" gives 15, and a text without leading digits gives 0.
int LeadingInteger(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // One past INT_MAX, so the magnitude of INT_MIN fits. Capping after each digit keeps value *
    // 10 within long long however long the text is; the last clamp brings 2147483648 down to
    // 2147483647.
    constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
    long long value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(value * 10 + (text[i] - '0'), kLimit);
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool IsVersionAbove(const std::string* version, const std::string* than)
{
    auto components = [](const std::string* text) {
        std::vector<std::string_view> out;
        if (!text) return out;
        // The components are views into the caller's string, which must outlive them.
        std::string_view rest = *text;
        for (;;) {
            const size_t dot = rest.find('.');
            out.push_back(rest.substr(0, dot));
            if (dot == std::string_view::npos) break;
            rest.remove_prefix(dot + 1);
        }
        return out;
    };
    const std::vector<std::string_view> a = components(version), b = components(than);
    const size_t shared = std::min(a.size(), b.size());
    for (size_t i = 0; i < shared; ++i) {
        const int x = LeadingInteger(a[i]), y = LeadingInteger(b[i]);
        if (x != y) return x > y;
    }
    long long extra = 0;
    for (size_t i = shared; i < a.size(); ++i) extra += LeadingInteger(a[i]);
    return a.size() > b.size() && extra > 0;
}

SBackupManifest FindBackupManifest(const std::string& folder, int givenVersion)
{
    SBackupManifest out;
    const std::string db = InFolder(folder, "Manifest.db");
    const std::string mbdb = InFolder(folder, "Manifest.mbdb");
    // A given version settles the choice without looking at the disk, so Path is set whether or
    // not the file exists.
    if (givenVersion > 0) {
        out.Version = givenVersion;
        out.Path = givenVersion >= 10 ? db : mbdb;
        return out;
    }
    const std::optional<std::string> version = BackupProductVersion(folder);
    // A version without a leading number gives 0 and is treated like a missing one.
    const int major = version ? LeadingInteger(*version) : 0;
    if (major > 0) {
        static const std::string kLastOldVersion = "9.9.9";
        const bool newKind = IsVersionAbove(&*version, &kLastOldVersion);
        out.Version = major;
        const std::string& chosen = newKind ? db : mbdb;
        // The other kind is not tried when the chosen file is absent; Path stays unset and Error
        // says which file was expected.
        if (IsRegularFilePath(chosen)) out.Path = chosen;
        else
            out.Error = "the backup folder " + folder + " holds no " + (newKind ? "Manifest.db" : "Manifest.mbdb") +
                        " (iOS " + *version + ")";
        return out;
    }
    // Without a usable version the file found decides, Manifest.db winning when both exist. The 10
    // or 9 then stands for the kind of database, not for the device's real version.
    out.VersionFromKind = true;
    if (IsRegularFilePath(db)) {
        out.Path = db;
        out.Version = 10;
    } else if (IsRegularFilePath(mbdb)) {
        out.Path = mbdb;
        out.Version = 9;
    } else {
        out.Error = "the backup folder " + folder + " holds neither Manifest.db nor Manifest.mbdb";
    }
    return out;
}
