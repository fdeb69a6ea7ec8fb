// AMR voice: the header put back once, AMR-NB frames decoded into 24,000 Hz PCM of the frames'
// duration, damaged data ending the frames, and the interpolation to 24,000 Hz.

#include "AmrVoice.h"
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace {

// Frame sizes by type, the header byte included.
size_t FrameSize(unsigned char head)
{
    // The type is the four bits above the lowest three: 0x3c gives 7, so 31 payload bytes and a
    // size of 32. A type marked -1 gives size 0, which callers must take as no frame, while type
    // 15 has no payload and still counts as one byte.
    static const int kPayload[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, -1, -1, -1, 0};
    const int p = kPayload[(head >> 3) & 15];
    return p < 0 ? 0 : static_cast<size_t>(p) + 1;
}

size_t CountFrames(const std::string& amr)
{
    size_t n = 0;
    for (size_t pos = 6; pos < amr.size();) {
        const size_t size = FrameSize(static_cast<unsigned char>(amr[pos]));
        // A size of 0 would leave pos where it is and loop forever. A frame running past the end
        // is not counted either.
        if (size == 0 || pos + size > amr.size()) break;
        pos += size;
        ++n;
    }
    return n;
}

// An AMR-NB clip of speech made by sox, with its header.
const std::string& SpeechAmr()
{
    // Built on first use and then shared by the tests of this process, so sox runs once.
    static const std::string amr = [] {
        static QTemporaryDir dir;
        const QString raw = dir.filePath("s.raw");
        const QString out = dir.filePath("s.amr-nb");
        WriteAll(raw, SpeechPcm(Sentence(), 24000));
        // Raw PCM carries no header, so its rate, sample format and channel count must stand
        // before the input's name. The second rate belongs to the output.
        RunTool(QStringLiteral("sox"),
                {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QStringLiteral("24000"),
                 QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-b"), QStringLiteral("16"),
                 QStringLiteral("-c"), QStringLiteral("1"), raw, QStringLiteral("-r"), QStringLiteral("8000"), out});
        return ReadAll(out);
    }();
    return amr;
}

}  // namespace

TEST(AmrTest, HeaderIsAddedOnlyWhenMissing)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The six header bytes must match as a whole: five of them, or six ending in a carriage
    // return, count as data and get a header in front.
    const std::vector<Case> cases = {
        {"\x04\x24\xea", std::string("#!AMR\n") + "\x04\x24\xea"},
        {std::string("#!AMR\n") + "\x04\x24", std::string("#!AMR\n") + "\x04\x24"},
        {"#!AMR\n", "#!AMR\n"},
        {"", "#!AMR\n"},
        {"#!AMR", "#!AMR\n#!AMR"},
        {"#!AMR\r", "#!AMR\n#!AMR\r"},
    };
    for (const Case& c : cases) EXPECT_EQ(AmrWithHeader(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(AmrTest, SpeechClipDecodesToItsFramesDurationWithOrWithoutHeader)
{
    const std::string& amr = SpeechAmr();
    ASSERT_EQ(amr.substr(0, 6), "#!AMR\n") << "sox writes AMR-NB";
    // Counted from the bytes by the test's own table, so the decoder's packet count is checked
    // against a second reading.
    const size_t frames = CountFrames(amr);
    ASSERT_GT(frames, 100u);

    std::string headed, bare;
    VoiceDecodeInfo info;
    ASSERT_TRUE(AmrDecodeBytes(amr, &headed, &info)) << info.Detail;
    EXPECT_EQ(info.Packets, frames);
    // A frame lasts 20 ms, which is 480 samples of two bytes at 24,000 Hz.
    EXPECT_EQ(headed.size() / 2, frames * 480);
    ASSERT_TRUE(AmrDecodeBytes(amr.substr(6), &bare));
    EXPECT_TRUE(bare == headed) << "WeChat's headerless AMR decodes the same";

    // The codec is lossy and does not give the samples back, so envelopes are compared.
    EXPECT_GT(EnvelopeCorrelation(Samples(SpeechPcm(Sentence(), 24000)), Samples(headed)), 0.9);

    QTemporaryDir dir;
    float length = 0;
    ASSERT_TRUE(AmrDecodeToPcm(amr.substr(6), dir.filePath("a.pcm").toUtf8().constData(), &length));
    EXPECT_FLOAT_EQ(length, static_cast<float>(frames * 0.02));
    EXPECT_TRUE(ReadAll(dir.filePath("a.pcm")) == headed);
}

TEST(AmrTest, DamagedDataKeepsTheFramesBeforeTheDamage)
{
    const std::string& amr = SpeechAmr();
    size_t pos = 6;
    // Leaves pos on the eleventh frame's header. This needs a clip of more than ten frames.
    for (int i = 0; i < 10; ++i) pos += FrameSize(static_cast<unsigned char>(amr[pos]));
    const std::string ten = amr.substr(0, pos);
    struct Case {
        const char* name;
        std::string bytes;
        size_t frames;
    };
    // 0x64 is type 12, which has no size. 0x85 reads as type 0, whose 13 bytes are present, so
    // nothing but its padding bits can end the data there. 0x7c is type 15, a whole frame in one
    // byte.
    const std::vector<Case> cases = {
        {"ten frames", ten, 10},
        {"cut inside the eleventh", amr.substr(0, pos + 3), 10},
        {"a reserved frame type after ten", ten + "\x64" + std::string(40, '\0'), 10},
        {"padding bits set after ten", ten + "\x85" + std::string(40, '\0'), 10},
        {"a no-data frame is a frame", ten + "\x7c", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pcm;
        VoiceDecodeInfo info;
        ASSERT_TRUE(AmrDecodeBytes(c.bytes, &pcm, &info)) << info.Detail;
        EXPECT_EQ(info.Packets, c.frames);
        EXPECT_EQ(pcm.size() / 2, c.frames * 480);
    }
}

TEST(AmrTest, DataWithoutFramesIsRefused)
{
    // The wideband header departs from the AMR one at its sixth byte. The last entry is a type 7
    // frame of 32 bytes with three present.
    const std::vector<std::string> refused = {"", "#!AMR\n", "\x64garbage",
                                              std::string("#!AMR-WB\n") + std::string(40, '\x04'), "\x3c\x01\x02"};
    for (const std::string& bytes : refused) {
        std::string pcm = "untouched";
        VoiceDecodeInfo info;
        EXPECT_FALSE(AmrDecodeBytes(bytes, &pcm, &info)) << testing::PrintToString(bytes);
        // A refusal must leave the caller's buffer as it was.
        EXPECT_EQ(pcm, "untouched");
        EXPECT_NE(info.Error, VoiceError::None);
    }
}

TEST(AmrTest, InterpolationTo24kKeepsTheToneAndItsTiming)
{
    for (const double hz : {440.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(hz);
        const std::vector<int16_t> in = Samples(SinePcm(hz, 0.5, 8000));
        const std::vector<int16_t> ideal = Samples(SinePcm(hz, 0.5, 24000));
        std::vector<int16_t> out(in.size() * 3);
        Upsample8kTo24k(in.data(), in.size(), out.data());
        // Away from the edges the result is the same tone at the same time.
        double err = 0, ref = 0;
        // Leaves out 600 samples, 25 ms, at both ends.
        for (size_t i = 600; i < out.size() - 600; ++i) {
            err += (static_cast<double>(out[i]) - ideal[i]) * (static_cast<double>(out[i]) - ideal[i]);
            ref += static_cast<double>(ideal[i]) * ideal[i];
        }
        // The error is relative to the tone's own strength and also catches a shift: at 3000 Hz
        // one output sample is an eighth of a cycle, which alone would give about 0.77.
        EXPECT_LT(std::sqrt(err / ref), 0.05);
    }
}
