// The SILK container read before the codec: header variants, the packet walk with every length
// checked, the end marker, and the file handed to the codec.

#include "SilkContainer.h"
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace {

// Reduces the packets to their lengths, so that one comparison covers their number, order and
// sizes.
std::vector<size_t> Lengths(const SilkContainer& c)
{
    std::vector<size_t> out;
    for (const SilkPacket& p : c.Packets) out.push_back(p.Length);
    return out;
}

}  // namespace

TEST(SilkContainerTest, HeaderVariants)
{
    struct Case {
        std::string bytes;
        bool ok;
        size_t size;
    };
    // The size is where the packets begin: 10 with the leading byte, 9 for the bare marker. The
    // refused inputs have a wrong byte, a missing or extra one, another version, or end before the
    // marker is complete.
    const std::vector<Case> cases = {
        {TencentHeader() + LengthBytes(1) + "a", true, 10},
        {std::string("#!SILK_V3") + LengthBytes(1) + "a", true, 9},
        {std::string("X!SILK_V3") + LengthBytes(1) + "a", false, 0},
        {std::string("\x02!SILK_V3") + LengthBytes(1) + "a", false, 0},
        {std::string("\x03#!SILK_V3") + LengthBytes(1) + "a", false, 0},
        {std::string("#!SILK_V2"), false, 0},
        {std::string("#!SILK_V"), false, 0},
        {std::string("\x02"), false, 0},
        {std::string(), false, 0},
        {std::string("#!AMR\n") + "abcdefgh", false, 0},
    };
    for (const Case& c : cases) {
        // Starting at 99 shows that a refusal also writes the size, as 0, instead of leaving the
        // caller's value alone.
        size_t size = 99;
        EXPECT_EQ(SilkHeaderOk(c.bytes, &size), c.ok) << testing::PrintToString(c.bytes);
        EXPECT_EQ(size, c.size) << testing::PrintToString(c.bytes);
        // The same bytes go through the full reader, which must agree with the header check and
        // list no packets after a refusal.
        const SilkContainer container = ReadSilkContainer(c.bytes);
        EXPECT_EQ(container.HeaderOk, c.ok);
        if (!c.ok) {
            EXPECT_TRUE(container.Packets.empty());
        }
    }
}

TEST(SilkContainerTest, PacketWalkKeepsWhatComesBeforeTheEnd)
{
    using End = SilkContainer::EndReason;
    // The three lengths differ, so a skipped or swapped packet changes the list. 5,120 bytes is
    // the longest payload accepted.
    const std::string a(10, 'a'), b(20, 'b'), c(5120, 'c');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<size_t> lengths;
        End end;
    };
    // A length is a signed 16-bit number, so FF FF reads as -1 and ends the walk like any other
    // negative value. A payload announced as 20 bytes with 19 present is dropped whole. A single
    // stray byte cannot hold a length, so it counts as the end of the file and not as a cut
    // payload.
    const std::vector<Case> cases = {
        {"two packets to the end", BuildSilk(TencentHeader(), {a, b}), {10, 20}, End::EndOfFile},
        {"end marker FF FF", BuildSilk(TencentHeader(), {a, b}, "\xff\xff"), {10, 20}, End::EndMarker},
        {"bytes after the end marker are not read",
         BuildSilk(TencentHeader(), {a}, "\xff\xff" + LengthBytes(2) + "zz"),
         {10},
         End::EndMarker},
        {"any negative length ends", BuildSilk(TencentHeader(), {a}, LengthBytes(-32768) + "x"), {10}, End::EndMarker},
        {"payload cut short",
         BuildSilk(TencentHeader(), {a}, LengthBytes(20) + std::string(19, 'b')),
         {10},
         End::PayloadCut},
        {"a 6,000-byte packet stops the walk",
         BuildSilk(TencentHeader(), {a, std::string(6000, 'x'), b}),
         {10},
         End::PacketTooLong},
        {"5,120 bytes is still a packet", BuildSilk(TencentHeader(), {a, c}), {10, 5120}, End::EndOfFile},
        {"5,121 bytes is not", BuildSilk(TencentHeader(), {a, c + "d"}), {10}, End::PacketTooLong},
        {"a lost packet of length 0 is kept",
         BuildSilk(TencentHeader(), {a, std::string(), b}),
         {10, 0, 20},
         End::EndOfFile},
        {"a stray byte at the end", BuildSilk(TencentHeader(), {a}, "\x05"), {10}, End::EndOfFile},
        {"header alone", TencentHeader(), {}, End::EndOfFile},
        {"one packet, bare header", BuildSilk("#!SILK_V3", {b}), {20}, End::EndOfFile},
    };
    for (const Case& k : cases) {
        const SilkContainer container = ReadSilkContainer(k.bytes);
        // The header is accepted in every case, even with no packets behind it: how the walk ended
        // is told by End alone.
        EXPECT_TRUE(container.HeaderOk) << k.name;
        EXPECT_EQ(Lengths(container), k.lengths) << k.name;
        EXPECT_EQ(container.End, k.end) << k.name;
        for (const SilkPacket& p : container.Packets) {
            // Offset and Length point into the input bytes, so a range reaching past the end would
            // make a reader of the payload overrun them.
            EXPECT_LE(p.Offset + p.Length, k.bytes.size()) << k.name;
        }
    }
}

TEST(SilkContainerTest, WalkStopsAtThePacketLimit)
{
    std::string bytes = TencentHeader();
    // Five packets more than the limit, each valid, so that the limit ends the walk and not the
    // end of the data.
    for (size_t i = 0; i < kSilkMaxPackets + 5; ++i) bytes += LengthBytes(1) + "p";
    const SilkContainer c = ReadSilkContainer(bytes);
    // The packets up to the limit are kept, and the count is exact.
    EXPECT_EQ(c.Packets.size(), kSilkMaxPackets);
    EXPECT_EQ(c.End, SilkContainer::EndReason::TooManyPackets);
}

TEST(SilkContainerTest, CodecIsHandedTheCheckedPacketsBehindTheFullHeader)
{
    const std::string a(7, 'a'), b(3, 'b');
    // The empty packet in the middle has to survive, since it stands for a lost packet and keeps
    // its place in the sequence.
    const std::string expected = BuildSilk(TencentHeader(), {a, std::string(), b});
    // All four inputs hold the same three good packets and differ in the header or in what
    // follows: an end marker, a complete but overlong packet of 9,000 bytes, or a payload of 5
    // bytes announced as 40. Each must therefore give identical bytes, with the tail gone and the
    // full header in front.
    const std::vector<std::string> inputs = {
        BuildSilk("#!SILK_V3", {a, std::string(), b}),
        BuildSilk(TencentHeader(), {a, std::string(), b}, "\xff\xff"),
        BuildSilk(TencentHeader(), {a, std::string(), b}, LengthBytes(9000) + std::string(9000, 'z')),
        BuildSilk(TencentHeader(), {a, std::string(), b}, LengthBytes(40) + "short"),
    };
    for (const std::string& in : inputs) {
        // The container is read from the very string passed beside it, because the packets'
        // offsets are only valid for those bytes.
        EXPECT_EQ(CanonicalSilk(in, ReadSilkContainer(in)), expected) << testing::PrintToString(in);
    }
}

TEST(SilkContainerTest, WeChatVoiceIsSilkWhenTheMarkerIsInItsFirstTenBytes)
{
    struct Case {
        std::string bytes;
        bool silk;
    };
    // The marker is nine bytes long, so at most one byte may stand before it: after "x" it ends at
    // byte 10, after "ab" at byte 11. The case with a leading zero byte gives its length, 10,
    // explicitly; without it the string would be built empty and would only repeat the last case.
    const std::vector<Case> cases = {
        {TencentHeader() + "\x10\x00rest", true},
        {std::string("#!SILK_V3") + "more", true},
        {std::string("x#!SILK_V3"), true},        // ends at the tenth byte
        {std::string("ab#!SILK_V3"), false},      // ends after the tenth byte
        {std::string("\0#!SILK_V3", 10), false},  // text ends at the zero byte
        {std::string("#!AMR\n") + "\x04\x24\xea", false},
        {std::string("\x04\x24\xea\x1f"), false},
        {std::string(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSilkVoice(c.bytes), c.silk) << testing::PrintToString(c.bytes);
}
