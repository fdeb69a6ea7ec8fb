#pragma once
// The video preview window: plays one video of the backup in XSMediaPlayer, read in place.
//
// The window opens at 480 x 270 with a busy indicator; once the first frame gives the video's
// natural size, it takes VideoWindowSize of it (halved above 1080 x 720, fitted into the screen),
// centred on the screen. A file without a video track keeps 480 x 270 and shows the "Title" text
// "NotPreviewFile"; a video that cannot be played shows "VideoPlayFailed". A new video replaces the
// player view; closing the window stops the video. One window for the whole run; main thread.

#include <QPointer>
#include <QWidget>

#include "XSMediaPlayer.h"

class QLabel;
class QProgressBar;

class VideoPreView : public QWidget, public XSMediaPlayerDelegate {
    Q_OBJECT

public:
    static VideoPreView* shareInstance();

    explicit VideoPreView(QWidget* parent = nullptr);
    ~VideoPreView() override;

    void ShowVideoFilePreView(const QString& path);
    // The player's report that the video cannot be played.
    void PlayerStatusFailed() override;
    // The window's close button: the window closes and the video stops. Harmless twice.
    void CloesButtonEvent();

    XSMediaPlayer* playView() const { return pPlayView; }
    // The text shown instead of the video; "" when none.
    QString LoadingTextShown() const;
    bool Loading() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SizeTo(const QSize& natural);
    void ShowText(const QString& text);
    void Place();

    QWidget* View = nullptr;
    QLabel* LoadingText = nullptr;
    QProgressBar* LoadAnimation = nullptr;
    QPointer<XSMediaPlayer> pPlayView;
};
