#pragma once
// The audio preview window: the controls of AudioPreviewLogic (play/pause, stop, position and
// length texts, position slider, volume slider, the failure text) on a dark grey rounded panel.
// Voice plays through the application's voice player (AudPlay), other audio through QMediaPlayer.
// Closing the window ends the sound and removes the decoded voice. One window for the whole run;
// main thread.

#include <QByteArray>
#include <QWidget>

#include <memory>

#include "AudioPreviewLogic.h"

class QLabel;
class QPushButton;
class QSlider;

// The application's outputs of the audio preview.
std::unique_ptr<IVoiceOutput> MakeAudPlayVoiceOutput();

class QtAudioFileOutput;

class AudioPreView : public QWidget {
    Q_OBJECT

public:
    static AudioPreView* shareInstance();

    // voice, file: the outputs (the application's when null).
    explicit AudioPreView(std::unique_ptr<IVoiceOutput> voice = nullptr, QWidget* parent = nullptr);
    ~AudioPreView() override;

    void ShowAudFilePreview(const QString& silkPath);
    void ShowAmrFilePreview(const QByteArray& data);
    void ShowAudioFilePreview(const QString& path);
    // The window's close button: the window closes, the sound ends, the work file goes.
    void CloesButtonEvent();

    AudioPreviewLogic& Logic() { return *pLogic; }
    QPushButton* PlayButton() const { return playButton; }
    QString TimerBeginText() const;
    QString TimerEndText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Refresh();

    std::unique_ptr<IVoiceOutput> pVoice;
    std::unique_ptr<QtAudioFileOutput> pFile;
    std::unique_ptr<AudioPreviewLogic> pLogic;
    QPushButton* playButton = nullptr;
    QPushButton* stopButton = nullptr;
    QLabel* pTimerBeginText = nullptr;
    QLabel* pTimerEndText = nullptr;
    QSlider* videoSlider = nullptr;
    QSlider* volumeSlider = nullptr;
    QLabel* pFailure = nullptr;
    QLabel* pTitle = nullptr;
};
