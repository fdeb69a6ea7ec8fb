#pragma once
// Writes decoded voice (signed 16-bit little-endian mono PCM at 24,000 Hz) as an MP3 file: mono at
// 24,000 Hz, variable bit rate, from the first sample, with the encoder's information frame at the
// start (length, encoder delay and padding) so players know the exact duration.
//
// The MP3 file is written through a temporary file in the target folder that takes the target's
// name only when everything succeeded: on any failure (the encoder, a read, a write) no partial
// file is left and false is returned. Safe from any thread; each call has its own encoder.

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The encoder behind the writer (LAME in the application; tests put others in its place).
class IMp3Encoder {
public:
    virtual ~IMp3Encoder() = default;
    // Prepares mono encoding at the sample rate; false when the encoder refuses.
    virtual bool Init(int sampleRate) = 0;
    // Encodes samples into out (outSize bytes); the bytes written, or a negative code on failure.
    virtual int Encode(const int16_t* samples, int count, unsigned char* out, int outSize) = 0;
    // Ends the stream into out; the bytes written, or a negative code.
    virtual int Flush(unsigned char* out, int outSize) = 0;
    // The information frame that replaces the file's first frame after the flush; 0 when none.
    virtual size_t TagFrame(unsigned char* out, size_t outSize) = 0;
};

std::unique_ptr<IMp3Encoder> MakeLameEncoder();

// Encodes PCM bytes (24,000 Hz mono) to mp3Path. encoder: nullptr for LAME.
bool PcmToMp3(std::string_view pcm, const QString& mp3Path, std::string* error = nullptr,
              IMp3Encoder* encoder = nullptr);
// The same from a PCM file.
bool PcmFileToMp3(const QString& pcmPath, const QString& mp3Path, std::string* error = nullptr,
                  IMp3Encoder* encoder = nullptr);
