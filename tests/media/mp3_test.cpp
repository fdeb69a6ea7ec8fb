// MP3 conversion: mono at 24,000 Hz from the first sample, the duration kept, every failure
// leaving no file, and voice files converted through AudPlay::SaveMP3 with no work file left.

#include "AppTempFolder.h"
#include "AudPlay.h"
#include "Mp3Writer.h"
#include "VoiceCodec.h"
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace {

// The result of ReadFrames. A walk that stops early keeps the counts made up to that point and
// leaves wholeFile false. allMono24k starts true and is cleared by a frame that differs, so a file
// without frames leaves it true.
struct Mp3Frames {
    int audioFrames = 0;     // frames after the information frame
    bool infoFrame = false;  // the first frame carries "Xing" or "Info"
    bool allMono24k = true;  // every frame: MPEG-2 layer III, 24,000 Hz, one channel
    bool wholeFile = false;  // the frames cover the file exactly
};

// Walks the MPEG audio frames of a file.
Mp3Frames ReadFrames(const std::string& mp3)
{
    static const int kBitrates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    Mp3Frames f;
    size_t pos = 0;
    int index = 0;
    // A frame header takes four bytes. One to three bytes left over end the loop with pos short of
    // the size, which makes wholeFile false.
    while (pos + 4 <= mp3.size()) {
        const auto b1 = static_cast<unsigned char>(mp3[pos + 1]);
        const auto b2 = static_cast<unsigned char>(mp3[pos + 2]);
        const auto b3 = static_cast<unsigned char>(mp3[pos + 3]);
        // A frame starts with eleven set bits: 0xff and the top three bits of the next byte.
        // Anything else between frames, such as a tag, ends the walk here.
        if (static_cast<unsigned char>(mp3[pos]) != 0xff || (b1 & 0xe0) != 0xe0) return f;
        const int version = (b1 >> 3) & 3;  // 2: MPEG-2
        const int layer = (b1 >> 1) & 3;    // 1: layer III
        const int bitrate = kBitrates[b2 >> 4];
        const int rateIndex = (b2 >> 2) & 3;  // MPEG-2: 0 22,050, 1 24,000, 2 16,000
        const int padding = (b2 >> 1) & 1;
        const int mode = b3 >> 6;  // 3: one channel
        // A wrong format clears the flag without stopping the walk, so a two-channel frame at
        // 24,000 Hz is still measured and counted.
        if (version != 2 || layer != 1 || rateIndex != 1 || mode != 3) f.allMono24k = false;
        // Such headers give no length to step by. With bitrate 0 and no padding the length would
        // be 0, and the loop would stay on the same frame for ever.
        if (bitrate == 0 || version != 2 || rateIndex == 3) return f;
        // A frame holds 576 samples, and 576 / 8 bits gives the factor 72. At 64 kbit/s that is 72
        // * 64 * 1000 / 24000 = 192 bytes, or 193 with the padding byte.
        const size_t length = static_cast<size_t>(72 * bitrate * 1000 / 24000 + padding);
        if (index == 0) {
            const std::string frame = mp3.substr(pos, length);
            f.infoFrame = frame.find("Xing") != std::string::npos || frame.find("Info") != std::string::npos;
        }
        // The information frame carries no sound, so counting it would make the duration 576
        // samples too long. A first frame without the tag is counted as sound.
        if (index > 0 || !f.infoFrame) ++f.audioFrames;
        pos += length;
        ++index;
    }
    // A last frame cut short carries pos past the size, so only an exact fit gives true.
    f.wholeFile = pos == mp3.size();
    return f;
}

// The MP3 decoded by ffmpeg (which honours the encoder's delay and padding) at 24,000 Hz mono.
std::vector<int16_t> DecodeMp3(const QString& path)
{
    const QByteArray out =
        RunTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
                 QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                 QStringLiteral("24000"), QStringLiteral("-")});
    return Samples(std::string(out.constData(), static_cast<size_t>(out.size())));
}

// LAME with a failure put in: Encode fails from its n-th call on.
class FailingEncoder final : public IMp3Encoder {
public:
    // failAt counts from 1: with 1 the first call fails, with 4 three blocks are encoded before
    // the failure. failInit refuses the setup whatever failAt says.
    explicit FailingEncoder(int failAt, bool failInit = false) : failAt_(failAt), failInit_(failInit) {}
    bool Init(int rate) override { return !failInit_ && lame_->Init(rate); }
    int Encode(const int16_t* s, int count, unsigned char* out, int size) override
    {
        if (++calls_ >= failAt_) return -1;
        return lame_->Encode(s, count, out, size);
    }
    int Flush(unsigned char* out, int size) override { return lame_->Flush(out, size); }
    size_t TagFrame(unsigned char* out, size_t size) override { return lame_->TagFrame(out, size); }

private:
    // The real encoder does the work up to the chosen failure, so a late failure comes after
    // genuine MP3 data has been made.
    std::unique_ptr<IMp3Encoder> lame_ = MakeLameEncoder();
    int failAt_;
    bool failInit_;
    int calls_ = 0;
};

// Each test gets a fresh fixture and so its own folder, which is removed with its contents when
// dir_ is destroyed. A fatal failure in SetUp keeps the test body from running.
class Mp3Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(Mp3Test, SpeechBecomesMono24kMp3OfTheSameLengthFromItsFirstSample)
{
    const std::string pcm = SpeechPcm(Sentence(), 24000);
    const std::vector<int16_t> in = Samples(pcm);
    ASSERT_GT(in.size(), 24000u * 3);
    // 2,400 samples are the first 100 ms. Sound is required here because the check on the output's
    // start compares against this level, and a silent start would make that ratio meaningless.
    ASSERT_GT(Rms(in, 0, 2400), 500.0) << "the input starts with speech";
    std::string error;
    ASSERT_TRUE(PcmToMp3(pcm, Path("speech.mp3"), &error)) << error;

    const std::string mp3 = ReadAll(Path("speech.mp3"));
    const Mp3Frames frames = ReadFrames(mp3);
    EXPECT_TRUE(frames.allMono24k);
    EXPECT_TRUE(frames.infoFrame);
    EXPECT_TRUE(frames.wholeFile);
    // 576 samples a frame; the encoder's delay and padding add at most a few frames.
    EXPECT_GE(frames.audioFrames * 576, static_cast<int>(in.size()));
    // For 72,001 samples the two bounds allow 126 to 129 frames.
    EXPECT_LE(frames.audioFrames * 576, static_cast<int>(in.size()) + 4 * 576);

    const std::vector<int16_t> out = DecodeMp3(Path("speech.mp3"));
    // The tolerance is one frame, 24 ms.
    EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(in.size()), 576.0);
    // The level may drop to 0.3 of the input's, which leaves room for lossy coding but still
    // catches a start that was cut off or silenced.
    EXPECT_GT(Rms(out, 0, 2400), 0.3 * Rms(in, 0, 2400)) << "the first 100 ms are heard";
    // Envelopes are compared instead of samples, because lossy coding changes the waveform but
    // keeps the course of its energy.
    EXPECT_GT(Correlation(Envelope(in, 480), Envelope(out, 480)), 0.95);
}

TEST_F(Mp3Test, ShortAndEmptyInputsGiveValidFiles)
{
    // The sizes sit at edges: nothing, a single sample, one short of a 576-sample frame, and one
    // past 8,192.
    for (const size_t samples : {size_t{0}, size_t{1}, size_t{575}, size_t{2048}, size_t{8193}}) {
        SCOPED_TRACE(samples);
        const QString path = Path(QStringLiteral("s%1.mp3").arg(samples));
        ASSERT_TRUE(PcmToMp3(SinePcm(440, static_cast<double>(samples) / 24000, 24000), path));
        const Mp3Frames frames = ReadFrames(ReadAll(path));
        EXPECT_TRUE(frames.allMono24k);
        EXPECT_TRUE(frames.wholeFile);
        // With 0 samples no audio frame is required; 575 need at least one frame, 2,048 need four
        // and 8,193 need fifteen.
        EXPECT_GE(frames.audioFrames * 576, static_cast<int>(samples));
    }
}

TEST_F(Mp3Test, EveryFailureLeavesNoFileAndKeepsAnEarlierOne)
{
    const std::string pcm = SinePcm(300, 3.0, 24000);  // nine blocks for the encoder
    struct Case {
        const char* name;
        int failAt;
        bool failInit;
    };
    // In the first case failAt is far above the nine blocks, so the refused setup is the only
    // failure. The last case fails with three blocks already encoded.
    const std::vector<Case> cases = {
        {"setup refused", 1000, true}, {"first block", 1, false}, {"a later block", 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingEncoder encoder(c.failAt, c.failInit);
        std::string error;
        EXPECT_FALSE(PcmToMp3(pcm, Path("new.mp3"), &error, &encoder));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(QFileInfo::exists(Path("new.mp3")));

        ASSERT_TRUE(WriteAll(Path("kept.mp3"), "earlier"));
        // A new encoder is needed because calls_ keeps counting: the used one, past its fourth
        // call, would fail at once and no longer test a later block.
        FailingEncoder again(c.failAt, c.failInit);
        EXPECT_FALSE(PcmToMp3(pcm, Path("kept.mp3"), nullptr, &again));
        EXPECT_EQ(ReadAll(Path("kept.mp3")), "earlier");
    }
    // The whole folder is listed, so a work file under any other name beside the target would show
    // up too.
    EXPECT_EQ(Entries(dir_.path()), QStringList{QStringLiteral("kept.mp3")}) << "no partial or work file left";
    EXPECT_FALSE(PcmToMp3(pcm, Path("no/such/folder/x.mp3")));
    EXPECT_FALSE(PcmFileToMp3(Path("missing.pcm"), Path("y.mp3")));
    EXPECT_FALSE(QFileInfo::exists(Path("y.mp3")));
}

TEST_F(Mp3Test, SaveMp3ConvertsSilkAndAmrVoiceAndLeavesNoWorkFile)
{
    const std::string speech = SpeechPcm(Sentence(), 24000);
    const std::string silk = EncodeSilk(speech, 24000);
    ASSERT_FALSE(silk.empty());
    ASSERT_TRUE(WriteAll(Path("voice.aud"), silk));
    const QString wav = Path("amr.wav");
    RunTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, Sentence()});
    // AMR narrowband is speech at 8,000 Hz in one channel, and sox picks the format from the
    // file's suffix.
    RunTool(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                    QStringLiteral("1"), Path("clip.amr-nb")});
    const std::string amrFile = ReadAll(Path("clip.amr-nb"));
    // This also stops the test when the tools made no AMR file, since ReadAll would then not give
    // these six bytes.
    ASSERT_EQ(amrFile.substr(0, 6), "#!AMR\n");
    // Dropping the six header bytes leaves bare AMR frames, so SaveMP3 has to accept the voice
    // without its marker.
    ASSERT_TRUE(WriteAll(Path("headerless.aud"), amrFile.substr(6)));

    // The folder may already hold other entries, so its listing is compared before and after
    // instead of being expected empty.
    const QStringList tempBefore = Entries(AppTempFolder::Path());
    AudPlay aud;
    for (const char* name : {"voice", "headerless"}) {
        SCOPED_TRACE(name);
        VoiceDecodeInfo info;
        const QString mp3 = Path(QString::fromUtf8(name) + ".mp3");
        ASSERT_TRUE(aud.SaveMP3(Path(QString::fromUtf8(name) + ".aud"), mp3, &info)) << info.Detail;
        const Mp3Frames frames = ReadFrames(ReadAll(mp3));
        EXPECT_TRUE(frames.allMono24k);
        // More than 72,000 samples means at least 126 frames, as 125 give exactly 72,000.
        EXPECT_GT(frames.audioFrames * 576, 24000 * 3);
    }
    EXPECT_EQ(Entries(AppTempFolder::Path()), tempBefore) << "no decoded voice left in the temp folder";
    EXPECT_EQ(aud.getPlayAllLeng(), 0.0f) << "saving does not change the preview's length";

    // A file that is neither: nothing written.
    ASSERT_TRUE(WriteAll(Path("junk.aud"), "neither silk nor amr"));
    VoiceDecodeInfo info;
    EXPECT_FALSE(aud.SaveMP3(Path("junk.aud"), Path("junk.mp3"), &info));
    EXPECT_FALSE(QFileInfo::exists(Path("junk.mp3")));
    EXPECT_NE(info.Error, VoiceError::None);
}

TEST_F(Mp3Test, SaveMp3WithoutTheCodecFailsClearly)
{
    // The header and both packet lengths are valid, so the container gives no reason to refuse the
    // file and the failure comes from the absent codec.
    ASSERT_TRUE(WriteAll(Path("voice.aud"), BuildSilk(TencentHeader(), {"abc", "def"})));
    const QString good = VoiceCodec::Folder();
    QTemporaryDir empty;
    VoiceCodec::SetFolder(empty.path());
    AudPlay aud;
    VoiceDecodeInfo info;
    EXPECT_FALSE(aud.SaveMP3(Path("voice.aud"), Path("voice.mp3"), &info));
    // The folder is shared by the whole process, so it is put back before the remaining checks.
    // The check above is an EXPECT, which goes on after a failure; an ASSERT there could return
    // early and leave later tests without a codec.
    VoiceCodec::SetFolder(good);
    EXPECT_EQ(info.Error, VoiceError::CodecUnavailable);
    EXPECT_FALSE(QFileInfo::exists(Path("voice.mp3")));
}
