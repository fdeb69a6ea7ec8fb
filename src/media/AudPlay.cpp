/*
 * Decodes stored SILK or AMR voice into PCM, plays PCM files through an output that is fed in
 * blocks, and converts voice to MP3. A preview decodes into a new temp file whose path goes to
 * APlay; a timer then drives readNextPCMData until the data is used up and the output has drained.
 * An open pcmFile_ is what marks a feed as running, and APlay, Stop and the tick share it without
 * a lock, so they belong on one thread. SaveMP3 works on local buffers and touches none of that
 * state.
 */
#include "AudPlay.h"

#include "AmrVoice.h"
#include "Mp3Writer.h"
#include "SilkContainer.h"
#include "app/AppTempFolder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QTimer>

#include <mutex>

namespace {

// Longest wait for the output to drain after the last block: its buffer holds 250 ms.
constexpr qint64 kMaxDrainMs = 2000;

// Decodes a stored voice file, SILK or AMR, into PCM bytes.
bool DecodeVoiceFile(const QString& voicePath, std::string* pcm, VoiceDecodeInfo* info)
{
    std::string voice;
    if (!ReadVoiceFile(voicePath.toUtf8().constData(), &voice, info)) return false;
    // AMR is the fallback: headerless AMR has no signature to test for, so whatever is not taken
    // for SILK goes to the AMR decoder, which reports a failure itself when it finds no frame.
    if (IsSilkVoice(voice) || SilkHeaderOk(voice)) return SilkDecodeBytes(voice, pcm, info);
    return AmrDecodeBytes(voice, pcm, info);
}

// Writes decoded PCM into a new file of the temp folder; its path, or "".
QString WriteTempPcm(const std::string& pcm, VoiceDecodeInfo* info)
{
    const QString path = AppTempFolder::NewFile(QStringLiteral(".pcm"));
    if (path.isEmpty()) {
        if (info) {
            info->Error = VoiceError::CannotWrite;
            info->Detail = "the temp folder cannot be used";
        }
        return QString();
    }
    if (!WriteWholeFile(path.toUtf8().constData(), pcm, info)) {
        AppTempFolder::Remove(path);
        return QString();
    }
    return path;
}

void LogFailure(const char* what, const QString& path, const VoiceDecodeInfo& info)
{
    qWarning().noquote() << what << path << ":" << QString::fromStdString(info.Detail);
}

}  // namespace

AudPlay* AudPlay::shareInstance()
{
    static AudPlay* instance = [] {
        auto* aud = new AudPlay();  // lives for the whole run
        // The first caller may be a worker thread. The move lets the feed timer's ticks and queued
        // calls run on the application's thread, and it has to be done here because an object can
        // only be pushed away from the thread it lives on.
        if (QCoreApplication::instance()) aud->moveToThread(QCoreApplication::instance()->thread());
        return aud;
    }();
    return instance;
}

AudPlay::AudPlay(PCMDataPlayer::SinkFactory sinkFactory, QObject* parent)
    : QObject(parent), player_(std::make_unique<PCMDataPlayer>(std::move(sinkFactory)))
{
}

AudPlay::~AudPlay()
{
    // Playing ends first, so that the PCM file is closed before it is removed.
    Stop();
    if (!lastDecoded_.isEmpty()) AppTempFolder::Remove(lastDecoded_);
}

void AudPlay::SetLastDecoded(const QString& pcmPath)
{
    if (!lastDecoded_.isEmpty() && lastDecoded_ != pcmPath) {
        // The old file may be the one being fed; it is closed before it is removed. Stop also
        // clears pcmPath_.
        if (isFeeding() && pcmPath_ == lastDecoded_) Stop();
        AppTempFolder::Remove(lastDecoded_);
    }
    lastDecoded_ = pcmPath;
}

QString AudPlay::SILK_Decoder(const QString& voicePath, VoiceDecodeInfo* info)
{
    VoiceDecodeInfo local;
    // From here out is never null, so the failure text can be logged even when the caller passed
    // no info.
    VoiceDecodeInfo* out = info ? info : &local;
    std::string voice;
    std::string pcm;
    if (!ReadVoiceFile(voicePath.toUtf8().constData(), &voice, out) || !SilkDecodeBytes(voice, &pcm, out)) {
        LogFailure("voice not decoded:", voicePath, *out);
        return QString();
    }
    const QString path = WriteTempPcm(pcm, out);
    if (path.isEmpty()) {
        LogFailure("decoded voice not written:", voicePath, *out);
        return QString();
    }
    // Two bytes make one mono sample: 96,000 bytes are 48,000 samples, which at 24,000 Hz last 2.0
    // s. The length is set only after the file was written, so a failure keeps the previous value.
    playAllLeng_ = static_cast<float>(static_cast<double>(pcm.size() / 2) / kVoicePcmRate);
    SetLastDecoded(path);
    return path;
}

QString AudPlay::AMR_Decoder(const QByteArray& amrData, VoiceDecodeInfo* info)
{
    VoiceDecodeInfo local;
    VoiceDecodeInfo* out = info ? info : &local;
    std::string pcm;
    if (!AmrDecodeBytes(std::string_view(amrData.constData(), static_cast<size_t>(amrData.size())), &pcm, out)) {
        LogFailure("AMR voice not decoded:", QString(), *out);
        return QString();
    }
    const QString path = WriteTempPcm(pcm, out);
    if (path.isEmpty()) return QString();
    playAllLeng_ = static_cast<float>(static_cast<double>(pcm.size() / 2) / kVoicePcmRate);
    SetLastDecoded(path);
    return path;
}

int AudPlay::APlay(const QString& pcmPath)
{
    isPlay_ = true;
    // The same file still being fed goes on from where it is. Once it is draining there is nothing
    // left to feed, so the call falls through and starts it again from the beginning.
    if (isFeeding() && pcmPath == pcmPath_ && !draining_) {
        if (sendDataTimer_ && !sendDataTimer_->isActive()) sendDataTimer_->start();
        return 1;
    }
    Stop();
    // Stop has just cleared the flag, so it is set a second time.
    isPlay_ = true;
    // The file stays in a local until the output has opened too; a failure of either leaves
    // pcmFile_ null and isFeeding false.
    auto file = std::make_unique<QFile>(pcmPath);
    if (pcmPath.isEmpty() || !file->open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "PCM file cannot be opened:" << pcmPath;
        isPlay_ = false;
        return -1;
    }
    if (!player_->reset()) {
        qWarning().noquote() << "no sound output can be opened";
        isPlay_ = false;
        return -1;
    }
    pcmFile_ = std::move(file);
    pcmPath_ = pcmPath;
    pcmDataBuffer_.resize(kBlock);
    draining_ = false;
    // Made and connected once, then reused; connecting on each APlay would run several ticks per
    // timeout.
    if (!sendDataTimer_) {
        sendDataTimer_ = new QTimer(this);
        sendDataTimer_->setInterval(kTickMs);
        sendDataTimer_->setTimerType(Qt::PreciseTimer);
        connect(sendDataTimer_, &QTimer::timeout, this, &AudPlay::readNextPCMData);
    }
    // Started before the first tick, because that tick may already close the feed and stop the
    // timer; the other order would leave it running with no file.
    sendDataTimer_->start();
    readNextPCMData();  // the first blocks at once
    return 1;
}

void AudPlay::readNextPCMData()
{
    if (!pcmFile_) return;
    if (!draining_) {
        while (player_->bytesFree() >= kBlock) {
            // A 1,500-byte file gives reads of 640, 640 and 220 bytes. The count read is passed
            // on, not kBlock, so the stale end of the buffer is not played.
            const qint64 n = pcmFile_->read(pcmDataBuffer_.data(), kBlock);
            if (n <= 0) {
                draining_ = true;
                drainClock_.start();
                break;
            }
            if (!player_->play(pcmDataBuffer_.constData(), n)) {
                // The output failed: nothing more can be heard of this file.
                CloseFeed();
                return;
            }
        }
        // Notices the end in the same tick that read the last block, even when the loop stopped
        // because the output was full.
        if (!draining_ && pcmFile_->atEnd()) {
            draining_ = true;
            drainClock_.start();
        }
    }
    // The time limit ends the wait when the output does not report that it has drained.
    if (draining_ && (player_->drained() || drainClock_.elapsed() > kMaxDrainMs)) {
        // Closed before the signal is sent, so a receiver that calls APlay at once finds no feed
        // in progress.
        CloseFeed();
        emit PlayFinished();
    }
}

// Shared by Stop and the natural end of a file, so it leaves isPlay_ alone. The timer is still
// null when nothing has been played yet.
void AudPlay::CloseFeed()
{
    if (sendDataTimer_) sendDataTimer_->stop();
    player_->stop();
    pcmFile_.reset();
    pcmPath_.clear();
    pcmDataBuffer_.clear();
    draining_ = false;
}

void AudPlay::Stop()
{
    isPlay_ = false;
    CloseFeed();
}

bool AudPlay::SaveMP3(const QString& voicePath, const QString& mp3Path, VoiceDecodeInfo* info)
{
    VoiceDecodeInfo local;
    VoiceDecodeInfo* out = info ? info : &local;
    std::string pcm;
    if (!DecodeVoiceFile(voicePath, &pcm, out)) {
        LogFailure("voice not converted:", voicePath, *out);
        return false;
    }
    // The decoded voice stays in this call's memory: nothing is shared with a preview.
    std::string error;
    const bool ok = PcmToMp3(pcm, mp3Path, &error);
    if (!ok) {
        out->Error = VoiceError::CannotWrite;
        out->Detail = error;
        LogFailure("MP3 not written:", mp3Path, *out);
    }
    return ok;
}
