// Backup folders: the version comparison that picks the manifest kind, the readers of
// "Manifest.plist", the names that may build paths, and the local backups.

#include <gtest/gtest.h>

#include <QDateTime>

#include <climits>

#include <plist/plist.h>

#include "BackUpFolder.h"
#include "DeviceFakes.h"
#include "KeyedArchiveBuilder.h"

using namespace devtest;

TEST(BackUpFolder, VersionsCompareAsNumbersComponentByComponent)
{
    const struct {
        const char* Version;  // nullptr: no text at all
        const char* Other;
        bool Bigger;
    } cases[] = {
        {"10.0", "9.9.9", true},       {"10", "9.9.9", true},       {"10.3", "9.9.9", true},
        {"9.3.5", "9.9.9", false},     {"9.9.9", "9.9.9", false},   {"9.9", "9.9.9", false},
        {"9.9.9.1", "9.9.9", true},    {"9.9.9.0", "9.9.9", false}, {"", "9.9.9", false},
        {nullptr, "9.9.9", false},     {"10b.1", "9.9.9", true},    {"9.9.9.-1", "9.9.9", false},
        {"9.9.9.-1.2", "9.9.9", true}, {"12.4.1", "9.9.9", true},   {" 10", "9.9.9", true},
        {"+10", "9.9.9", true},        {"-10", "9.9.9", false},     {"99999999999", "9.9.9", true},
        {"9.10", "9.9.9", true},       {"9.9.10", "9.9.9", true},   {"1.2", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Version ? c.Version : "(none)");
        EXPECT_EQ(
            DeviceManage::isVersion(c.Version ? QString(c.Version) : QString(), c.Other ? QString(c.Other) : QString()),
            c.Bigger);
    }
}

// The reading stops at the first character that does not belong to the number, after leading
// blanks and a sign: "10.3.1" gives 10 and "  -3x" gives -3. Text without a leading number gives
// 0, so 0 cannot be told from a missing number.
TEST(BackUpFolder, LeadingIntegerOfAText)
{
    EXPECT_EQ(LeadingInt("10.3.1"), 10);
    EXPECT_EQ(LeadingInt("9"), 9);
    EXPECT_EQ(LeadingInt(""), 0);
    EXPECT_EQ(LeadingInt(QString()), 0);
    EXPECT_EQ(LeadingInt("beta"), 0);
    EXPECT_EQ(LeadingInt("  -3x"), -3);
    // This number does not fit a signed 64-bit integer either, so the result has to stop at the
    // limit of int. Wrapping round could turn a huge version into a small or negative one.
    EXPECT_EQ(LeadingInt("99999999999999999999"), INT_MAX);
    EXPECT_EQ(LeadingInt("-99999999999999999999"), INT_MIN);
}

// The two rules differ in strictness. A UDID may hold ASCII letters, digits and inner hyphens, so
// a leading hyphen, a dot or a blank is refused. A folder name may hold blanks and dots, and is
// refused when it is empty, "." or "..", or contains a slash, because it would then lead to some
// other folder.
TEST(BackUpFolder, OnlyPlainUdidsAndFolderNamesBuildPaths)
{
    for (const char* ok : {"00008030-001A2B3C4D5E802E", "abcdef0123456789abcdef0123456789abcdef01", "A"})
        EXPECT_TRUE(IsSafeUdid(ok)) << ok;
    for (const char* bad : {"", "-n", "../x", "a/b", "a b", "a.b", "a\nb", "ü"}) EXPECT_FALSE(IsSafeUdid(bad)) << bad;
    for (const char* ok : {"UDID", "My backup 2020-01-01", ".hidden", "a..b"}) EXPECT_TRUE(IsPlainFolderName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "/"}) EXPECT_FALSE(IsPlainFolderName(bad)) << bad;
}

TEST(BackUpFolder, ManifestPlistReaders)
{
    QTemporaryDir dir;
    const QString plain = dir.path() + "/plain", encrypted = dir.path() + "/enc", bare = dir.path() + "/bare",
                  broken = dir.path() + "/broken", missing = dir.path() + "/missing", odd = dir.path() + "/odd";
    WriteFile(plain + "/Manifest.plist", ManifestPlistText("10.3.1", false));
    WriteFile(encrypted + "/Manifest.plist", ManifestPlistText("9.3", true));
    WriteFile(bare + "/Manifest.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    // The text breaks off inside the dictionary, so it does not parse. The folder "missing" is not
    // written at all, which covers the case of no file to open.
    WriteFile(broken + "/Manifest.plist", "<?xml version=\"1.0\"?><plist><dict><key>IsEncrypted</key>");
    // Values of the wrong kind count as missing; an encryption flag written as a number counts.
    WriteFile(odd + "/Manifest.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>IsEncrypted</key><integer>1</integer>"
              "<key>Lockdown</key><dict><key>ProductVersion</key><integer>10</integer></dict></dict></plist>");

    EXPECT_EQ(DeviceManage::BackUpPath_UID_Get_ProductVersion(plain), "10.3.1");
    EXPECT_EQ(DeviceManage::BackUpPath_UID_Get_DeviceName(plain), "Test Phone");
    EXPECT_EQ(DeviceManage::BackUpPath_UID_Get_ProductType(plain), "iPhone9,3");
    EXPECT_FALSE(DeviceManage::BackUpPath_UID_Get_IsEncrypted(plain));
    EXPECT_TRUE(DeviceManage::BackUpPath_UID_Get_IsEncrypted(encrypted));
    EXPECT_TRUE(DeviceManage::BackUpPath_UID_Get_IsEncrypted(odd));
    EXPECT_TRUE(DeviceManage::BackUpPath_UID_Get_ProductVersion(odd).isNull());
    // A list without the keys, one that does not parse, a folder that does not exist and a null
    // path all give the same answers: null texts and "not encrypted". A caller therefore cannot
    // read from these getters why a value is absent.
    for (const QString& f : {bare, broken, missing, QString()}) {
        EXPECT_TRUE(DeviceManage::BackUpPath_UID_Get_ProductVersion(f).isNull());
        EXPECT_TRUE(DeviceManage::BackUpPath_UID_Get_DeviceName(f).isNull());
        EXPECT_FALSE(DeviceManage::BackUpPath_UID_Get_IsEncrypted(f));
    }
    // The manifest kind follows the version: "Manifest.db" from iOS 10 on.
    EXPECT_EQ(DeviceManage::ManifestFileOf(plain), plain + "/Manifest.db");
    // None of these folders holds a manifest file, so the choice rests on the version alone:
    // 10.3.1 gives "Manifest.db" and 9.3 gives "Manifest.mbdb". An unknown version is treated like
    // an old one, and the path returned need not exist.
    EXPECT_EQ(DeviceManage::ManifestFileOf(encrypted), encrypted + "/Manifest.mbdb");
    EXPECT_EQ(DeviceManage::ManifestFileOf(bare), bare + "/Manifest.mbdb");
    EXPECT_EQ(DeviceManage::ManifestFileOf(missing), missing + "/Manifest.mbdb");
}

namespace {
// The binary form of an XML property list ("" when it is none).
QByteArray ToBinaryPlist(const QByteArray& xml)
{
    // root must start as null, because that is how a failed parse is recognised below.
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &root);
    if (!root) return QByteArray();
    char* bin = nullptr;
    uint32_t size = 0;
    plist_to_bin(root, &bin, &size);
    plist_free(root);
    // The size is passed along because a binary property list contains zero bytes, at which a
    // plain C string would end. QByteArray copies the bytes, so the buffer can be released right
    // after.
    const QByteArray out(bin, static_cast<qsizetype>(size));
    plist_to_bin_free(bin);
    return out;
}
}  // namespace

// The file name is the same for both forms, so the reader has to recognise the form from the
// content.
TEST(BackUpFolder, ABinaryManifestPlistReadsLikeAnXmlOne)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/bin";
    ASSERT_TRUE(WriteFile(folder + "/Manifest.plist", ToBinaryPlist(ManifestPlistText("11.2", true))));
    EXPECT_EQ(DeviceManage::BackUpPath_UID_Get_ProductVersion(folder), "11.2");
    EXPECT_TRUE(DeviceManage::BackUpPath_UID_Get_IsEncrypted(folder));
}

TEST(BackUpFolder, LocalBackupsAreTheSubFoldersWithAManifestPlist)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/MobileSync/Backup";
    // B is written before A, yet A is expected first: the list comes in the order of the folder
    // names, not in the order of creation.
    WriteFile(root + "/UDID-B/Manifest.plist", ManifestPlistText("12.1", false, "UDID-B", "Phone B"));
    WriteFile(root + "/UDID-A-20200517-083000/Manifest.plist", ManifestPlistText(QString(), true, "UDID-A", "Phone A"));
    WriteFile(root + "/no-manifest/Info.plist", "x");
    WriteFile(root + "/damaged/Manifest.plist", "not a property list");
    WriteFile(root + "/a-file", "x");

    const std::vector<DeviceInfoPtr> list = ListLocalBackUps(root);
    // An assertion that ends the test, since the lines below index the list. Of the five entries
    // two remain: a folder with an unreadable Info.plist alone, one with a damaged Manifest.plist
    // and a plain file are left out.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->getIdentifyNumber(), "UDID-A-20200517-083000");  // the folder's name
    EXPECT_EQ(list[0]->getDeviceName(), "Phone A");
    EXPECT_TRUE(list[0]->getSysVersion().isNull());
    EXPECT_EQ(list[1]->getIdentifyNumber(), "UDID-B");
    EXPECT_EQ(list[1]->getSysVersion(), "12.1");
    EXPECT_EQ(list[1]->getSerialNumber(), "SERIAL1");
    EXPECT_EQ(list[1]->getProductType(), "iPhone9,3");
    for (const DeviceInfoPtr& info : list) {
        // The path is the folder that holds the backups, not the backup itself. Joined with the
        // identify number, which is the folder's name, it leads to the backup.
        EXPECT_EQ(info->GetBackUpPath(), root);
        EXPECT_FALSE(info->isDeviceHandle());
        // The date text is in local time and fromString reads it as such. Converting to UTC makes
        // the check independent of the machine's time zone. UDID-B has the same date without
        // carrying it in its name, so the date does not come from there.
        const QDateTime when = QDateTime::fromString(info->GetBackUpDate(), "yyyy-MM-dd HH:mm:ss");
        EXPECT_TRUE(when.isValid());
        EXPECT_EQ(when.toUTC(), QDateTime(QDate(2020, 5, 17), QTime(8, 30), Qt::UTC));
    }
    // A root that does not exist and a null root count as having no backups.
    EXPECT_TRUE(ListLocalBackUps(dir.path() + "/none").empty());
    EXPECT_TRUE(ListLocalBackUps(QString()).empty());
}

TEST(BackUpFolder, CopiesWithoutManifestPlistAreBackupsDescribedByInfoPlist)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/Backups";
    // Only Info.plist (in its binary form), the manifest and the stored files.
    const QByteArray info = ToBinaryPlist(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>Device Name</key><string>Info Phone</string><key>Product Version</key><string>12.4</string>"
        "<key>Product Type</key><string>iPhone10,6</string><key>Serial Number</key><string>SERIAL9</string>"
        "<key>Unique Identifier</key><string>UDID-9</string>"
        "<key>Last Backup Date</key><date>2021-03-04T05:06:07Z</date></dict></plist>");
    // An empty result would make Info.plist an empty file, and the checks below would then fail
    // for a reason that has nothing to do with the reader.
    ASSERT_FALSE(info.isEmpty());
    WriteFile(root + "/copy/Info.plist", info);
    // Just the beginning of a database header. Listing the folder and choosing its manifest do not
    // need a database that opens.
    WriteFile(root + "/copy/Manifest.db", "SQLite format 3");
    // A manifest file alone still makes a backup; a damaged Info.plist alone does not.
    WriteFile(root + "/manifest-only/Manifest.mbdb", "mbdb");
    WriteFile(root + "/damaged-info/Info.plist", "x");
    // Manifest.plist wins; what it lacks comes from Info.plist.
    WriteFile(root + "/both/Manifest.plist", ManifestPlistText(QString(), false, "UDID-B", "Manifest Phone"));
    WriteFile(root + "/both/Info.plist", info);

    const std::vector<DeviceInfoPtr> list = ListLocalBackUps(root);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->getIdentifyNumber(), "both");
    EXPECT_EQ(list[0]->getDeviceName(), "Manifest Phone");
    // Both files give a device name and the one in Manifest.plist is kept. The version is absent
    // there, so 12.4 is filled in from Info.plist: the two are merged value by value, not file by
    // file.
    EXPECT_EQ(list[0]->getSysVersion(), "12.4");
    EXPECT_EQ(list[1]->getIdentifyNumber(), "copy");
    EXPECT_EQ(list[1]->getDeviceName(), "Info Phone");
    EXPECT_EQ(list[1]->getSysVersion(), "12.4");
    EXPECT_EQ(list[1]->getProductType(), "iPhone10,6");
    EXPECT_EQ(list[1]->getSerialNumber(), "SERIAL9");
    EXPECT_EQ(QDateTime::fromString(list[1]->GetBackUpDate(), "yyyy-MM-dd HH:mm:ss").toUTC(),
              QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(list[2]->getIdentifyNumber(), "manifest-only");
    EXPECT_TRUE(list[2]->getSysVersion().isNull());

    const DeviceInfoPtr chosen = LocalBackUpFromFolder(root + "/copy");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->getDeviceName(), "Info Phone");
    // The manifest and the version the analysis reads it with.
    EXPECT_EQ(DeviceManage::ManifestFileOf(root + "/copy"), root + "/copy/Manifest.db");
    // The major number of "12.4" is returned. Without any version the manifest found decides, so
    // Manifest.mbdb gives 9, and a folder with neither gives 0.
    EXPECT_EQ(DeviceManage::BackUpVersionOf(root + "/copy"), 12);
    EXPECT_EQ(DeviceManage::ManifestFileOf(root + "/manifest-only"), root + "/manifest-only/Manifest.mbdb");
    EXPECT_EQ(DeviceManage::BackUpVersionOf(root + "/manifest-only"), 9);
    EXPECT_EQ(DeviceManage::BackUpVersionOf(root + "/damaged-info"), 0);
}

TEST(BackUpFolder, ThePlaceOfLocalBackupsFollowsXdgDataHome)
{
    // The environment belongs to the whole process, so later tests would see a changed value.
    // qgetenv returns a null array for an unset variable, which lets the end of the test tell
    // "unset" from "set but empty". The checks between are EXPECT, because a failing ASSERT would
    // leave before the value is restored.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/xdg-data-test");
    EXPECT_EQ(DefaultLocalBackUpRoot(), "/tmp/xdg-data-test/MobileSync/Backup");
    qputenv("XDG_CACHE_HOME", "/tmp/xdg-cache-test");
    EXPECT_TRUE(DefaultCacheBackUpRoot().startsWith("/tmp/xdg-cache-test/"));
    EXPECT_TRUE(DefaultCacheBackUpRoot().endsWith("/backup"));
    if (saved.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
    qunsetenv("XDG_CACHE_HOME");
}

TEST(BackUpFolder, AChosenFolderGivesItsParentAndItsOwnName)
{
    QTemporaryDir dir;
    // Named otherwise than the UDID in its manifest, and the UDID text also appears earlier in the
    // path: only the chosen folder itself counts.
    const QString parent = dir.path() + "/UDID-1/Backups";
    WriteFile(parent + "/UDID-1 copy/Manifest.plist", ManifestPlistText("10.0", false, "UDID-1"));
    WriteFile(dir.path() + "/file", "x");

    // A trailing slash and a "." component must not change the result. Cutting the text at its
    // last slash would give an empty name for the second form.
    for (const QString& chosen : {parent + "/UDID-1 copy", parent + "/UDID-1 copy/", parent + "/./UDID-1 copy"}) {
        SCOPED_TRACE(chosen.toStdString());
        const DeviceInfoPtr info = LocalBackUpFromFolder(chosen);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->GetBackUpPath(), parent);
        EXPECT_EQ(info->getIdentifyNumber(), "UDID-1 copy");
        EXPECT_EQ(info->getSysVersion(), "10.0");
    }
    EXPECT_FALSE(LocalBackUpFromFolder(dir.path() + "/file"));
    // The parent contains a backup but is none itself, and the search does not go down into it.
    // The root "/" below has no name of its own to return.
    EXPECT_FALSE(LocalBackUpFromFolder(parent));
    EXPECT_FALSE(LocalBackUpFromFolder(dir.path() + "/nowhere"));
    EXPECT_FALSE(LocalBackUpFromFolder("/"));
    EXPECT_FALSE(LocalBackUpFromFolder(QString()));
}

TEST(BackUpFolder, DamagedManifestPlistsGiveNothingAndNeverCrash)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/b";
    const QByteArray xml = ManifestPlistText("12.0", true);
    const QByteArray whole = ToBinaryPlist(xml);
    ASSERT_FALSE(whole.isEmpty());

    // Every cut of the binary and the XML form, and a few bytes changed in the binary one.
    std::vector<QByteArray> damaged;
    // The cuts start at length 0, an empty file, and stop short of the full length, so each one
    // has lost at least a byte.
    for (qsizetype n = 0; n < whole.size(); n += 3) damaged.push_back(whole.left(n));
    for (qsizetype n = 0; n < xml.size(); n += 7) damaged.push_back(xml.left(n));
    // The first 8 bytes are the "bplist00" header. Changes start behind it, so the data is still
    // taken for a binary list and the damage hits its objects, offsets or trailer.
    for (qsizetype at = 8; at < whole.size(); at += 5) {
        QByteArray changed = whole;
        changed[at] = char(0xff);
        damaged.push_back(changed);
    }
    damaged.push_back(QByteArray(100000, 'x'));
    damaged.push_back("<plist>" + QByteArray(20000, '[') + "</plist>");
    // Shared references 40 levels deep (a tree of 2^40 nodes): refused before any tree is built.
    damaged.push_back(QByteArray::fromStdString(SharedReferencePlist("Lockdown", 40)));
    for (const QByteArray& bytes : damaged) {
        ASSERT_TRUE(WriteFile(folder + "/Manifest.plist", bytes));
        // A new object for each input, so nothing read from one can show up in the next. The
        // result is not checked, because some changes, such as one letter within a string, may
        // leave a list that still reads.
        ManifestPlist m;
        ReadManifestPlist(folder, m);  // a result or none, never a crash
        (void)DeviceManage::BackUpPath_UID_Get_IsEncrypted(folder);
    }
    // A Manifest.plist that is a folder is no file.
    QFile::remove(folder + "/Manifest.plist");
    QDir().mkpath(folder + "/Manifest.plist");
    ManifestPlist m;
    EXPECT_FALSE(ReadManifestPlist(folder, m));
}
