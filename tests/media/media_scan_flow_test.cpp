// Every media category of a scanned test backup, on the application's road: the scan controller
// and bridge scan the backup, the results page hands each category to its media page, the pages
// show their files by day (an HEIC photo with its thumbnail), their items open the right previews,
// and saving everything writes each category's folder, WeChat voice as MP3; the backup is left as
// it was.

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../results/BackupScanRoad.h"
#include "BackupBuilder.h"
#include "MediaDayModel.h"
#include "MediaFixtures.h"
#include "MediaPlayDispatch.h"
#include "NSLanguageText.h"
#include "NSSalvaneMediaPage.h"
#include "QtWait.h"
#include "ThumbnailLoader.h"
#include "VoiceTestSupport.h"
#include "results/NSSalvaneView.h"
#include "results/SalvaneCategory.h"

namespace {

using namespace salvane;

// Builds a small backup on disk, scans it through the results page and follows the found files
// through the media pages: counts and days, one thumbnail, what each item opens, and the saved
// folders. Each stage uses what the one before it left, so the scan must be complete before a page
// is read, and the save must have ended before a folder is listed. Scan, thumbnail and save all
// finish later than the call that starts them, hence the waits with a time limit. A snapshot taken
// before the scan is compared after the save.
std::string Bytes(const QByteArray& b) { return b.toStdString(); }

// All three times are set alike, so the day a file is shown under does not depend on which of them
// is used.
BackupFileTimes Day(int64_t unix)
{
    BackupFileTimes t;
    t.LastModified = t.LastStatusChange = t.Birth = unix;
    return t;
}

using Opened = mediatest::RecordingPreviews;

TEST(MediaScanFlow, EveryMediaCategoryOfAScannedBackupShowsPreviewsAndSaves)
{
    const std::string silk = voicetest::EncodeSilk(voicetest::SinePcm(440, 1.0, 16000), 16000);
    const QByteArray heic = mediatest::Heic(mediatest::TestPicture(400, 300), true);
    const QByteArray mov = mediatest::Video(160, 120, 0.3);
    ASSERT_FALSE(silk.empty());
    ASSERT_FALSE(heic.isEmpty());
    ASSERT_FALSE(mov.isEmpty());
    const QByteArray jpeg = mediatest::Encoded(mediatest::TestPicture(300, 200), "JPG");

    BackupBuilder backup(14);
    // 1462107845 is 1 May 2016, 13:04:05 UTC, and 2 * 86400 seconds later is 3 May. At two days
    // apart the files fall on different dates in every time zone.
    const int64_t may1 = 1462107845, may3 = may1 + 2 * 86400;
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0001.JPG", Bytes(jpeg), Day(may1));
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0002.HEIC", Bytes(heic), Day(may3));
    backup.AddDeviceFile("/var/mobile/Media/DCIM/100APPLE/IMG_0003.MOV", Bytes(mov), Day(may3));
    backup.AddDeviceFile("/var/mobile/Media/Recordings/memo.m4a", Bytes(mediatest::SoundOnly()), Day(may1));
    backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/aa/01/IMG_1.jpeg", Bytes(jpeg), Day(may1));
    backup.AddDeviceFile("/var/mobile/Library/SMS/Attachments/aa/02/Audio.amr", "#!AMR\n\x3c\x48", Day(may1));
    const std::string wx = "/var/mobile/Applications/com.tencent.xin/Documents/0123456789abcdef0123456789abcdef/";
    backup.AddDeviceFile(wx + "Img/aa/1.pic", Bytes(jpeg), Day(may3));
    backup.AddDeviceFile(wx + "Audio/aa/1.aud", silk, Day(may3));
    // Only the start of the frames, without a header; the save below must put the header in front
    // of these four bytes.
    backup.AddDeviceFile(wx + "Audio/aa/2.aud", "\x3c\x48\xf5\x1f", Day(may1));
    ASSERT_TRUE(backup.Write()) << backup.LastError();
    const TreeSnapshot before = SnapshotTree(backup.Folder());
    BackupScanRoad road(backup);
    ASSERT_TRUE(road.Loaded);
    NSSalvaneView page(road.Control);
    CategorySelection selection{};
    // The braces above set every category to false, so only these five are asked for.
    for (long c : {kPhoto, kVideo, kSMSAttachment, kMusic, kWXAttachment}) selection[size_t(c)] = true;
    page.StartScan(road.Info, selection);
    ASSERT_TRUE(WaitUntil([&] { return page.Look().State == ScanState::Complete; }, 30000));

    // The cast gives null for a page that is not a media page, which the loop below checks before
    // using it.
    auto media = [&](long c) { return dynamic_cast<NSSalvaneMediaPage*>(page.Page(c)); };
    struct Expect {
        long Category;
        unsigned long Count;
        QStringList FirstDay;  // the newest day's files, grid 0
    };
    // The count covers the whole page, while the names cover only the newest day of grid 0. Photos
    // therefore count 2 but list just the HEIC of 3 May, and the WeChat page counts 3 but lists
    // its one picture, since the two voices are in grid 1.
    for (const Expect& e :
         {Expect{kPhoto, 2, {"000001.heic"}}, Expect{kVideo, 1, {"000001.mov"}}, Expect{kMusic, 1, {"000001.m4a"}},
          Expect{kSMSAttachment, 2, {"000001.jpeg"}}, Expect{kWXAttachment, 3, {"000001.jpg"}}}) {
        NSSalvaneMediaPage* p = media(e.Category);
        ASSERT_NE(p, nullptr) << e.Category;
        EXPECT_EQ(p->RecordCount(), e.Count) << e.Category;
        QStringList names;
        for (qsizetype i = 0; i < p->Grid(0).ShownDaySize(0); ++i)
            names << p->Grid(0).File(p->Grid(0).ShownFile(0, i)).FileName;
        EXPECT_EQ(names, e.FirstDay) << e.Category;
    }
    // The expected key is worked out in local time, so the check holds in whatever time zone the
    // test runs.
    EXPECT_EQ(media(kPhoto)->Grid(0).ShownDayKey(0), QDateTime::fromSecsSinceEpoch(may3).date().toString("yyyy-MM-dd"));

    // The HEIC photo's thumbnail, as the grid asks for it.
    ThumbnailLoader loader;
    MediaDayModel model(*media(kPhoto), 0, &loader);
    // The inner index is the first day and the outer one the first file under it, the HEIC photo
    // of 3 May.
    const QModelIndex heicItem = model.index(0, 0, model.index(0, 0));
    // The first call only asks for the thumbnail; later calls return it once the loader has made
    // it.
    model.Thumbnail(heicItem);
    ASSERT_TRUE(WaitUntil([&] { return !model.Thumbnail(heicItem).isNull(); }));
    // The width is brought to 109, and 109 * 300 / 400 = 81.75 gives a height of 82.
    EXPECT_EQ(model.Thumbnail(heicItem).size(), QSize(109, 82));

    // What the items open.
    Opened opened;
    // The dispatcher is handed the scan's own suffix test, so both agree on what counts as audio.
    const AudioPatternTest isAudio = [&](const QString& s) { return road.Manage.isAudioSuffix(s); };
    const MediaDayList& wxMedia = media(kWXAttachment)->Grid(1);
    // Days run from newest to oldest, so the silk of 3 May is opened before the AMR of 1 May, the
    // order expected in Calls.
    for (qsizetype d = 0; d < wxMedia.ShownDayCount(); ++d) {
        for (qsizetype i = 0; i < wxMedia.ShownDaySize(d); ++i)
            PlayButtonEvent(wxMedia.File(wxMedia.ShownFile(d, i)), opened, isAudio);
    }
    PlayButtonEvent(media(kVideo)->Grid(0).File(0), opened, isAudio);
    PlayButtonEvent(media(kMusic)->Grid(0).File(0), opened, isAudio);
    PlayButtonEvent(media(kSMSAttachment)->Grid(1).File(0), opened, isAudio);
    SelectPhotoEvent(media(kPhoto)->Grid(0).File(0), opened);
    // Both WeChat voices are named .aud, so silk and AMR can only be told apart by their content.
    EXPECT_EQ(opened.Calls, (QStringList{"silk 000001.aud", "amr 000002.aud", "video 000001.mov", "audio 000001.m4a",
                                         "amr 000001.amr", "photo 000001.heic"}));

    // Save everything.
    page.AllSelectDeviceNameEvent(true);
    QTemporaryDir target;
    // Saving takes two steps: this call must succeed before SaveRecoveryFile is given the folder.
    ASSERT_TRUE(page.SalvnaeAllDataEvent());
    ASSERT_TRUE(page.SaveRecoveryFile(target.path()));
    // SaveRecoveryFile returns while files are still being written, so listing the folders earlier
    // could miss some.
    ASSERT_TRUE(WaitUntil([&] { return !page.IsSaving(); }, 30000));
    auto folder = [&](const char* key) {
        return QDir(target.filePath(NSLanguageText::SavePCData(key))).entryList(QDir::Files, QDir::Name);
    };
    EXPECT_EQ(folder("Photo"), (QStringList{"000001.heic", "000002.jpg"}));
    EXPECT_EQ(folder("Video"), QStringList{"000001.mov"});
    EXPECT_EQ(folder("Music"), QStringList{"000001.m4a"});
    // Each grid numbers its files from 000001, and in the shared folder the extension keeps the
    // two apart.
    EXPECT_EQ(folder("SMSAppttachment"), (QStringList{"000001.amr", "000001.jpeg"}));
    // The silk voice became an MP3, while the AMR voice kept its frames and changed only its
    // extension and header.
    EXPECT_EQ(folder("WXAppttachment"), (QStringList{"000001.jpg", "000001.mp3", "000002.amr"}));
    EXPECT_EQ(mediatest::ReadFile(target.filePath(NSLanguageText::SavePCData("Photo") + "/000001.heic")), heic);
    EXPECT_EQ(mediatest::ReadFile(target.filePath(NSLanguageText::SavePCData("WXAppttachment") + "/000002.amr")),
              QByteArray("#!AMR\n\x3c\x48\xf5\x1f"));
    // On a mismatch the message names what differs between the two trees.
    EXPECT_TRUE(SnapshotTree(backup.Folder()) == before)
        << DescribeTreeDifference(before, SnapshotTree(backup.Folder()));
    page.BackHome();
}

}  // namespace
