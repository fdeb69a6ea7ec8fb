// Loading both manifest generations from test backups: items, device paths, category lists,
// stored names and the stored files behind them.
#include "CMbdbFileParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "BackupBuilder.h"
#include "StoredFile.h"

namespace {

// One device path with the category list it must land in. The load test checks each row against
// categories 1 to 9, both through GetFileList and through GetBackUpFileName.
struct SFile {
    const char* DevicePath;
    int Category;  // 0: in no list; 6 also means 7
};

// Paths must stay unique, since items are matched back to their row by DevicePath and a row's
// index gives its expected times. The last row differs from the com.tencent.xin row by one extra
// letter, so a prefix match that ignored the end of the folder name would wrongly list it.
const SFile kFiles[] = {
    {"/var/mobile/Library/SMS/sms.db", 1},
    {"/var/mobile/Library/SMS/Attachments/ab/01/IMG_1.jpeg", 1},
    {"/var/mobile/Library/AddressBook/AddressBook.sqlitedb", 2},
    {"/var/mobile/Library/CallHistoryDB/CallHistory.storedata", 3},
    {"/var/wireless/Library/CallHistory/call_history.db", 3},
    {"/var/mobile/Library/Notes/notes.sqlite", 4},
    {"/var/mobile/Applications/group.com.apple.notes/NoteStore.sqlite", 4},
    {"/var/mobile/Library/Safari/Bookmarks.db", 5},
    {"/var/mobile/Library/Calendar/Calendar.sqlitedb", 6},
    {"/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", 8},
    {"/var/mobile/Applications/com.tencent.xin/Documents/abc/DB/MM.sqlite", 9},
    {"/var/mobile/Library/Preferences/com.apple.x.plist", 0},
    {"/var/mobile/Applications/com.tencent.xinx/y", 0},
};

// Copies the paths out so that std::count can compare them with plain C strings. The list must not
// be null, which GetFileList returns for a category outside 1 to 9.
std::vector<std::string> DevicePaths(const std::list<CMBDBItem*>* list)
{
    std::vector<std::string> out;
    for (const CMBDBItem* item : *list) out.push_back(item->DevicePath);
    return out;
}

// The parameter is the iOS version, handed both to the builder that writes the backup and to
// LoadManifest.
class ManifestLoad : public ::testing::TestWithParam<int> {};

TEST_P(ManifestLoad, LoadsItemsListsNamesAndStoredFiles)
{
    const int ios = GetParam();
    BackupBuilder b(ios);
    int n = 0;
    for (const SFile& f : kFiles) {
        // The three times lie 100 apart and move by one per file, so swapped fields or mixed-up
        // files show. The third file (n = 2) gets 1500000002, 1500000102 and 1500000202.
        BackupFileTimes t{1500000000 + n, 1500000100 + n, 1500000200 + n};
        // Putting the path into the content gives each file bytes of its own. For sms.db that is
        // 11 + 30 = 41 bytes, the size expected of its item below.
        ASSERT_FALSE(b.AddDeviceFile(f.DevicePath, "content of " + std::string(f.DevicePath), t).empty());
        ++n;
    }
    b.AddDirectory("HomeDomain", "Library/SMS");              // folders make no item
    b.AddEntryOnly("HomeDomain", "Library/SMS/empty.db", 0);  // nor do empty files
    ASSERT_TRUE(b.Write()) << b.LastError();
    // Taken after Write and before the load, so any difference found at the end comes from loading
    // or looking up.
    const TreeSnapshot before = SnapshotTree(b.Folder());

    CMbdbFileParser p;
    p.TraceItems = false;
    ASSERT_TRUE(p.LoadManifest(b.ManifestPath().c_str(), b.Folder().c_str(), ios));
    EXPECT_EQ(p.Version, ios);
    EXPECT_EQ(p.BackUpPath, b.Folder());
    ASSERT_EQ(p.AllItems.size(), std::size(kFiles));

    // every item carries its names, size and times
    for (const CMBDBItem* item : p.AllItems) {
        // Finds the item's row by path, so the test assumes no order in AllItems. The index found
        // is also the offset in the expected times; an unknown path ends at std::size(kFiles) and
        // fails the assertion.
        size_t i = 0;
        while (i < std::size(kFiles) && item->DevicePath != kFiles[i].DevicePath) ++i;
        ASSERT_LT(i, std::size(kFiles)) << item->DevicePath;
        const std::string content = "content of " + item->DevicePath;
        EXPECT_EQ(item->Size, static_cast<int64_t>(content.size()));
        EXPECT_EQ(item->mtime, 1500000000 + static_cast<int>(i));
        EXPECT_EQ(item->atime, 1500000100 + static_cast<int>(i));
        EXPECT_EQ(item->ctime, 1500000200 + static_cast<int>(i));
        EXPECT_EQ(item->FileID, CMBDBItem::GetFileID(item->Domain, item->RelativePath));
    }

    // category lists, and the stored file behind each device path
    for (const SFile& f : kFiles) {
        for (int category = 1; category <= 9; ++category) {
            // The calendar row is listed as 6 but expected in lists 6 and 7, and in no other.
            const bool inList = f.Category == category || (f.Category == 6 && category == 7);
            const std::vector<std::string> paths = DevicePaths(p.GetFileList(category));
            EXPECT_EQ(std::count(paths.begin(), paths.end(), f.DevicePath), inList ? 1 : 0)
                << f.DevicePath << " in " << category;
            // The marker shows that a failed lookup leaves the caller's buffer as it was.
            char out[260] = "untouched";
            EXPECT_EQ(p.GetBackUpFileName(category, f.DevicePath, out), inList);
            if (!inList) {
                EXPECT_STREQ(out, "untouched");
                continue;
            }
            std::string domain, relative;
            BackupBuilder::SplitDevicePath(f.DevicePath, domain, relative);
            const std::string id = CMBDBItem::GetFileID(domain, relative);
            // Below version 10 the stored name is the bare file ID. From 10 on it is preceded by a
            // folder named after the ID's first two characters, as in "3D/3D0D...".
            EXPECT_EQ(out, ios < 10 ? id : id.substr(0, 2) + "/" + id);
            const std::string onDisk = ResolveStoredFile(p.BackUpPath, out);
            EXPECT_EQ(onDisk, b.StoredPath(domain, relative));
            // Reading the bytes back proves that the name leads to this very file and not just to
            // an existing one.
            std::ifstream in(onDisk, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content, "content of " + std::string(f.DevicePath));
        }
    }

    // the backup is exactly as it was
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(b.Folder())), "");

    // Clear empties the items, the category lists and the account list but keeps BackUpPath. The
    // lists themselves remain, so the pointers from the getters can still be used.
    p.Clear();
    EXPECT_TRUE(p.AllItems.empty());
    EXPECT_TRUE(p.GetFileList(5)->empty());
    EXPECT_EQ(p.GetWXAccountList()->Count, 0);
    EXPECT_EQ(p.BackUpPath, b.Folder());
}

// 9 covers the flat stored names, 10 and 14 the ones in subfolders, with 10 right at the switch.
// The lambda turns the parameter into a test name such as "ios9".
INSTANTIATE_TEST_SUITE_P(BothGenerations, ManifestLoad, ::testing::Values(9, 10, 14),
                         [](const auto& info) { return "ios" + std::to_string(info.param); });

TEST(ManifestParser, StoredNameExamplesAndLookupRules)
{
    CMbdbFileParser p;
    auto* sms = new CMBDBItem("HomeDomain", "Library/SMS/sms.db", 1000, 0, 0, 0);
    auto* cal = new CMBDBItem("HomeDomain", "Library/Calendar/Calendar.sqlitedb", 10, 0, 0, 0);
    // This path contains "/var/mobile/Media/" only in its middle, behind "/var/root/private". It
    // must stay out of all nine lists, so categories have to match from the start of the device
    // path.
    auto* other = new CMBDBItem("RootDomain", "private/var/mobile/Media/x", 10, 0, 0, 0);
    for (CMBDBItem* item : {sms, cal, other}) {
        p.AllItems.push_back(item);
        p.AddToCategory(item);
    }
    // The version is read at each lookup and not fixed when items are added: the same item gives
    // the flat name now and the subfolder name once Version is 10.
    p.Version = 9;
    char out[260];
    ASSERT_TRUE(p.GetBackUpFileName(1, "/var/mobile/Library/SMS/sms.db", out));
    EXPECT_STREQ(out, "3D0D7E5FB2CE288813306E4D4636395E047A3D28");
    p.Version = 10;
    ASSERT_TRUE(p.GetBackUpFileName(1, "/var/mobile/Library/SMS/sms.db", out));
    EXPECT_STREQ(out, "3D/3D0D7E5FB2CE288813306E4D4636395E047A3D28");
    EXPECT_EQ(p.GetBackUpFileNameString(1, "/var/mobile/Library/SMS/sms.db"), out);

    // A lookup needs the right category and the exact path: another category, a different letter
    // case or a trailing slash each fail, as does a null path or buffer.
    EXPECT_FALSE(p.GetBackUpFileName(2, "/var/mobile/Library/SMS/sms.db", out));
    EXPECT_FALSE(p.GetBackUpFileName(1, "/var/mobile/library/SMS/sms.db", out));
    EXPECT_FALSE(p.GetBackUpFileName(1, "/var/mobile/Library/SMS/sms.db/", out));
    EXPECT_FALSE(p.GetBackUpFileName(1, "/var/mobile/Library/SMS/sms.db", nullptr));
    EXPECT_FALSE(p.GetBackUpFileName(1, nullptr, out));
    // 0 and 10 lie just outside the valid range of 1 to 9. GetFileList answers null there, so a
    // caller must check before dereferencing.
    for (int bad : {0, 10, -1}) {
        EXPECT_FALSE(p.GetBackUpFileName(bad, "/var/mobile/Library/SMS/sms.db", out));
        EXPECT_EQ(p.GetFileList(bad), nullptr);
    }
    std::string six, seven;
    six = p.GetBackUpFileNameString(6, "/var/mobile/Library/Calendar/Calendar.sqlitedb");
    seven = p.GetBackUpFileNameString(7, "/var/mobile/Library/Calendar/Calendar.sqlitedb");
    EXPECT_EQ(six, "20/2041457D5FE04D39D0AB481178355DF6781E6858");
    EXPECT_EQ(six, seven);
    EXPECT_EQ(other->DevicePath, "/var/root/private/var/mobile/Media/x");
    for (int c = 1; c <= 9; ++c)
        for (const CMBDBItem* item : *p.GetFileList(c)) EXPECT_NE(item, other);
}

// The first bytes choose the reader; the file name plays no part.
TEST(ManifestParser, SignatureDecidesAndBadFilesFail)
{
    BackupBuilder b(9);
    b.AddFile("HomeDomain", "Library/SMS/sms.db", "x");
    ASSERT_TRUE(b.Write());
    const std::string misnamed = b.Parent() + "/Manifest.db";
    std::filesystem::copy_file(b.ManifestPath(), misnamed);
    CMbdbFileParser p;
    p.TraceItems = false;
    EXPECT_TRUE(p.LoadManifest(misnamed.c_str(), b.Folder().c_str(), 9));
    EXPECT_EQ(p.AllItems.size(), 1u);
    // Loads add to what is already there, so without this the item just read would break the
    // AllItems.empty() checks below.
    p.Clear();

    // The explicit length of 6 keeps the final zero byte, at which a string built from the plain
    // literal would end. "five bytes" is the right header with just that last byte absent.
    const std::pair<const char*, std::string> bad[] = {
        {"empty", ""},
        {"one byte", "m"},
        {"five bytes", "mbdb\x05"},
        {"wrong version", std::string("mbdb\x04\x00", 6)},
        {"wrong magic", std::string("mbdx\x05\x00", 6)},
        {"SQLite 2", "SQLite format 2\0"},
        {"short SQLite", "SQLite format "},
    };
    for (const auto& [name, bytes] : bad) {
        const std::string path = b.Parent() + "/bad";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the load. Truncating removes what a longer case left behind.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
        // A refused file still sets BackUpPath and Version, so neither of them tells whether a
        // load succeeded; the return value does.
        EXPECT_FALSE(p.LoadManifest(path.c_str(), "/somewhere", 11)) << name;
        EXPECT_TRUE(p.AllItems.empty()) << name;
        EXPECT_EQ(p.BackUpPath, "/somewhere");
        EXPECT_EQ(p.Version, 11);
    }
    EXPECT_FALSE(p.LoadManifest((b.Parent() + "/missing").c_str(), "/else", 12));
    EXPECT_EQ(p.BackUpPath, "/else");
    EXPECT_EQ(p.Version, 12);
    EXPECT_FALSE(p.LoadManifest(b.Parent().c_str(), "/x", 9));  // a folder
}

// A damaged manifest file: loaded as far as its whole entries go, and refused (by the load and by
// the quick look at its first entries) when not one entry is whole, whatever its kind.
TEST(ManifestParser, DamagedManifestsLoadTheirWholeEntriesOrAreRefused)
{
    // Writes a backup of the given number of one-byte files and returns its builder with the
    // manifest's raw bytes. The builder is returned too because the test goes on using its
    // folders.
    auto backup = [](int ios, int files) {
        auto b = std::make_unique<BackupBuilder>(ios);
        for (int i = 0; i < files; ++i)
            b->AddFile("MediaDomain", "Media/DCIM/100APPLE/IMG_" + std::to_string(i) + ".JPG", "x");
        EXPECT_TRUE(b->Write()) << b->LastError();
        std::ifstream in(b->ManifestPath(), std::ios::binary);
        return std::make_pair(std::move(b), std::string(std::istreambuf_iterator<char>(in), {}));
    };
    // Three entries, then a fourth cut off in its path: the manifest of a copy that broke off.
    const auto [old, oldBytes] = backup(9, 3);
    MbdbRecord cut;
    cut.Domain = "MediaDomain";
    cut.RelativePath = "Media/DCIM/100APPLE/IMG_9.JPG";
    const std::string fourth = BackupBuilder::EncodeMbdbRecord(cut);
    const auto [recent, recentBytes] = backup(14, 20);
    // These 15 characters and the zero byte form the full SQLite 3 signature, so the junk is
    // refused for what follows it and not for its first bytes.
    std::string junk = "SQLite format 3";
    junk.push_back('\0');
    // Computed rather than random, so a failure repeats with the same bytes.
    for (int i = 0; i < 8192; ++i) junk.push_back(static_cast<char>((i * 7919) >> 3));

    // Entries is compared with both EntriesRead and AllItems, which works because every entry here
    // is a non-empty file. Entries and Damaged are compared only in cases that load.
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Loads;
        uint64_t Entries;  // when it loads
        bool Damaged;
    };
    // Cutting the fourth entry at 20 bytes leaves its domain (2 length bytes + 11), the path's
    // length (2) and 5 of the path's 29 characters. Cutting the whole manifest at 30 ends inside
    // the first path: 6 header bytes + 13 + 2 + 9 characters.
    const Case cases[] = {
        {"whole Manifest.mbdb", oldBytes, true, 3, false},
        {"Manifest.mbdb cut in its fourth entry", oldBytes + fourth.substr(0, 20), true, 3, true},
        {"Manifest.mbdb cut in its only entry", oldBytes.substr(0, 30), false, 0, true},
        {"whole Manifest.db", recentBytes, true, 20, false},
        {"Manifest.db of random bytes", junk, false, 0, false},
    };
    const std::string path = old->Parent() + "/manifest";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(c.Bytes.data(), c.Bytes.size());
        CMbdbFileParser p;
        p.TraceItems = false;
        EXPECT_EQ(p.LoadManifest(path.c_str(), old->Folder().c_str(), 9), c.Loads);
        // The quick look must give the same verdict as the full load for each case.
        EXPECT_EQ(ManifestLooksReadable(path.c_str()), c.Loads);
        if (!c.Loads) continue;
        EXPECT_EQ(p.EntriesRead, c.Entries);
        EXPECT_EQ(p.AllItems.size(), c.Entries);
        EXPECT_EQ(p.Damaged, c.Damaged);
    }
    EXPECT_FALSE(ManifestLooksReadable((old->Parent() + "/missing").c_str()));
}

// Folder names that mean something in a database URI or to a shell load like any other, and
// leave nothing behind.
TEST(ManifestParser, BackupFolderWithUnusualCharacters)
{
    BackupBuilder scratch(9);
    for (int ios : {9, 14}) {
        // The '?', '#' and "%20" have a meaning in a URI, '&', '=' and ';' in a query or a shell.
        // The version keeps the two folders apart, and the trailing "//" tests how paths are
        // joined.
        const std::string folder = scratch.Parent() + "/we?ird #%20 n&me=é;" + std::to_string(ios) + "//";
        BackupBuilder b(ios, folder);
        b.AddDeviceFile("/var/mobile/Library/Safari/Bookmarks.db", "x");
        ASSERT_TRUE(b.Write()) << b.LastError();
        const TreeSnapshot before = SnapshotTree(b.Folder());
        CMbdbFileParser p;
        p.TraceItems = false;
        ASSERT_TRUE(p.LoadManifest(b.ManifestPath().c_str(), folder.c_str(), ios)) << folder;
        ASSERT_EQ(p.GetFileList(5)->size(), 1u);
        const std::string name = p.GetBackUpFileNameString(5, "/var/mobile/Library/Safari/Bookmarks.db");
        EXPECT_FALSE(ResolveStoredFile(p.BackUpPath, name).empty());
        // SQLite can create journal or shared-memory files beside a database it opens; one left in
        // the backup would show here.
        EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(b.Folder())), "");
    }
}

// Two loads of a one-file backup give two items, in AllItems and in the category list alike. Call
// Clear between loads to replace the content instead.
TEST(ManifestParser, LoadWithoutClearAddsToTheLists)
{
    BackupBuilder b(14);
    b.AddDeviceFile("/var/mobile/Library/SMS/sms.db", "x");
    ASSERT_TRUE(b.Write());
    CMbdbFileParser p;
    ASSERT_TRUE(p.LoadManifest(b.ManifestPath().c_str(), b.Folder().c_str(), 14));
    ASSERT_TRUE(p.LoadManifest(b.ManifestPath().c_str(), b.Folder().c_str(), 14));
    EXPECT_EQ(p.AllItems.size(), 2u);
    EXPECT_EQ(p.GetFileList(1)->size(), 2u);
}

}  // namespace
