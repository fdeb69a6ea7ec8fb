/*
 * Plays one local video in a frame view above a strip of controls. setVideoFile resets the state
 * and loads the file paused; StatusChanged then unlocks the play button and the position slider,
 * and the first usable frame on the sink gives the size. Fail gathers the load timer, invalid
 * media and player errors into one report. Play and seek act only once bLoaded is set and while
 * neither bFailed nor bDeleted is, and the position is shown in whole seconds. del is final: after
 * it setVideoFile does nothing.
 */
#include "XSMediaPlayer.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QUrl>
#include <QVideoSink>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

#include "MediaPreviewRules.h"
#include "app/AppImages.h"

// Paints the newest frame of its sink, fitted into the view.
class XSMediaPlayer::FrameView : public QWidget {
public:
    explicit FrameView(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&Sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            // Kept so that a later repaint, after a resize for example, has a picture while the
            // video is paused.
            Frame = frame;
            update();
        });
    }
    QVideoSink Sink;
    QVideoFrame Frame;

    void Drop()
    {
        Frame = QVideoFrame();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!Frame.isValid()) return;
        QVideoFrame::PaintOptions options;
        options.aspectRatioMode = Qt::KeepAspectRatio;
        options.backgroundColor = Qt::black;
        Frame.paint(&p, QRectF(rect()), options);
    }
};

XSMediaPlayer::XSMediaPlayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    pFrame = new FrameView(this);
    player.setAudioOutput(&audio);
    player.setVideoSink(&pFrame->Sink);

    playButton = new QPushButton(this);
    playButton->setFlat(true);
    playButton->setFocusPolicy(Qt::NoFocus);
    playButton->setIcon(AppIcon(u"playVideo.png"));
    playButton->setIconSize(QSize(16, 16));
    playButton->setEnabled(false);
    connect(playButton, &QPushButton::clicked, this, &XSMediaPlayer::PlayButtonEvent);

    videoSlider = new QSlider(Qt::Horizontal, this);
    videoSlider->setFocusPolicy(Qt::NoFocus);
    videoSlider->setTracking(false);  // the action comes when the knob is released
    videoSlider->setEnabled(false);
    videoSlider->setRange(0, 0);
    connect(videoSlider, &QSlider::sliderPressed, this, [this] { bSliderHeld = true; });
    connect(videoSlider, &QSlider::sliderReleased, this, [this] {
        bSliderHeld = false;
        // With tracking off the slider's value follows only after this signal; the knob's place is
        // in sliderPosition.
        videoSlierChangeValue(videoSlider->sliderPosition());
    });

    TimeTextField = new QLabel(QStringLiteral("00:00/00:00"), this);
    TimeTextField->setAlignment(Qt::AlignCenter);
    TimeTextField->setStyleSheet(QStringLiteral("color: white;"));

    volumeSlider = new QSlider(Qt::Horizontal, this);
    volumeSlider->setFocusPolicy(Qt::NoFocus);
    volumeSlider->setRange(0, 100);
    // Set before the connection below, so the starting value is not written back to the audio
    // output.
    volumeSlider->setValue(int(std::lround(audio.volume() * 100)));
    connect(volumeSlider, &QSlider::valueChanged, this, &XSMediaPlayer::volumeSlierChangeValue);

    // The media backend does not always report a file it cannot read: one that has neither loaded
    // nor shown a frame by then counts as failed.
    LoadWatch.setSingleShot(true);
    LoadWatch.setInterval(kLoadTimeoutMs);
    connect(&LoadWatch, &QTimer::timeout, this, [this] {
        if (!bLoaded && !NaturalSize.isValid()) Fail();
    });
    connect(&player, &QMediaPlayer::mediaStatusChanged, this, &XSMediaPlayer::StatusChanged);
    connect(&player, &QMediaPlayer::positionChanged, this, &XSMediaPlayer::PositionChanged);
    connect(&player, &QMediaPlayer::durationChanged, this, &XSMediaPlayer::DurationChanged);
    connect(&player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError) Fail();
    });
    // The first frame gives the picture's natural size (asking the sink from its own size signal
    // would wait on the sink's lock).
    connect(&pFrame->Sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // Only the first usable frame counts until setVideoFile clears NaturalSize, so
        // VideoSizeKnown comes once per file.
        if (!frame.isValid() || NaturalSize.isValid() || frame.size().isEmpty()) return;
        NaturalSize = frame.size();
        emit VideoSizeKnown(NaturalSize);
    });
    Place();
}

XSMediaPlayer::~XSMediaPlayer() { del(); }

QVideoSink* XSMediaPlayer::VideoSink() const { return &pFrame->Sink; }

void XSMediaPlayer::setVideoFile(const QString& path)
{
    if (bDeleted) return;
    // Reset before setSource, which may already report a status or a duration before it returns.
    bLoaded = false;
    bFailed = false;
    bToldNoVideo = false;
    NaturalSize = QSize();
    nDurationSec = 0;
    nPositionSec = 0;
    playButton->setVisible(true);
    playButton->setEnabled(false);
    videoSlider->setVisible(true);
    videoSlider->setEnabled(false);
    videoSlider->setRange(0, 0);
    TimeTextField->setVisible(true);
    pFrame->Drop();
    SetState(AtStart);
    UpdateTime();
    player.setSource(QUrl::fromLocalFile(path));
    LoadWatch.start();
    // Paused at the start: the first frame shows and gives the picture's size.
    player.pause();
}

void XSMediaPlayer::del()
{
    if (bDeleted) return;
    bDeleted = true;
    LoadWatch.stop();
    // Disconnected first, as stopping and clearing the source can change status and position,
    // which would otherwise reach the handlers. The empty source then lets go of the file.
    disconnect(&player, nullptr, this, nullptr);
    player.stop();
    player.setSource(QUrl());
    pFrame->Drop();
}

void XSMediaPlayer::StatusChanged(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        // Any of the three states may come first and others may follow; bLoaded lets the controls
        // be set up once per file.
        if (!bLoaded && !bFailed) {
            bLoaded = true;
            LoadWatch.stop();
            playButton->setEnabled(true);
            videoSlider->setEnabled(true);
            DurationChanged(player.duration());
        }
        if (!player.hasVideo() && !bToldNoVideo && !bFailed) {
            // Set before the signal, so that a status change caused by a receiver does not send it
            // again.
            bToldNoVideo = true;
            emit NoVideoTrack();
        }
        break;
    case QMediaPlayer::EndOfMedia:
        // Back to the start, ready to play again.
        player.pause();
        player.setPosition(0);
        videoSlider->setValue(0);
        // A positionChanged(0) that comes later finds the same second and returns early in
        // PositionChanged, so the slider and the text are set here by hand.
        nPositionSec = 0;
        SetState(AtStart);
        UpdateTime();
        break;
    case QMediaPlayer::InvalidMedia: Fail(); break;
    default: break;
    }
}

// 61,900 ms become 61 s; a length of 0 or less gives the range 0 to 0. The slider takes an int,
// hence the limit.
void XSMediaPlayer::DurationChanged(qint64 ms)
{
    nDurationSec = ms > 0 ? ms / 1000 : 0;
    videoSlider->setRange(0, int(std::min<qint64>(nDurationSec, INT_MAX)));
    UpdateTime();
}

void XSMediaPlayer::PositionChanged(qint64 ms)
{
    const qint64 sec = ms > 0 ? ms / 1000 : 0;
    if (sec == nPositionSec) return;  // the text and the slider move once a second
    nPositionSec = sec;
    // A knob the user holds is not pulled back to the playing position; the time text still runs
    // on.
    if (!videoSlider->isSliderDown() && !bSliderHeld) videoSlider->setValue(int(std::min<qint64>(sec, INT_MAX)));
    UpdateTime();
}

QString XSMediaPlayer::TimeText() const
{
    return QStringLiteral("%1/%2").arg(VideoTimeText(double(nPositionSec)), VideoTimeText(double(nDurationSec)));
}

void XSMediaPlayer::UpdateTime() { TimeTextField->setText(TimeText()); }

// The same bad file can be reported by the timer, the status and the error signal; bFailed passes
// on only the first. A receiver of Failed must not delete the player on the spot, since pDelegate
// is read after the signal.
void XSMediaPlayer::Fail()
{
    if (bFailed || bDeleted) return;
    bFailed = true;
    LoadWatch.stop();
    playButton->setVisible(false);
    TimeTextField->setVisible(false);
    videoSlider->setVisible(false);
    emit Failed();
    if (pDelegate) pDelegate->PlayerStatusFailed();
}

void XSMediaPlayer::SetState(int state)
{
    nPlayState = state;
    playButton->setIcon(AppIcon(state == Playing ? u"pauseVideo.png" : u"playVideo.png"));
}

void XSMediaPlayer::PlayButtonEvent()
{
    if (bDeleted || bFailed || !bLoaded) return;
    if (nPlayState == Playing) {
        player.pause();
        SetState(Paused);
    } else {
        player.play();
        SetState(Playing);
    }
}

// Seeking also starts playback, even from a pause. The seconds are widened to 64 bits before the
// multiplication, as a large int times 1000 would overflow; 75 gives 75,000 ms.
void XSMediaPlayer::videoSlierChangeValue(int seconds)
{
    if (bDeleted || bFailed || !bLoaded) return;
    player.setPosition(qint64(std::max(0, seconds)) * 1000);
    nPositionSec = std::max(0, seconds);
    UpdateTime();
    player.play();
    SetState(Playing);
}

void XSMediaPlayer::volumeSlierChangeValue(int percent)
{
    audio.setVolume(float(std::clamp(percent, 0, 100)) / 100.0f);
}

// At a width of 480 the position slider runs from 30 to 330, where the time text begins. The max
// calls keep widths and the frame's height from turning negative in a very small view.
void XSMediaPlayer::Place()
{
    const int w = width();
    const int h = height();
    const int strip = kVideoControlStrip;
    pFrame->setGeometry(0, 0, w, std::max(0, h - strip));
    playButton->setGeometry(5, h - 25, 20, 20);
    videoSlider->setGeometry(30, h - 25, std::max(20, w - 180), 20);
    TimeTextField->setGeometry(std::max(30, w - 150), h - 25, 100, 20);
    volumeSlider->setGeometry(std::max(30, w - 60), h - 25, 50, 20);
}

void XSMediaPlayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Place();
}

// The frame view lies over the area above the strip, so this fill shows only below it.
void XSMediaPlayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x55, 0x55, 0x55));  // the strip's dark grey
}
