#pragma once
// The one voice player and converter of the application: decodes SILK (and AMR) voice into PCM in
// the application's temp folder for the audio preview, plays such PCM through PCMDataPlayer, and
// converts voice files into MP3 files when results are saved.
//
// Preview (main thread):
//   AudPlay* aud = AudPlay::shareInstance();
//   aud->Stop();
//   const QString pcm = aud->SILK_Decoder(storedVoicePath);   // "" when it does not decode
//   const float seconds = aud->getPlayAllLeng();
//   aud->APlay(pcm);                                            // 1 playing, -1 not
//   ... aud->Stop();  AppTempFolder::Remove(pcm);               // when the preview closes
// AMR voice (WeChat's headerless AMR included): aud->AMR_Decoder(bytes) in place of SILK_Decoder.
//
// Saving (any thread, typically the save thread):
//   aud->SaveMP3(storedVoicePath, target.mp3)   // false: nothing at target; copy the stored file
//
// Decoded voice never lies beside a stored file: every PCM file is a new file in the temp folder.
// Playing feeds 640-byte blocks (13.3 ms of sound) as the output has room, on a 12 ms timer of the
// main thread; at the end of the data the queued sound drains before the output closes and
// PlayFinished is sent. isPlay follows APlay and Stop only: it stays set after the data ran out.

#include "PCMDataPlayer.h"
#include "SilkDecodeToPcm.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QTimer;

class AudPlay : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kBlock = 640;
    static constexpr int kTickMs = 12;

    // The shared object, made once (from any thread; it lives on the application's main thread).
    static AudPlay* shareInstance();

    explicit AudPlay(PCMDataPlayer::SinkFactory sinkFactory = {}, QObject* parent = nullptr);
    ~AudPlay() override;

    // Decodes a SILK voice file into a new PCM file in the temp folder and returns its path; the
    // voice's length is then getPlayAllLeng(). "" when it does not decode (the length keeps its
    // value; why in error). The PCM file of the previous decoding of this object is removed (playing
    // stops first if it was playing it).
    QString SILK_Decoder(const QString& voicePath, VoiceDecodeInfo* info = nullptr);
    // The same for AMR data (as stored, "#!AMR\n" put in front when missing).
    QString AMR_Decoder(const QByteArray& amrData, VoiceDecodeInfo* info = nullptr);

    // Length in seconds of the last voice decoded by SILK_Decoder or AMR_Decoder; 0 at first.
    float getPlayAllLeng() const { return playAllLeng_.load(); }

    // Plays a PCM file: 1 when feeding started (or goes on: the same file is already playing), -1
    // when the file cannot be opened or no sound output can be opened (isPlay is then cleared).
    int APlay(const QString& pcmPath);
    // One tick of the feed: hands blocks while the output has room; at the end of the data waits
    // for the output to drain, then closes it. Called by the feed's timer.
    void readNextPCMData();
    // Ends playing at once; harmless when nothing plays.
    void Stop();
    bool isPlay() const { return isPlay_; }
    // Whether a PCM file is being fed or drained.
    bool isFeeding() const { return pcmFile_ != nullptr; }

    // Converts a voice file (SILK, or AMR with or without its header) into an MP3 file at mp3Path
    // (mono, 24,000 Hz, variable bit rate), decoding in memory of its own (no file shared with a
    // preview, nothing written but the MP3). True when the MP3 file is whole; false leaves nothing
    // at mp3Path (info tells why: VoiceError::CodecUnavailable when the codec is missing). Any
    // thread.
    bool SaveMP3(const QString& voicePath, const QString& mp3Path, VoiceDecodeInfo* info = nullptr);

signals:
    // The sound of a PCM file has played to its end (not sent after Stop).
    void PlayFinished();

private:
    void CloseFeed();
    void SetLastDecoded(const QString& pcmPath);

    std::unique_ptr<PCMDataPlayer> player_;
    std::unique_ptr<QFile> pcmFile_;
    QString pcmPath_;
    QByteArray pcmDataBuffer_;
    QTimer* sendDataTimer_ = nullptr;  // child; made on the first APlay
    bool draining_ = false;
    QElapsedTimer drainClock_;
    bool isPlay_ = false;
    std::atomic<float> playAllLeng_{0.0f};
    QString lastDecoded_;  // PCM file of the last SILK_Decoder / AMR_Decoder
};
