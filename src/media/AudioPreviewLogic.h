#pragma once
// The audio preview's behaviour without its window: one sound at a time, in one of two modes.
//
// - Decoded voice (WeChat voice, SILK or AMR, and AMR files): the voice is decoded into a PCM work
//   file in the application's temp folder and played by the voice player (AudPlay). The position
//   is the time since play was pressed; the voice player cannot pause, so pressing the button
//   while it plays stops it. Volume and seeking do not apply.
// - Media file (other audio: M4A, MP3, WAV, ...): played by the media player (QMediaPlayer) from
//   the stored file in place; play and pause, seeking, volume.
//
// States: ready (isPlay true: the button offers play) and playing (false). A sound that does not
// decode or does not load shows the "Title" text "AudioPlayFailed", its length "00:00:00", and play
// stays disabled. Opening another sound stops the one playing and ends both progress ticks first.
// Close ends the sound and removes the work file; it may be called any number of times.
//
// The outputs are interfaces (the application's: AudPlay and QMediaPlayer; fakes in tests); the
// clock gives seconds on a steady scale. Main thread.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The decoded-voice player.
class IVoiceOutput {
public:
    virtual ~IVoiceOutput() = default;
    // Decodes into a new PCM work file and returns its path; "" when the voice does not decode.
    virtual QString DecodeSilk(const QString& path) = 0;
    virtual QString DecodeAmr(const QByteArray& data) = 0;
    // The length in seconds of the voice decoded last.
    virtual double DecodedLength() const = 0;
    virtual bool Play(const QString& pcm) = 0;
    virtual void Stop() = 0;
    // Removes a PCM work file.
    virtual void Discard(const QString& pcm) = 0;
};

// The media player of other audio. It answers an Open later, through the logic's FileLoaded,
// FileFailed and FileEnded.
class IAudioFileOutput {
public:
    virtual ~IAudioFileOutput() = default;
    virtual void Open(const QString& path) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Stops and goes back to the start.
    virtual void Stop() = 0;
    virtual void SetPosition(double seconds) = 0;
    virtual double Position() const = 0;
    virtual void SetVolume(double volume) = 0;
    virtual double Volume() const = 0;
    // Lets the file go.
    virtual void Close() = 0;
};

class AudioPreviewLogic : public QObject {
    Q_OBJECT

public:
    enum class Mode { None, Voice, File };
    static constexpr int kTickMs = 100;

    AudioPreviewLogic(IVoiceOutput& voice, IAudioFileOutput& file, std::function<double()> clock = {},
                      QObject* parent = nullptr);
    ~AudioPreviewLogic() override;

    // ---- what opens a sound ------------------------------------------------------------------
    void ShowAudFilePreview(const QString& silkPath);
    void ShowAmrFilePreview(const QByteArray& amrData);
    void ShowAudioFilePreview(const QString& path);

    // ---- the controls ------------------------------------------------------------------------
    void playEvent();
    void StopEvent();
    void videoSlierChangeValue(double seconds);
    void volumeSlierChangeValue(double volume);
    // Ends the sound and removes the work file (the window closes).
    void Close();

    // ---- answers of the outputs, and the progress tick ----------------------------------------
    void FileLoaded(double duration);
    void FileFailed();
    void FileEnded();
    void VoiceFinished();
    // The 0.1 s progress tick (run by the logic's own timer while playing).
    void Tick();

    // ---- what the window shows ---------------------------------------------------------------
    Mode CurrentMode() const { return eMode; }
    bool isPlay() const { return bReady; }
    bool PlayEnabled() const { return bPlayEnabled; }
    bool SeekEnabled() const { return eMode == Mode::File && bPlayEnabled; }
    bool VolumeEnabled() const { return eMode == Mode::File && bPlayEnabled; }
    double duration() const { return dDuration; }
    double currentTime() const { return dCurrent; }
    double Volume() const;
    QString BeginText() const;
    QString EndText() const;
    // "" or the failure text.
    QString FailureText() const { return Failure; }
    bool TimerActive() const { return Timer.isActive(); }
    QString WorkFile() const { return Pcm; }

signals:
    void Changed();

private:
    void EndPlaying();
    void Reset(Mode mode);
    void Fail();

    IVoiceOutput& Voice;
    IAudioFileOutput& File;
    std::function<double()> Clock;
    QTimer Timer;
    Mode eMode = Mode::None;
    bool bReady = true;
    bool bPlayEnabled = false;
    double dDuration = 0;
    double dCurrent = 0;
    double dStartedAt = 0;
    QString Pcm;
    QString Failure;
};
