#pragma once
// Test backups: BackupBuilder writes a device backup folder the way the phone's backup tool lays
// it out, so that tests (and benchmarks) can load it like a real one.
//
//   BackupBuilder backup(14);                 // iOS 14: "Manifest.db", stored files in "xx/" folders
//   backup.AddDeviceFileFrom("/var/mobile/Library/SMS/sms.db", mySmsDbPath);  // copy a file you built
//   backup.AddFile("HomeDomain", "Library/Notes/notes.sqlite", bytes);        // or give the bytes
//   ASSERT_TRUE(backup.Write()) << backup.LastError();   // manifest, Manifest.plist, Info.plist
//   CMbdbFileParser parser;
//   parser.LoadManifest(backup.ManifestPath().c_str(), backup.Folder().c_str(), backup.IosMajor());
//
// What is written into Folder():
// - iOS 9 and earlier: "Manifest.mbdb" (magic "mbdb" 05 00, one record per entry) and the stored
//   files flat in the folder; iOS 10 on: "Manifest.db" (the real 'Files'/'Properties' schema, the
//   'file' column a binary keyed archive of an MBFile with "Size", "LastModified",
//   "LastStatusChange", "Birth", ...) and the stored files in a folder of the first two digits.
// - Stored files are named by their file ID in lower case, as real backups name them:
//   sha1(domain + "-" + relativePath) in hexadecimal.
// - "Manifest.plist" (binary: "IsEncrypted", "Date", "Version" and "Lockdown" with DeviceName,
//   ProductVersion, ProductType, SerialNumber, UniqueDeviceID, BuildVersion) and "Info.plist"
//   (XML, the same values under "Device Name", "Product Version", ...).
// Stored files are written when they are added; manifests and plists by Write(), which may be
// called again after adding more. The folder is a fresh one under the system's temp folder,
// named after the UDID inside a temp parent (Parent()), and is deleted with the builder unless
// KeepFolder(true) was called.
//
// Device paths map to domains as the backup does it, in reverse: "/var/mobile/Media/..." ->
// MediaDomain "Media/...", other "/var/mobile/..." -> HomeDomain, "/var/mobile/Applications/ID/..."
// -> "AppDomain-ID" (or "AppDomainGroup-ID" when ID begins with "group."), "/var/wireless/..." ->
// WirelessDomain, and so on for the other system domains.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct BackupFileTimes {
    int64_t LastModified = 1600000000;      // first time of the entry (item mtime)
    int64_t LastStatusChange = 1600000100;  // second time (item atime)
    int64_t Birth = 1600000200;             // third time (item ctime)
};

struct BackupDeviceInfo {
    std::string DeviceName = "Test iPhone";
    std::string ProductVersion;  // "9.3.5" for iOS 9, "<major>.1" otherwise unless set
    std::string ProductType = "iPhone12,1";
    std::string SerialNumber = "F2LTESTSERIAL";
    std::string UniqueDeviceID = "00008030001a2b3c4d5e6f7081920a1b2c3d4e5f";
    std::string BuildVersion = "18A373";
    bool IsEncrypted = false;
    int64_t Date = 1650000000;  // Unix seconds of the backup
};

// One raw "Manifest.mbdb" record, for tests that write damaged manifests themselves.
// Empty strings are written as absent (FF FF).
struct MbdbRecord {
    std::string Domain, RelativePath, LinkTarget, DataHash, EncryptionKey;
    uint16_t Mode = 0x81A4;  // regular file 0644; 0x41ED for a folder
    uint64_t Inode = 1;
    uint32_t UserId = 501, GroupId = 501;
    uint32_t Time1 = 0, Time2 = 0, Time3 = 0;
    uint64_t Size = 0;
    uint8_t ProtectionClass = 4;
    std::vector<std::pair<std::string, std::string>> Properties;  // at most 255
};

class BackupBuilder {
public:
    static const char kMbdbHeader[7];  // "mbdb" 05 00 (6 bytes) and a NUL

    explicit BackupBuilder(int iosMajor);
    // Writes into the given folder (created when missing) and keeps it: for tools that make
    // backups to keep, such as the benchmark generator.
    BackupBuilder(int iosMajor, const std::string& folder);
    ~BackupBuilder();
    BackupBuilder(const BackupBuilder&) = delete;
    BackupBuilder& operator=(const BackupBuilder&) = delete;

    int IosMajor() const { return m_iosMajor; }
    const std::string& Folder() const { return m_folder; }  // no trailing "/"
    std::string FolderSlash() const { return m_folder + "/"; }
    const std::string& Parent() const { return m_parent; }
    // "Manifest.mbdb" before iOS 10, "Manifest.db" from iOS 10.
    std::string ManifestPath() const;
    BackupDeviceInfo& Device() { return m_device; }
    // Keeps the temp folder after the builder's end (a folder given to the constructor is always kept).
    void KeepFolder(bool keep) { m_keep = keep; }

    // Adds a file with that content; returns the stored file's path on disk.
    std::string AddFile(const std::string& domain, const std::string& relativePath, const std::string& content,
                        const BackupFileTimes& times = {});
    // Adds a copy of the file at sourcePath; returns the stored file's path ("" when unreadable).
    std::string AddFileFrom(const std::string& domain, const std::string& relativePath, const std::string& sourcePath,
                            const BackupFileTimes& times = {});
    // The same by device path ("/var/mobile/Library/SMS/sms.db"); "" when no domain maps to it.
    std::string AddDeviceFile(const std::string& devicePath, const std::string& content,
                              const BackupFileTimes& times = {});
    std::string AddDeviceFileFrom(const std::string& devicePath, const std::string& sourcePath,
                                  const BackupFileTimes& times = {});
    // A folder entry: listed in the manifest with size 0, no stored file.
    void AddDirectory(const std::string& domain, const std::string& relativePath);
    // A manifest entry of that size without writing a stored file (a file the backup lost).
    void AddEntryOnly(const std::string& domain, const std::string& relativePath, int64_t size,
                      const BackupFileTimes& times = {});

    // Writes the manifest and the two plists. False on any failure (see LastError()).
    bool Write();
    const std::string& LastError() const { return m_error; }

    // Where the stored file of an entry lies (whether it exists or not).
    std::string StoredPath(const std::string& domain, const std::string& relativePath) const;

    // 40 lower-case hexadecimal digits: sha1(domain + "-" + relativePath).
    static std::string FileId(const std::string& domain, const std::string& relativePath);
    // Device path -> domain and relative path; false when no domain maps to it.
    static bool SplitDevicePath(const std::string& devicePath, std::string& domain, std::string& relativePath);
    // The bytes of one "Manifest.mbdb" record / string.
    static std::string EncodeMbdbRecord(const MbdbRecord& record);
    static std::string EncodeMbdbString(const std::string& s);
    // A binary keyed archive of an MBFile, as the 'file' column of "Manifest.db" holds it.
    static std::string MakeFileBlob(const std::string& relativePath, int64_t size, const BackupFileTimes& times,
                                    bool directory = false);

private:
    struct Entry {
        std::string Domain, RelativePath;
        int64_t Size = 0;
        BackupFileTimes Times;
        bool Directory = false;
        std::string DataHash;  // raw 20-byte SHA-1 of the content ("" for folders)
    };
    bool WriteMbdb();
    bool WriteManifestDb();
    bool WritePlists();
    bool Fail(std::string message);

    int m_iosMajor;
    std::string m_parent, m_folder, m_error;
    bool m_keep = false;
    bool m_madeTemp = false;  // only a temp parent of our own is ever deleted
    BackupDeviceInfo m_device;
    std::vector<Entry> m_entries;
};

// A folder's tree with checksums, to assert that loading or scanning a backup changed nothing.
struct TreeEntry {
    char Type = 0;  // 'f' file, 'd' folder, 'l' link, '?' other
    uint32_t Mode = 0;
    uint64_t Size = 0;
    int64_t MtimeNs = 0;
    std::string Sha1;  // hexadecimal digest of a file's content
    bool operator==(const TreeEntry&) const = default;
};
using TreeSnapshot = std::vector<std::pair<std::string, TreeEntry>>;  // sorted by relative path

TreeSnapshot SnapshotTree(const std::string& folder);
// "" when both are the same, else a readable list of the differences.
std::string DescribeTreeDifference(const TreeSnapshot& before, const TreeSnapshot& after);
