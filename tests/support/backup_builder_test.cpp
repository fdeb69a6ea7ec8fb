/*
 * Checks the test support that lays out an iOS backup on disk: the mapping of device paths to
 * domains, the file layout before and from iOS 10, the manifest, the plists, the tree snapshots
 * and the cleanup. The tests add files first, call Write, and then read the result back with the
 * project's own plist reader or with plain SQLite. Stored files are on disk as soon as they are
 * added, but the manifest and plists are looked for after Write.
 */
#include "BackupBuilder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "CMBDBItem.h"
#include "KeyedArchive.h"

namespace fs = std::filesystem;

namespace {

TEST(BackupBuilder, DevicePathsMapToDomainsAndBack)
{
    const char* paths[] = {
        "/var/mobile/Library/SMS/sms.db",
        "/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG",
        "/var/mobile/Applications/com.tencent.xin/Documents/abc/DB/MM.sqlite",
        "/var/mobile/Applications/group.com.apple.notes/NoteStore.sqlite",
        "/var/wireless/Library/CallHistory/call_history.db",
        "/var/Managed Preferences/mobile/x.plist",
        "/var/preferences/x",
        "/var/root/x",
        "/var/MobileDevice/x",
        "/var/Keychains/x",
        "/var/db/x",
    };
    for (const char* path : paths) {
        std::string domain, relative;
        ASSERT_TRUE(BackupBuilder::SplitDevicePath(path, domain, relative)) << path;
        // The round trip must give back the exact input, so a path sent to a wrong domain fails
        // here even when the split itself succeeds.
        EXPECT_EQ(CMBDBItem::GetDevicePath(domain, relative), path) << domain << " " << relative;
    }
    std::string domain, relative;
    EXPECT_TRUE(BackupBuilder::SplitDevicePath("/var/mobile/Media/x", domain, relative));
    // The media domain keeps its "Media/" folder in the relative part: "/var/mobile/Media/x"
    // becomes "MediaDomain" plus "Media/x", not plain "x".
    EXPECT_EQ(domain, "MediaDomain");
    EXPECT_EQ(relative, "Media/x");
    // Neither a path with the "/private" prefix nor an Applications path without an app folder can
    // be split.
    EXPECT_FALSE(BackupBuilder::SplitDevicePath("/private/var/mobile/x", domain, relative));
    EXPECT_FALSE(BackupBuilder::SplitDevicePath("/var/mobile/Applications/", domain, relative));
}

TEST(BackupBuilder, LaysOutBothGenerations)
{
    // One version on each side of the change at iOS 10: 9 stores files directly in the backup
    // folder, 14 in subfolders named after the first two digits of the id.
    for (int ios : {9, 14}) {
        BackupBuilder b(ios);
        const std::string stored = b.AddDeviceFile("/var/mobile/Library/SMS/sms.db", "hello");
        const std::string id = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
        EXPECT_EQ(stored, ios < 10 ? b.Folder() + "/" + id : b.Folder() + "/3d/" + id);
        std::ifstream in(stored);
        std::string content;
        in >> content;
        EXPECT_EQ(content, "hello");
        ASSERT_TRUE(b.Write()) << b.LastError();
        EXPECT_TRUE(fs::exists(b.ManifestPath()));
        EXPECT_EQ(fs::path(b.ManifestPath()).filename(), ios < 10 ? "Manifest.mbdb" : "Manifest.db");

        CKeyedArchive manifest;
        ASSERT_TRUE(manifest.LoadFile(b.Folder() + "/Manifest.plist"));
        plist_t lockdown = CKeyedArchive::DictItem(manifest.Root(), "Lockdown");
        std::string s;
        EXPECT_TRUE(CKeyedArchive::GetString(CKeyedArchive::DictItem(lockdown, "ProductVersion"), s));
        EXPECT_EQ(s, ios < 10 ? "9.3.5" : "14.1");
        EXPECT_TRUE(CKeyedArchive::GetString(CKeyedArchive::DictItem(lockdown, "UniqueDeviceID"), s));
        EXPECT_EQ(fs::path(b.Folder()).filename(), s);
        // Starts as true so that a GetBool that succeeds without setting the value is caught by
        // the check below.
        bool encrypted = true;
        EXPECT_TRUE(CKeyedArchive::GetBool(CKeyedArchive::DictItem(manifest.Root(), "IsEncrypted"), encrypted));
        EXPECT_FALSE(encrypted);
        CKeyedArchive info;
        ASSERT_TRUE(info.LoadFile(b.Folder() + "/Info.plist"));
        EXPECT_TRUE(CKeyedArchive::GetString(CKeyedArchive::DictItem(info.Root(), "Device Name"), s));
        EXPECT_EQ(s, "Test iPhone");
    }
}

TEST(BackupBuilder, ManifestDbHasTheRealSchemaAndLowerCaseIds)
{
    BackupBuilder b(12);
    b.AddFile("HomeDomain", "Library/SMS/sms.db", "x");
    b.AddDirectory("HomeDomain", "Library/SMS");
    ASSERT_TRUE(b.Write()) << b.LastError();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(b.ManifestPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Files have flags 1 and directories 2, so this order puts the file's row first whatever the
    // row order in the table.
    ASSERT_EQ(sqlite3_prepare_v2(db, "select fileID, flags from Files order by flags", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    EXPECT_EQ(sqlite3_column_int(st, 1), 1);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 1), 2);
    sqlite3_finalize(st);
    // Preparing is enough: it fails when the Properties table does not exist, and the count itself
    // does not matter.
    ASSERT_EQ(sqlite3_prepare_v2(db, "select count(*) from Properties", -1, &st, nullptr), SQLITE_OK);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(BackupBuilder, SnapshotSeesEveryChange)
{
    BackupBuilder b(10);
    const std::string stored = b.AddFile("HomeDomain", "a", "one");
    ASSERT_TRUE(b.Write());
    const TreeSnapshot before = SnapshotTree(b.Folder());
    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(b.Folder())), "");
    {
        // "two" is as long as "one", so a comparison by size alone would miss this change. The
        // temporary stream closes at the end of the statement, before the next snapshot.
        std::ofstream(stored, std::ios::trunc) << "two";
    }
    EXPECT_NE(DescribeTreeDifference(before, SnapshotTree(b.Folder())).find("changed"), std::string::npos);
    std::ofstream(b.Folder() + "/file.plist") << "x";
    EXPECT_NE(DescribeTreeDifference(before, SnapshotTree(b.Folder())).find("added: file.plist"), std::string::npos);
    const std::string parent = b.Parent();
    {
        // Destroying a second builder must leave the first one's parent folder alone.
        BackupBuilder gone(9);
    }
    EXPECT_TRUE(fs::exists(parent));
}

TEST(BackupBuilder, FolderIsRemovedWithTheBuilder)
{
    // Kept outside the block because the path is still needed after the builder is destroyed.
    std::string parent;
    {
        BackupBuilder b(9);
        b.AddFile("HomeDomain", "a", "x");
        parent = b.Parent();
        EXPECT_TRUE(fs::exists(parent));
    }
    EXPECT_FALSE(fs::exists(parent));
}

}  // namespace
