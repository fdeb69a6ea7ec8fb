// The voice player: PCM fed in 640-byte blocks as the output has room, the end drained before the
// output closes, stop and play again without waiting, failures clearing isPlay, the decoded voice
// of previews in the temp folder, and the real sound output where the machine has one.

#include "AppTempFolder.h"
#include "AudPlay.h"
#include "PCMDataPlayer.h"
#include "VoiceTestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace voicetest;

namespace {

// What the fake outputs of one player saw, kept after they are gone.
struct SinkLog {
    int opened = 0;
    int stopped = 0;
    bool refuseStart = false;
    qint64 capacity = 1 << 30;  // room of the output's buffer
    qint64 queued = 0;          // written and not yet played
    qint64 bytesPerMs = 0;      // > 0: the output plays that fast, by the clock
    QElapsedTimer clock;
    std::vector<qint64> writes;
    std::string bytes;
};

class FakeSink final : public IPcmSink {
public:
    explicit FakeSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
    bool Start() override
    {
        if (log_->refuseStart) return false;
        ++log_->opened;
        log_->queued = 0;
        return true;
    }
    qint64 BytesFree() const override
    {
        Play();
        return log_->capacity - log_->queued;
    }
    qint64 Write(const char* data, qint64 size) override
    {
        log_->writes.push_back(size);
        log_->bytes.append(data, static_cast<size_t>(size));
        log_->queued += size;
        return size;
    }
    bool Drained() const override
    {
        Play();
        return log_->queued == 0;
    }
    void Stop() override
    {
        ++log_->stopped;
        log_->queued = 0;
    }

private:
    void Play() const
    {
        if (log_->bytesPerMs <= 0) return;
        if (!log_->clock.isValid()) log_->clock.start();
        log_->queued = std::max<qint64>(0, log_->queued - log_->clock.restart() * log_->bytesPerMs);
    }
    std::shared_ptr<SinkLog> log_;
};

PCMDataPlayer::SinkFactory FakeFactory(const std::shared_ptr<SinkLog>& log)
{
    return [log] { return std::make_unique<FakeSink>(log); };
}

class VoicePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString PcmFile(const std::string& bytes, const QString& name = QStringLiteral("v.pcm"))
    {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(WriteAll(path, bytes));
        return path;
    }
    static std::string Ramp(size_t n)
    {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
        return s;
    }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(VoicePlayerTest, OneSecondArrivesAs75BlocksOf640AndDrainsBeforeClosing)
{
    auto log = std::make_shared<SinkLog>();
    AudPlay aud(FakeFactory(log));
    QSignalSpy finished(&aud, &AudPlay::PlayFinished);
    const std::string data = Ramp(48000);
    ASSERT_EQ(aud.APlay(PcmFile(data)), 1);
    EXPECT_TRUE(aud.isPlay());
    EXPECT_EQ(log->writes, std::vector<qint64>(75, 640));
    EXPECT_TRUE(log->bytes == data);

    // Everything is written; the sound still queued plays out before the output closes.
    for (int i = 0; i < 3; ++i) aud.readNextPCMData();
    EXPECT_EQ(log->stopped, 0);
    EXPECT_TRUE(aud.isFeeding());
    EXPECT_EQ(finished.count(), 0);
    log->queued = 0;  // the output has played it
    aud.readNextPCMData();
    EXPECT_EQ(log->stopped, 1);
    EXPECT_FALSE(aud.isFeeding());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(aud.isPlay()) << "isPlay follows APlay and Stop only";
}

TEST_F(VoicePlayerTest, FeedIsPacedByTheOutputsRoom)
{
    auto log = std::make_shared<SinkLog>();
    log->capacity = 2000;  // three blocks fit
    AudPlay aud(FakeFactory(log));
    const std::string data = Ramp(640 * 10 + 100);
    ASSERT_EQ(aud.APlay(PcmFile(data)), 1);
    EXPECT_EQ(log->writes.size(), 3u);
    aud.readNextPCMData();
    EXPECT_EQ(log->writes.size(), 3u) << "no room, nothing handed, no waiting";
    for (int round = 0; round < 10 && aud.isFeeding(); ++round) {
        log->queued = std::max<qint64>(0, log->queued - 1280);
        aud.readNextPCMData();
    }
    log->queued = 0;
    aud.readNextPCMData();
    EXPECT_FALSE(aud.isFeeding());
    std::vector<qint64> expected(10, 640);
    expected.push_back(100);
    EXPECT_EQ(log->writes, expected);
    EXPECT_TRUE(log->bytes == data);
}

TEST_F(VoicePlayerTest, StopThenPlayStartsAgainAtOnce)
{
    auto log = std::make_shared<SinkLog>();
    log->capacity = 1280;
    AudPlay aud(FakeFactory(log));
    const QString path = PcmFile(Ramp(48000));
    ASSERT_EQ(aud.APlay(path), 1);
    aud.Stop();
    EXPECT_FALSE(aud.isPlay());
    EXPECT_FALSE(aud.isFeeding());
    aud.Stop();  // harmless twice
    ASSERT_EQ(aud.APlay(path), 1) << "a second play after stop does not wait for the old output";
    EXPECT_EQ(log->opened, 2);
    EXPECT_EQ(log->bytes.substr(1280, 1280), Ramp(48000).substr(0, 1280)) << "from the start again";
    // Play on the file already playing goes on where it is.
    const size_t before = log->writes.size();
    ASSERT_EQ(aud.APlay(path), 1);
    EXPECT_EQ(log->opened, 2);
    EXPECT_EQ(log->writes.size(), before);
    aud.Stop();
    AudPlay fresh(FakeFactory(log));
    fresh.Stop();  // on an object that never played
    EXPECT_FALSE(fresh.isPlay());
}

TEST_F(VoicePlayerTest, FailuresClearIsPlay)
{
    auto log = std::make_shared<SinkLog>();
    AudPlay aud(FakeFactory(log));
    EXPECT_EQ(aud.APlay(dir_.filePath("missing.pcm")), -1);
    EXPECT_FALSE(aud.isPlay());
    EXPECT_EQ(aud.APlay(QString()), -1);
    EXPECT_FALSE(aud.isPlay());
    log->refuseStart = true;  // no sound output
    EXPECT_EQ(aud.APlay(PcmFile(Ramp(6400))), -1);
    EXPECT_FALSE(aud.isPlay());
    EXPECT_FALSE(aud.isFeeding());
}

TEST_F(VoicePlayerTest, TimerFeedsToTheEndOnItsOwn)
{
    auto log = std::make_shared<SinkLog>();
    log->capacity = 6000;   // 125 ms
    log->bytesPerMs = 480;  // ten times as fast as the sound: the second takes 100 ms
    AudPlay aud(FakeFactory(log));
    QSignalSpy finished(&aud, &AudPlay::PlayFinished);
    ASSERT_EQ(aud.APlay(PcmFile(Ramp(48000 + 1))), 1);
    ASSERT_TRUE(finished.wait(5000));
    std::vector<qint64> expected(75, 640);
    expected.push_back(1);
    EXPECT_EQ(log->writes, expected);
    EXPECT_EQ(log->stopped, 1);
}

TEST_F(VoicePlayerTest, PcmPlayerTakesBlocksOfOneTo2000Bytes)
{
    auto log = std::make_shared<SinkLog>();
    PCMDataPlayer player(FakeFactory(log));
    EXPECT_FALSE(player.isOpen());
    EXPECT_TRUE(player.drained());
    player.stop();  // without an output
    const std::string block(2001, 'x');
    EXPECT_FALSE(player.play(block.data(), 0));
    EXPECT_FALSE(player.play(block.data(), 2001));
    EXPECT_FALSE(player.play(nullptr, 10));
    EXPECT_EQ(log->opened, 0);
    EXPECT_TRUE(player.play(block.data(), 2000));  // opens the output
    EXPECT_TRUE(player.play(block.data(), 1));
    EXPECT_EQ(log->opened, 1);
    EXPECT_EQ(log->writes, (std::vector<qint64>{2000, 1}));
    EXPECT_FALSE(player.drained());
    player.stop();
    player.stop();
    EXPECT_EQ(log->stopped, 1);
    EXPECT_TRUE(player.play(block.data(), 5));
    EXPECT_EQ(log->opened, 2) << "a fresh output after stop";
    log->capacity = 3;
    EXPECT_FALSE(player.play(block.data(), 640)) << "no room for the whole block";
}

TEST_F(VoicePlayerTest, DecodedVoiceGoesToTheTempFolderAndTheLastOneIsReplaced)
{
    const std::string silk = EncodeSilk(SpeechPcm(Sentence(), 24000), 24000);
    ASSERT_FALSE(silk.empty());
    const QString voice = dir_.filePath("voice.aud");
    ASSERT_TRUE(WriteAll(voice, silk));
    auto log = std::make_shared<SinkLog>();
    AudPlay aud(FakeFactory(log));
    EXPECT_EQ(aud.getPlayAllLeng(), 0.0f);

    const QString first = aud.SILK_Decoder(voice);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(AppTempFolder::Contains(first));
    const size_t packets = ReadSilkContainer(silk).Packets.size();
    EXPECT_FLOAT_EQ(aud.getPlayAllLeng(), static_cast<float>(packets * 0.02));
    EXPECT_EQ(QFileInfo(first).size(), static_cast<qint64>(packets * 960));
    ASSERT_EQ(aud.APlay(first), 1);

    // A voice that does not decode: no path, the length of the previous voice, the previous file kept.
    ASSERT_TRUE(WriteAll(dir_.filePath("bad.aud"), "X!SILK_V3\x01\x00z"));
    VoiceDecodeInfo info;
    EXPECT_TRUE(aud.SILK_Decoder(dir_.filePath("bad.aud"), &info).isEmpty());
    EXPECT_EQ(info.Error, VoiceError::WrongHeader);
    EXPECT_FLOAT_EQ(aud.getPlayAllLeng(), static_cast<float>(packets * 0.02));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(aud.isFeeding());

    // The next decoding replaces the previous file, stopping its playing first.
    const QString amrPcm = aud.AMR_Decoder(QByteArray("\x7c\x7c\x7c", 3));
    ASSERT_FALSE(amrPcm.isEmpty());
    EXPECT_FLOAT_EQ(aud.getPlayAllLeng(), 0.06f);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(aud.isFeeding());
    EXPECT_TRUE(AppTempFolder::Contains(amrPcm));
    EXPECT_EQ(Entries(dir_.path()), (QStringList{QStringLiteral("bad.aud"), QStringLiteral("voice.aud")}))
        << "nothing written beside the voice files";
}

TEST_F(VoicePlayerTest, SoundDeviceOutputPlaysOrRefusesClearlyWhenThereIsNone)
{
    // With an audio output device, a short tone plays to its end through QAudioSink; on a machine
    // without one (as in CI), playing is refused at once and isPlay is cleared.
    AudPlay aud;
    const QString pcm = PcmFile(SinePcm(440, 0.3, 24000, 3000));
    if (!HasAudioOutputDevice()) {
        EXPECT_EQ(aud.APlay(pcm), -1);
        EXPECT_FALSE(aud.isPlay());
        EXPECT_FALSE(aud.isFeeding());
        return;
    }
    QSignalSpy finished(&aud, &AudPlay::PlayFinished);
    ASSERT_EQ(aud.APlay(pcm), 1);
    EXPECT_TRUE(finished.wait(5000));
    EXPECT_FALSE(aud.isFeeding());
}
