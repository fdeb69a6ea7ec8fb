// One engine over whole test backups of both manifest kinds, loaded as the application loads
// them: bookmarks read live and recovered, media listed, named, dated and ordered, and the backup
// folder left exactly as it was.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "../recovery/CarveTestUtil.h"
#include "BackupBuilder.h"
#include "CMbdbFileParser.h"
#include "ScanFakes.h"
#include "StoredFile.h"

namespace {

// Only the birth is filled in; the other times keep the defaults of BackupFileTimes. A date
// expected below therefore follows from this one value.
BackupFileTimes Born(int64_t birth)
{
    BackupFileTimes t;
    t.Birth = birth;
    return t;
}

constexpr int64_t kDay = 86400;
// A whole number of days since 1970 (18518 * 86400), so what is added to it reads as the UTC time
// of day: kMidnight + 3600 is 01:00 UTC.
constexpr int64_t kMidnight = 1599955200;  // 2020-09-13 00:00 UTC

// What a media record shows, with the bytes of its stored file in place of the path. Comparing
// whole vectors of these checks count, order, date, name and the link to the file in one step.
struct MediaSeen {
    std::string Date, ShowName, Content;
    bool operator==(const MediaSeen&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints a failed comparison as
// text instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const MediaSeen& m)
{
    return os << m.Date << " " << m.ShowName << " [" << m.Content << "]";
}

// Walks the list in its own order and reads the file behind each record. A name that leads to no
// file gives "(missing)" instead of empty content, so a broken link shows as such in the failure
// text.
std::vector<MediaSeen> Seen(const CRecordList<SMediaFile>& list, const std::string& folder)
{
    std::vector<MediaSeen> out;
    for (const SMediaFile* m = list.GetHead(); m; m = m->Next) {
        const std::string path = ResolveStoredFile(folder, m->BackUpName);
        std::string content;
        if (!path.empty()) {
            const Blob bytes = dbfile::ReadFile(path);
            content.assign(bytes.begin(), bytes.end());
        } else {
            content = "(missing)";
        }
        out.push_back({m->Date, m->ShowName, content});
    }
    return out;
}

// The parameter is the iOS version of the backup, which the builder, the manifest load and the
// engine are each given.
class BackupScan : public testing::TestWithParam<int> {};

TEST_P(BackupScan, BookmarksAndMediaEndToEnd)
{
    // In a POSIX zone string the number is what is added to local time to reach UTC, so CST-8 lies
    // eight hours east of it. The dates expected below are days of this zone.
    LocalZone zone("CST-8");
    const int ios = GetParam();
    BackupBuilder backup(ios);

    // The bookmarks database: two live bookmarks, one deleted.
    const std::string dbPath = backup.Parent() + "/Bookmarks.db";
    {
        DbBuilder db = DbBuilder::FromSchema(dbPath, "Bookmarks-ios9.sql");
        carvetest::InsertBookmark(db, "Kept", "https://kept.example/", 1);
        // The id is kept because the delete below picks its row by it.
        const int64_t gone = carvetest::InsertBookmark(db, "Gone", "https://gone.example/", 2);
        carvetest::InsertBookmark(db, "Also kept", "https://also.example/", 3);
        db.Delete("bookmarks", "id = ?", {gone});
        // Closed before the file is copied into the backup: an open SQLite connection may hold
        // content that has not reached the main file yet.
        db.Close();
    }
    ASSERT_FALSE(backup.AddDeviceFileFrom("/var/mobile/Library/Safari/Bookmarks.db", dbPath).empty());

    // Media: the times are births; 23:30 UTC is the next day in UTC+8.
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", "first photo", Born(kMidnight + 3600));
    // 23:30 UTC on the 13th is 07:30 on the 14th in UTC+8. This photo must show the later day, and
    // as the newest it also takes the number 000001.
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0002.HEIC", "second photo",
                         Born(kMidnight + 23 * 3600 + 1800));
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0003.MOV", "a video", Born(kMidnight - kDay));
    backup.AddDeviceFile("/var/mobile/Media/Recordings/20200913 101010.m4a", "a memo", Born(kMidnight + 10));
    // Lies below DCIM like the photos but is not a media file; none of the lists checked at the
    // end holds it.
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/.MISC/Info.plist", "not media", Born(kMidnight));
    backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/0a/10/IMG_5.jpeg", "sms picture", Born(kMidnight + 5));
    backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/0b/11/clip.mov", "sms video", Born(kMidnight + 6));
    backup.AddDeviceFile("/var/mobile/Applications/com.tencent.xin/Documents/abc/Img/ffee/7.pic_thum", "wx thumb",
                         Born(kMidnight + 7));
    ASSERT_TRUE(backup.Write()) << backup.LastError();
    // Taken after the backup is written and before the manifest is opened, so that a file left
    // behind by the load or by the scan shows up as a difference.
    const TreeSnapshot before = SnapshotTree(backup.Folder());

    // As the application loads a backup: clear, load the manifest of the version's kind.
    CMbdbFileParser manifest;
    manifest.TraceItems = false;
    manifest.Clear();
    ASSERT_TRUE(manifest.LoadManifest(backup.ManifestPath().c_str(), backup.FolderSlash().c_str(), ios));

    RecordingReceiver receiver;
    std::vector<SBookMark> bookmarks;
    // Runs during the scan, at each delivery. The last entry of Deliveries belongs to the code
    // just reported, and the bookmarks are copied out of it at once.
    receiver.OnData = [&](EScanType code) {
        if (code != SCANTYPE_SAFARI) return;
        for (auto* b = FirstOf<SCANTYPE_SAFARI>(receiver.Deliveries.back().Data); b; b = b->Next)
            bookmarks.push_back({b->Deleted, b->Title, b->Url});
    };
    CScanManager engine(SCANTYPE_SAFARI | SCANTYPE_PHOTO | SCANTYPE_SMSATTACHMENT | SCANTYPE_WXATTACHMENT,
                        backup.Folder().c_str(), ios, &receiver, &manifest);
    // Set before Run, as the media pass sorts files by these suffixes.
    engine.SetMediaSuffixes(SMediaSuffixes::Defaults());
    engine.Run();

    // Choosing photos brings videos and audio with it. The media lists come before the bookmarks,
    // and SCANTYPE_NONE closes the run.
    EXPECT_EQ(receiver.Codes(),
              (std::vector<EScanType>{SCANTYPE_PHOTO, SCANTYPE_VIDEO, SCANTYPE_AUDIO, SCANTYPE_SMSATTACHMENT,
                                      SCANTYPE_WXATTACHMENT, SCANTYPE_SAFARI, SCANTYPE_NONE}));

    // Bookmarks: the deleted one recovered, the live ones read.
    ASSERT_EQ(bookmarks.size(), 3u);
    // Recovered bookmarks stand ahead of the live ones in the delivered list.
    EXPECT_TRUE(bookmarks[0].Deleted);
    EXPECT_EQ(bookmarks[0].Title, "Gone");
    EXPECT_EQ(bookmarks[0].Url, "https://gone.example/");
    EXPECT_FALSE(bookmarks[1].Deleted);
    EXPECT_EQ(bookmarks[1].Title, "Kept");
    EXPECT_FALSE(bookmarks[2].Deleted);
    EXPECT_EQ(bookmarks[2].Title, "Also kept");
    bool safariProgress = false;
    for (const auto& p : receiver.Progress) safariProgress |= p.Code == SCANTYPE_SAFARI;
    EXPECT_TRUE(safariProgress);

    // Media: newest first, numbered per kind, dated by the local day, pointing at their files.
    const std::string folder = backup.FolderSlash();
    // The lists can still be read after Run because SetReleaseDelivered was not called on this
    // engine.
    EXPECT_EQ(Seen(engine.ListOf<SCANTYPE_PHOTO>(), folder),
              (std::vector<MediaSeen>{{"2020-09-14", "000001.heic", "second photo"},
                                      {"2020-09-13", "000002.jpg", "first photo"}}));
    EXPECT_EQ(Seen(engine.ListOf<SCANTYPE_VIDEO>(), folder),
              (std::vector<MediaSeen>{{"2020-09-12", "000001.mov", "a video"}}));
    EXPECT_EQ(Seen(engine.ListOf<SCANTYPE_AUDIO>(), folder),
              (std::vector<MediaSeen>{{"2020-09-13", "000001.m4a", "a memo"}}));
    // The video is one second younger and so comes first. Both carry 000001, as the two kinds are
    // counted separately within the one list.
    EXPECT_EQ(Seen(engine.ListOf<SCANTYPE_SMSATTACHMENT>(), folder),
              (std::vector<MediaSeen>{{"2020-09-13", "000001.mov", "sms video"},
                                      {"2020-09-13", "000001.jpeg", "sms picture"}}));
    // The stored name ends in .pic_thum, while the name shown ends in .jpg.
    EXPECT_EQ(Seen(engine.ListOf<SCANTYPE_WXATTACHMENT>(), folder),
              (std::vector<MediaSeen>{{"2020-09-13", "000001.jpg", "wx thumb"}}));

    EXPECT_EQ(DescribeTreeDifference(before, SnapshotTree(backup.Folder())), "");
}

// One version on each side of 10, where the manifest changes from the Mbdb kind to a database. The
// names returned below hold letters only, since GoogleTest does not accept other punctuation in
// them.
INSTANTIATE_TEST_SUITE_P(ManifestKinds, BackupScan, testing::Values(9, 14),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param < 10 ? std::string("Mbdb") : std::string("ManifestDb");
                         });

}  // namespace
