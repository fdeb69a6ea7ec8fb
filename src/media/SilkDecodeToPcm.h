#pragma once
// Decodes one SILK voice file ("#!SILK_V3", see SilkContainer.h) into a raw PCM file: signed
// 16-bit little-endian mono samples at 24,000 Hz, no header, and reports the voice's length.
//
// The container is read here (header, every packet length checked, end marker); the codec
// (VoiceCodec) decodes the packets, conceals lost ones and uses in-band copies of lost packets.
// The PCM file is written only when the decoding succeeded, whole (through a temporary file that
// then takes its name); a refused file leaves the PCM path and the length untouched. Callers
// choose the PCM path: the application's temp folder, never beside a stored file.
// Stateless; safe from any thread (codec requests wait for each other).

#include <string>

inline constexpr int kVoicePcmRate = 24000;               // samples a second of decoded voice
inline constexpr long long kMaxVoiceFileSize = 16 << 20;  // larger "voice" files are refused

enum class VoiceError {
    None,
    CannotRead,        // the voice file cannot be opened or read
    TooLarge,          // above kMaxVoiceFileSize
    WrongHeader,       // no "#!SILK_V3" header (or, for AMR, no AMR-NB frames)
    NoPackets,         // the header and nothing decodable after it
    CodecUnavailable,  // node or the codec module is missing
    CodecFailed,       // the codec refused the packets or did not answer
    CannotWrite,       // the output file cannot be written
};

struct VoiceDecodeInfo {
    VoiceError Error = VoiceError::None;
    std::string Detail;  // a plain line for the log
    size_t Packets = 0;  // packets (or AMR frames) decoded
    size_t Samples = 0;  // samples written
};

// True: pcmPath holds the whole decoded voice and *length its length in seconds (the samples
// written / 24,000, so only the packets actually present count). False: nothing written, *length
// unchanged; info (when given) tells why.
bool SilkDecodeToPcm(const char* voicePath, const char* pcmPath, float* length, VoiceDecodeInfo* info = nullptr);

// The same from bytes in memory: the decoded PCM, or false.
bool SilkDecodeBytes(const std::string& voice, std::string* pcm, VoiceDecodeInfo* info = nullptr);

// Reads a whole file of at most kMaxVoiceFileSize bytes.
bool ReadVoiceFile(const char* path, std::string* data, VoiceDecodeInfo* info = nullptr);

// Writes bytes to path through a temporary file in the same folder that then takes the name;
// nothing changes at path on failure.
bool WriteWholeFile(const char* path, const std::string& data, VoiceDecodeInfo* info = nullptr);
