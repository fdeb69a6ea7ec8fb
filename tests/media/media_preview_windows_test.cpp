// The preview windows as the application opens them (MediaPreview.h): voice decoded into a work file
// of the application's temp folder, replaced by the next voice and removed when the windows close;
// other audio read in place; nothing written into the backup folder.

#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include "AppTempFolder.h"
#include "AudioPreView.h"
#include "MediaFixtures.h"
#include "MediaPreview.h"
#include "PhotoPreView.h"
#include "QtWait.h"
#include "VideoPreView.h"
#include "VoiceTestSupport.h"

namespace {

using mediatest::StoredFiles;

// Plays one sequence of sounds through the single shared audio window: silk voice, AMR voice, an
// M4A file, then the silk again. After each open it checks the mode, the length shown and which
// work file exists. Every path taken from WorkFile() is kept so that a later step can prove that
// file gone. The steps therefore depend on their order, and a snapshot of the backup folder taken
// before the first open is compared after the last close.
TEST(PreviewWindows, VoiceWorkFilesLiveInTheTempFolderUntilTheNextSoundOrTheClose)
{
    StoredFiles backup;
    const std::string silk = voicetest::EncodeSilk(voicetest::SinePcm(440, 1.0, 16000), 16000);
    ASSERT_FALSE(silk.empty());
    // AMR-NB made by sox, stored without its header as WeChat keeps it.
    QTemporaryDir dir;
    voicetest::WriteAll(dir.filePath("s.raw"), voicetest::SinePcm(300, 1.5, 8000));
    voicetest::RunTool("sox", {"-t", "raw", "-r", "8000", "-e", "signed-integer", "-b", "16", "-c", "1",
                               dir.filePath("s.raw"), dir.filePath("s.amr-nb")});
    const QByteArray amr = mediatest::ReadFile(dir.filePath("s.amr-nb"));
    ASSERT_TRUE(amr.startsWith("#!AMR\n"));
    const NSDeletedFile silkFile = backup.Add("000001.aud", QByteArray(silk.data(), qsizetype(silk.size())));
    // The header "#!AMR\n" is six bytes, so mid(6) leaves only the frames; the assertion above
    // makes sure those six bytes are there to cut.
    const NSDeletedFile amrFile = backup.Add("000002.aud", amr.mid(6));
    const NSDeletedFile m4aFile = backup.Add("000003.m4a", mediatest::SoundOnly());
    const auto before = voicetest::TreeSnapshot(backup.Folder());

    AudioPreView* window = AudioPreView::shareInstance();
    AudioPreviewLogic& logic = window->Logic();
    MediaPreview::OpenVoice(backup.PathOf(silkFile), "000001.aud");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "000001.aud");
    EXPECT_EQ(logic.CurrentMode(), AudioPreviewLogic::Mode::Voice);
    EXPECT_TRUE(logic.PlayEnabled());
    EXPECT_EQ(window->TimerEndText(), "00:00:01");
    const QString first = logic.WorkFile();
    EXPECT_TRUE(AppTempFolder::Contains(first)) << first.toStdString();
    EXPECT_TRUE(QFile::exists(first));

    MediaPreview::OpenVoice(backup.PathOf(amrFile), "000002.aud");
    EXPECT_EQ(logic.CurrentMode(), AudioPreviewLogic::Mode::Voice);
    EXPECT_TRUE(logic.PlayEnabled());
    // The tone lasts 1.5 seconds and the window is expected to show 00:00:01, so a part second is
    // dropped, not rounded up.
    EXPECT_EQ(window->TimerEndText(), "00:00:01");
    const QString second = logic.WorkFile();
    EXPECT_TRUE(AppTempFolder::Contains(second));
    // Checked without waiting: the old work file must be gone by the time OpenVoice returns.
    EXPECT_FALSE(QFile::exists(first));

    MediaPreview::OpenAudio(backup.PathOf(m4aFile), "000003.m4a");
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(logic.CurrentMode(), AudioPreviewLogic::Mode::File);
    // Unlike voice, which is playable as soon as OpenVoice returns, a file read in place becomes
    // playable later, so the test has to wait before it reads the length.
    ASSERT_TRUE(WaitUntil([&] { return logic.PlayEnabled(); }, 15000));
    EXPECT_EQ(window->TimerEndText(), "00:00:01");

    // The M4A left no work file behind, so a voice is opened again to give CloseAll one to remove.
    MediaPreview::OpenVoice(backup.PathOf(silkFile), "000001.aud");
    const QString third = logic.WorkFile();
    EXPECT_TRUE(QFile::exists(third));
    MediaPreview::CloseAll();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(VideoPreView::shareInstance()->isVisible());
    EXPECT_FALSE(PhotoPreView::shareInstance()->isVisible());
    EXPECT_EQ(logic.CurrentMode(), AudioPreviewLogic::Mode::None);
    EXPECT_FALSE(QFile::exists(third));
    MediaPreview::CloseAll();  // harmless twice
    EXPECT_EQ(voicetest::TreeSnapshot(backup.Folder()), before);
}

}  // namespace
