/*
 * Feeds small PCM blocks to a sound output and tells how much room it has left. PCMDataPlayer
 * holds at most one sink, made by its factory: play opens one when needed, reset replaces it and
 * stop destroys it. AudioDeviceSink wraps QAudioSink in push mode and writes into the QIODevice
 * that start returns. A block is refused unless it fits whole, so a feeder should ask bytesFree
 * first.
 */
#include "PCMDataPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

namespace {

class AudioDeviceSink final : public IPcmSink {
public:
    ~AudioDeviceSink() override { Stop(); }

    bool Start() override
    {
        Stop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) return false;
        QAudioFormat format;
        format.setSampleRate(PCMDataPlayer::kSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // Nothing is converted here, so a device that does not take 24,000 Hz mono Int16 is
        // refused.
        if (!device.isFormatSupported(format)) return false;
        sink_ = std::make_unique<QAudioSink>(device, format);
        // 24,000 samples of 2 bytes, divided by 4, make 12,000 bytes. The size has to be set
        // before start to take effect.
        sink_->setBufferSize(PCMDataPlayer::kSampleRate * 2 / 4);  // 250 ms
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            Stop();
            return false;
        }
        return true;
    }

    qint64 BytesFree() const override { return sink_ ? sink_->bytesFree() : 0; }

    qint64 Write(const char* data, qint64 size) override
    {
        if (!io_) return -1;
        written_ = true;
        return io_->write(data, size);
    }

    bool Drained() const override
    {
        if (!sink_) return true;
        // An underrun only means the buffer ran empty, so it is left to the state test below;
        // other errors count as drained, or a caller waiting for the end would wait forever.
        if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) return true;
        // In push mode the output goes idle when its buffer has run empty.
        return !written_ || sink_->state() == QAudio::IdleState || sink_->state() == QAudio::StoppedState;
    }

    void Stop() override
    {
        if (sink_) sink_->stop();
        // sink_ owns the device behind io_, so the pointer is cleared before the sink goes.
        io_ = nullptr;
        sink_.reset();
        written_ = false;
    }

private:
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* io_ = nullptr;  // owned by sink_
    bool written_ = false;
};

}  // namespace

std::unique_ptr<IPcmSink> MakeAudioDeviceSink() { return std::make_unique<AudioDeviceSink>(); }

bool HasAudioOutputDevice() { return !QMediaDevices::defaultAudioOutput().isNull(); }

PCMDataPlayer::PCMDataPlayer(SinkFactory factory) : factory_(std::move(factory))
{
    if (!factory_) factory_ = [] { return MakeAudioDeviceSink(); };
}

PCMDataPlayer::~PCMDataPlayer() { stop(); }

bool PCMDataPlayer::reset()
{
    stop();
    std::unique_ptr<IPcmSink> sink = factory_();
    // A sink that fails to start is destroyed on return, and sink_ stays empty because of the stop
    // above.
    if (!sink || !sink->Start()) return false;
    sink_ = std::move(sink);
    return true;
}

bool PCMDataPlayer::play(const char* bytes, qint64 length)
{
    // Checked before anything is opened, so a bad block has no side effect. The largest block,
    // 2,000 bytes, is 1,000 samples or about 42 ms.
    if (!bytes || length <= 0 || length > kMaxBlock) return false;
    if (!sink_ && !reset()) return false;
    if (sink_->BytesFree() < length) return false;
    const qint64 taken = sink_->Write(bytes, length);
    // A short write would leave a gap in the sound, so the output is closed; the next play opens a
    // new one.
    if (taken != length) {
        stop();
        return false;
    }
    return true;
}

qint64 PCMDataPlayer::bytesFree() const { return sink_ ? sink_->BytesFree() : 0; }

bool PCMDataPlayer::drained() const { return !sink_ || sink_->Drained(); }

void PCMDataPlayer::stop()
{
    if (!sink_) return;
    sink_->Stop();
    sink_.reset();
}
