/*
 * Shows the audio preview window and connects its controls to an AudioPreviewLogic, which holds
 * the playing state. Clicks and slider moves go to the logic; its Changed signal comes back to
 * Refresh, which redraws the controls from that state. The logic drives two outputs, one
 * forwarding to the shared AudPlay and one wrapping QMediaPlayer, and their end, load and failure
 * events return to it through signals. The logic refers to both outputs and therefore has to be
 * destroyed before them.
 */
#include "AudioPreView.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include "AudPlay.h"
#include "XSMediaPlayer.h"
#include "app/AppImages.h"
#include "app/AppTempFolder.h"

namespace {

// Holds no state of its own: every instance drives the one shared AudPlay, so two windows using it
// would share the sound and the last decoded file.
class AudPlayVoiceOutput final : public IVoiceOutput {
public:
    QString DecodeSilk(const QString& path) override { return AudPlay::shareInstance()->SILK_Decoder(path); }
    QString DecodeAmr(const QByteArray& data) override { return AudPlay::shareInstance()->AMR_Decoder(data); }
    double DecodedLength() const override { return AudPlay::shareInstance()->getPlayAllLeng(); }
    bool Play(const QString& pcm) override { return AudPlay::shareInstance()->APlay(pcm) == 1; }
    void Stop() override { AudPlay::shareInstance()->Stop(); }
    // AudPlay still remembers this path as its last decoded file and will ask for its removal
    // again at its next successful decoding.
    void Discard(const QString& pcm) override { AppTempFolder::Remove(pcm); }
};

}  // namespace

std::unique_ptr<IVoiceOutput> MakeAudPlayVoiceOutput() { return std::make_unique<AudPlayVoiceOutput>(); }

// Other audio through QMediaPlayer, read in place.
class QtAudioFileOutput final : public QObject, public IAudioFileOutput {
public:
    QtAudioFileOutput()
    {
        Player.setAudioOutput(&Audio);
        Watch.setSingleShot(true);
        Watch.setInterval(XSMediaPlayer::kLoadTimeoutMs);
    }
    // To be called once, before the first Open. The logic is the context object of each
    // connection, so they all end when it is destroyed and the captured pointer is not used after
    // that.
    void Attach(AudioPreviewLogic* logic)
    {
        // The media backend does not report every file it cannot read: one that has not loaded by
        // then counts as failed.
        connect(&Watch, &QTimer::timeout, logic, [this, logic] {
            if (bOpen && !bLoaded) logic->FileFailed();
        });
        connect(&Player, &QMediaPlayer::mediaStatusChanged, logic, [this, logic](QMediaPlayer::MediaStatus s) {
            // Close clears bOpen before it stops the player and empties the source, so status
            // changes caused by closing are not taken for events of a file.
            if (!bOpen) return;
            // Either status can be the first to say that the file is usable. bLoaded lets one
            // report through, so a later BufferedMedia does not announce the file again. The
            // duration comes in milliseconds: 2500 becomes 2.5 s.
            if ((s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia) && !bLoaded) {
                bLoaded = true;
                Watch.stop();
                logic->FileLoaded(double(Player.duration()) / 1000.0);
            } else if (s == QMediaPlayer::EndOfMedia) {
                logic->FileEnded();
            } else if (s == QMediaPlayer::InvalidMedia) {
                // One bad file may be reported here and through errorOccurred as well; FileFailed
                // sets the same state each time, so a repeat does no harm.
                logic->FileFailed();
            }
        });
        connect(&Player, &QMediaPlayer::errorOccurred, logic, [this, logic](QMediaPlayer::Error e, const QString&) {
            if (bOpen && e != QMediaPlayer::NoError) logic->FileFailed();
        });
    }
    void Open(const QString& path) override
    {
        // The flags and the watch are set before the source, because setSource may already change
        // the status and the handlers test these flags.
        bOpen = true;
        bLoaded = false;
        Watch.start();
        Player.setSource(QUrl::fromLocalFile(path));
    }
    void Play() override { Player.play(); }
    void Pause() override { Player.pause(); }
    void Stop() override { Player.stop(); }
    // The logic counts in seconds and QMediaPlayer in milliseconds: 2.5 becomes 2500.
    void SetPosition(double seconds) override { Player.setPosition(qint64(std::llround(seconds * 1000))); }
    double Position() const override { return double(Player.position()) / 1000.0; }
    void SetVolume(double volume) override { Audio.setVolume(float(volume)); }
    double Volume() const override { return Audio.volume(); }
    void Close() override
    {
        bOpen = false;
        Watch.stop();
        Player.stop();
        // An empty source makes the player let go of the file, which stopping alone does not do.
        Player.setSource(QUrl());
    }

private:
    QMediaPlayer Player;
    QAudioOutput Audio;
    QTimer Watch;
    // True from Open to Close; events that arrive outside that span are dropped.
    bool bOpen = false;
    // Whether the current file has been reported as loaded; the watch counts a file without it as
    // failed.
    bool bLoaded = false;
};

AudioPreView* AudioPreView::shareInstance()
{
    // A QPointer turns null when the window is deleted elsewhere, so the next call makes a new one
    // in place of returning a dangling pointer.
    static QPointer<AudioPreView> instance;
    if (!instance) {
        instance = new AudioPreView();
        if (auto* app = QCoreApplication::instance()) {
            // A widget has to go while the application object still exists; static destruction
            // would come too late. The window is also the context, so this connection disappears
            // with it if it is deleted earlier.
            QObject::connect(app, &QCoreApplication::aboutToQuit, instance.data(), [] {
                if (instance) delete instance.data();
            });
        }
    }
    return instance;
}

AudioPreView::AudioPreView(std::unique_ptr<IVoiceOutput> voice, QWidget* parent)
    : QWidget(parent, Qt::Window),
      pVoice(voice ? std::move(voice) : MakeAudPlayVoiceOutput()),
      pFile(std::make_unique<QtAudioFileOutput>())
{
    pLogic = std::make_unique<AudioPreviewLogic>(*pVoice, *pFile);
    pFile->Attach(pLogic.get());
    // Connected whichever voice output was passed in. The logic ignores the signal unless it is
    // playing a voice.
    connect(AudPlay::shareInstance(), &AudPlay::PlayFinished, pLogic.get(), &AudioPreviewLogic::VoiceFinished);
    connect(pLogic.get(), &AudioPreviewLogic::Changed, this, &AudioPreView::Refresh);

    setAttribute(Qt::WA_TranslucentBackground, false);
    setStyleSheet(QStringLiteral("QLabel { color: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    pTitle = new QLabel(this);
    pTitle->setAlignment(Qt::AlignCenter);
    column->addWidget(pTitle);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    playButton = new QPushButton(this);
    playButton->setFixedSize(34, 34);
    playButton->setIconSize(QSize(32, 32));
    playButton->setFlat(true);
    playButton->setFocusPolicy(Qt::NoFocus);
    connect(playButton, &QPushButton::clicked, pLogic.get(), &AudioPreviewLogic::playEvent);
    stopButton = new QPushButton(this);
    stopButton->setFixedSize(34, 34);
    stopButton->setIconSize(QSize(32, 32));
    stopButton->setFlat(true);
    stopButton->setIcon(AppIcon(u"Audio_stop_bt.png"));
    stopButton->setFocusPolicy(Qt::NoFocus);
    connect(stopButton, &QPushButton::clicked, pLogic.get(), &AudioPreviewLogic::StopEvent);
    pTimerBeginText = new QLabel(this);
    videoSlider = new QSlider(Qt::Horizontal, this);
    videoSlider->setFocusPolicy(Qt::NoFocus);
    videoSlider->setTracking(false);
    // The slider counts tenths of a second, so position 37 asks for 3.7 s. With tracking off the
    // value does not follow the drag, hence sliderPosition is read, and a drag causes one seek at
    // its end.
    connect(videoSlider, &QSlider::sliderReleased, this,
            [this] { pLogic->videoSlierChangeValue(double(videoSlider->sliderPosition()) / 10.0); });
    pTimerEndText = new QLabel(this);
    volumeSlider = new QSlider(Qt::Horizontal, this);
    volumeSlider->setFocusPolicy(Qt::NoFocus);
    volumeSlider->setRange(0, 100);
    volumeSlider->setFixedWidth(70);
    connect(volumeSlider, &QSlider::valueChanged, this, [this](int v) { pLogic->volumeSlierChangeValue(v / 100.0); });
    row->addWidget(playButton);
    row->addWidget(stopButton);
    row->addWidget(pTimerBeginText);
    row->addWidget(videoSlider, 1);
    row->addWidget(pTimerEndText);
    row->addWidget(volumeSlider);
    column->addLayout(row);

    pFailure = new QLabel(this);
    pFailure->setAlignment(Qt::AlignCenter);
    pFailure->setStyleSheet(QStringLiteral("color: #ffb0b0;"));
    column->addWidget(pFailure);
    setMinimumWidth(460);
    connect(this, &QWidget::windowTitleChanged, pTitle, &QLabel::setText);
    // Nothing is loaded yet, so this first pass shows the play and stop buttons disabled.
    Refresh();
}

AudioPreView::~AudioPreView()
{
    // The logic ends the sound while its outputs still exist; the window is not told any more.
    disconnect(pLogic.get(), nullptr, this, nullptr);
    pLogic.reset();
}

void AudioPreView::ShowAudFilePreview(const QString& silkPath) { pLogic->ShowAudFilePreview(silkPath); }
void AudioPreView::ShowAmrFilePreview(const QByteArray& data) { pLogic->ShowAmrFilePreview(data); }
void AudioPreView::ShowAudioFilePreview(const QString& path) { pLogic->ShowAudioFilePreview(path); }

void AudioPreView::CloesButtonEvent()
{
    // Hiding sends no close event, so the logic is closed explicitly here; closeEvent does the
    // same for a close that comes from the window system.
    hide();
    pLogic->Close();
}

QString AudioPreView::TimerBeginText() const { return pTimerBeginText->text(); }
QString AudioPreView::TimerEndText() const { return pTimerEndText->text(); }

// Runs on every Changed, timer ticks during playing included. It reads from the logic and must not
// write back to it.
void AudioPreView::Refresh()
{
    const AudioPreviewLogic& l = *pLogic;
    playButton->setIcon(AppIcon(l.isPlay() ? u"Audio_play_bt.png" : u"Audio_pause_bt.png"));
    playButton->setEnabled(l.PlayEnabled());
    stopButton->setEnabled(l.PlayEnabled());
    pTimerBeginText->setText(l.BeginText());
    pTimerEndText->setText(l.EndText());
    const QSignalBlocker blockPosition(videoSlider);
    // Tenths of a second, rounded up so the end can be reached: 3.24 s gives a range of 0 to 33.
    // The cap keeps the conversion to int in range for huge lengths.
    videoSlider->setRange(0, int(std::min(2e9, std::ceil(l.duration() * 10))));
    // While the user holds the handle it is left alone; otherwise each tick would pull it back to
    // the playing position.
    if (!videoSlider->isSliderDown()) videoSlider->setValue(int(std::min(2e9, l.currentTime() * 10)));
    videoSlider->setEnabled(l.SeekEnabled());
    // Without the blocker the rounded value would return to the logic as a volume change: 0.876
    // shows as 88 and would be written back as 0.88.
    const QSignalBlocker blockVolume(volumeSlider);
    volumeSlider->setValue(int(std::lround(l.Volume() * 100)));
    volumeSlider->setEnabled(l.VolumeEnabled());
    pFailure->setText(l.FailureText());
    pFailure->setVisible(!l.FailureText().isEmpty());
}

void AudioPreView::closeEvent(QCloseEvent* event)
{
    // The window is only hidden by an accepted close, so the sound and the decoded file must be
    // ended here and not left to the destructor.
    pLogic->Close();
    event->accept();
}

void AudioPreView::paintEvent(QPaintEvent*)
{
    // A dark grey rounded panel.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The whole area is filled first, so the rim and the corners that the rounded panel does not
    // cover have a colour too.
    p.fillRect(rect(), QColor(0x30, 0x30, 0x30));
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 6, 6);
    p.fillPath(panel, QColor(0x55, 0x55, 0x55));
}
