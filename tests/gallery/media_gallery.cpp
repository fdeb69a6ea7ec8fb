// The gallery's windows of the media pages and previews: the photo page with its thumbnails (and
// with files the copy of the backup lacks), the video and voice pages, the attachment page on both tabs, and the photo,
// audio and video previews (pictures and a video made here; the audio preview over a stand-in voice player).

#include "Gallery.h"

#include "AudioPreView.h"
#include "MediaDayModel.h"
#include "MediaGridView.h"
#include "NSLanguageText.h"
#include "NSSalvaneMediaPage.h"
#include "NSSalvaneMediaPageView.h"
#include "PhotoPreView.h"
#include "ThumbnailLoader.h"
#include "VideoPreView.h"
#include "results/SalvaneCategory.h"
#include "../media/MediaTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

// A landscape, sky and sun in a colour of its own, w x h, as JPEG.
QByteArray Picture(int w, int h, int hue)
{
    // The result depends on the arguments alone. Both derived hues wrap at 360 because fromHsv
    // takes 0 to 359: hue 350 gives 20 at the foot of the sky and 110 for the hill.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor::fromHsv(hue, 90, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 140, 220));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(255, 214, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.72, h * 0.3), h * 0.12, h * 0.12);
    p.setBrush(QColor::fromHsv((hue + 120) % 360, 120, 140));
    QPolygonF hill;
    hill << QPointF(0, h) << QPointF(0, h * 0.7) << QPointF(w * 0.35, h * 0.5) << QPointF(w * 0.7, h * 0.75)
         << QPointF(w, h * 0.6) << QPointF(w, h);
    p.drawPolygon(hill);
    // The painter lets go of the image before it is encoded, so the drawing is complete by then.
    p.end();
    return mediatest::Encoded(image, "JPG", 85);
}

// The backup folder of the gallery run, holding the made files.
mediatest::StoredFiles& Backup()
{
    // Made at the first call and kept until the program ends, so the shots share one folder and
    // the paths they hold stay valid between them.
    static mediatest::StoredFiles backup;
    return backup;
}

// Fourteen photos, made once at the first call and then reused: seven of 14 August 2023, three of
// 12 August, three of 31 December 2022 and one without a date. Callers pick by position, so a
// change of order or count here changes their shots.
QList<NSDeletedFile> Photos()
{
    static QList<NSDeletedFile> files = [] {
        QList<NSDeletedFile> list;
        const QSize sizes[] = {{640, 480}, {480, 640}, {800, 450}, {500, 500}, {640, 360}, {360, 640}, {600, 400}};
        int n = 0;
        for (const QDate day : {QDate(2023, 8, 14), QDate(2023, 8, 12), QDate(2022, 12, 31)}) {
            // n runs on across the days while i starts again, so the names stay distinct: the
            // second day begins with n = 7, which is 000008.jpg.
            for (int i = 0; i < (day.day() == 14 ? 7 : 3); ++i, ++n) {
                // Sizes repeat after seven photos, so 000008.jpg is 640x480 like 000001.jpg. Its
                // hue still differs: 7 * 47 = 329 against 0.
                const QSize s = sizes[n % 7];
                list << Backup().Add(QStringLiteral("%1.jpg").arg(n + 1, 6, 10, QLatin1Char('0')),
                                     Picture(s.width(), s.height(), (n * 47) % 360), day);
            }
        }
        // A null QDate stands for a photo whose day is unknown, next to the dated ones.
        list << Backup().Add(QStringLiteral("000014.jpg"), Picture(640, 480, 200), QDate());
        return list;
    }();
    return files;
}

// Unlike Photos(), this adds its files again at each call. Numbering starts at 101 each time, so
// two calls for one page need different extensions to keep the names apart. The content is a
// single byte, enough for pages that list the files without decoding them. The first three files
// share one day and the rest fall on an earlier one.
QList<NSDeletedFile> Others(const char* ext, int count)
{
    QList<NSDeletedFile> list;
    for (int i = 0; i < count; ++i) {
        list << Backup().Add(QStringLiteral("%1.%2").arg(i + 101, 6, 10, QLatin1Char('0')).arg(QLatin1String(ext)),
                             QByteArray("x"), i < 3 ? QDate(2023, 8, 14) : QDate(2023, 7, 2));
    }
    return list;
}

// A page and its widget, with thumbnails loaded before the shot.
class PageShot : public QWidget {
public:
    explicit PageShot(std::unique_ptr<NSSalvaneMediaPage> page) : Page(std::move(page)), Loader(nullptr, 2)
    {
        Page->StartUpdateUI();
        View = new NSSalvaneMediaPageView(*Page, this, nullptr, &Loader);
        // There is no layout, so the view keeps this fixed geometry. It has to match the size
        // given to the window in the next line, or the shot shows a bare margin or a cut-off view.
        View->setGeometry(0, 0, 760, 560);
        resize(760, 560);
    }
    // Shows the page and waits until every picture on screen has its thumbnail (or is known to have
    // none), so that the shot never catches a thumbnail still on its way.
    void Settle()
    {
        // Must come before the wait: a grid in a window that is not shown is not visible, and
        // ThumbnailsShown() skips such grids, so it could report success too early.
        show();
        QElapsedTimer clock;
        clock.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // repaint() paints at once, where update() would only queue the painting, so each
            // check below follows a fresh paint of the grids.
            for (int g = 0; g < Page->GridCount(); ++g) View->GridView(g)->viewport()->repaint();
        } while (!ThumbnailsShown() && clock.elapsed() < 30000);
        GalleryProcessEvents(30);
    }
    bool ThumbnailsShown() const
    {
        // Work still queued or running settles the answer without a look at the grids. An idle
        // loader is not enough, though: the pictures on screen may not have been asked for yet,
        // hence the loop below.
        if (Loader.QueuedCount() > 0 || Loader.RunningCount() > 0) return false;
        for (int g = 0; g < Page->GridCount(); ++g) {
            const MediaGridView* grid = View->GridView(g);
            const auto* model = qobject_cast<const MediaDayModel*>(grid->model());
            // A grid on the tab not selected, or one whose items are not photos, has no thumbnails
            // to wait for.
            if (!grid->isVisible() || !model || model->Kind() != MediaItemKind::Photo) continue;
            for (const QModelIndex& file : grid->VisibleFiles()) {
                // A null thumbnail without a recorded failure is still on its way. A failed one
                // counts as settled, or an unreadable picture would hold Settle() for its full 30
                // seconds.
                if (model->Thumbnail(file).isNull() && !model->ThumbnailFailed(file)) return false;
            }
        }
        return true;
    }
    std::unique_ptr<NSSalvaneMediaPage> Page;
    ThumbnailLoader Loader;
    NSSalvaneMediaPageView* View = nullptr;
};

const GalleryRegistration kPhotos("media-photos", [](const GalleryContext&) {
    auto shot = std::make_unique<PageShot>(std::make_unique<NSSalvanePhotoView>());
    shot->Page->AddSalvaneFile(Photos());
    // The first argument is the tab, as in Attachments(); this page is used with tab 0. Ticks
    // follow the delivery, since there is nothing to tick before it.
    shot->Page->SetDaySelected(0, 1, true);  // one day ticked
    shot->Page->SetFileSelected(0, 0, true);
    shot->Page->SetFileSelected(0, 2, true);
    shot->Settle();
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kPhotosSearch("media-photos-search", [](const GalleryContext&) {
    auto shot = std::make_unique<PageShot>(std::make_unique<NSSalvanePhotoView>());
    shot->Page->AddSalvaneFile(Photos());
    // Six of the names contain this key: 000001.jpg and 000010.jpg to 000014.jpg.
    shot->Page->SearchKey(QStringLiteral("00001"));
    shot->Settle();
    return GalleryShot(std::move(shot));
});

// A copy of a backup that lacks files its manifest lists: the page says how many, beside the photos
// it holds, and on a page that holds none of them.
const GalleryRegistration kPhotosMissing("media-photos-missing-files", [](const GalleryContext&) {
    auto shot = std::make_unique<PageShot>(std::make_unique<NSSalvanePhotoView>());
    shot->Page->SetMissingFiles(128);
    // The first five photos are all of 14 August 2023, so the page holds a single day beside the
    // count of 128.
    shot->Page->AddSalvaneFile(Photos().mid(0, 5));
    shot->Settle();
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kVideosAllMissing("media-videos-all-missing", [](const GalleryContext&) {
    auto shot = std::make_unique<PageShot>(std::make_unique<NSSalvaneVideoView>());
    shot->Page->SetMissingFiles(31);
    // An empty delivery is still a delivery: it tells the page that the scan found nothing, unlike
    // the media-loading shot, which delivers nothing at all.
    shot->Page->AddSalvaneFile(QList<NSDeletedFile>{});
    shot->Settle();
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kVideos("media-videos", [](const GalleryContext&) {
    auto shot = std::make_unique<PageShot>(std::make_unique<NSSalvaneVideoView>());
    // Six files make two days of three, all of them then ticked by AllSelect().
    shot->Page->AddSalvaneFile(Others("mov", 6));
    shot->Page->AllSelect();
    shot->Settle();
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kVoice("media-voice", [](const GalleryContext&) {
    auto shot = std::make_unique<PageShot>(std::make_unique<NSSalvaneMusicView>());
    shot->Page->AddSalvaneFile(Others("m4a", 5));
    shot->Settle();
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kLoading("media-loading", [](const GalleryContext&) {
    auto shot = std::make_unique<PageShot>(std::make_unique<NSSalvanePhotoView>());
    // No AddSalvaneFile() call comes before this, so the page stays in the state it has after
    // StartUpdateUI().
    shot->Settle();
    return GalleryShot(std::move(shot));
});

std::unique_ptr<PageShot> Attachments(int tab)
{
    auto shot = std::make_unique<PageShot>(std::make_unique<NSSalvaneAttachmentView>(salvane::kWXAttachment));
    // The first list fills tab 0, the second tab 1. The eight pictures cover two days, seven and
    // one. Of the six media files five are of 14 August, and only the fourth .aud is of 2 July.
    shot->Page->AddSalvaneFile(SalvaneAttachments{Photos().mid(0, 8), Others("aud", 4) + Others("mp4", 2)});
    // The tab is chosen before Settle(), which waits for the thumbnails of visible grids only.
    shot->Page->SelectTabViewEvent(tab);
    shot->Page->SetDaySelected(tab, 0, true);
    shot->Settle();
    return shot;
}

const GalleryRegistration kAttachmentPictures("media-attachments",
                                              [](const GalleryContext&) { return GalleryShot(Attachments(0)); });

const GalleryRegistration kAttachmentMedia("media-attachments-media",
                                           [](const GalleryContext&) { return GalleryShot(Attachments(1)); });

const GalleryRegistration kAttachmentEmptyTab("media-attachments-empty-tab", [](const GalleryContext&) {
    auto shot = std::make_unique<PageShot>(std::make_unique<NSSalvaneAttachmentView>(salvane::kSMSAttachment));
    // Pictures but no media, so that tab 1, selected next, has nothing to list.
    shot->Page->AddSalvaneFile(SalvaneAttachments{Photos().mid(0, 3), {}});
    shot->Page->SelectTabViewEvent(1);
    shot->Settle();
    return GalleryShot(std::move(shot));
});

const GalleryRegistration kPhotoPreview("preview-photo", [](const GalleryContext&) {
    auto window = std::make_unique<PhotoPreView>();
    window->setWindowTitle(QStringLiteral("000003.jpg"));
    const NSDeletedFile f = Photos().at(2);
    // A stored file is found under its SHA1, not its name. The two parts are joined without a
    // separator, so BackUpPath has to end with one.
    window->ShowPhotoFilePreview(f.BackUpPath + f.SHA1);
    QElapsedTimer clock;
    clock.start();
    while (window->Busy() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return GalleryShot(std::move(window));
});

const GalleryRegistration kPhotoPreviewFailed("preview-photo-not-a-picture", [](const GalleryContext&) {
    auto window = std::make_unique<PhotoPreView>();
    // Nothing here stores a file under this name, so the load has to fail.
    window->ShowPhotoFilePreview(Backup().Folder() + QStringLiteral("missing"));
    QElapsedTimer clock;
    clock.start();
    while (window->Busy() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return GalleryShot(std::move(window));
});

// A voice player that "decodes" every voice into a stand-in of 65 seconds.
class StandInVoice : public IVoiceOutput {
public:
    QString DecodeSilk(const QString& path) override
    {
        // An empty result means that decoding failed. The path alone decides: "bad.aud" of the
        // failed preview gives an empty string, "voice.aud" a name.
        return path.contains(QLatin1String("bad")) ? QString() : QStringLiteral("voice.pcm");
    }
    QString DecodeAmr(const QByteArray&) override { return QStringLiteral("voice.pcm"); }
    // Just over a minute, so that the length shown has both minutes and seconds.
    double DecodedLength() const override { return 65.3; }
    bool Play(const QString&) override { return true; }
    void Stop() override {}
    void Discard(const QString&) override {}
};

const GalleryRegistration kAudioPreview("preview-audio", [](const GalleryContext&) {
    auto window = std::make_unique<AudioPreView>(std::make_unique<StandInVoice>());
    window->setWindowTitle(QStringLiteral("000101.aud"));
    window->ShowAudFilePreview(QStringLiteral("voice.aud"));
    return GalleryShot(std::move(window));
});

const GalleryRegistration kAudioPreviewFailed("preview-audio-failed", [](const GalleryContext&) {
    auto window = std::make_unique<AudioPreView>(std::make_unique<StandInVoice>());
    window->setWindowTitle(QStringLiteral("000102.aud"));
    window->ShowAudFilePreview(QStringLiteral("bad.aud"));
    return GalleryShot(std::move(window));
});

// A short video made by ffmpeg; "" when ffmpeg is not there.
QString MadeVideo()
{
    // ffmpeg runs once, at the first call, and its outcome is kept, a failure included.
    static QString path = [] {
        // Static, because a QTemporaryDir removes its folder when destroyed: as a plain local it
        // would take the video with it on return.
        static QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("video-made.mp4"));
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-t", "1",
                 "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", out});
        // waitForFinished() is also false when ffmpeg could not start, and then the exit code is
        // not looked at.
        return p.waitForFinished(60000) && p.exitCode() == 0 ? out : QString();
    }();
    return path;
}

std::unique_ptr<VideoPreView> VideoWindow(const QString& path)
{
    auto window = std::make_unique<VideoPreView>();
    window->setWindowTitle(QStringLiteral("000105.mp4"));
    window->show();
    window->ShowVideoFilePreView(path);
    QElapsedTimer clock;
    clock.start();
    while (window->Loading() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    GalleryProcessEvents(100);
    return window;
}

const GalleryRegistration kVideoPreview("preview-video", [](const GalleryContext&) {
    auto window = VideoWindow(MadeVideo());
    // Read before the move below: the order in which arguments are evaluated is not fixed, and
    // after the move window is null.
    const QSize size = window->size();
    return GalleryShot(std::move(window), nullptr, size);
});

const GalleryRegistration kVideoPreviewNoTrack("preview-video-cannot-play", [](const GalleryContext&) {
    // Plain text under a video's name, so the file exists and can be opened but holds no track to
    // play.
    const NSDeletedFile f = Backup().Add(QStringLiteral("000106.mp4"), QByteArray("no video in here"), QDate());
    auto window = VideoWindow(f.BackUpPath + f.SHA1);
    const QSize size = window->size();
    return GalleryShot(std::move(window), nullptr, size);
});

}  // namespace
