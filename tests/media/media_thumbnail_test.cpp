// Pictures and thumbnails: JPEG and HEIC (made with heif-enc in the test run) read in place,
// damaged files refused without a crash, and the thumbnail loader's queue, cache bound and
// generations (a thumbnail that arrives for a file no longer shown is dropped).

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include "MediaDayModel.h"
#include "MediaImage.h"
#include "MediaFixtures.h"
#include "NSSalvaneMediaPage.h"
#include "QtWait.h"
#include "ThumbnailLoader.h"

namespace {

using mediatest::Encoded;
using mediatest::Heic;
using mediatest::StoredFiles;
using mediatest::TestPicture;

TEST(MediaImages, PicturesOfEveryKindGiveTheirThumbnailAndDamagedOnesNone)
{
    StoredFiles backup;
    const QImage wide = TestPicture(436, 248);  // 218 x 124 scaled twice
    const QByteArray heic = Heic(wide, true);
    const QByteArray heicNoThumb = Heic(TestPicture(100, 200), false);
    ASSERT_FALSE(heic.isEmpty());
    ASSERT_FALSE(heicNoThumb.isEmpty());
    struct Case {
        const char* Name;
        QByteArray Bytes;
        QSize Thumbnail;  // invalid: no picture
        QSize Full;
    };
    const QByteArray jpeg = Encoded(wide, "JPG");
    const std::vector<Case> cases = {
        {"jpeg", jpeg, {109, 62}, {436, 248}},
        {"png", Encoded(TestPicture(100, 200), "PNG"), {62, 124}, {100, 200}},
        {"heic with its thumbnail", heic, {109, 62}, {436, 248}},
        {"heic without", heicNoThumb, {62, 124}, {100, 200}},
        {"heic cut short", heic.left(heic.size() / 2), {}, {}},
        {"heic header only", heic.left(40), {}, {}},
        {"jpeg cut short", jpeg.left(300), {}, {}},
        {"text", "not a picture at all", {}, {}},
        {"empty", QByteArray(), {}, {}},
    };
    for (const Case& c : cases) {
        const NSDeletedFile d = backup.Add("000001.jpg", c.Bytes);
        const QString path = backup.PathOf(d);
        const QImage thumb = LoadThumbnail(path);
        if (!c.Thumbnail.isValid()) {
            // A cut JPEG may still decode its top rows; it must never crash and never be larger.
            if (!thumb.isNull()) {
                EXPECT_LE(thumb.width(), 109) << c.Name;
            }
            if (QString(c.Name).startsWith("heic") || QString(c.Name) == "text" || QString(c.Name) == "empty") {
                EXPECT_TRUE(thumb.isNull()) << c.Name;
            }
            continue;
        }
        EXPECT_EQ(thumb.size(), c.Thumbnail) << c.Name;
        const QImage full = LoadMediaImage(path);
        EXPECT_EQ(full.size(), c.Full) << c.Name;
        EXPECT_EQ(LoadMediaImage(path, QSize(100, 100)).size(), c.Full.scaled(100, 100, Qt::KeepAspectRatio)) << c.Name;
        // The colours survive: the top-left quarter is yellow.
        const QColor corner = thumb.pixelColor(2, 2);
        EXPECT_GT(corner.red(), 180) << c.Name;
        EXPECT_LT(corner.blue(), 120) << c.Name;
    }
    EXPECT_TRUE(LoadThumbnail(backup.Folder() + "no/such/file").isNull());
}

TEST(ThumbnailLoaderTest, AThumbnailOfAnEarlierGenerationIsDroppedAndTheCacheStaysBounded)
{
    QSemaphore release;
    std::atomic<int> made{0};
    ThumbnailLoader loader(
        [&](const QString& key) {
            release.acquire();
            ++made;
            QImage image(100, 100, QImage::Format_ARGB32);  // 40,000 bytes
            image.fill(key.size());
            return image;
        },
        1);
    QSignalSpy ready(&loader, &ThumbnailLoader::ThumbnailReady);
    loader.Request("A");
    EXPECT_EQ(loader.RunningCount(), 1);
    loader.Reset();  // a new delivery: A's item now shows another file
    release.release();
    loader.WaitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(made.load(), 1);
    EXPECT_TRUE(loader.Thumbnail("A").isNull());
    EXPECT_EQ(ready.count(), 0);

    // Newest requests first; the cache keeps at most its bound.
    loader.SetCacheBytes(100000);  // two thumbnails
    for (const char* key : {"k1", "k2", "k3", "k4"}) loader.Request(key);
    release.release(4);
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 4; }));
    EXPECT_EQ(ready[1][0].toString(), "k4");  // k1 had started before the others came
    EXPECT_LE(loader.CachedBytes(), 100000);
    EXPECT_EQ(loader.CachedCount(), 2);
    // A cached thumbnail is not asked for again.
    const int before = made.load();
    loader.Request(ready[3][0].toString());
    EXPECT_EQ(loader.RunningCount(), 0);
    EXPECT_EQ(made.load(), before);
}

TEST(ThumbnailLoaderTest, AnItemShowsOnlyTheThumbnailOfTheFileItShowsNow)
{
    StoredFiles backup;
    const NSDeletedFile a = backup.Add("a.jpg", Encoded(TestPicture(200, 100), "PNG"));
    const NSDeletedFile b = backup.Add("b.jpg", Encoded(TestPicture(100, 200), "PNG"));
    QSemaphore release;
    ThumbnailLoader loader(
        [&](const QString& key) {
            release.acquire();
            return LoadThumbnail(NSFileData::StoredPathOfKey(key));
        },
        1);
    NSSalvanePhotoView page;
    MediaDayModel model(page, 0, &loader);
    page.StartUpdateUI();
    page.AddSalvaneFile(QList<NSDeletedFile>{a});
    const QModelIndex item = model.index(0, 0, model.index(0, 0));
    EXPECT_TRUE(model.Thumbnail(item).isNull());  // asked for, not there yet
    // The same place now shows b: a new scan's delivery.
    loader.Reset();
    page.AddSalvaneFile(QList<NSDeletedFile>{b});
    release.release();
    loader.WaitForDone();
    QCoreApplication::processEvents();
    const QModelIndex same = model.index(0, 0, model.index(0, 0));
    EXPECT_TRUE(model.Thumbnail(same).isNull());  // a's picture is not b's
    release.release();
    ASSERT_TRUE(WaitUntil([&] { return !model.Thumbnail(same).isNull(); }));
    EXPECT_EQ(model.Thumbnail(same).size(), QSize(62, 124));  // b is the tall one
}

}  // namespace
