// Decoding, playing and converting voice read from a backup folder leave that folder exactly as
// it was: no decoded voice, no header-fixed AMR copy, no work file beside a stored file.

#include "AudPlay.h"
#include "VoiceTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace voicetest;

namespace {

class InstantSink final : public IPcmSink {
public:
    bool Start() override { return true; }
    qint64 BytesFree() const override { return 1 << 20; }
    qint64 Write(const char*, qint64 size) override { return size; }
    bool Drained() const override { return true; }
    void Stop() override {}
};

}  // namespace

TEST(VoiceBackupUntouchedTest, DecodePlayAndConvertLeaveTheBackupFolderAsItWas)
{
    QTemporaryDir backup;
    QTemporaryDir saved;
    // Stored files named as a backup names them, in the newer two-level layout.
    const std::string silk = EncodeSilk(SpeechPcm(Sentence(), 16000), 16000);
    ASSERT_FALSE(silk.empty());
    const QString silkPath = backup.filePath("3a/3a5f0c1e9b7d2a4c6e8f0a1b3c5d7e9f1a2b3c4d");
    const QString amrPath = backup.filePath("7c/7c00aa11bb22cc33dd44ee55ff6677889900aabb");
    ASSERT_TRUE(WriteAll(silkPath, silk));
    ASSERT_TRUE(WriteAll(amrPath, std::string("\x7c\x7c\x7c\x7c\x7c", 5)));  // headerless AMR
    ASSERT_TRUE(WriteAll(backup.filePath("Manifest.plist"), "<plist/>"));
    QFile::setPermissions(backup.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    const auto before = TreeSnapshot(backup.path());

    AudPlay aud([] { return std::make_unique<InstantSink>(); });
    QSignalSpy finished(&aud, &AudPlay::PlayFinished);
    const QString pcm = aud.SILK_Decoder(silkPath);
    ASSERT_FALSE(pcm.isEmpty());
    ASSERT_EQ(aud.APlay(pcm), 1);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(5000));
    QFile amrFile(amrPath);
    ASSERT_TRUE(amrFile.open(QIODevice::ReadOnly));
    const QString amrPcm = aud.AMR_Decoder(amrFile.readAll());
    ASSERT_FALSE(amrPcm.isEmpty());
    ASSERT_EQ(aud.APlay(amrPcm), 1);
    ASSERT_TRUE(finished.count() == 2 || finished.wait(5000));
    EXPECT_TRUE(aud.SaveMP3(silkPath, saved.filePath("voice.mp3")));
    EXPECT_TRUE(aud.SaveMP3(amrPath, saved.filePath("voice2.mp3")));
    aud.Stop();

    EXPECT_EQ(TreeSnapshot(backup.path()), before);
    EXPECT_FALSE(pcm.startsWith(backup.path()));
    EXPECT_FALSE(amrPcm.startsWith(backup.path()));
    EXPECT_EQ(Entries(saved.path()), (QStringList{QStringLiteral("voice.mp3"), QStringLiteral("voice2.mp3")}));
}
