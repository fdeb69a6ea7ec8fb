/*
 * Shows one picture at a time, decoded on the window's own one-thread pool. ShowPhotoFilePreview
 * blanks the window, raises Ticket and queues the decoding; the result comes back through
 * PostToGui to Apply, which drops it unless its ticket is still the newest. The worker gets copies
 * of the ticket, path and size, so the members need no lock. Shown is emitted for a picture and
 * for a failure alike.
 */
#include "PhotoPreView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>

#include "MediaImage.h"
#include "app/NSLanguageText.h"
#include "app/PostToGui.h"

PhotoPreView* PhotoPreView::shareInstance()
{
    // The QPointer turns null when the window is destroyed, so a later call makes a new one.
    static QPointer<PhotoPreView> instance;
    if (!instance) {
        instance = new PhotoPreView();
        instance->setAttribute(Qt::WA_DeleteOnClose, false);
        if (auto* app = QCoreApplication::instance()) {
            // A widget must not outlive the application object, so the window is deleted while the
            // application is still there.
            QObject::connect(app, &QCoreApplication::aboutToQuit, instance.data(), [] {
                if (instance) delete instance.data();
            });
        }
    }
    return instance;
}

PhotoPreView::PhotoPreView(QWidget* parent) : QWidget(parent, Qt::Window)
{
    Pool.setMaxThreadCount(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PhotoView = new QLabel(this);
    PhotoView->setAlignment(Qt::AlignCenter);
    pText = new QLabel(this);
    pText->setAlignment(Qt::AlignCenter);
    pText->setWordWrap(true);
    layout->addWidget(PhotoView, 1);
    layout->addWidget(pText, 1);
    PhotoView->hide();
    pText->hide();
    setStyleSheet(QStringLiteral("PhotoPreView { background: #202020; } QLabel { color: white; }"));
    resize(480, 360);
}

PhotoPreView::~PhotoPreView()
{
    ++Ticket;
    // Waits for queued decodings as well as the running one, since none is cancelled.
    Pool.waitForDone();
}

// isHidden looks at the label's own flag, so the text is reported even when the window itself is
// not on screen.
QString PhotoPreView::Text() const { return pText->isHidden() ? QString() : pText->text(); }

void PhotoPreView::ShowPhotoFilePreview(const QString& path)
{
    PhotoView->hide();
    PhotoView->clear();
    pText->hide();
    Image = QImage();
    bBusy = true;
    const quint64 ticket = ++Ticket;
    QSize fit(1600, 1200);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // An available area of 1920 x 1040 gives 1632 x 884; at a device pixel ratio of 2 the
        // picture is decoded to fit 3264 x 1768 pixels.
        fit = (screen->availableGeometry().size() * 0.85).expandedTo(QSize(320, 240));
        fit *= screen->devicePixelRatio();
    }
    // The pool is this window's own: its destructor waits for the decoding, so `this` outlives it.
    Pool.start([this, ticket, path, fit] {
        const QImage image = LoadMediaImage(path, fit);
        PostToGui(this, [this, ticket, image] { Apply(ticket, image); });
    });
}

void PhotoPreView::Apply(quint64 ticket, const QImage& image)
{
    // bBusy stays set for a dropped result, because the newer decoding is still to come.
    if (ticket != Ticket) return;  // a newer picture was asked for
    bBusy = false;
    Image = image;
    if (image.isNull()) {
        pText->setText(NSLanguageText::TitleText("NotResources"));
        pText->show();
        resize(480, 360);
    } else {
        qreal ratio = 1.0;
        if (QScreen* screen = QGuiApplication::primaryScreen()) ratio = screen->devicePixelRatio();
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
        PhotoView->setPixmap(pixmap);
        PhotoView->show();
        // The image is in device pixels and the window in logical ones: 3000 x 2000 at ratio 2
        // gives a window of 1500 x 1000.
        resize((QSizeF(image.size()) / ratio).toSize().expandedTo(QSize(200, 150)));
    }
    emit Shown();
}
