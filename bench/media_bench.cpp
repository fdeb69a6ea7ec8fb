// The photo page with a large library: generated JPEG photos spread over many days, delivered to
// the photo page, shown in its grid, the first screen's thumbnails loaded, then the whole grid
// scrolled through.
//
//   media_bench [photos=50000] [days=1500]
//
// Printed: the fill time (delivery taken over, grouped by day, grid laid out and painted once),
// the time until every thumbnail of the first screen is shown, the scroll through the whole grid
// (thumbnails made while scrolling), the thumbnail cache and the peak memory. The photos are a few
// hundred distinct JPEG files (1024 x 768) behind 50,000 stored names (hard links), in a temporary
// folder removed at the end.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchRun.h"
#include "MediaDayModel.h"
#include "MediaGridView.h"
#include "MediaImage.h"
#include "NSLanguageText.h"
#include "NSSalvaneMediaPage.h"
#include "NSSalvaneMediaPageView.h"
#include "ThumbnailLoader.h"
#include "../tests/media/MediaTestSupport.h"

using bench::Seconds;

namespace {

long PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

QByteArray Jpeg(int n)
{
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor::fromHsv((n * 37) % 360, 120, 230));
    p.setBrush(QColor::fromHsv((n * 37 + 150) % 360, 160, 150));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i)
        p.drawEllipse(QPoint((n * 97 + i * 211) % 1024, (n * 53 + i * 149) % 768), 60 + i * 7, 40 + i * 5);
    p.end();
    return mediatest::Encoded(image, "JPG", 85);
}

bool AllShown(NSSalvaneMediaPageView& view)
{
    MediaGridView* grid = view.GridView(0);
    MediaDayModel* model = view.Model(0);
    const QModelIndexList visible = grid->VisibleFiles();
    for (const QModelIndex& i : visible) {
        if (model->Thumbnail(i).isNull() && !model->ThumbnailFailed(i)) return false;
    }
    return !visible.isEmpty();
}

}  // namespace

int main(int argc, char** argv)
{
    const long photos = argc > 1 ? std::atol(argv[1]) : 50000;
    const long days = argc > 2 ? std::atol(argv[2]) : 1500;
    if (photos <= 0 || days <= 0) {
        std::fprintf(stderr, "usage: media_bench [photos=50000] [days=1500]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NSLanguageText::shareInstance()->LoadLanguageTextData(0);

    // The backup: distinct JPEG files behind every stored name.
    QTemporaryDir backup;
    const int distinct = int(std::min<long>(photos, 300));
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < distinct; ++i) {
        QFile f(backup.filePath(QStringLiteral("source%1.jpg").arg(i)));
        if (!f.open(QIODevice::WriteOnly) || f.write(Jpeg(i)) <= 0) {
            std::fprintf(stderr, "cannot write the photos\n");
            return 1;
        }
    }
    QList<NSDeletedFile> files;
    files.reserve(photos);
    const QDateTime first(QDate(2018, 1, 1), QTime(0, 0));
    for (long i = 0; i < photos; ++i) {
        const QString id = QStringLiteral("%1").arg(i + 1, 40, 16, QLatin1Char('0'));
        const QString dir = backup.filePath(id.left(2));
        QDir().mkpath(dir);
        const QString source = backup.filePath(QStringLiteral("source%1.jpg").arg(i % distinct));
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(dir + "/" + id).constData()) != 0) {
            std::fprintf(stderr, "cannot link the stored files\n");
            return 1;
        }
        NSDeletedFile d;
        d.FileName = QStringLiteral("%1.jpg").arg(i + 1, 6, 10, QLatin1Char('0'));
        d.BackUpPath = backup.path() + "/";
        d.SHA1 = id.left(2) + "/" + id;
        d.Suffix = QStringLiteral("*.jpg;");
        d.mtime = d.atime = d.ctime = first.addDays(i % days);
        files.append(d);
    }
    std::printf("photos: %ld across %ld days (%d distinct JPEG files of 1024 x 768), made in %.1f s\n", photos, days,
                distinct, Seconds(t));
    std::printf("peak memory after making the records: %ld MiB\n", PeakMiB());

    std::atomic<int> made{0};
    ThumbnailLoader loader([&](const QString& key) {
        ++made;
        return LoadThumbnail(NSFileData::StoredPathOfKey(key));
    });
    NSSalvanePhotoView page;
    NSSalvaneMediaPageView view(page, nullptr, nullptr, &loader);
    view.resize(1000, 700);
    view.show();
    page.StartUpdateUI();
    QCoreApplication::processEvents();

    t = std::chrono::steady_clock::now();
    page.AddSalvaneFile(files);
    view.GridView(0)->viewport()->repaint();
    const double fill = Seconds(t);
    std::printf("fill (delivery grouped by day, grid laid out and painted): %.3f s, %d days, %d columns\n", fill,
                view.Model(0)->rowCount(), view.GridView(0)->Columns());
    files.clear();

    QElapsedTimer clock;
    clock.start();
    while (!AllShown(view) && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        view.GridView(0)->viewport()->repaint();
    }
    const int firstScreen = int(view.GridView(0)->VisibleFiles().size());
    std::printf("first screen: %d thumbnails shown after %.3f s (%d made)\n", firstScreen, clock.elapsed() / 1000.0,
                made.load());

    // Scroll through the whole grid, a screen at a time, painting each (about 30 screens a second).
    QScrollBar* bar = view.GridView(0)->verticalScrollBar();
    clock.restart();
    int screens = 0;
    for (int y = 0; y <= bar->maximum(); y += bar->pageStep()) {
        bar->setValue(y);
        view.GridView(0)->viewport()->repaint();
        QElapsedTimer frame;
        frame.start();
        while (frame.elapsed() < 33) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ++screens;
    }
    const double scroll = clock.elapsed() / 1000.0;
    loader.WaitForDone();
    std::printf("scroll through %d screens in %.1f s: %d thumbnails made for %ld photos\n", screens, scroll,
                made.load(), photos);
    std::printf("thumbnail cache: %d thumbnails, %.1f MiB (bound %.0f MiB)\n", loader.CachedCount(),
                loader.CachedBytes() / 1048576.0, loader.CacheBytes() / 1048576.0);
    std::printf("peak memory: %ld MiB\n", PeakMiB());
    return fill < 1.0 ? 0 : 1;
}
