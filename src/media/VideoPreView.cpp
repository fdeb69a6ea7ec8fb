/*
 * Switches one window between a busy indicator, a player and a line of text. ShowVideoFilePreView
 * retires the old player, starts a new one and waits for its signals: a known size leads to
 * SizeTo, while a missing video track or a failure ends in ShowText. pPlayView names the current
 * player, and signals from an older one are ignored. Showing the window is left to the caller;
 * each resize leads to Place, which lays out the children by hand.
 */
#include "VideoPreView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include "MediaPreviewRules.h"
#include "app/NSLanguageText.h"

VideoPreView* VideoPreView::shareInstance()
{
    static QPointer<VideoPreView> instance;
    if (!instance) {
        instance = new VideoPreView();
        // Deleted while the application still exists, since a widget must not outlive it; the
        // QPointer turns null by itself, so a later call would make a new window.
        if (auto* app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, instance.data(), [] {
                if (instance) delete instance.data();
            });
        }
    }
    return instance;
}

VideoPreView::VideoPreView(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setStyleSheet(QStringLiteral("VideoPreView { background: #2b2b2b; } QLabel { color: white; }"));
    View = new QWidget(this);
    LoadingText = new QLabel(this);
    LoadingText->setAlignment(Qt::AlignCenter);
    LoadingText->setWordWrap(true);
    LoadingText->hide();
    LoadAnimation = new QProgressBar(this);
    LoadAnimation->setRange(0, 0);  // busy
    LoadAnimation->setTextVisible(false);
    LoadAnimation->hide();
    resize(kVideoWindowDefault);
}

VideoPreView::~VideoPreView()
{
    if (pPlayView) pPlayView->del();
}

void VideoPreView::ShowVideoFilePreView(const QString& path)
{
    // deleteLater keeps the old player until control is back in the event loop, so it is stopped
    // and hidden at once.
    if (pPlayView) {
        pPlayView->del();
        pPlayView->hide();
        pPlayView->deleteLater();
    }
    LoadingText->hide();
    LoadAnimation->show();
    resize(kVideoWindowDefault);
    auto* view = new XSMediaPlayer(View);
    pPlayView = view;
    view->setDelegate(this);
    view->setGeometry(View->rect());
    view->show();
    connect(view, &XSMediaPlayer::VideoSizeKnown, this, [this, view](QSize size) {
        if (view != pPlayView) return;
        LoadAnimation->hide();
        SizeTo(size);
    });
    connect(view, &XSMediaPlayer::NoVideoTrack, this, [this, view] {
        if (view != pPlayView) return;
        view->del();
        view->hide();
        resize(kVideoWindowDefault);
        ShowText(NSLanguageText::TitleText("NotPreviewFile"));
    });
    // Called after the delegate and the handlers are set, so that a report made during the call is
    // not missed.
    view->setVideoFile(path);
    Place();
}

void VideoPreView::SizeTo(const QSize& natural)
{
    QSize available;
    QRect screenRect;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screenRect = screen->availableGeometry();
        // An available area of 1920 x 1040 gives 1728 x 936; a small screen still counts as at
        // least kVideoWindowDefault.
        available = (screenRect.size() * 0.9).expandedTo(kVideoWindowDefault);
    }
    const QSize size = VideoWindowSize(natural, available);
    resize(size);
    if (screenRect.isValid()) move(screenRect.center() - QPoint(size.width() / 2, size.height() / 2));
}

void VideoPreView::ShowText(const QString& text)
{
    LoadAnimation->hide();
    LoadingText->setText(text);
    LoadingText->show();
    LoadingText->raise();
}

// Runs inside the player's own Fail, so the player is only hidden and stopped here, not deleted.
void VideoPreView::PlayerStatusFailed()
{
    if (pPlayView) {
        pPlayView->hide();
        pPlayView->del();
    }
    ShowText(NSLanguageText::TitleText("VideoPlayFailed"));
}

void VideoPreView::CloesButtonEvent()
{
    LoadAnimation->hide();
    if (pPlayView) pPlayView->del();
    hide();
}

// isHidden asks about the label alone; isVisible would also be false while the window is not
// shown.
QString VideoPreView::LoadingTextShown() const { return LoadingText->isHidden() ? QString() : LoadingText->text(); }

bool VideoPreView::Loading() const { return !LoadAnimation->isHidden(); }

void VideoPreView::closeEvent(QCloseEvent* event)
{
    CloesButtonEvent();
    event->accept();
}

void VideoPreView::Place()
{
    View->setGeometry(rect());
    if (pPlayView) pPlayView->setGeometry(View->rect());
    LoadingText->setGeometry(rect().adjusted(20, 20, -20, -20));
    LoadAnimation->setGeometry(width() / 2 - 60, height() / 2 - 6, 120, 12);
}

void VideoPreView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Place();
}
