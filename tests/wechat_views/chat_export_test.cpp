// The WeChat chat export into a temporary folder: the folder layout, the golden CSV of every kind
// with commas, line breaks and "\r" in names, texts and addresses, media copies with names of
// their own (also many within one second), hostile names kept inside, an account folder that
// cannot be written skipping that account only, and the backup left as it was.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../results/ResultsTestSupport.h"
#include "CsvFile.h"
#include "NSLanguageText.h"
#include "WidgetTestApp.h"
#include "WxChatExport.h"
#include "WxChatGeometry.h"
#include "WxViewsTestSupport.h"

namespace {

using namespace wxviews;

// Looks up a display text by its key. The tests below build the folder names, column labels and
// state words they expect through this lookup instead of spelling them out, so a change of wording
// does not break them, while a row that uses the wrong key still does, as long as the two texts
// differ.
QString Save(const char* key) { return NSLanguageText::SavePCData(key); }

// A backup folder with stored files, and its fingerprint (every path and every file's digest).
class Backup {
public:
    // Writes the bytes under the temporary folder, creating parent folders first, and returns the
    // path for a message's ResourcesFile. The file is closed when the function returns, so its
    // content is complete before a save reads it. EXPECT_TRUE is used because the ASSERT macros of
    // GoogleTest return without a value and cannot stand in a function that returns one.
    QString Add(const QString& name, const QByteArray& bytes)
    {
        const QString path = Dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Gives one line per entry: path, modification time in milliseconds, then the SHA-1 of a file
    // or the word "dir". The time matters beside the digest: rewriting a file with the same bytes
    // leaves the digest alone but moves the time. Two results compare equal only if the entries
    // also come in the same order.
    QStringList Fingerprint() const
    {
        QStringList out;
        for (const QString& entry : TreeOf(Dir.path())) {
            const QString path = Dir.filePath(entry);
            QFileInfo info(path);
            out.append(
                entry + QLatin1Char(' ') + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ') +
                (info.isFile()
                     ? QString::fromLatin1(QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha1).toHex())
                     : QStringLiteral("dir")));
        }
        return out;
    }
    // The folder is deleted when the Backup goes out of scope, so the object must outlive every
    // save that reads paths handed out by Add.
    QTemporaryDir Dir;
};

// Wraps a conversation with its account number, account name and an own user name derived from the
// number, so account 2 gets "wxid_own2". The hostile names test relies on that pattern for the
// account that has no name.
WxExportConversation Entry(int account, const QString& accountName, NSWXChatFriendData c)
{
    return {account, accountName, QStringLiteral("wxid_own%1").arg(account), std::move(c)};
}

QString ChatFolder(const QString& root) { return root + QLatin1Char('/') + Save("WXChatRecord"); }

// Builds one conversation of 17 messages, saves it, and compares the whole CSV with rows written
// out by hand. Messages mostly lie one second apart, so the time in a row or a media name tells
// which message it came from. A message added here needs its row at the same place in the expected
// text.
TEST(WxChatExport, GoldenCsvOfEveryKind)
{
    // The expected row times and media names are UTC clock readings, so the zone has to be set
    // before the save; in another zone the hours would differ.
    FixedTimeZone tz("UTC");
    Backup backup;
    const QString pic = backup.Add("Documents/ab/cd.pic", "JPEG picture bytes");
    const QString aud = backup.Add("Documents/ab/ef.aud", "#!SILK_V3 voice bytes");
    const QString mp4 = backup.Add("Documents/ab/gh.mp4", "video bytes");
    const qint64 t = 1462107845;  // 2016-05-01 13:04:05 UTC: an afternoon hour stays 13

    QList<NSWXChatSMSData> m;
    // Commas, quotes, "\n" and a bare "\r" are put into the text, the sender name and the image
    // address, because each of these can split a row or a field if it is left unquoted.
    NSWXChatSMSData text = Message(WXMSG_TEXT, QStringLiteral("one, two\nthree\r\"four\""), t);
    text.csWxId = QStringLiteral("Bob, \"B\"\r\nSmith");
    text.ImageUrl = QStringLiteral("http://h/a,b\rc\nd");
    m.append(text);
    NSWXChatSMSData sent = Message(WXMSG_TEXT, QStringLiteral("ok"), t + 1, true);
    m.append(sent);
    // The content "/thumb" must not reach the CSV: the expected row shows the path of the copied
    // picture instead. This is also the one message marked deleted, so its row carries the other
    // state word.
    NSWXChatSMSData picture = Message(WXMSG_PICTURE, QStringLiteral("/thumb"), t + 2, false, true);
    picture.EditDetails().ResourcesFile = pic;
    m.append(picture);
    NSWXChatSMSData voice = Message(WXMSG_VOICE, QString(), t + 3);
    voice.EditDetails().ResourcesFile = aud;
    m.append(voice);
    NSWXChatSMSData video = Message(WXMSG_SHORT_VIDEO, QStringLiteral("/thumb"), t + 4);
    video.EditDetails().ResourcesFile = mp4;
    m.append(video);
    // Without a ResourcesFile there is nothing to copy. The row is still expected, with an empty
    // content field, and the save must still report success.
    NSWXChatSMSData missing = Message(WXMSG_PICTURE, QString(), t + 5);  // the backup lacks it
    m.append(missing);
    NSWXChatSMSData card = Message(WXMSG_CARD, QString(), t + 6);
    card.EditDetails().BcardNickName = QStringLiteral("Ann, A");
    card.EditDetails().BcardPhone = QStringLiteral("ann01");
    m.append(card);
    m.append(Message(WXMSG_EMOTICON, QStringLiteral("[Sticker]"), t + 7));
    m.append(Message(WXMSG_LOCATION, QStringLiteral("Main St, 5"), t + 8));
    // A link's row shows its URL, not the content "desc". The comma in the URL makes this field
    // need quotes too.
    NSWXChatSMSData link = Message(WXMSG_LINK, QStringLiteral("desc"), t + 9);
    link.EditDetails().URL = QStringLiteral("https://example.org/?a=1,2");
    m.append(link);
    // Lengths are written as minutes:seconds without padding or hours: 125 gives 2:5, 59 gives
    // 0:59 and 3600 gives 60:0. Zero seconds gives the cancelled text instead of a length. The
    // flag picks the voice or the video label. The four calls share one time, so their order in
    // the file is checked by the differing contents.
    for (const auto& [seconds, voiceCall] :
         {std::pair<qint64, bool>{125, true}, {0, false}, {3600, true}, {59, false}}) {
        NSWXChatSMSData call = Message(WXMSG_CALL, QString(), t + 10);
        call.EditDetails().CallTime = seconds;
        call.EditDetails().bIsVoice = voiceCall;
        m.append(call);
    }
    m.append(Message(WXMSG_RED_PACKET, QString(), t + 11));
    m.append(Message(10000, QStringLiteral("You recalled a message"), t + 12));
    // Time 0 must give an empty time field, not a date in 1970.
    m.append(Message(WXMSG_TEXT, QString(), 0));  // no time, no text

    QTemporaryDir out;
    const SalvaneSaveResult result =
        SaveWxChats(out.path(), {Entry(0, "Me", Conversation("Me", "wxid_bob", "Bob, \"B\"", m))});
    ASSERT_TRUE(result.ok()) << result.Failures.value(0).Path.toStdString();

    const QString account = ChatFolder(out.path()) + "/Me";
    const QString res = Save("WXChatRecordRes");
    // Media paths are relative to the account folder, and the same string serves to find the copy
    // on disk and as the content field of the row. The name is the message time, t + 2 giving
    // 130407, and the stored ".pic" becomes ".jpg" while ".aud" and ".mp4" keep their endings.
    const QString photo = res + "/" + Save("WXChatRecordPhoto") + "/20160501_130407.jpg";
    const QString audio = res + "/" + Save("WXChatRecordAudio") + "/20160501_130408.aud";
    const QString movie = res + "/" + Save("WXChatRecordVideo") + "/20160501_130409.mp4";
    EXPECT_EQ(ReadAll(account + "/" + photo), QByteArray("JPEG picture bytes"));
    EXPECT_EQ(ReadAll(account + "/" + audio), QByteArray("#!SILK_V3 voice bytes"));  // as stored
    EXPECT_EQ(ReadAll(account + "/" + movie), QByteArray("video bytes"));

    const QString csv = account + "/Bob, \"B\".csv";
    ASSERT_TRUE(QFileInfo(csv).isFile());
    const QString received = Save("WXChatRecordReceiveState1"), sentText = Save("WXChatRecordReceiveState2");
    const QString live = Save("NotDelete"), gone = Save("Delete");
    // Expected rows go through the CsvLine helper, so this comparison checks fields and their
    // order rather than the quoting itself. The literal checks at the end of the test pin the
    // quoting independently.
    const auto line = [&](const QStringList& fields) { return QString::fromUtf8(CsvLine(fields)); };
    const QString who = "wxid_partner";
    const QString expected =
        Save("WXChatRecordDataStruct") + "\n" +
        line({"Bob, \"B\"\r\nSmith", "2016-05-01 13:04:05", received, Save("WXChatRecordText"),
              "one, two\nthree\r\"four\"", live, "http://h/a,b\rc\nd"}) +
        line({"Me", "2016-05-01 13:04:06", sentText, Save("WXChatRecordText"), "ok", live, ""}) +
        line({who, "2016-05-01 13:04:07", received, Save("WXChatRecordPhoto"), photo, gone, ""}) +
        line({who, "2016-05-01 13:04:08", received, Save("WXChatRecordAudio"), audio, live, ""}) +
        line({who, "2016-05-01 13:04:09", received, Save("WXChatRecordVideo"), movie, live, ""}) +
        line({who, "2016-05-01 13:04:10", received, Save("WXChatRecordPhoto"), "", live, ""}) +
        line({who, "2016-05-01 13:04:11", received, Save("WXChatRecordMP"),
              Save("WXChatRecordMPName") + ":Ann, A \uFF0C" + Save("WXChatRecordMPWX") + ":ann01", live, ""}) +
        line({who, "2016-05-01 13:04:12", received, Save("WXChatRecordBQ"), "[" + Save("WXChatRecordBQ") + "]", live,
              ""}) +
        line({who, "2016-05-01 13:04:13", received, Save("WXChatRecordPos"), "Main St, 5", live, ""}) +
        line({who, "2016-05-01 13:04:14", received, Save("WXChatRecordUrl"), "https://example.org/?a=1,2", live, ""}) +
        line({who, "2016-05-01 13:04:15", received, Save("WXChatRecordYuYin"), Save("WXChatRecordTimeLength") + ":2:5",
              live, ""}) +
        line({who, "2016-05-01 13:04:15", received, Save("WXChatRecordShiPin"), Save("WXChatRecordCancelChat"), live,
              ""}) +
        line({who, "2016-05-01 13:04:15", received, Save("WXChatRecordYuYin"), Save("WXChatRecordTimeLength") + ":60:0",
              live, ""}) +
        line({who, "2016-05-01 13:04:15", received, Save("WXChatRecordShiPin"),
              Save("WXChatRecordTimeLength") + ":0:59", live, ""}) +
        line({who, "2016-05-01 13:04:16", received, Save("WXChatRecordHongBao"), Save("WXChatRecordHongBao"), live,
              ""}) +
        line({who, "2016-05-01 13:04:17", received, Save("WXChatRecordSys"), "You recalled a message", live, ""}) +
        line({who, "", received, Save("WXChatRecordText"), "", live, ""});
    EXPECT_EQ(QString::fromUtf8(ReadAll(csv)), expected);
    // The fields that hold line breaks keep them, quoted.
    EXPECT_TRUE(ReadAll(csv).contains("\"Bob, \"\"B\"\"\r\nSmith\",2016-05-01 13:04:05,"));
    EXPECT_TRUE(ReadAll(csv).contains(",\"http://h/a,b\rc\nd\"\n"));
}

// Gives every picture the same time, so names built from the time alone would collide. Each
// picture has bytes of its own, which shows whether a row points at its own copy or at a
// neighbour's.
TEST(WxChatExport, FiftyPicturesOfOneSecondGetFiftyFilesAndEachRowNamesItsOwn)
{
    Backup backup;
    QList<NSWXChatSMSData> m;
    for (int i = 0; i < 50; ++i) {
        NSWXChatSMSData p = Message(WXMSG_PICTURE, QString(), 1600000000);
        p.EditDetails().ResourcesFile =
            backup.Add(QStringLiteral("p%1.pic").arg(i), QByteArray("picture ") + QByteArray::number(i));
        m.append(p);
    }
    QTemporaryDir out;
    const SalvaneSaveResult result = SaveWxChats(out.path(), {Entry(0, "Me", Conversation("Me", "wxid_a", "Ann", m))});
    ASSERT_TRUE(result.ok());
    const QString account = ChatFolder(out.path()) + "/Me";
    const QList<QByteArray> lines = ReadAll(account + "/Ann.csv").split('\n');
    ASSERT_EQ(lines.size(), 52);  // header, 50 rows, and the end
    QSet<QString> names;
    for (int i = 0; i < 50; ++i) {
        // Field 4 is the content column, here the relative path of the copy. Splitting at commas
        // and line ends works because these messages hold no commas, quotes or line breaks of
        // their own; row i stands at i + 1, after the header.
        const QString relative = QString::fromUtf8(lines[i + 1].split(',')[4]);
        names.insert(relative);
        EXPECT_EQ(ReadAll(account + "/" + relative), QByteArray("picture ") + QByteArray::number(i))
            << relative.toStdString();
    }
    EXPECT_EQ(names.size(), 50);
    const QDir pictures(account + "/" + Save("WXChatRecordRes") + "/" + Save("WXChatRecordPhoto"));
    EXPECT_EQ(pictures.entryList(QDir::Files).size(), 50);
    // Saving again writes new files beside them; nothing is replaced.
    ASSERT_TRUE(SaveWxChats(out.path(), {Entry(0, "Me", Conversation("Me", "wxid_a", "Ann", m))}).ok());
    EXPECT_EQ(pictures.entryList(QDir::Files).size(), 100);
    EXPECT_TRUE(QFileInfo(account + "/Ann (2).csv").isFile());
    // One header in the first CSV shows that the second save did not append to it.
    EXPECT_EQ(ReadAll(account + "/Ann.csv").count(Save("WXChatRecordDataStruct").toUtf8()), 1);
}

TEST(WxChatExport, HostileNamesStayInsideTheChosenFolder)
{
    Backup backup;
    const QString pic = backup.Add("x.pic", "bytes");
    NSWXChatSMSData p = Message(WXMSG_PICTURE, QString(), 1600000000);
    p.EditDetails().ResourcesFile = pic;
    QTemporaryDir root;
    // The save gets a subfolder, not the temporary root itself, so that a name climbing out with
    // ".." would leave a trace in the root, where the listing further down can see it.
    const QString out = root.filePath("chosen");
    ASSERT_TRUE(QDir().mkdir(out));
    const QList<WxExportConversation> list = {
        Entry(0, "../../..", Conversation("../../..", "a", "../../../../tmp/evil", {Message(WXMSG_TEXT, "x", 1), p})),
        Entry(1, "/etc", Conversation("/etc", "b", "/etc/passwd", {Message(WXMSG_TEXT, "y", 2)})),
        Entry(2, QString(), Conversation(QString(), "c", QString(), {Message(WXMSG_TEXT, "z", 3)})),
        Entry(3, ".hidden", Conversation(".hidden", "d", "..", {Message(WXMSG_TEXT, "w", 4)})),
    };
    const SalvaneSaveResult result = SaveWxChats(out, list);
    ASSERT_TRUE(result.ok()) << result.Failures.value(0).Path.toStdString();
    // Four CSV files and the one copied picture.
    ASSERT_EQ(result.FilesWritten.size(), 5);
    for (const QString& f : result.FilesWritten) {
        // The canonical path has ".." and symbolic links resolved, so a path that merely begins
        // with the right text does not pass. It is empty for a file that does not exist, so this
        // also proves each reported file is there.
        EXPECT_TRUE(QFileInfo(f).canonicalFilePath().startsWith(QDir(out).canonicalPath() + "/")) << f.toStdString();
    }
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"chosen"});
    // An empty name is "null"; an account without a name is its user name.
    EXPECT_TRUE(QFileInfo(ChatFolder(out) + "/wxid_own2/null.csv").isFile());
}

// Saves three conversations, with the blocked account before and after a writable one. The second
// "Locked" entry checks that the account stays skipped when it comes up again, and "Open" between
// them that the failure does not stop the run.
TEST(WxChatExport, AnAccountFolderThatCannotBeWrittenSkipsThatAccountOnly)
{
    const QFile::Permissions open =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    struct Case {
        const char* Name;
        bool ReadOnlyFolder;  // else a file stands where the folder should be
    };
    for (const Case c : {Case{"read-only account folder", true}, Case{"a file in the folder's place", false}}) {
        QTemporaryDir out;
        const QString chat = ChatFolder(out.path());
        const QString locked = chat + "/Locked";
        ASSERT_TRUE(QDir().mkpath(chat));
        // The save runs as an ordinary user below, so the folders above are open to everyone.
        QFile::setPermissions(out.path(), open);
        QFile::setPermissions(chat, open);
        if (c.ReadOnlyFolder) {
            ASSERT_TRUE(QDir().mkdir(locked));
            ASSERT_TRUE(
                QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        } else {
            QFile f(locked);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        SalvaneSaveResult result;
        {
            // The inner scope ends the unprivileged state before the permissions are reset and the
            // results are read.
            UnprivilegedFiles asUser;
            result = SaveWxChats(
                out.path(), {Entry(0, "Locked", Conversation("Locked", "a", "Ann", {Message(WXMSG_TEXT, "x", 1)})),
                             Entry(1, "Open", Conversation("Open", "b", "Ben", {Message(WXMSG_TEXT, "y", 2)})),
                             Entry(0, "Locked", Conversation("Locked", "c", "Cat", {Message(WXMSG_TEXT, "z", 3)}))});
        }
        // Opens the folder again so that it can be listed below and removed with the temporary
        // folder.
        QFile::setPermissions(locked, open);
        EXPECT_FALSE(result.ok()) << c.Name;
        ASSERT_FALSE(result.Failures.isEmpty()) << c.Name;
        // Each failure must name the blocked account's folder or something below it, so a failure
        // wrongly reported for "Open" is caught here.
        for (const SaveFailure& f : result.Failures)
            EXPECT_TRUE(f.Path.startsWith(locked)) << c.Name << f.Path.toStdString();
        EXPECT_EQ(result.FilesWritten, QStringList{chat + "/Open/Ben.csv"}) << c.Name;
        if (c.ReadOnlyFolder) {
            EXPECT_TRUE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        }
    }
}

TEST(WxChatExport, TheBackupIsLeftAsItWas)
{
    Backup backup;
    QList<NSWXChatSMSData> m;
    for (qint64 kind : {WXMSG_PICTURE, WXMSG_VOICE, WXMSG_VIDEO}) {
        NSWXChatSMSData x = Message(kind, QString(), 1600000000);
        x.EditDetails().ResourcesFile = backup.Add(QStringLiteral("f%1").arg(kind), "stored");
        m.append(x);
    }
    // Taken after the last Add, since adding files changes the fingerprint, and before the save.
    // The save is asserted to succeed, so an equal fingerprint afterwards means the files were
    // copied without being touched.
    const QStringList before = backup.Fingerprint();
    QTemporaryDir out;
    ASSERT_TRUE(SaveWxChats(out.path(), {Entry(0, "Me", Conversation("Me", "a", "Ann", m))}).ok());
    EXPECT_EQ(backup.Fingerprint(), before);
}

// Separates two kinds of nothing: an empty list leaves the target folder untouched, while a
// conversation without messages still creates the chat and account folders but no CSV, and counts
// as success. Both saves use one target, so the first must leave it empty for the last comparison
// to hold.
TEST(WxChatExport, EmptyListsAndEmptyConversations)
{
    QTemporaryDir out;
    EXPECT_TRUE(SaveWxChats(out.path(), {}).FilesWritten.isEmpty());
    EXPECT_TRUE(TreeOf(out.path()).isEmpty());
    const SalvaneSaveResult result = SaveWxChats(out.path(), {Entry(0, "Me", Conversation("Me", "a", "Ann", {}))});
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.FilesWritten.isEmpty());
    EXPECT_EQ(TreeOf(out.path()), (QStringList{Save("WXChatRecord"), Save("WXChatRecord") + "/Me"}));
}

}  // namespace
