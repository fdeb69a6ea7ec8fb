#pragma once
// The gallery: renders every window and control to a PNG file per edition, so that the look can
// be judged by eye. Each area registers its windows in a file of its own (app_gallery.cpp,
// results_gallery.cpp, ...), with no shared list to edit:
//
//   namespace {
//   const GalleryRegistration kAbout("about-window", [](const GalleryContext& ctx) {
//     auto window = std::make_unique<MyWindow>();
//     window->Fill(...);                       // a realistic state
//     return GalleryShot{std::move(window)};
//   });
//   }  // namespace
//
// Before a maker runs, the edition's texts are loaded and Configuration's edition is set; the
// application's look (style, palette, font) is that of the edition. The maker returns the widget
// to render; the gallery sizes it (its own size, else its size hint), shows it, lets pending events
// run, renders it with grab() and writes OUTDIR/<name>-<edition>.png. Names are unique, made of
// lower-case letters, digits and "-".

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

struct GalleryContext {
    int edition = 0;  // 0 English, 1 simplified Chinese, 2 traditional Chinese
};

struct GalleryShot {
    GalleryShot() = default;
    template <class W>
    explicit GalleryShot(std::unique_ptr<W> owner_, QWidget* window_ = nullptr, QSize size_ = QSize())
        : owner(std::move(owner_)), window(window_), size(size_)
    {
    }

    std::unique_ptr<QWidget> owner;  // deleted after the shot (with everything it owns)
    QWidget* window = nullptr;       // what is rendered; the owner when null
    QSize size;                      // the size to render at; the widget's own when invalid
    // Run right before the picture is taken, after pending events: puts what moves with time (an
    // animation's frame) back where the shot wants it, however long the shot took.
    std::function<void()> beforeGrab;
};

using GalleryMaker = std::function<GalleryShot(const GalleryContext&)>;

struct GalleryEntry {
    QString name;
    GalleryMaker make;
};

// Registers an entry; made as a static object in an area's gallery file.
class GalleryRegistration {
public:
    GalleryRegistration(const char* name, GalleryMaker make);
};

// Every registered entry, sorted by name.
std::vector<GalleryEntry> GalleryEntries();

// Runs pending events for a while (for windows that settle through timers). At most `ms`.
void GalleryProcessEvents(int ms = 50);

// Holds back the ticks of the timers among the object's children, so that an animation stays at
// the frame it was set to while the shot is taken.
void GalleryHoldTimers(QObject* object);
