#pragma once
// The video player view of the video preview: the picture of the video above a control strip 30
// pixels high (play/pause button, position slider, "position/length" time text, volume slider),
// on Qt Multimedia (QMediaPlayer with GStreamer, QAudioOutput) with a frame view of our own that
// paints each QVideoFrame, so that it also works offscreen.
//
//   auto* view = new XSMediaPlayer(parent);
//   view->setDelegate(this);                 // told when the video cannot be played
//   view->setVideoFile(path);                // read in place; shows the first frame, does not play
//   ...                                      // the person presses play
//   view->del();                             // when the preview closes; harmless twice
//
// A video never starts by itself. The play button and the position slider are enabled once the
// file has loaded. At the end the video goes back to its start, ready to play again. States
// (playState): 1 playing, 2 at rest at the start, 3 paused. A failure hides the play button, the
// time text and the position slider and tells the delegate once. The time text reads
// "00:00/00:00" until the length is known; an unknown length stays "00:00". A file that has
// neither loaded nor shown a frame after kLoadTimeoutMs counts as failed (the media backend does
// not report every file it cannot read).

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QVideoFrame>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;
class QVideoSink;

class XSMediaPlayerDelegate {
public:
    virtual void PlayerStatusFailed() = 0;

protected:
    ~XSMediaPlayerDelegate() = default;
};

class XSMediaPlayer : public QWidget {
    Q_OBJECT

public:
    enum PlayState { Playing = 1, AtStart = 2, Paused = 3 };
    // A file that has neither loaded nor shown a frame within this time counts as failed.
    static constexpr int kLoadTimeoutMs = 8000;

    explicit XSMediaPlayer(QWidget* parent = nullptr);
    ~XSMediaPlayer() override;

    XSMediaPlayerDelegate* delegate() const { return pDelegate; }
    void setDelegate(XSMediaPlayerDelegate* d) { pDelegate = d; }

    // Loads one video (read in place, read-only).
    void setVideoFile(const QString& path);
    // Pauses and lets the file go; harmless when called again or before a video was given.
    void del();

    // ---- the controls' actions --------------------------------------------------------------
    void PlayButtonEvent();
    // The person released the position slider at a second.
    void videoSlierChangeValue(int seconds);
    // The volume slider, 0 to 100.
    void volumeSlierChangeValue(int percent);

    // ---- state --------------------------------------------------------------------------------
    int playState() const { return nPlayState; }
    bool Loaded() const { return bLoaded; }
    bool IsFailed() const { return bFailed; }
    // The natural size of the video's picture; invalid until the first frame arrived.
    QSize VideoSize() const { return NaturalSize; }
    QString TimeText() const;
    QMediaPlayer* Player() { return &player; }
    QVideoSink* VideoSink() const;
    QPushButton* PlayButton() const { return playButton; }
    QSlider* PositionSlider() const { return videoSlider; }
    QSlider* VolumeSlider() const { return volumeSlider; }

signals:
    // The first frame showed the video's natural size.
    void VideoSizeKnown(QSize size);
    // The file loaded and holds no video track.
    void NoVideoTrack();
    // The video cannot be played.
    void Failed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void StatusChanged(QMediaPlayer::MediaStatus status);
    void PositionChanged(qint64 ms);
    void DurationChanged(qint64 ms);
    void Fail();
    void SetState(int state);
    void UpdateTime();
    void Place();

    class FrameView;
    XSMediaPlayerDelegate* pDelegate = nullptr;
    QMediaPlayer player;
    QAudioOutput audio;
    QTimer LoadWatch;
    FrameView* pFrame = nullptr;
    QPushButton* playButton = nullptr;
    QSlider* videoSlider = nullptr;
    QLabel* TimeTextField = nullptr;
    QSlider* volumeSlider = nullptr;
    int nPlayState = AtStart;
    bool bLoaded = false;
    bool bFailed = false;
    bool bDeleted = false;
    bool bToldNoVideo = false;
    bool bSliderHeld = false;
    QSize NaturalSize;
    qint64 nDurationSec = 0;
    qint64 nPositionSec = 0;
};
