#pragma once
// The container of a SILK voice file, read before the codec sees a byte:
//
//   lead byte   0 or 1 byte   0x02, optional
//   header      9 bytes       "#!SILK_V3"
//   packets     to the end    each a signed 16-bit little-endian length, then that many bytes
//
// The packets end at the end of the file, at a negative length (the end marker, for example
// FF FF), at a length above kSilkMaxPacket, or at a packet whose payload runs past the end; what
// came before is kept. A length of 0 is a lost packet, kept: the codec conceals it. The walk takes
// at most kSilkMaxPackets packets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kSilkMaxPacket = 5120;    // bytes of one packet's payload
inline constexpr size_t kSilkMaxPackets = 30000;  // ten minutes of 20 ms packets

struct SilkPacket {
    size_t Offset = 0;  // of the payload, in the file
    size_t Length = 0;  // 0: a lost packet
};

struct SilkContainer {
    enum class EndReason { EndOfFile, EndMarker, PacketTooLong, PayloadCut, TooManyPackets };

    bool HeaderOk = false;
    size_t HeaderSize = 0;  // 9 or 10
    std::vector<SilkPacket> Packets;
    EndReason End = EndReason::EndOfFile;
};

// True when the bytes begin with 0x02 "#!SILK_V3" or with "#!SILK_V3".
bool SilkHeaderOk(std::string_view data, size_t* headerSize = nullptr);

// Reads the header and walks the packets; with a wrong header, HeaderOk is false and no packet is
// read.
SilkContainer ReadSilkContainer(std::string_view data);

// The file the codec is handed: 0x02 "#!SILK_V3" and the packets of the walk, nothing else.
std::string CanonicalSilk(std::string_view data, const SilkContainer& container);

// Whether a WeChat voice message is SILK-coded: "#!SILK_V3" occurs within its first ten bytes,
// read as text up to the first zero byte. Otherwise it is AMR audio stored without its header.
bool IsSilkVoice(std::string_view firstBytes);
