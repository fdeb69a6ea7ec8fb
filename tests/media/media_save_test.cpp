// Saving media: every kind of file into the page's folder, names never replaced, the voice rules
// of the attachment pages, failures reported, and the backup left as it was.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AmrVoice.h"
#include "MediaSave.h"
#include "MediaTestSupport.h"
#include "NSLanguageText.h"
#include "NSSalvaneMediaPage.h"
#include "VoiceTestSupport.h"
#include "results/CsvFile.h"
#include "results/SalvaneCategory.h"

namespace {

using mediatest::ReadFile;
using mediatest::StoredFiles;

// Runs SaveMediaFiles, and the attachment page's save job that leads to it, against real temporary
// folders and compares the names and bytes found there with what was stored. Names() lists hidden
// and system entries too, so a leftover temporary file would fail a comparison, and it sorts by
// name so that expected lists have one fixed order. Stored files come from a StoredFiles backup,
// and results are judged both by the returned lists of written files and failures and by the
// folder itself. Two tests change state of the whole process, the codec folder and the umask, and
// put it back before their first check of the result.
QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The size is passed along because voice data can hold zero bytes, at which a conversion from a
// plain C string would stop.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// GoogleTest builds a new fixture for each test, so every test starts with its own backup and an
// empty target folder, and numbers such as "(2)" cannot carry over from another test.
class MediaSaveTest : public ::testing::Test {
protected:
    NSFileData File(const QString& name, const QByteArray& bytes) { return NSFileData::From(Backup.Add(name, bytes)); }
    StoredFiles Backup;
    QTemporaryDir Target;
};

TEST_F(MediaSaveTest, FilesAreCopiedAsStoredAndAnExistingNameIsNeverReplaced)
{
    // The first and last entries share a name but not their bytes, which forces a clash inside a
    // single save. The second is 3 MiB, so that a larger file is also compared in full.
    const QList<NSFileData> files = {File("000001.jpg", "first picture"), File("000002.mov", QByteArray(3 << 20, 'v')),
                                     File("000003.m4a", "sound"), File("000001.jpg", "same name, other file")};
    const QString folder = NSLanguageText::SavePCData("Photo");
    SalvaneSaveResult first = SaveMediaFiles(Target.path(), folder, files, false);
    EXPECT_TRUE(first.ok());
    const QString dir = Target.filePath(folder);
    // A space sorts before a full stop, so "000001 (2).jpg" comes ahead of "000001.jpg" although
    // it was written later.
    EXPECT_EQ(Names(dir), (QStringList{"000001 (2).jpg", "000001.jpg", "000002.mov", "000003.m4a"}));
    EXPECT_EQ(ReadFile(dir + "/000001.jpg"), "first picture");
    EXPECT_EQ(ReadFile(dir + "/000001 (2).jpg"), "same name, other file");
    EXPECT_EQ(ReadFile(dir + "/000002.mov"), QByteArray(3 << 20, 'v'));
    EXPECT_EQ(first.FilesWritten.size(), 4);
    // A second save into the same folder keeps the first save's files.
    SalvaneSaveResult second = SaveMediaFiles(Target.path(), folder, files.mid(0, 1), false);
    EXPECT_TRUE(second.ok());
    // 000001.jpg and 000001 (2).jpg are both taken by now, so the same picture gets the next free
    // number, 3.
    EXPECT_EQ(second.FilesWritten, QStringList{dir + "/000001 (3).jpg"});
    EXPECT_EQ(ReadFile(dir + "/000001.jpg"), "first picture");
}

TEST_F(MediaSaveTest, NothingToSaveMakesNoFolderAndAMissingStoredFileIsAFailure)
{
    // An empty list counts as success, and the listing of the target itself shows that not even
    // the "Photos" folder was made.
    EXPECT_TRUE(SaveMediaFiles(Target.path(), "Photos", {}, false).ok());
    EXPECT_TRUE(Names(Target.path()).isEmpty());
    // The missing file comes first on purpose: the one after it must still be written, so a
    // failure is recorded and does not end the save.
    const SalvaneSaveResult r = SaveMediaFiles(
        Target.path(), "Photos", {NSFileData::From(Backup.Missing("000001.jpg")), File("000002.jpg", "x")}, false);
    ASSERT_EQ(r.Failures.size(), 1);
    EXPECT_EQ(r.FilesWritten, QStringList{Target.filePath("Photos/000002.jpg")});
}

TEST_F(MediaSaveTest, WeChatVoiceRulesOfTheAttachmentPages)
{
    const std::string silk = voicetest::EncodeSilk(voicetest::SinePcm(440, 1.0, 16000), 16000);
    ASSERT_FALSE(silk.empty());
    // The length 32 is given explicitly because the data contains zero bytes, and the string
    // constructor would otherwise end at the first of them.
    const QByteArray amrFrames("\x3c\x48\xf5\x1f\x96\x66\x79\xe1\xe0\x01\xe7\x8a\xf0\x00\x00\x00\xc0\x00\x00\x00"
                               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                               32);
    struct Case {
        const char* Name;
        QByteArray Stored;
        bool Convert;
        QStringList Expected;  // names in the folder
        int Failures;
    };
    // The marker at the start, and after the lead byte 0x02.
    const QByteArray silkBytes = Bytes(silk).startsWith('\x02') ? Bytes(silk).mid(1) : Bytes(silk);
    // The lead byte is first taken off if the encoder wrote one and then put back here, so both
    // forms are tested whichever one the encoder returns.
    const QByteArray leadSilk = QByteArray(1, '\x02') + silkBytes;
    // The new extension follows the case of the stored one, .AUD giving .MP3 or .AMR. The row with
    // its own header must come out as 6 + 32 = 38 bytes, not 44 with a second header. The last row
    // is one byte over kMaxVoiceFileSize, so although it begins like the AMR frames it is copied
    // under its old name, and that is not a failure.
    const std::vector<Case> cases = {
        {"000001.aud", silkBytes, true, {"000001.mp3"}, 0},
        {"000001.aud", leadSilk, true, {"000001.mp3"}, 0},
        {"000001.AUD", silkBytes, true, {"000001.MP3"}, 0},
        {"000001.aud", amrFrames, true, {"000001.amr"}, 0},
        {"000001.AUD", amrFrames, true, {"000001.AMR"}, 0},
        {"000001.aud", QByteArray("#!AMR\n") + amrFrames, true, {"000001.amr"}, 0},          // one header only
        {"000001.aud", QByteArray(), true, {}, 1},                                           // empty: not written
        {"000001.aud", silkBytes, false, {"000001.aud"}, 0},                                 // pages that copy
        {"000001.aud", QByteArray(kMaxVoiceFileSize + 1, '\x3c'), true, {"000001.aud"}, 0},  // no voice: kept
    };
    for (const Case& c : cases) {
        // A new target for each case keeps the repeated name 000001.aud from being numbered.
        QTemporaryDir target;
        NSDeletedFile d = Backup.Add(c.Name, c.Stored);
        const SalvaneSaveResult r = SaveMediaFiles(target.path(), "WeChat", {NSFileData::From(d)}, c.Convert);
        const QString dir = target.filePath("WeChat");
        // For the empty voice the expected list is empty, which holds whether the folder was never
        // made or was made and left empty.
        EXPECT_EQ(Names(dir), c.Expected) << c.Name << " " << c.Stored.size();
        EXPECT_EQ(r.Failures.size(), c.Failures) << c.Name;
        EXPECT_EQ(r.FilesWritten.size(), c.Expected.size()) << c.Name;
        // Without an expected file there is nothing to read, and Expected[0] below would be out of
        // range.
        if (c.Expected.isEmpty()) continue;
        const QByteArray saved = ReadFile(dir + "/" + c.Expected[0]);
        if (c.Expected[0].endsWith("mp3", Qt::CaseInsensitive)) {
            // An MP3 begins either with an ID3 tag or directly with a frame, whose first byte is
            // 0xFF; the size is tested first so that the index is valid.
            EXPECT_TRUE(saved.startsWith("ID3") || (saved.size() > 2 && uchar(saved[0]) == 0xFF)) << c.Name;
        } else if (c.Expected[0].endsWith("amr", Qt::CaseInsensitive)) {
            // The same result is required for frames stored bare and for frames stored with a
            // header.
            EXPECT_EQ(saved, QByteArray("#!AMR\n") + amrFrames);
        } else {
            EXPECT_EQ(saved, c.Stored);
        }
    }
}

TEST_F(MediaSaveTest, AFailedConversionCopiesTheStoredVoiceAndReportsIt)
{
    const std::string silk = voicetest::EncodeSilk(voicetest::SinePcm(440, 0.5, 16000), 16000);
    ASSERT_FALSE(silk.empty());
    const QString codec = VoiceCodec::Folder();
    // This path is never created, so the codec cannot be found there and the conversion has to
    // fail.
    VoiceCodec::SetFolder(Target.filePath("no-codec-here"));
    const SalvaneSaveResult r =
        SaveMediaFiles(Target.path(), "WeChat", {NSFileData::From(Backup.Add("000007.aud", Bytes(silk)))}, true);
    // Restored before the assertions, since a failed ASSERT leaves the test at once and later
    // tests would run with the wrong codec folder.
    VoiceCodec::SetFolder(codec);
    ASSERT_EQ(r.Failures.size(), 1);
    // The failure carries the name the MP3 would have had, while the file on disk keeps the stored
    // name and bytes.
    EXPECT_TRUE(r.Failures[0].Path.endsWith("000007.mp3"));
    EXPECT_EQ(Names(Target.filePath("WeChat")), QStringList{"000007.aud"});
    EXPECT_EQ(ReadFile(Target.filePath("WeChat/000007.aud")), Bytes(silk));
}

// Every saved file has the mode the person's umask gives a new file: an MP3 converted from a
// voice message (written through a temporary file) as a copied picture and a CSV file.
TEST_F(MediaSaveTest, SavedFilesHaveTheModeTheUmaskGivesANewFile)
{
    const std::string silk = voicetest::EncodeSilk(voicetest::SinePcm(440, 0.5, 16000), 16000);
    ASSERT_FALSE(silk.empty());
    // Masking with 07777 drops the file type and keeps the permission bits. A file that cannot be
    // read gives -1, which matches no expected mode.
    auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir target;
        // The umask belongs to the whole process, so it is set just around the two writers and
        // restored before any ASSERT can leave the test.
        const mode_t before = ::umask(mask);
        const SalvaneSaveResult r = SaveMediaFiles(target.path(), "WeChat",
                                                   {NSFileData::From(Backup.Add("000001.aud", Bytes(silk))),
                                                    NSFileData::From(Backup.Add("000002.jpg", "picture"))},
                                                   true);
        SaveTarget csvTarget(target.path());
        {
            CsvFile csv(csvTarget, target.path(), "table", "a,b");
            csv.WriteRow({"1", "2"});
            csv.Close();
        }
        ::umask(before);
        ASSERT_TRUE(r.ok());
        // New files ask for 0666 and the mask takes bits away: 022 gives 0644, 077 gives 0600 and
        // 002 gives 0664.
        const int expected = int(0666 & ~mask);
        EXPECT_EQ(modeOf(target.filePath("WeChat/000001.mp3")), expected);
        EXPECT_EQ(modeOf(target.filePath("WeChat/000002.jpg")), expected);
        EXPECT_EQ(modeOf(target.filePath("table.csv")), expected);
        // No temporary file is left beside them.
        EXPECT_EQ(Names(target.filePath("WeChat")), (QStringList{"000001.mp3", "000002.jpg"}));
    }
}

TEST_F(MediaSaveTest, TheAttachmentPageSavesBothGridsIntoOneFolderAndLeavesTheBackupAsItWas)
{
    NSSalvaneAttachmentView page(salvane::kWXAttachment);
    page.StartUpdateUI();
    // The first list fills grid 0 and the second grid 1; the grid number is the first argument of
    // SetFileSelected below.
    page.AddSalvaneFile(SalvaneAttachments{{Backup.Add("000001.jpg", "p1"), Backup.Add("000002.jpg", "p2")},
                                           {Backup.Add("000003.mp4", "v"), Backup.Add("000004.aud", "\x3c\x48")}});
    const auto before = voicetest::TreeSnapshot(Backup.Folder());
    // With nothing selected the returned job is empty, so a caller has to test it before calling
    // it.
    EXPECT_FALSE(page.SaveSelection());
    // Indexes count from zero, so these two calls pick 000002.jpg and 000004.aud, one from each
    // grid.
    page.SetFileSelected(0, 1, true);
    page.SetFileSelected(1, 1, true);
    const SalvaneSaveJob job = page.SaveSelection();
    ASSERT_TRUE(job);
    page.ClearData();  // the job holds its own copies
    const SalvaneSaveResult r = job(Target.path());
    EXPECT_TRUE(r.ok());
    const QString dir = Target.filePath(NSLanguageText::SavePCData("WXAppttachment"));
    EXPECT_EQ(Names(Target.path()), QStringList{NSLanguageText::SavePCData("WXAppttachment")});
    // The voice arrives as .amr, which shows that the page asks for voice conversion by itself.
    EXPECT_EQ(Names(dir), (QStringList{"000002.jpg", "000004.amr"}));
    EXPECT_EQ(voicetest::TreeSnapshot(Backup.Folder()), before);
}

}  // namespace
