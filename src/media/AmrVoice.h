#pragma once
// AMR voice: WeChat keeps some voice messages as AMR-NB audio without the file header of the AMR
// storage format (the six bytes "#!AMR\n"). The header is put back when it is missing, and the
// frames are decoded (OpenCORE AMR-NB) into the same PCM as decoded SILK voice: signed 16-bit
// little-endian mono at 24,000 Hz (the codec's 8,000 Hz brought up by a low-pass interpolator),
// so it plays through the same player.

#include "SilkDecodeToPcm.h"

#include <string>
#include <string_view>

inline constexpr std::string_view kAmrHeader = "#!AMR\n";

// The bytes with "#!AMR\n" in front, unless their first six bytes already are that.
std::string AmrWithHeader(std::string_view data);

// Decodes AMR-NB data (with or without its header) into PCM at 24,000 Hz. The frames end at the
// end of the data, at a frame cut short or at a frame type that is not AMR-NB; what came before is
// kept. False (with info) when no frame can be decoded, or the data is AMR-WB.
bool AmrDecodeBytes(std::string_view data, std::string* pcm, VoiceDecodeInfo* info = nullptr);

// Decodes AMR data into a PCM file at pcmPath (written whole or not at all); *length in seconds.
bool AmrDecodeToPcm(std::string_view data, const char* pcmPath, float* length, VoiceDecodeInfo* info = nullptr);

// Brings 8,000 Hz mono samples up to 24,000 Hz (three times as many, same timing).
void Upsample8kTo24k(const short* in, size_t count, short* out);
