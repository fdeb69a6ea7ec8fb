/*
 * Builds artificial iOS backup folders for tests and compares folder trees before and after an
 * operation. The Add calls write stored content at once and collect entries; Write() then turns
 * those entries into the manifest and adds the two property lists, so it has to come last. The
 * major iOS version decides the layout: below 10 a flat folder with Manifest.mbdb, otherwise
 * two-character subfolders with the SQLite Manifest.db. Failures are collected as one message, the
 * first, while the methods return false or an empty path.
 */
#include "BackupBuilder.h"
#include "KeyedArchiveBuilder.h"

#include <plist/plist.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Sha1.h"

namespace fs = std::filesystem;

namespace {

// High half of the byte first, in lower case: 0xA7 becomes "a7". Stored file names are made with
// this, so the case of the letters matters.
std::string Hex(const unsigned char* p, size_t n)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 15];
    }
    return s;
}

// Returns the 20 raw bytes, which may include zeros, hence the explicit length. The mbdb record
// takes them as they are; file ids pass them through Hex().
std::string RawSha1(const std::string& bytes)
{
    SSha1Context c;
    Sha1Start(&c);
    Sha1Append(&c, bytes.data(), bytes.size());
    unsigned char d[20];
    Sha1Finish(&c, d);
    return std::string(reinterpret_cast<char*>(d), 20);
}

bool ReadWhole(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    // Only the input stream is checked. Copying an empty file sets the fail bit on the string
    // stream, which is ignored, so an empty file counts as read with empty content.
    return !in.bad();
}

// Writes the low bytes of the value, highest first: 20 in 2 bytes gives 00 14. Bits above the
// given width are dropped.
void PutBE(std::string& out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Writes a plist to a file, binary or XML.
bool WritePlist(plist_t root, const std::string& path, bool binary)
{
    char* data = nullptr;
    uint32_t length = 0;
    if (binary) plist_to_bin(root, &data, &length);
    else plist_to_xml(root, &data, &length);
    if (!data) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, length);
    // The buffer was allocated by libplist, so it goes back through the library function that
    // matches the chosen format.
    if (binary) plist_to_bin_free(data);
    else plist_to_xml_free(data);
    return static_cast<bool>(out);
}

// Apple's date epoch is 2001-01-01.
plist_t NewDate(int64_t unixSeconds) { return plist_new_date(static_cast<int32_t>(unixSeconds - 978307200), 0); }

}  // namespace

// WriteMbdb() puts only the first six bytes in the file; the seventh element is not written.
const char BackupBuilder::kMbdbHeader[7] = {'m', 'b', 'd', 'b', 5, 0, 0};

// Makes a temporary parent with the backup folder, named after the device id, inside it. The name
// is fixed here, so changing the id later does not rename the folder. If no temporary folder can
// be made, m_folder stays empty and Write() refuses to run.
BackupBuilder::BackupBuilder(int iosMajor) : m_iosMajor(iosMajor)
{
    // For example 9 gives "9.3.5" and 14 gives "14.1".
    m_device.ProductVersion = iosMajor == 9 ? "9.3.5" : std::to_string(iosMajor) + ".1";
    std::string pattern = (fs::temp_directory_path() / "iosr-backup-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so afterwards the pattern holds the real path.
    if (::mkdtemp(pattern.data())) {
        m_parent = pattern;
        m_madeTemp = true;
        m_folder = m_parent + "/" + m_device.UniqueDeviceID;
        fs::create_directories(m_folder);
    } else {
        Fail("cannot make a temp folder");
    }
}

// Uses the given folder itself as the backup, without a subfolder for the device id. It does not
// set m_madeTemp, so the destructor leaves the folder to the caller.
BackupBuilder::BackupBuilder(int iosMajor, const std::string& folder) : m_iosMajor(iosMajor)
{
    m_device.ProductVersion = iosMajor == 9 ? "9.3.5" : std::to_string(iosMajor) + ".1";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Normalising keeps a trailing slash, and parent_path() of "/a/b/" would be "/a/b". The slash
    // is therefore stripped before m_parent is taken, which then becomes "/a".
    m_folder = fs::absolute(folder, ec).lexically_normal().string();
    while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
    m_parent = fs::path(m_folder).parent_path().string();
    // Tests the outcome rather than the return value of create_directories, which is also false
    // when the folder already exists.
    if (!fs::is_directory(m_folder)) Fail("cannot make " + folder);
}

BackupBuilder::~BackupBuilder()
{
    // Removes the parent, not just the backup folder, and ignores errors because a destructor
    // should not throw.
    if (m_madeTemp && !m_keep) {
        std::error_code ec;
        fs::remove_all(m_parent, ec);
    }
}

std::string BackupBuilder::ManifestPath() const
{
    return m_folder + (m_iosMajor < 10 ? "/Manifest.mbdb" : "/Manifest.db");
}

// Keeps only the first message, so a follow-up failure cannot hide the cause. It returns false so
// that callers can fail and return in one statement.
bool BackupBuilder::Fail(std::string message)
{
    if (m_error.empty()) m_error = std::move(message);
    return false;
}

// The id is the SHA-1 of domain, hyphen and relative path, as 40 hex digits: "HomeDomain" and
// "Library/a" are hashed as "HomeDomain-Library/a". The temporary hash string lives until Hex()
// has returned, so the pointer into it is valid.
std::string BackupBuilder::FileId(const std::string& domain, const std::string& relativePath)
{
    return Hex(reinterpret_cast<const unsigned char*>(RawSha1(domain + "-" + relativePath).data()), 20);
}

std::string BackupBuilder::StoredPath(const std::string& domain, const std::string& relativePath) const
{
    const std::string id = FileId(domain, relativePath);
    // An id starting with "3d" is stored directly in the backup folder before iOS 10, and in the
    // subfolder "3d" from 10 on; the file name is the full id in both cases.
    return m_iosMajor < 10 ? m_folder + "/" + id : m_folder + "/" + id.substr(0, 2) + "/" + id;
}

// Writes the content straight away and returns the stored path. The entry is recorded only after a
// successful write, so a failed file never reaches the manifest. Adding the same path again
// overwrites the stored file but appends a second entry.
std::string BackupBuilder::AddFile(const std::string& domain, const std::string& relativePath,
                                   const std::string& content, const BackupFileTimes& times)
{
    const std::string path = StoredPath(domain, relativePath);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        Fail("cannot write " + path);
        return {};
    }
    Entry e{domain, relativePath, static_cast<int64_t>(content.size()), times, false, RawSha1(content)};
    m_entries.push_back(std::move(e));
    return path;
}

std::string BackupBuilder::AddFileFrom(const std::string& domain, const std::string& relativePath,
                                       const std::string& sourcePath, const BackupFileTimes& times)
{
    std::string content;
    if (!ReadWhole(sourcePath, content)) {
        Fail("cannot read " + sourcePath);
        return {};
    }
    return AddFile(domain, relativePath, content, times);
}

std::string BackupBuilder::AddDeviceFile(const std::string& devicePath, const std::string& content,
                                         const BackupFileTimes& times)
{
    std::string domain, relativePath;
    if (!SplitDevicePath(devicePath, domain, relativePath)) {
        Fail("no domain for " + devicePath);
        return {};
    }
    return AddFile(domain, relativePath, content, times);
}

std::string BackupBuilder::AddDeviceFileFrom(const std::string& devicePath, const std::string& sourcePath,
                                             const BackupFileTimes& times)
{
    std::string domain, relativePath;
    // The path is mapped before the source is read, so an unmapped path is reported as such even
    // if the source is missing too.
    if (!SplitDevicePath(devicePath, domain, relativePath)) {
        Fail("no domain for " + devicePath);
        return {};
    }
    return AddFileFrom(domain, relativePath, sourcePath, times);
}

// Only records an entry for the manifest, with size 0 and no hash; no folder is made on disk.
void BackupBuilder::AddDirectory(const std::string& domain, const std::string& relativePath)
{
    m_entries.push_back(Entry{domain, relativePath, 0, {}, true, {}});
}

// Lists a file in the manifest without storing any content, for tests of a backup whose file is
// absent. The size is whatever the caller claims, and the hash stays empty.
void BackupBuilder::AddEntryOnly(const std::string& domain, const std::string& relativePath, int64_t size,
                                 const BackupFileTimes& times)
{
    m_entries.push_back(Entry{domain, relativePath, size, times, false, {}});
}

// Maps a device path to the domain and relative path used in backups. Returns false, with both
// outputs untouched, when no prefix fits.
bool BackupBuilder::SplitDevicePath(const std::string& devicePath, std::string& domain, std::string& relativePath)
{
    auto starts = [&](const std::string& p) { return devicePath.compare(0, p.size(), p) == 0; };
    const std::string apps = "/var/mobile/Applications/";
    // Must come before the table, whose "/var/mobile/" entry would otherwise claim application
    // paths for HomeDomain.
    if (starts(apps)) {
        const size_t slash = devicePath.find('/', apps.size());
        // Needs a non-empty id followed by a slash. "/var/mobile/Applications/com.x/Documents/a"
        // gives "AppDomain-com.x" and "Documents/a"; an id such as "group.x" gives
        // "AppDomainGroup-group.x".
        if (slash == std::string::npos || slash == apps.size()) return false;
        const std::string id = devicePath.substr(apps.size(), slash - apps.size());
        domain = (id.compare(0, 6, "group.") == 0 ? "AppDomainGroup-" : "AppDomain-") + id;
        relativePath = devicePath.substr(slash + 1);
        return true;
    }
    // The first match wins, so the Media prefix has to stand before the shorter "/var/mobile/"
    // that it begins with.
    static const std::pair<const char*, const char*> kPrefixes[] = {
        {"/var/mobile/Media/", "MediaDomain"},
        {"/var/mobile/", "HomeDomain"},
        {"/var/wireless/", "WirelessDomain"},
        {"/var/Managed Preferences/", "ManagedPreferencesDomain"},
        {"/var/preferences/", "SystemPreferencesDomain"},
        {"/var/root/", "RootDomain"},
        {"/var/MobileDevice/", "MobileDeviceDomain"},
        {"/var/Keychains/", "KeychainDomain"},
        {"/var/db/", "DatabaseDomain"},
    };
    for (const auto& [prefix, name] : kPrefixes) {
        if (!starts(prefix)) continue;
        // For example "/var/mobile/Media/DCIM/1.jpg" is cut after the 12 characters of
        // "/var/mobile/" and keeps "Media/DCIM/1.jpg", whereas "/var/mobile/Library/a" loses its
        // whole prefix and becomes "Library/a".
        domain = name;
        // MediaDomain keeps "Media/" in its relative paths: both map to "/var/mobile/".
        relativePath = devicePath.substr(std::string(name) == "MediaDomain" ? 12 : std::string(prefix).size());
        return true;
    }
    return false;
}

// Two length bytes, then the text: "ab" becomes 00 02 61 62. An empty string is written as FF FF
// instead of a zero length, so strings must stay shorter than 65535 bytes to be told apart from
// it.
std::string BackupBuilder::EncodeMbdbString(const std::string& s)
{
    if (s.empty()) return std::string("\xFF\xFF", 2);
    std::string out;
    PutBE(out, s.size(), 2);
    return out + s;
}

// The fields have no names or markers in the output, so their order and widths are the format.
// Five strings come first, then 40 bytes of fixed fields, then the properties.
std::string BackupBuilder::EncodeMbdbRecord(const MbdbRecord& r)
{
    std::string out = EncodeMbdbString(r.Domain) + EncodeMbdbString(r.RelativePath) + EncodeMbdbString(r.LinkTarget) +
                      EncodeMbdbString(r.DataHash) + EncodeMbdbString(r.EncryptionKey);
    PutBE(out, r.Mode, 2);
    PutBE(out, r.Inode, 8);
    PutBE(out, r.UserId, 4);
    PutBE(out, r.GroupId, 4);
    PutBE(out, r.Time1, 4);
    PutBE(out, r.Time2, 4);
    PutBE(out, r.Time3, 4);
    PutBE(out, r.Size, 8);
    PutBE(out, r.ProtectionClass, 1);
    // The count has a single byte, so it is capped at 255; the loop below uses the same cap to
    // keep the count and the written pairs in step.
    PutBE(out, std::min<size_t>(r.Properties.size(), 255), 1);
    for (size_t i = 0; i < r.Properties.size() && i < 255; ++i)
        out += EncodeMbdbString(r.Properties[i].first) + EncodeMbdbString(r.Properties[i].second);
    return out;
}

// Builds the keyed archive for the last column of the Files table. The attributes refer to other
// objects by index, so the uids here and the order of the array below must be changed together.
std::string BackupBuilder::MakeFileBlob(const std::string& relativePath, int64_t size, const BackupFileTimes& times,
                                        bool directory)
{
    plist_t attributes = plist_new_dict();
    plist_dict_set_item(attributes, "$class", plist_new_uid(3));
    plist_dict_set_item(attributes, "LastModified", plist_new_uint(static_cast<uint64_t>(times.LastModified)));
    plist_dict_set_item(attributes, "Flags", plist_new_uint(0));
    plist_dict_set_item(attributes, "GroupID", plist_new_uint(501));
    plist_dict_set_item(attributes, "LastStatusChange", plist_new_uint(static_cast<uint64_t>(times.LastStatusChange)));
    plist_dict_set_item(attributes, "Birth", plist_new_uint(static_cast<uint64_t>(times.Birth)));
    plist_dict_set_item(attributes, "Size", plist_new_uint(static_cast<uint64_t>(size)));
    plist_dict_set_item(attributes, "InodeNumber", plist_new_uint(123456));
    // In octal these are 040755 for a directory and 0100644 for a regular file, that is, the file
    // type bits plus the permissions.
    plist_dict_set_item(attributes, "Mode", plist_new_uint(directory ? 0x41ED : 0x81A4));
    plist_dict_set_item(attributes, "ProtectionClass", plist_new_uint(directory ? 0 : 3));
    plist_dict_set_item(attributes, "UserID", plist_new_uint(501));
    plist_dict_set_item(attributes, "RelativePath", plist_new_uid(2));

    // Index 0 is the null marker, 1 the attributes, 2 the relative path that uid 2 points to, and
    // 3 the class that uid 3 points to.
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_array_append_item(objects, attributes);
    plist_array_append_item(objects, plist_new_string(relativePath.c_str()));
    plist_array_append_item(objects, KeyedArchiveClass("MBFile"));

    return MakeKeyedArchive(objects);
}

// The manifest comes first and the property lists follow only if it succeeded. With an empty
// folder name the message from the constructor is kept, since Fail() does not replace it.
bool BackupBuilder::Write()
{
    if (m_folder.empty()) return Fail("no backup folder");
    if (!(m_iosMajor < 10 ? WriteMbdb() : WriteManifestDb())) return false;
    return WritePlists();
}

bool BackupBuilder::WriteMbdb()
{
    std::string out(kMbdbHeader, 6);
    uint64_t inode = 1000;
    for (const Entry& e : m_entries) {
        MbdbRecord r;
        r.Domain = e.Domain;
        r.RelativePath = e.RelativePath;
        r.DataHash = e.DataHash;
        r.Mode = e.Directory ? 0x41ED : 0x81A4;
        // Incremented before use, so the first record gets 1001 and each later one the next
        // number, in the order the entries were added.
        r.Inode = ++inode;
        r.Time1 = static_cast<uint32_t>(e.Times.LastModified);
        r.Time2 = static_cast<uint32_t>(e.Times.LastStatusChange);
        r.Time3 = static_cast<uint32_t>(e.Times.Birth);
        r.Size = static_cast<uint64_t>(e.Size);
        r.ProtectionClass = e.Directory ? 0 : 4;
        out += EncodeMbdbRecord(r);
    }
    std::ofstream file(ManifestPath(), std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return file ? true : Fail("cannot write " + ManifestPath());
}

bool BackupBuilder::WriteManifestDb()
{
    std::string schema;
    // The same schema serves every version from 10 on; the directory is a macro fixed at build
    // time.
    const std::string schemaPath = std::string(IOSR_SCHEMA_DIR) + "/Manifest-ios14.sql";
    if (!ReadWhole(schemaPath, schema)) return Fail("cannot read " + schemaPath);

    std::error_code ec;
    // An existing database is dropped first, so a repeated Write() starts from an empty file
    // instead of applying the schema on top of old tables.
    fs::remove(ManifestPath(), ec);
    sqlite3* db = nullptr;
    if (sqlite3_open(ManifestPath().c_str(), &db) != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and it still has to be closed.
        sqlite3_close(db);
        return Fail("cannot create " + ManifestPath());
    }
    auto exec = [&](const std::string& sql) {
        char* message = nullptr;
        const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        if (!ok) Fail(std::string("sql: ") + (message ? message : "?"));
        sqlite3_free(message);
        return ok;
    };
    // The journal mode is set before BEGIN because it cannot be changed inside a transaction.
    // DELETE mode avoids write-ahead log files beside the manifest, and a single transaction
    // spares a commit per row.
    bool ok = exec("PRAGMA journal_mode=DELETE") && exec(schema) && exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    if (ok &&
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Files VALUES (?,?,?,?,?)", -1, &insert, nullptr) != SQLITE_OK)
        ok = Fail(sqlite3_errmsg(db));
    // The ok test also protects the statement, which is null if preparing it failed.
    for (size_t i = 0; ok && i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        const std::string id = FileId(e.Domain, e.RelativePath);
        const std::string blob = MakeFileBlob(e.RelativePath, e.Size, e.Times, e.Directory);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the bound values do not depend on
        // the strings of this pass.
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, e.Domain.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, e.RelativePath.c_str(), -1, SQLITE_TRANSIENT);
        // This column tells the kinds of entry apart: 1 for a file, 2 for a directory.
        sqlite3_bind_int(insert, 4, e.Directory ? 2 : 1);
        sqlite3_bind_blob(insert, 5, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) ok = Fail(sqlite3_errmsg(db));
        // A stepped statement must be reset before the next pass can bind new values to it.
        sqlite3_reset(insert);
    }
    // The statement has to be finalized before the close, which SQLite refuses while statements
    // are open. After a failure COMMIT is skipped, and closing rolls the rows back.
    sqlite3_finalize(insert);
    ok = ok && exec("COMMIT");
    sqlite3_close(db);
    return ok;
}

// Describes the device twice, under different key names: inside Lockdown in the binary
// Manifest.plist, and at the top level of the XML Info.plist. Both take their values from m_device
// at the time of writing, so device changes must be made before Write().
bool BackupBuilder::WritePlists()
{
    const BackupDeviceInfo& d = m_device;
    plist_t lockdown = plist_new_dict();
    plist_dict_set_item(lockdown, "DeviceName", plist_new_string(d.DeviceName.c_str()));
    plist_dict_set_item(lockdown, "ProductVersion", plist_new_string(d.ProductVersion.c_str()));
    plist_dict_set_item(lockdown, "ProductType", plist_new_string(d.ProductType.c_str()));
    plist_dict_set_item(lockdown, "SerialNumber", plist_new_string(d.SerialNumber.c_str()));
    plist_dict_set_item(lockdown, "UniqueDeviceID", plist_new_string(d.UniqueDeviceID.c_str()));
    plist_dict_set_item(lockdown, "BuildVersion", plist_new_string(d.BuildVersion.c_str()));
    plist_t manifest = plist_new_dict();
    plist_dict_set_item(manifest, "IsEncrypted", plist_new_bool(d.IsEncrypted));
    // NewDate() subtracts 978307200 from the Unix time, so that very second is stored as 0, the
    // start of 2001.
    plist_dict_set_item(manifest, "Date", NewDate(d.Date));
    plist_dict_set_item(manifest, "Version", plist_new_string(m_iosMajor < 10 ? "9.1" : "10.0"));
    plist_dict_set_item(manifest, "WasPasscodeSet", plist_new_bool(0));
    // From here the manifest owns the lockdown dictionary, and freeing the manifest frees both.
    plist_dict_set_item(manifest, "Lockdown", lockdown);
    bool ok = WritePlist(manifest, m_folder + "/Manifest.plist", true);
    plist_free(manifest);

    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "Device Name", plist_new_string(d.DeviceName.c_str()));
    plist_dict_set_item(info, "Display Name", plist_new_string(d.DeviceName.c_str()));
    plist_dict_set_item(info, "Product Version", plist_new_string(d.ProductVersion.c_str()));
    plist_dict_set_item(info, "Product Type", plist_new_string(d.ProductType.c_str()));
    plist_dict_set_item(info, "Serial Number", plist_new_string(d.SerialNumber.c_str()));
    plist_dict_set_item(info, "Unique Identifier", plist_new_string(d.UniqueDeviceID.c_str()));
    plist_dict_set_item(info, "Target Identifier", plist_new_string(d.UniqueDeviceID.c_str()));
    plist_dict_set_item(info, "Build Version", plist_new_string(d.BuildVersion.c_str()));
    plist_dict_set_item(info, "Last Backup Date", NewDate(d.Date));
    // The write stands before "&& ok" so that Info.plist is attempted even when Manifest.plist
    // failed, while the earlier failure still counts.
    ok = WritePlist(info, m_folder + "/Info.plist", false) && ok;
    plist_free(info);
    return ok ? true : Fail("cannot write the plists");
}

// Records type, permissions, modification time and, for regular files, size and content hash of
// everything below the folder. The folder itself is not an entry, and one that cannot be opened
// gives an empty snapshot.
TreeSnapshot SnapshotTree(const std::string& folder)
{
    TreeSnapshot out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        struct stat st {};
        // lstat describes a link itself rather than its target; an entry that can no longer be
        // queried is left out.
        if (::lstat(p.c_str(), &st) != 0) continue;
        TreeEntry e;
        e.Mode = st.st_mode & 07777;
        e.MtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode)) {
            e.Type = 'f';
            e.Size = static_cast<uint64_t>(st.st_size);
            std::string content;
            // A file that cannot be read keeps an empty hash but still appears with its size and
            // time.
            if (ReadWhole(p.string(), content))
                e.Sha1 = Hex(reinterpret_cast<const unsigned char*>(RawSha1(content).data()), 20);
        } else if (S_ISDIR(st.st_mode)) {
            e.Type = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            e.Type = 'l';
        } else {
            e.Type = '?';
        }
        out.emplace_back(fs::relative(p, folder).string(), e);
    }
    // Directory iteration has no fixed order, so sorting by path is what makes two snapshots
    // comparable.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Gives one line per differing path, and an empty string when the trees match. A renamed file
// appears as one removed and one added line, because entries are paired by path alone.
std::string DescribeTreeDifference(const TreeSnapshot& before, const TreeSnapshot& after)
{
    // The maps point into the two snapshots instead of copying the entries, which works because
    // both outlive this call.
    std::map<std::string, const TreeEntry*> a, b;
    for (const auto& [k, v] : before) a[k] = &v;
    for (const auto& [k, v] : after) b[k] = &v;
    std::string out;
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end()) out += "removed: " + k + "\n";
        else if (!(*v == *it->second)) out += "changed: " + k + "\n";
    }
    // The first loop walks only the old paths, so new ones need this second pass; added lines
    // therefore follow all removed and changed ones.
    for (const auto& [k, v] : b)
        if (!a.count(k)) out += "added: " + k + "\n";
    return out;
}
