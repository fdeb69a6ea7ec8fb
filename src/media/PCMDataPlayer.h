#pragma once
// Plays raw 16-bit mono PCM at 24,000 Hz, handed to it in small blocks, through a sound output
// behind the small interface IPcmSink (the audio device through Qt Multimedia's QAudioSink in push
// mode in the application; tests put fakes in its place). Main thread only.
//
// The output's own buffer holds about 250 ms; the feeder asks bytesFree() before each block, so
// nothing ever waits for room. stop() ends the sound at once and may be called any number of
// times; the next play() opens a fresh output.

#include <QtGlobal>

#include <functional>
#include <memory>

// One sound output for signed 16-bit little-endian mono PCM at 24,000 Hz.
class IPcmSink {
public:
    virtual ~IPcmSink() = default;
    // Opens the output; false when there is no output device or it refuses the format.
    virtual bool Start() = 0;
    // How many bytes Write takes now.
    virtual qint64 BytesFree() const = 0;
    // Queues bytes; the number taken (never more than BytesFree), or -1 on an error.
    virtual qint64 Write(const char* data, qint64 size) = 0;
    // Whether everything written has been played (or the output has failed).
    virtual bool Drained() const = 0;
    // Ends the output at once, dropping what is queued; harmless when not started.
    virtual void Stop() = 0;
};

// The audio device's output (QAudioSink, push mode, buffer of 250 ms).
std::unique_ptr<IPcmSink> MakeAudioDeviceSink();
// Whether the system has an audio output device.
bool HasAudioOutputDevice();

class PCMDataPlayer {
public:
    using SinkFactory = std::function<std::unique_ptr<IPcmSink>()>;

    static constexpr int kSampleRate = 24000;
    static constexpr qint64 kMaxBlock = 2000;

    // factory: makes a sink for each opening; empty for the audio device.
    explicit PCMDataPlayer(SinkFactory factory = {});
    ~PCMDataPlayer();
    PCMDataPlayer(const PCMDataPlayer&) = delete;
    PCMDataPlayer& operator=(const PCMDataPlayer&) = delete;

    // Drops any output and opens a fresh one; false when none can be opened.
    bool reset();
    // Queues a block of 1 to kMaxBlock bytes, opening the output when none is open. False when the
    // output cannot be opened, has no room for the whole block (see bytesFree) or fails.
    bool play(const char* bytes, qint64 length);
    // Room for play() now: 0 while no output is open.
    qint64 bytesFree() const;
    // Whether all queued sound has been played (true while no output is open).
    bool drained() const;
    // Ends the sound at once and closes the output; harmless when none is open.
    void stop();
    bool isOpen() const { return sink_ != nullptr; }

private:
    SinkFactory factory_;
    std::unique_ptr<IPcmSink> sink_;
};
