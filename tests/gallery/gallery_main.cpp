// tests/gallery OUTDIR [--edition 0|1|2] [--only NAME] [--list] [--verify]
//
// Renders every registered window in the chosen edition (all three by default) to
// OUTDIR/<name>-<edition>.png. --verify removes those files first and afterwards reads each back,
// failing when one is missing, empty or of one colour. Runs under QT_QPA_PLATFORM=offscreen (made
// the default when no platform is set) and on a real X server (xvfb-run -a ... with
// QT_QPA_PLATFORM=xcb).

#include "Gallery.h"

#include "AppLook.h"
#include "Configuration.h"
#include "NSLanguageText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Registrations are static objects in several source files, whose order of construction is not
// fixed. A static inside a function is built on the first call, so the map exists whichever file
// comes first.
std::map<QString, GalleryMaker>& Registry()
{
    static std::map<QString, GalleryMaker> registry;
    return registry;
}

void Usage() { std::fprintf(stderr, "usage: gallery OUTDIR [--edition 0|1|2] [--only NAME] [--list] [--verify]\n"); }

// Not blank: at least two clearly different colours among visible pixels.
bool LooksDrawn(const QImage& image)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2) return false;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    QRgb first = 0;
    bool haveFirst = false;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            // Nearly transparent pixels don't count, so a picture with nothing else is blank.
            if (qAlpha(c) < 16) continue;
            // Later pixels are compared with the first visible one by the sum of their channel
            // differences. Against white, (247, 247, 247) differs by 24 and is still the same
            // colour; (246, 247, 247) differs by 25 and ends the search.
            if (!haveFirst) {
                first = c;
                haveFirst = true;
            } else if (std::abs(qRed(c) - qRed(first)) + std::abs(qGreen(c) - qGreen(first)) +
                           std::abs(qBlue(c) - qBlue(first)) >
                       24) {
                return true;
            }
        }
    }
    return false;
}

QString FileOf(const QString& dir, const QString& name, int edition)
{
    return QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(name).arg(edition));
}

bool Render(const GalleryEntry& entry, int edition, const QString& path)
{
    GalleryContext ctx;
    ctx.edition = edition;
    GalleryShot shot = entry.make(ctx);
    QWidget* window = shot.window ? shot.window : shot.owner.get();
    if (!window) {
        std::fprintf(stderr, "%s: the maker gave no widget\n", qPrintable(entry.name));
        return false;
    }
    // The shot's size comes first, then a size the maker set with resize(). A widget that was
    // never resized, or has an empty size, is fitted to its size hint.
    if (shot.size.isValid()) {
        window->resize(shot.size);
    } else if (window->size().isEmpty() || !window->testAttribute(Qt::WA_Resized)) {
        window->adjustSize();
    }
    window->show();
    GalleryProcessEvents(30);
    if (shot.beforeGrab) shot.beforeGrab();
    // The pixmap is a copy of the picture, so the widgets can go before it is saved. The hide
    // matters for a window without an owner, which lives on after the shot.
    const QPixmap pixmap = window->grab();
    window->hide();
    shot.owner.reset();
    GalleryProcessEvents(5);
    if (pixmap.isNull() || !pixmap.save(path, "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", qPrintable(entry.name), qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

GalleryRegistration::GalleryRegistration(const char* name, GalleryMaker make)
{
    const QString key = QString::fromUtf8(name);
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    // The repeat is looked for first because emplace would silently keep the older entry.
    // "pictures-icons-2x" passes; "a--b" and "-a" don't. This runs before main, so a bad name
    // stops every run, even --list.
    if (!valid.match(key).hasMatch() || Registry().count(key)) {
        std::fprintf(stderr, "gallery: bad or repeated name \"%s\"\n", name);
        std::abort();
    }
    Registry().emplace(key, std::move(make));
}

std::vector<GalleryEntry> GalleryEntries()
{
    std::vector<GalleryEntry> entries;
    // The map is ordered by key, which gives the sorting by name.
    for (const auto& [name, make] : Registry()) entries.push_back({name, make});
    return entries;
}

void GalleryProcessEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // At least one pass is made, even for 0. processEvents returns early when nothing is pending,
    // so it is called again until the time is up, which lets timers come due.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
}

void GalleryHoldTimers(QObject* object)
{
    // The timers keep running, but their timeout signals reach nobody. Nothing lifts the block
    // again, so this suits objects that are deleted after the shot.
    for (QTimer* timer : object->findChildren<QTimer*>()) timer->blockSignals(true);
}

int main(int argc, char** argv)
{
    // Qt picks its platform while QApplication is constructed, so this must come before it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings are read from a private folder, never from the user's own.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());

    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString outDir;
    QString only;
    std::vector<int> editions = {0, 1, 2};
    bool list = false;
    bool verify = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // An option that lacks its value fails this test and ends in the last branch, which prints
        // the usage.
        if (a == QLatin1String("--edition") && i + 1 < args.size()) {
            bool ok = false;
            const int e = args[++i].toInt(&ok);
            if (!ok || e < 0 || e > 2) {
                Usage();
                return 2;
            }
            editions = {e};
        } else if (a == QLatin1String("--only") && i + 1 < args.size()) {
            only = args[++i];
        } else if (a == QLatin1String("--list")) {
            list = true;
        } else if (a == QLatin1String("--verify")) {
            verify = true;
        } else if (!a.startsWith(QLatin1String("--")) && outDir.isEmpty()) {
            outDir = a;
        } else {
            Usage();
            return 2;
        }
    }
    std::vector<GalleryEntry> entries = GalleryEntries();
    if (!only.isEmpty()) {
        std::erase_if(entries, [&](const GalleryEntry& e) { return e.name != only; });
        if (entries.empty()) {
            std::fprintf(stderr, "gallery: no entry named %s\n", qPrintable(only));
            return 2;
        }
    }
    // Handled before the folder is checked, so --list works without OUTDIR.
    if (list) {
        for (const GalleryEntry& e : entries) std::printf("%s\n", qPrintable(e.name));
        return 0;
    }
    if (outDir.isEmpty()) {
        Usage();
        return 2;
    }
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "gallery: cannot make %s\n", qPrintable(outDir));
        return 1;
    }

    Configuration* config = Configuration::shareInstance();
    int failures = 0;
    for (const int edition : editions) {
        // Language, texts and look are set before any maker of this edition runs, since makers
        // fetch their texts while building the widgets.
        config->setLanguage(edition);
        NSLanguageText::shareInstance()->LoadLanguageTextData(edition);
        ApplyApplicationLook(app, edition);
        for (const GalleryEntry& entry : entries) {
            const QString path = FileOf(outDir, entry.name, edition);
            // A file left by an earlier run would otherwise pass the check even if this run failed
            // to write it.
            if (verify) QFile::remove(path);
            if (!Render(entry, edition, path)) ++failures;
        }
    }
    if (verify) {
        for (const int edition : editions) {
            for (const GalleryEntry& entry : entries) {
                const QString path = FileOf(outDir, entry.name, edition);
                const QImage image(path);
                // A window that could not be rendered was counted above and counts here again, so
                // it can add two faults.
                if (image.isNull()) {
                    std::fprintf(stderr, "gallery: %s was not written\n", qPrintable(path));
                    ++failures;
                } else if (!LooksDrawn(image)) {
                    std::fprintf(stderr, "gallery: %s is blank\n", qPrintable(path));
                    ++failures;
                }
            }
        }
    }
    std::printf("gallery: %zu windows x %zu editions into %s, %d faults\n", entries.size(), editions.size(),
                qPrintable(outDir), failures);
    return failures == 0 ? 0 : 1;
}
