// What a backup folder says of itself: the manifest and version the reading side takes (from
// Manifest.plist, else Info.plist, else the manifest file there is), property lists read through
// the guarded loader, and names that are no regular files (FIFOs above all) refused without
// waiting on them.
#include "BackupFolderInfo.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>

#include "BackupBuilder.h"
#include "CMbdbFileParser.h"
#include "KeyedArchive.h"
#include "KeyedArchiveBuilder.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a scratch directory of its own, emptied before the test and removed after it.
// Tests write backup folders below it through Folder and hand the returned path to the code under
// test.
class BackupFolderInfo : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart, and the test name
        // keeps the tests of one process apart.
        Dir = fs::path(testing::TempDir()) / ("iosr_folder_info_" + std::to_string(::getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown can leave files behind under a reused process id, and a
        // stray manifest would change which one is found.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }

    // A folder holding the files given (name, content).
    std::string Folder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
    {
        const fs::path folder = Dir / name;
        fs::create_directories(folder);
        // Each stream is a temporary, closed at the end of its statement, so the content is on
        // disk before the path is returned. Binary mode matters because some contents are binary
        // property lists.
        for (const auto& [file, content] : files) std::ofstream(folder / file, std::ios::binary) << content;
        return folder.string();
    }
    fs::path Dir;
};

// The version sits inside the Lockdown dictionary here. A null version leaves the key out but
// still gives a well-formed list, so a test can tell a list without a version from a missing list.
std::string ManifestPlist(const char* version)
{
    std::string s = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Lockdown</key><dict>"
                    "<key>DeviceName</key><string>Phone</string>";
    if (version) s += std::string("<key>ProductVersion</key><string>") + version + "</string>";
    return s + "</dict></dict></plist>";
}

// Unlike in Manifest.plist, the version is at the top level and its key is spelled with a space.
// Null leaves it out here too.
std::string InfoPlist(const char* version)
{
    std::string s = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Device Name</key><string>Info</string>";
    if (version) s += std::string("<key>Product Version</key><string>") + version + "</string>";
    return s + "</dict></plist>";
}

}  // namespace

TEST_F(BackupFolderInfo, TheVersionComesFromManifestPlistElseInfoPlistElseTheManifestKind)
{
    const struct {
        const char* Name;
        // Null is a third state beside a version and "-": the file is written, but without a
        // version key.
        const char* Manifest;  // Manifest.plist's version; "-" no file
        const char* Info;      // Info.plist's version; "-" no file
        const char* Files;     // "db", "mbdb", "both" or ""
        const char* Chosen;    // the manifest taken, "" none
        // Only the leading number is kept, so "12.4.1" expects 12; 0 means that neither a list nor
        // a manifest file gave one.
        int Version;
    } cases[] = {
        {"all there", "12.4.1", "11.0", "db", "Manifest.db", 12},
        {"versions compare component by component: 9.10 is above 9.9.9", "9.10", "-", "db", "Manifest.db", 9},
        {"Info.plist's version: 9.3.5", "-", "9.3.5", "both", "Manifest.mbdb", 9},
        {"Manifest.plist without a version", nullptr, "13.2", "db", "Manifest.db", 13},
        {"only Info.plist", "-", "14.1", "db", "Manifest.db", 14},
        {"only Info.plist, old", "-", "9.3.5", "mbdb", "Manifest.mbdb", 9},
        {"neither list: Manifest.db means 10 and later", "-", "-", "db", "Manifest.db", 10},
        {"neither list: Manifest.mbdb means before 10", "-", "-", "mbdb", "Manifest.mbdb", 9},
        {"no version in either list", nullptr, nullptr, "mbdb", "Manifest.mbdb", 9},
        {"both manifests, no version: the newer kind", "-", "-", "both", "Manifest.db", 10},
        {"the version's manifest is missing", "12.0", "-", "mbdb", "", 12},
        {"neither manifest", "12.0", "12.0", "", "", 12},
        {"nothing at all", "-", "-", "", "", 0},
    };
    // Numbers the folders, so that files written for one row can't be found by the next.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::pair<std::string, std::string>> files;
        // The null test has to come first, because building a std::string from a null pointer is
        // undefined.
        if (!c.Manifest || std::string(c.Manifest) != "-")
            files.emplace_back("Manifest.plist", ManifestPlist(c.Manifest));
        if (!c.Info || std::string(c.Info) != "-") files.emplace_back("Info.plist", InfoPlist(c.Info));
        const std::string kinds = c.Files;
        // A few bytes are enough in both manifests, since the rows check which file is chosen and
        // not what it holds.
        if (kinds == "db" || kinds == "both") files.emplace_back("Manifest.db", "SQLite format 3");
        if (kinds == "mbdb" || kinds == "both") files.emplace_back("Manifest.mbdb", "mbdb");
        const std::string folder = Folder("case" + std::to_string(n++), files);
        const SBackupManifest found = FindBackupManifest(folder);
        EXPECT_EQ(found.Version, c.Version);
        // The version is checked even when no manifest is chosen: "12.0" beside only Manifest.mbdb
        // still expects 12, with an empty path and an error.
        if (*c.Chosen) {
            EXPECT_EQ(found.Path, folder + "/" + c.Chosen);
            EXPECT_EQ(found.Error, "");
        } else {
            EXPECT_EQ(found.Path, "");
            EXPECT_NE(found.Error.find(folder), std::string::npos) << found.Error;  // names the folder
        }
    }
}

// A whole backup without Manifest.plist loads with the manifest and version so found.
TEST_F(BackupFolderInfo, ABackupWithoutManifestPlistLoads)
{
    // One version on each side of 10, where the manifest changes from Manifest.mbdb to
    // Manifest.db.
    for (int version : {9, 14}) {
        SCOPED_TRACE(version);
        BackupBuilder backup(version);
        backup.AddDeviceFile("/var/mobile/Library/SMS/sms.db", "sms");
        ASSERT_TRUE(backup.Write()) << backup.LastError();
        fs::remove(backup.Folder() + "/Manifest.plist");
        const SBackupManifest found = FindBackupManifest(backup.Folder());
        ASSERT_EQ(found.Path, backup.ManifestPath());
        EXPECT_EQ(found.Version, version);
        CMbdbFileParser parser;
        parser.TraceItems = false;
        ASSERT_TRUE(parser.LoadManifest(found.Path.c_str(), backup.Folder().c_str(), found.Version));
        // Before version 10 a stored file is named by 40 hexadecimal digits alone. From 10 on it
        // lies in a subfolder named by the first two of them, so the string has 2 + 1 + 40 = 43
        // characters.
        EXPECT_EQ(parser.GetBackUpFileNameString(1, "/var/mobile/Library/SMS/sms.db").size(), version < 10 ? 40u : 43u);
    }
}

// FIFOs (and folders) in place of the property lists and the manifests are refused at once: none
// is opened in a way that waits for a writer.
TEST_F(BackupFolderInfo, FifosAreRefusedWithoutWaiting)
{
    const std::string folder = Folder("fifos", {});
    // Nothing ever opens these for writing, so an ordinary blocking open for reading would hang
    // the test instead of failing it.
    for (const char* name : {"Manifest.plist", "Info.plist", "Manifest.db", "Manifest.mbdb"})
        ASSERT_EQ(::mkfifo((fs::path(folder) / name).c_str(), 0600), 0) << name;
    const auto start = std::chrono::steady_clock::now();
    SManifestPlist m;
    EXPECT_FALSE(ReadManifestPlistFile(folder, m));
    EXPECT_FALSE(ReadInfoPlistFile(folder, m));
    const SBackupManifest found = FindBackupManifest(folder);
    EXPECT_EQ(found.Path, "");
    EXPECT_NE(found.Error.find(folder), std::string::npos);
    for (const char* name : {"Manifest.db", "Manifest.mbdb"}) {
        CMbdbFileParser parser;
        EXPECT_FALSE(parser.LoadManifest((folder + "/" + name).c_str(), folder.c_str(), 14)) << name;
    }
    CKeyedArchive archive;
    EXPECT_FALSE(archive.LoadFile(folder + "/Info.plist"));
    // One limit covers all the readers above, from the property lists to the manifests and the
    // archive loader.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Directories can be opened for reading without waiting, so they check the refusal of names
    // that are not regular files separately from the FIFO case.
    const std::string folders = Folder("folders", {});
    for (const char* name : {"Manifest.plist", "Info.plist", "Manifest.db"})
        fs::create_directories(fs::path(folders) / name);
    EXPECT_FALSE(ReadManifestPlistFile(folders, m));
    EXPECT_EQ(FindBackupManifest(folders).Path, "");
}

// A few hundred bytes of shared references would make a tree of millions of nodes: the lists of a
// backup folder are refused before libplist builds it, within a few megabytes.
TEST_F(BackupFolderInfo, SharedReferencesInThePropertyListsAreRefusedCheaply)
{
    for (int levels : {16, 20, 40}) {
        SCOPED_TRACE(levels);
        const std::string manifest = SharedReferencePlist("Lockdown", levels);
        const std::string info = SharedReferencePlist("Product Version", levels);
        // The file itself stays tiny, so a limit on file size alone would not catch it; what
        // counts is the size once the references are expanded.
        EXPECT_LT(manifest.size(), 600u);
        const std::string folder = Folder("shared" + std::to_string(levels),
                                          {{"Manifest.plist", manifest}, {"Info.plist", info}, {"Manifest.db", "x"}});
        // ru_maxrss is the highest memory use so far and does not fall when memory is freed, so a
        // large tree that was built and released again would still show in the difference.
        struct rusage before {};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        SManifestPlist m;
        EXPECT_FALSE(ReadManifestPlistFile(folder, m));
        EXPECT_FALSE(ReadInfoPlistFile(folder, m));
        const SBackupManifest found = FindBackupManifest(folder);
        EXPECT_EQ(found.Version, 10);  // by the manifest file there is
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);  // KB
    }
    // The modest bound still takes a real list whose strings are shared by many references.
    std::string array = "\xAF\x11\x03\xE8";
    // The array header announces 0x03E8 = 1000 elements, so the loop must append exactly that many
    // references. They all name object 1, the string of 64 characters that follows the array.
    for (int i = 0; i < 1000; ++i) array += PlistRef(1);
    const std::string shared = RawBinaryPlist({array, std::string("\x5F\x10\x40", 3) + std::string(64, 'k')});
    CKeyedArchive a;
    // Counted once per reference, the text comes to 1000 * 64 = 64,000 characters although it is
    // stored once. The bound worked out from the list's own size has to leave room for that.
    EXPECT_TRUE(a.LoadBytes(shared.data(), shared.size(), CKeyedArchive::ModestTreeBytes(shared.size())));
}

TEST(BackupVersionText, LeadingIntegers)
{
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // no digit, so " 12.0" gives 12. Without digits the result is 0, and a number too large for
    // int is held at INT_MAX or INT_MIN.
    const std::pair<const char*, int> cases[] = {{"10.3.1", 10},
                                                 {"9.3.5", 9},
                                                 {"17", 17},
                                                 {" 12.0", 12},
                                                 {"", 0},
                                                 {"x1", 0},
                                                 {"  -3x", -3},
                                                 {"+4", 4},
                                                 {"99999999999999999999", INT_MAX},
                                                 {"-99999999999999999999", INT_MIN}};
    for (const auto& [text, value] : cases) EXPECT_EQ(LeadingInteger(text), value) << text;
}
