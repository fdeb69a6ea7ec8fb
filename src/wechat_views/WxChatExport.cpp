/*
 * Writes each conversation as a CSV file and copies the media its rows name. SaveWxChats finds the
 * account folder, opens the CSV and takes each message's content from CopyMedia or WxChatContent
 * before WxChatCsvFields builds the row. AccountFolders carries paths and failures across the
 * conversations of one account, so each of its folders is asked for at most once. Results gather
 * in one SaveTarget and leave through TakeResult.
 */
#include "WxChatExport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "WxChatGeometry.h"
#include "app/NSLanguageText.h"
#include "results/CsvFile.h"

namespace {

QString Save(const char* key) { return NSLanguageText::SavePCData(key); }

// The folders of one own account in this save; made when first needed.
struct AccountFolders {
    QString Dir;      // "" when it could not be made
    QString Res;      // the media folder
    QString Kind[3];  // pictures, voice, video
    bool Tried = false;
    bool ResFailed = false;
    bool KindFailed[3] = {false, false, false};
};

// The slot indexes Kind, KindFailed and the key and suffix tables, so all of them must keep one
// order. Whatever is neither picture nor voice lands in slot 2, which covers both video kinds.
int KindSlot(qint64 kind)
{
    if (kind == WXMSG_PICTURE) return 0;
    if (kind == WXMSG_VOICE) return 1;
    return 2;
}

const char* KindFolderKey(int slot)
{
    static const char* const keys[] = {"WXChatRecordPhoto", "WXChatRecordAudio", "WXChatRecordVideo"};
    return keys[slot];
}

const char* KindSuffix(int slot)
{
    static const char* const suffixes[] = {".jpg", ".aud", ".mp4"};
    return suffixes[slot];
}

// The media file's name before the suffix: its message's local time.
QString MediaBaseName(qint64 unixSeconds)
{
    // A time of zero or less, or a year of more than four digits, gives the plain name "media";
    // any other name has a fixed 15 characters.
    if (unixSeconds > 0) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(unixSeconds);
        if (t.isValid() && t.date().year() <= 9999) return t.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    }
    return QStringLiteral("media");
}

QString KindFolder(SaveTarget& target, AccountFolders& f, int slot)
{
    // A path already found or a failure already seen ends the search here, so a folder that cannot
    // be made is not tried again for every message.
    if (!f.Kind[slot].isEmpty() || f.KindFailed[slot]) return f.Kind[slot];
    if (f.Res.isEmpty() && !f.ResFailed) {
        f.Res = target.UseFolder(f.Dir, Save("WXChatRecordRes"));
        f.ResFailed = f.Res.isEmpty();
    }
    if (f.Res.isEmpty()) return {};
    f.Kind[slot] = target.UseFolder(f.Res, Save(KindFolderKey(slot)));
    f.KindFailed[slot] = f.Kind[slot].isEmpty();
    return f.Kind[slot];
}

// Copies a message's picture, voice or video; the path of the copy relative to the account folder,
// "" when the backup does not hold the file or it cannot be copied.
QString CopyMedia(SaveTarget& target, AccountFolders& f, const NSWXChatSMSData& m)
{
    const QString& file = m.Details().ResourcesFile;
    if (file.isEmpty() || !QFileInfo(file).isFile()) return {};
    const int slot = KindSlot(m.eType);
    const QString dir = KindFolder(target, f, slot);
    if (dir.isEmpty()) return {};
    // The count is compared after the copy, so that constLast below is surely the file of this
    // call and not an earlier one. The path is read back from the result because the name may have
    // gained a " (2)".
    const qsizetype before = target.Result().FilesWritten.size();
    if (!target.CopyFile(file, dir, MediaBaseName(m.lDataTime) + QLatin1String(KindSuffix(slot)))) return {};
    if (target.Result().FilesWritten.size() <= before) return {};
    return QDir(f.Dir).relativeFilePath(target.Result().FilesWritten.constLast());
}

}  // namespace

const char* WxChatKindKey(const NSWXChatSMSData& m)
{
    switch (m.eType) {
    case WXMSG_TEXT: return "WXChatRecordText";
    case WXMSG_PICTURE: return "WXChatRecordPhoto";
    case WXMSG_VOICE: return "WXChatRecordAudio";
    case WXMSG_CARD: return "WXChatRecordMP";
    case WXMSG_VIDEO:
    case WXMSG_SHORT_VIDEO: return "WXChatRecordVideo";
    case WXMSG_EMOTICON: return "WXChatRecordBQ";
    case WXMSG_LOCATION: return "WXChatRecordPos";
    case WXMSG_LINK: return "WXChatRecordUrl";
    case WXMSG_CALL: return m.Details().bIsVoice ? "WXChatRecordYuYin" : "WXChatRecordShiPin";
    case WXMSG_RED_PACKET: return "WXChatRecordHongBao";
    default: return "WXChatRecordSys";
    }
}

QString WxChatContent(const NSWXChatSMSData& m)
{
    switch (m.eType) {
    case WXMSG_CARD:
        // All four values go into one arg call, which fills the places in a single pass; chained
        // calls would also replace a "%3" inside a nickname.
        return QStringLiteral("%1:%2 \uFF0C%3:%4")
            .arg(Save("WXChatRecordMPName"), m.Details().BcardNickName, Save("WXChatRecordMPWX"),
                 m.Details().BcardPhone);
    case WXMSG_EMOTICON: return QLatin1Char('[') + Save("WXChatRecordBQ") + QLatin1Char(']');
    case WXMSG_LINK: return m.Details().URL;
    case WXMSG_CALL: {
        if (m.Details().CallTime < 1) return Save("WXChatRecordCancelChat");
        // The parts are not padded: a call of 125 seconds ends in "2:5".
        const WxCallLength l = SplitCallLength(m.Details().CallTime);
        return QStringLiteral("%1:%2:%3").arg(Save("WXChatRecordTimeLength")).arg(l.Minutes).arg(l.Seconds);
    }
    case WXMSG_RED_PACKET: return Save("WXChatRecordHongBao");
    default: return m.Content;
    }
}

QStringList WxChatCsvFields(const NSWXChatSMSData& m, const QString& content)
{
    return {m.csWxId,
            CsvTime(m.lDataTime),
            Save(m.receiveState == WXRECEIVE_RECEIVED ? "WXChatRecordReceiveState1" : "WXChatRecordReceiveState2"),
            Save(WxChatKindKey(m)),
            content,
            CsvDeleteMark(m.bDelete),
            m.ImageUrl};
}

SalvaneSaveResult SaveWxChats(const QString& folder, const QList<WxExportConversation>& conversations)
{
    SaveTarget target(folder);
    if (conversations.isEmpty()) return target.TakeResult();
    const QString chat = target.UseFolder(target.Root(), Save("WXChatRecord"));
    if (chat.isEmpty()) return target.TakeResult();
    const QString header = Save("WXChatRecordDataStruct");
    QHash<int, AccountFolders> accounts;
    for (const WxExportConversation& entry : conversations) {
        // Keyed by account number, so conversations of one account share their folders even when
        // they are not next to each other. The reference is used only within this pass, since a
        // later insertion may move the entries of a QHash.
        AccountFolders& f = accounts[entry.Account];
        if (!f.Tried) {
            f.Tried = true;
            f.Dir = target.UseFolder(chat, SafeFileName(entry.AccountName, entry.AccountUser));
        }
        if (f.Dir.isEmpty()) continue;  // recorded once; this account is skipped, the others go on
        const NSWXChatFriendData& c = entry.Conversation;
        // Checked before the CSV is opened, so no file is made; the account folder has already
        // been asked for by then.
        if (c.WXSMSData.isEmpty()) continue;
        CsvFile csv(target, f.Dir, SafeFileName(c.FrinedAccount, QStringLiteral("null")), header);
        if (!csv.ok()) continue;
        for (const NSWXChatSMSData& m : c.WXSMSData) {
            // The copy comes before the row because the row needs the final path. A failed copy
            // gives an empty content and the row is still written.
            const QString content = WxIsMediaKind(m.eType) ? CopyMedia(target, f, m) : WxChatContent(m);
            // A failed row ends this conversation only; the file is still closed and the next
            // conversation follows.
            if (!csv.WriteRow(WxChatCsvFields(m, content))) break;
        }
        csv.Close();
    }
    return target.TakeResult();
}
