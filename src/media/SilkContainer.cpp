/*
 * Checks the header of a SILK voice file, walks its packets and writes them out again in a uniform
 * form. ReadSilkContainer notes only offsets and lengths, so CanonicalSilk must be given the same
 * bytes the walk was made on. IsSilkVoice stands apart: it is a looser look at the first bytes and
 * reads no packet.
 */
#include "SilkContainer.h"

namespace {

constexpr std::string_view kMarker = "#!SILK_V3";

}  // namespace

bool SilkHeaderOk(std::string_view data, size_t* headerSize)
{
    size_t size = 0;
    // The size is tested first, so data[0] is not read from empty input.
    if (data.size() >= 1 + kMarker.size() && static_cast<unsigned char>(data[0]) == 0x02 &&
        data.substr(1, kMarker.size()) == kMarker) {
        size = 1 + kMarker.size();
    } else if (data.substr(0, kMarker.size()) == kMarker) {
        size = kMarker.size();
    }
    // The size is reported on failure too, as 0.
    if (headerSize) *headerSize = size;
    return size != 0;
}

SilkContainer ReadSilkContainer(std::string_view data)
{
    SilkContainer c;
    c.HeaderOk = SilkHeaderOk(data, &c.HeaderSize);
    if (!c.HeaderOk) return c;
    size_t pos = c.HeaderSize;
    for (;;) {
        // pos never passes the end of the data, so this unsigned subtraction cannot wrap.
        if (data.size() - pos < 2) {
            c.End = SilkContainer::EndReason::EndOfFile;  // a single stray byte is no length
            break;
        }
        const auto lo = static_cast<unsigned char>(data[pos]);
        const auto hi = static_cast<unsigned char>(data[pos + 1]);
        // Low byte first: 14 00 is 20, while FF FF becomes -1 and ends the walk.
        const auto length = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
        if (length < 0) {
            c.End = SilkContainer::EndReason::EndMarker;
            break;
        }
        if (static_cast<size_t>(length) > kSilkMaxPacket) {
            c.End = SilkContainer::EndReason::PacketTooLong;
            break;
        }
        if (data.size() - pos - 2 < static_cast<size_t>(length)) {
            c.End = SilkContainer::EndReason::PayloadCut;
            break;
        }
        // Tested only once a further whole packet is there, so a file of exactly kSilkMaxPackets
        // packets still ends with its real reason.
        if (c.Packets.size() == kSilkMaxPackets) {
            c.End = SilkContainer::EndReason::TooManyPackets;
            break;
        }
        c.Packets.push_back({pos + 2, static_cast<size_t>(length)});
        // Even a length of 0 moves on by 2 bytes, so the walk always comes to an end.
        pos += 2 + static_cast<size_t>(length);
    }
    return c;
}

std::string CanonicalSilk(std::string_view data, const SilkContainer& container)
{
    std::string out;
    size_t total = 1 + kMarker.size();
    for (const SilkPacket& p : container.Packets) total += 2 + p.Length;
    out.reserve(total);
    // The lead byte is written even when the source had none; no end marker is added.
    out += '\x02';
    out += kMarker;
    for (const SilkPacket& p : container.Packets) {
        // A length of 300 (0x012C) is written as 2C 01.
        out += static_cast<char>(p.Length & 0xff);
        out += static_cast<char>((p.Length >> 8) & 0xff);
        out.append(data.substr(p.Offset, p.Length));
    }
    return out;
}

bool IsSilkVoice(std::string_view firstBytes)
{
    // Ten bytes leave room for the 9-byte marker at offset 0 or 1 only, that is, with or without a
    // lead byte.
    std::string_view head = firstBytes.substr(0, 10);
    const size_t zero = head.find('\0');
    if (zero != std::string_view::npos) head = head.substr(0, zero);
    return head.find(kMarker) != std::string_view::npos;
}
